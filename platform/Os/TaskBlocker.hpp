#pragma once

#include "Os/OsFacadeIf.hpp"

#include <atomic>

namespace Os {

// Puts one task to sleep until another wakes it or a time-out (milliseconds) runs out.
class TaskBlocker {
public:
    TaskBlocker() = default;
    ~TaskBlocker();
    TaskBlocker(const TaskBlocker&) = delete;
    TaskBlocker& operator=(const TaskBlocker&) = delete;

    void initializeTaskDoneSemaphore(OsFacadeIf& os);
    // Blocks the calling task; returns when woken or after timeoutMs. A wake-up that came
    // before the call ends the next wait at once. Returns at once when not initialised.
    template <typename TimeoutT>
    void blockWithTimeout(const TimeoutT& timeout)
    {
        blockWithTimeoutMs(static_cast<unsigned int>(timeout));
    }
    void blockWithTimeoutMs(unsigned int timeoutMs);
    void quitWaitingForTimeout();
    // True when the last blockWithTimeout ended by its time-out.
    bool hasTimedOut() const { return timedOut_.load(); }

private:
    OsFacadeIf* os_ = nullptr;
    BinarySemaphoreIf* taskDone_ = nullptr;
    std::atomic<bool> timedOut_{false};
};

} // namespace Os
