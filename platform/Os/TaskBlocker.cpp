#include "Os/TaskBlocker.hpp"

#include "Os/testing/OsTestHooks.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace Os {

namespace {

using Clock = std::function<std::uint64_t()>;

std::mutex& testClockMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const Clock>& testClockSlot()
{
    static std::shared_ptr<const Clock> clock;
    return clock;
}

std::shared_ptr<const Clock> testClock()
{
    const std::lock_guard<std::mutex> held(testClockMutex());
    return testClockSlot();
}

// Taken in slices of the steady clock, the test's clock read after each: a give still ends the
// wait at once.
bool takeCountingTestClock(BinarySemaphoreIf& semaphore, const Clock& nowNs, unsigned int timeoutMs)
{
    constexpr unsigned int SliceUs = 1000;
    constexpr auto StandingClockLimit = std::chrono::minutes(10);
    const std::uint64_t start = nowNs();
    const std::uint64_t span = std::uint64_t{timeoutMs} * 1000000u;
    const auto limit = std::chrono::steady_clock::now() + StandingClockLimit;
    for (;;) {
        if (semaphore.take(SliceUs) == 0) {
            return true;
        }
        if (nowNs() - start >= span || std::chrono::steady_clock::now() >= limit) {
            return false;
        }
    }
}

} // namespace

namespace testing {

void countTaskBlockerTimeoutsIn(std::function<std::uint64_t()> nowNs)
{
    std::shared_ptr<const Clock> clock = nowNs ? std::make_shared<const Clock>(std::move(nowNs)) : nullptr;
    const std::lock_guard<std::mutex> held(testClockMutex());
    testClockSlot() = std::move(clock);
}

} // namespace testing

TaskBlocker::~TaskBlocker()
{
    if (os_ != nullptr && taskDone_ != nullptr) {
        os_->deleteSemaphore(taskDone_);
    }
}

void TaskBlocker::initializeTaskDoneSemaphore(OsFacadeIf& os)
{
    if (taskDone_ != nullptr) {
        return;
    }
    os_ = &os;
    taskDone_ = os.createBinarySemaphore(0, "taskDoneSemaphore");
}

void TaskBlocker::blockWithTimeoutMs(unsigned int timeoutMs)
{
    if (taskDone_ == nullptr) {
        timedOut_.store(true);
        return;
    }
    if (timeoutMs != 0) {
        if (const std::shared_ptr<const Clock> clock = testClock()) {
            timedOut_.store(!takeCountingTestClock(*taskDone_, *clock, timeoutMs));
            return;
        }
    }
    const std::uint64_t us = std::min<std::uint64_t>(std::uint64_t{timeoutMs} * 1000u, WaitForever - 1u);
    timedOut_.store(taskDone_->take(static_cast<unsigned int>(us)) != 0);
}

void TaskBlocker::quitWaitingForTimeout()
{
    if (taskDone_ != nullptr) {
        taskDone_->give();
    }
}

} // namespace Os
