#pragma once

#include "DeviceAPI/DeviceBusAspectIf.hpp"

#include <cstdint>

namespace OpenSafety {

class SafeNode;

// The bus side of the safety logic controller: what the controller device needs of its
// Sercos aspect to set up openSAFETY communication with its safe nodes. Every operation is
// configuration, run by the controller while it holds its safe node lock.
class SafeLogicalBusAspectIf : public virtual DeviceAPI::DeviceBusAspectIf {
public:
    ~SafeLogicalBusAspectIf() override = default;

    // The two cyclic cross-communication connections between the controller (safe module
    // index slcModuleIndex) and the node's device; existing connections are reused.
    virtual void configureSafeCyclicCommunicationForDevice(SafeNode* node, unsigned int slcModuleIndex) = 0;
    // The controller's SSDO routing entry `index` for the node; its activation is written last.
    virtual void configureCommunicationWithSafeNode(SafeNode& node, unsigned char index) = 0;
    // Where the controller sends its safe logger messages; the activation is written last.
    virtual void configureSafeLoggerCommunication() = 0;
    // Takes the controller's Sercos address from its slave.
    virtual void updateNetworkParameter() = 0;
    // 0 until the first updateNetworkParameter.
    virtual std::uint16_t getBusSpecificAddressOfSafeLogicController() = 0;
};

} // namespace OpenSafety
