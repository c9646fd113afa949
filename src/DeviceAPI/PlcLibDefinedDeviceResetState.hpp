#pragma once

#include <cstdint>

namespace DeviceAPI::PlcLibDefined {

// Progress of a device-side reset, as the device reports it to its axis.
class DeviceResetState {
public:
    enum Type : std::uint32_t { Done = 0, Running = 1, Failed = 2 };
};

} // namespace DeviceAPI::PlcLibDefined
