#include "Runtime/IPlcPlatform.hpp"

#include "Runtime/PlcPlatformTestHooks.hpp"

#include <atomic>

namespace Runtime {

namespace {

constexpr std::uint32_t DefaultDeviceId = 0x00010001u;

// A controller whose device id a test may choose while the module's tasks read it.
class PlcPlatform final : public IPlcPlatform {
public:
    std::uint32_t getDeviceID() override { return deviceId.load(std::memory_order_relaxed); }

    std::atomic<std::uint32_t> deviceId{DefaultDeviceId};
};

// Constant-initialised, so that the module finds it whatever the order of the static
// initialisers.
constinit PlcPlatform platform;

} // namespace

namespace testing {

void setPlcDeviceId(std::uint32_t deviceId) noexcept { platform.deviceId.store(deviceId, std::memory_order_relaxed); }

std::uint32_t defaultPlcDeviceId() noexcept { return DefaultDeviceId; }

} // namespace testing

} // namespace Runtime

IPlcPlatform* IPlcPlatform::spInstance = &Runtime::platform;
