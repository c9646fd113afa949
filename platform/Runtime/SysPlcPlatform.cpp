/*
 * Keeps one debug flag, off at start, which the test hook sets and the query reads as 1 or 0.
 */
#include "Runtime/SysPlcPlatform.hpp"

#include "Runtime/PlcPlatformTestHooks.hpp"

#include <atomic>

namespace {

constinit std::atomic<bool> debugMode{false};

} // namespace

std::int32_t SysPlcPlatformIsDebugMode() { return debugMode.load(std::memory_order_relaxed) ? 1 : 0; }

namespace Runtime::testing {

void setPlcDebugMode(bool enabled) noexcept { debugMode.store(enabled, std::memory_order_relaxed); }

} // namespace Runtime::testing
