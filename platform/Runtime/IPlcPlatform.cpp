/*
 * Answers the module's questions about its controller from one static object and lets tests steer
 * and read that object. The module reaches it through IPlcPlatform::spInstance, tests through the
 * functions in Runtime::testing. Both sides touch the same atomics, whose relaxed order is enough
 * because each value stands alone and announces nothing else.
 */
#include "Runtime/IPlcPlatform.hpp"

#include "Runtime/PlcPlatformTestHooks.hpp"

#include <array>
#include <atomic>

namespace Runtime {

namespace {

constexpr std::uint32_t DefaultDeviceId = 0x00010001u;

// A controller whose device id a test may choose while the module's tasks read it.
class PlcPlatform final : public IPlcPlatform {
public:
    std::uint32_t getDeviceID() override { return deviceId.load(std::memory_order_relaxed); }

    bool setLedState(std::int32_t ledId, std::int32_t state) override
    {
        // Counted before the check, so refused calls appear in ledOperationCount too.
        operations.fetch_add(1, std::memory_order_relaxed);
        if (ledId < 1 || ledId > testing::LedCount || state < 0 || state > 3) {
            return false;
        }
        leds[static_cast<std::size_t>(ledId - 1)].store(state, std::memory_order_relaxed);
        return true;
    }

    std::atomic<std::uint32_t> deviceId{DefaultDeviceId};
    // -1 lies outside the states 0 to 3 and marks an LED not set since the start or the last
    // resetLeds.
    std::array<std::atomic<std::int32_t>, testing::LedCount> leds{-1, -1, -1, -1, -1, -1, -1, -1};
    std::atomic<std::uint32_t> operations{0};
};

// Constant-initialised, so that the module finds it whatever the order of the static
// initialisers.
constinit PlcPlatform platform;

} // namespace

namespace testing {

void setPlcDeviceId(std::uint32_t deviceId) noexcept { platform.deviceId.store(deviceId, std::memory_order_relaxed); }

std::uint32_t defaultPlcDeviceId() noexcept { return DefaultDeviceId; }

std::int32_t ledState(std::int32_t ledId) noexcept
{
    if (ledId < 1 || ledId > LedCount) {
        return -1;
    }
    return platform.leds[static_cast<std::size_t>(ledId - 1)].load(std::memory_order_relaxed);
}

std::uint32_t ledOperationCount() noexcept { return platform.operations.load(std::memory_order_relaxed); }

void resetLeds() noexcept
{
    for (auto& led : platform.leds) {
        led.store(-1, std::memory_order_relaxed);
    }
    platform.operations.store(0, std::memory_order_relaxed);
}

} // namespace testing

} // namespace Runtime

// The address of a static object is a constant, so this pointer too is set before any dynamic
// initialiser runs.
IPlcPlatform* IPlcPlatform::spInstance = &Runtime::platform;
