#pragma once

#include <cstdint>

namespace DeviceAPI {

// The kind of field bus a device is on. A bus parameter list entry has one slot for each
// bus type from Sercos up to SecondBus.
class DeviceBuses {
public:
    enum Type : std::uint32_t { NoBus = 0, Sercos = 1, SecondBus = 2 };
};

} // namespace DeviceAPI
