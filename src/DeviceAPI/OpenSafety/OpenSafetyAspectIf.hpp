#pragma once

#include <cstdint>
#include <string>

namespace DeviceAPI {
class DeviceFacadeIf;
}

namespace Sercos {
class SafetyParameters;
class ConnectionLength;
} // namespace Sercos

namespace OpenSafety {

class SafeNode;

// The openSAFETY side of a bus aspect: the safe nodes that live on the device's slave.
class OpenSafetyAspectIf {
public:
    virtual ~OpenSafetyAspectIf() = default;

    // A new safe node on this slave, registered with the safety logic controller.
    virtual SafeNode* createSafeNode(DeviceAPI::DeviceFacadeIf& deviceFacade, std::uint32_t deviceHandle,
                                     std::uint32_t controllerHandle, Sercos::SafetyParameters& safetyParameters,
                                     Sercos::ConnectionLength& connectionLength) = 0;
    virtual std::string getSafeNodeName(std::uint16_t structureInstance) = 0;
    // Takes the node with that safety address out of the slave's list without deleting it.
    virtual void removeSafeNode(std::uint16_t safetyAddress) = 0;
};

} // namespace OpenSafety
