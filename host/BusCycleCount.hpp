#pragma once

// A wait for what the motion task does (a move, a ramp, a cam that takes over as its master
// passes a position, a drive powering up), limited in the bus's cycles rather than by the
// clock. The motion task runs one bus cycle at a time: a loaded host that holds it up runs
// fewer of them in a second, and a limit on the clock would be eaten by the cycles it missed
// while the axes had not had their time. A limit is the time the wait stands for in cycles
// at the bus's cycle time; a bus that runs no cycle at all for StallTime ends the wait too.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace Host {

// The bus cycles `seconds` stand for at a cycle of `cycleSeconds`; at least one.
inline std::uint64_t busCyclesIn(double seconds, double cycleSeconds)
{
    const double cycles = std::ceil(seconds / std::max(cycleSeconds, 1e-9));
    // Beyond what any wait comes near; kept within the count's range.
    return static_cast<std::uint64_t>(std::clamp(cycles, 1.0, 1e15));
}

// The bus's cycles since a wait began, from the bus's own count (which wraps).
class BusCycleCount {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds StallTime{10};

    explicit BusCycleCount(std::uint32_t count) : last_(count), moved_(Clock::now()) {}

    // With the bus's count now: the cycles run since the wait began.
    std::uint64_t ran(std::uint32_t count)
    {
        if (count != last_) {
            ran_ += static_cast<std::uint32_t>(count - last_);
            last_ = count;
            moved_ = Clock::now();
        }
        return ran_;
    }
    // The bus has run no cycle for StallTime.
    bool stalled() const { return Clock::now() - moved_ >= StallTime; }

private:
    std::uint32_t last_;
    std::uint64_t ran_ = 0;
    Clock::time_point moved_;
};

} // namespace Host
