/*
 * Registers itself as the base device's safe logic part and logs calls under a mutex.
 */
#include "fakes/FakeSafeLogicController.hpp"

namespace Fakes {

FakeSafeLogicController::FakeSafeLogicController(DeviceAPI::DeviceBusAspectIf* aspect) : BusDevice(aspect)
{
    safeLogicDevice = this;
}

FakeSafeLogicController::~FakeSafeLogicController() = default;

std::vector<std::string> FakeSafeLogicController::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

void FakeSafeLogicController::record(const std::string& call)
{
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
    }
    // Runs after the lock is released, so the callback may use calls() without a deadlock.
    if (onConfigure) {
        onConfigure(call);
    }
}

} // namespace Fakes
