#pragma once

#include <cstdint>

namespace DeviceAPI {

// The module's way to the PLC platform's facts about the controller.
class IPlcPlatformWrapper {
public:
    virtual ~IPlcPlatformWrapper() = default;

    // The controller's device id, as the platform reports it (0 when there is no platform).
    virtual std::uint32_t getDeviceID();
};

} // namespace DeviceAPI
