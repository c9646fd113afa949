#pragma once

// Test hooks of the PLC platform stand-in. Module code never includes this.

#include <cstdint>

namespace Runtime::testing {

// The device id the stand-in's platform reports from now on.
void setPlcDeviceId(std::uint32_t deviceId) noexcept;
// The device id the stand-in's platform reports until a test sets another.
std::uint32_t defaultPlcDeviceId() noexcept;

} // namespace Runtime::testing
