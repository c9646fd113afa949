#pragma once

// Test hooks of the PLC platform stand-in. Module code never includes this.

#include <cstdint>

namespace Runtime::testing {

// The device id the stand-in's platform reports from now on.
void setPlcDeviceId(std::uint32_t deviceId) noexcept;
// The device id the stand-in's platform reports until a test sets another.
std::uint32_t defaultPlcDeviceId() noexcept;

// The controller's LEDs have the ids 1 to LedCount.
constexpr std::int32_t LedCount = 8;
// The last state set on that LED, -1 when none was set since the last reset (or the id is
// not an LED); how many LED operations were asked for, successful or not.
std::int32_t ledState(std::int32_t ledId) noexcept;
std::uint32_t ledOperationCount() noexcept;
void resetLeds() noexcept;

// Whether SysPlcPlatformIsDebugMode answers non-zero (off until set).
void setPlcDebugMode(bool enabled) noexcept;

} // namespace Runtime::testing
