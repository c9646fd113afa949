#pragma once

// How a ring kept pace with the clock while a test waited on it. The module's own time-outs
// count the clock, as they may on a controller where nothing holds the motion task up; a host
// that starves the motion task (and with it a ring on the master's cycle) can make a slave
// that answers within its cycles miss such a time-out. A failure met while the ring ran a
// small share of its cycles is the host's, and the wait may try again; one met at the ring's
// pace is a fault.

#include "SercosSim/ClockMode.hpp"
#include "SercosSim/Ring.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

namespace SystemTest {

class RingPace {
public:
    // A ring that runs fewer than this share of its cycles in a second is starved: its
    // economic phases (NRT, CP0) run every other cycle, a starved host's time-out far fewer.
    static constexpr double StarvedShare = 0.25;

    explicit RingPace(const SercosSim::Ring& ring) : ring_(ring) { sample(); }

    // At each poll of the wait.
    void sample()
    {
        const Clock::time_point now = Clock::now();
        const std::uint64_t cycle = ring_.cycle();
        samples_.push_back(Sample{now, cycle});
        // The first sample is the last one a second or more ago.
        while (samples_.size() > 1 && samples_[1].at <= now - Window) {
            samples_.pop_front();
        }
        const Sample& first = samples_.front();
        if (now - first.at < Window) {
            return;
        }
        // Against the longer of the ring's cycle and the master's simulated millisecond: below
        // CP3 a ring on the master's cycle runs no faster than that whatever its own cycle, and
        // a ring that keeps its pace must never look starved.
        const double cycleSeconds = std::max<std::uint32_t>(ring_.cycleTimeNs(), MillisecondNs) * 1e-9;
        const double seconds = std::chrono::duration<double>(now - first.at).count();
        const double ran = static_cast<double>(cycle - first.cycle);
        const double due = seconds / cycleSeconds;
        if (ran / due < slowestShare_) {
            slowestShare_ = ran / due;
            slowestRan_ = ran;
            slowestDue_ = due;
            slowestSeconds_ = seconds;
        }
    }

    // A ring stepped by the test has no pace of its own.
    bool starved() const { return ring_.clockMode() != SercosSim::ClockMode::manual && slowestShare_ < StarvedShare; }

    // "the ring ran 12 of its 1000 cycles in 1.0 s"; empty before a second has passed.
    std::string slowest() const
    {
        if (slowestDue_ == 0.0) {
            return {};
        }
        char text[96];
        std::snprintf(text, sizeof text, "the ring ran %.0f of its %.0f cycles in %.1f s", slowestRan_, slowestDue_,
                      slowestSeconds_);
        return text;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint32_t MillisecondNs = 1000000;
    static constexpr std::chrono::seconds Window{1};
    struct Sample {
        Clock::time_point at;
        std::uint64_t cycle;
    };

    const SercosSim::Ring& ring_;
    std::deque<Sample> samples_;
    double slowestShare_ = 1e300;
    double slowestRan_ = 0.0;
    double slowestDue_ = 0.0;
    double slowestSeconds_ = 0.0;
};

} // namespace SystemTest
