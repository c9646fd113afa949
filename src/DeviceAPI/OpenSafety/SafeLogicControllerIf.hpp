#pragma once

#include "DeviceAPI/DeviceIf.hpp"
#include "DeviceAPI/OpenSafety/SafeNodeIdentity.hpp"

#include <cstdint>

namespace OpenSafety {

class SafeNode;

// The openSAFETY safety logic controller as a device: it keeps the safe nodes of its
// safety domain by safety address and configures the safe communication with them.
class SafeLogicControllerIf : public virtual DeviceAPI::DeviceIf {
public:
    ~SafeLogicControllerIf() override = default;

    // Called by the device facade in the order acyclic, cyclic, logger. The acyclic step
    // numbers the nodes; with the firmware check on, an incompatible module ends it with
    // OpenSafetyException_IncompatibleFirmwareVersionOfSafeNode.
    virtual void configureSafeCyclicCommunication() = 0;
    virtual void configureSafeAcyclicCommunication() = 0;
    virtual void configureSafeLoggerCommunication() = 0;
    // On by default; keeps its value between configurations.
    virtual void setFwVersionCheck(bool check) = 0;
    // Registers a new node under its safety address; a second node with that address is
    // refused (DeviceApiException -22 "createSafeNode").
    virtual void processNewSafeNode(SafeNode* node) = 0;
    // The node itself is not deleted. An address outside 2 to 1024 throws
    // Sercos::SafetyAddressException (-21), here and in the lookup.
    virtual void removeSafeNodeFromSafeLogicController(std::uint16_t safetyAddress) = 0;
    // None registered there throws OpenSafetyException_InvalidSafetyAddress. The node is
    // its device's: it lives only as long as that device, which the motion task may sweep
    // (in NRT) as soon as the registry's lock is given back. A task that does not hold the
    // node's device takes what it needs of the node under the lock (below).
    virtual SafeNode* getRegisteredSafeNode(std::uint16_t safetyAddress) = 0;
    // The identity texts of the node registered there, copied under the registry's lock;
    // none registered throws OpenSafetyException_InvalidSafetyAddress.
    virtual SafeNodeIdentity getRegisteredSafeNodeIdentity(std::uint16_t safetyAddress) = 0;
};

} // namespace OpenSafety
