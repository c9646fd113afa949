#pragma once

// Waits of the tests in the ring's time: what the ring and the motion task do cycle by cycle
// takes its number of cycles however few of them a loaded host runs in a second. Wall time
// only ends a wait whose ring has stopped, after ten minutes (common/TestWaits.hpp).

#include "Os/testing/OsTestHooks.hpp"
#include "SercosSim/Ring.hpp"
#include "common/TestWaits.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>

namespace TestCommon {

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

// While it lives, the service channel's waits count the ring's time: the time-outs of the
// blocking calls (their task blockers') and the phase control's wait for the channels to fall
// idle. A call the slave answers within its cycles does not time out on a host that runs them
// slowly, and one whose slave never answers waits the ring's time of its time-out.
class ServiceChannelWaitsInRingTime {
public:
    static constexpr const char* DisablingFinished = "waitForDisablingFinishedSemaphore";

    explicit ServiceChannelWaitsInRingTime(const SercosSim::Ring& ring)
    {
        for (const char* name : {Os::testing::TaskBlockerSemaphore, DisablingFinished}) {
            Os::testing::countSemaphoreTimeoutsIn(name, [&ring] { return ring.timeNs(); });
        }
    }
    ~ServiceChannelWaitsInRingTime()
    {
        for (const char* name : {Os::testing::TaskBlockerSemaphore, DisablingFinished}) {
            Os::testing::countSemaphoreTimeoutsIn(name, {});
        }
    }
    ServiceChannelWaitsInRingTime(const ServiceChannelWaitsInRingTime&) = delete;
    ServiceChannelWaitsInRingTime& operator=(const ServiceChannelWaitsInRingTime&) = delete;
};

} // namespace TestCommon
