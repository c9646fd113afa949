/*
 * Builds a timed sleep on a binary semaphore created empty, so a wait lasts until a give or the
 * time-out.
 */
#include "Os/TaskBlocker.hpp"

#include "Os/testing/OsTestHooks.hpp"

#include <algorithm>
#include <cstdint>

namespace Os {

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
    taskDone_ = os.createBinarySemaphore(0, testing::TaskBlockerSemaphore);
}

void TaskBlocker::blockWithTimeoutMs(unsigned int timeoutMs)
{
    if (taskDone_ == nullptr) {
        timedOut_.store(true);
        return;
    }
    // Multiplied in 64 bits: 5,000,000 ms gives 5,000,000,000 us, beyond 32 bits. The cap keeps a
    // long time-out from becoming WaitForever.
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
