#pragma once

// Waits of the tests for what another thread does: it gets there when the host lets it, so a
// wait counts what it waits for (the ring's cycles, common/RingTime.hpp) or nothing at all.
// Wall time only ends a wait whose thread never comes, after ten minutes.

#include <chrono>
#include <functional>
#include <thread>

namespace TestCommon {

// How long a wait goes on while what it counts stands still.
inline constexpr std::chrono::minutes StandingLimit{10};
inline constexpr unsigned int StandingLimitMs =
    static_cast<unsigned int>(std::chrono::duration_cast<std::chrono::milliseconds>(StandingLimit).count());

// Polls as a PLC task would; false when the time is up.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Until a thread of the test gets somewhere (a caller blocked, a holder inside its lock):
// false only when it never does.
inline bool waitUntil(const std::function<bool()>& done) { return waitFor(done, StandingLimit); }

} // namespace TestCommon
