#pragma once

#include "DeviceAPI/DeviceIf.hpp"

#include <cstdint>

namespace OpenSafety {

class SafeNode;

// The openSAFETY safety logic controller as a device: it keeps the safe nodes of its
// safety domain by safety address and configures the safe communication with them.
class SafeLogicControllerIf : public virtual DeviceAPI::DeviceIf {
public:
    ~SafeLogicControllerIf() override = default;

    // Called by the device facade in the order acyclic, cyclic, logger.
    virtual void configureSafeCyclicCommunication() = 0;
    virtual void configureSafeAcyclicCommunication() = 0;
    virtual void configureSafeLoggerCommunication() = 0;
    virtual void setFwVersionCheck(bool check) = 0;
    // Registers a new node under its safety address; a second node with that address is
    // refused.
    virtual void processNewSafeNode(SafeNode* node) = 0;
    virtual void removeSafeNodeFromSafeLogicController(std::uint16_t safetyAddress) = 0;
    virtual SafeNode* getRegisteredSafeNode(std::uint16_t safetyAddress) = 0;
};

} // namespace OpenSafety
