#pragma once

#include "common/TestWaits.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace TestSupport {

// Holds one call of another task inside a fake until the test lets it go: the fake's method
// calls passThrough(), which, once armed, waits there. So the test can do on a second task
// what must wait for that call (let go of the fake, delete it) and see whether it did.
class HeldCall {
public:
    // The next passThrough() waits until release().
    void arm() noexcept { armed_ = true; }
    void passThrough() noexcept
    {
        if (!armed_.exchange(false)) {
            return;
        }
        inside_ = true;
        while (!released_.load()) {
            std::this_thread::yield();
        }
    }
    // False when no call came in within the time: by default, when none comes (the other task
    // gets there when the host lets it).
    bool waitUntilInside(std::chrono::milliseconds timeout = TestCommon::StandingLimit) const noexcept
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!inside_.load()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }
    void release() noexcept { released_ = true; }

private:
    std::atomic<bool> armed_{false};
    std::atomic<bool> inside_{false};
    std::atomic<bool> released_{false};
};

} // namespace TestSupport
