#pragma once

// Waits of the tests in the time of what they wait for: what the ring and the motion task do
// cycle by cycle takes its number of cycles however few of them a loaded host runs in a
// second, and a thread of the test's own gets there when the host lets it. Wall time only
// ends a wait whose ring has stopped, or whose thread never comes, after ten minutes.

#include "Os/testing/OsTestHooks.hpp"
#include "SercosSim/Ring.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace TestCommon {

// How long a wait goes on while what it counts stands still.
inline constexpr std::chrono::minutes StandingLimit{10};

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

// Polls as waitFor does, the time counted in the ring's own cycles: what the module does
// cycle by cycle (a phase-up of many slaves, their drives' power-up, a move, a service
// channel request) takes its number of cycles however few of them a loaded host runs in a
// second. A ring that stops cycling still ends the wait, after ten minutes. done() is called
// once a poll, never again after it held: a poll that fetches a result takes it.
inline bool waitForRingCycles(const SercosSim::Ring& ring, const std::function<bool()>& done, std::uint64_t cycles)
{
    const std::uint64_t until = ring.cycle() + cycles;
    bool held = false;
    (void)waitFor(
        [&] {
            held = done();
            return held || ring.cycle() >= until;
        },
        StandingLimit);
    return held;
}

// Until the ring has run that many cycles more (a late answer of a request given up on has had
// them to arrive).
inline void letRingCyclesPass(const SercosSim::Ring& ring, std::uint64_t cycles)
{
    (void)waitForRingCycles(ring, [] { return false; }, cycles);
}

// The cycles the ring's cycle time now gives that time.
inline std::uint64_t ringCyclesIn(const SercosSim::Ring& ring, std::chrono::milliseconds time)
{
    const auto ns = static_cast<std::uint64_t>(std::chrono::nanoseconds(time).count());
    return ns / std::max<std::uint32_t>(1, ring.cycleTimeNs());
}

// As waitForRingCycles, for the cycles that time stands for.
inline bool waitInRingTime(const SercosSim::Ring& ring, const std::function<bool()>& done,
                           std::chrono::milliseconds time)
{
    return waitForRingCycles(ring, done, ringCyclesIn(ring, time));
}

// While it lives, the blocking service channel calls' time-outs (their task blockers') count
// the ring's time: a call the slave answers within its cycles does not time out on a host that
// runs them slowly, and one whose slave never answers waits the ring's time of its time-out.
class BlockingCallsInRingTime {
public:
    explicit BlockingCallsInRingTime(const SercosSim::Ring& ring)
    {
        Os::testing::countTaskBlockerTimeoutsIn([&ring] { return ring.timeNs(); });
    }
    ~BlockingCallsInRingTime() { Os::testing::countTaskBlockerTimeoutsIn({}); }
    BlockingCallsInRingTime(const BlockingCallsInRingTime&) = delete;
    BlockingCallsInRingTime& operator=(const BlockingCallsInRingTime&) = delete;
};

} // namespace TestCommon
