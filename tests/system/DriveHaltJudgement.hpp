#pragma once

// A drive that halts by itself on the ring and is released again, judged from what it
// received and reported in every ring cycle and what its axis handed out after it: the ring
// tests of the drive's own halt and the bus driver judge it alike.

#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "system/DriveSlaveCycle.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace SystemTest {

// What a drive received and reported on the ring in one cycle, with what its axis handed out
// in the motion cycle after it.
struct DriveHaltSample : DriveSlaveCycle {
    double setPosition = 0.0;
    double actualPosition = 0.0;
    RefValueChain::Axis::PlcOpen::State::Type state = RefValueChain::Axis::PlcOpen::State::Disabled;
};

namespace DriveHalt {

constexpr std::uint16_t ControlRun = 1u << 13;
constexpr std::uint16_t StatusHalted = 1u << 4;

// Positions in the telegram wrap round its 32 bits: differences are taken there.
inline std::int64_t distance(std::int32_t to, std::int32_t from)
{
    return std::abs(static_cast<std::int64_t>(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from))));
}

struct Judgement {
    bool halted = false;   // the run bit went off and the drive reported its halt
    bool released = false; // the run bit came on again after that
    // |command - feedback| from the drive's standstill to its release, increments.
    std::int64_t worstCommandGap = 0;
    // |feedback step| in the ring cycle that brought the release and in the next one.
    std::int64_t stepOnRelease = 0;
    // |feedback - feedback at standstill| from the standstill to the end.
    std::int64_t worstDrift = 0;
    // |set position - actual position| from the axis's Standstill after the release on, units.
    double worstSetGap = 0.0;
    std::size_t samplesAtStandstill = 0;
    std::string where;
};

// Samples `from` to n of anything indexed by sample; the halt is looked for from `from` on.
template <typename Samples>
Judgement judge(const Samples& samples, std::size_t n, std::size_t from = 0)
{
    using PlcState = RefValueChain::Axis::PlcOpen::State;
    Judgement j;
    std::size_t standstill = n;
    bool haltSent = false;
    for (std::size_t i = from; i < n && standstill == n; ++i) {
        haltSent = haltSent || (samples[i].control & ControlRun) == 0;
        if (haltSent && (samples[i].status & StatusHalted) != 0) {
            standstill = i;
        }
    }
    if (standstill == n) {
        return j;
    }
    j.halted = true;
    std::ostringstream where;
    std::size_t release = n;
    bool axisStands = false;
    for (std::size_t i = standstill; i < n; ++i) {
        const DriveHaltSample& s = samples[i];
        if (release == n && (s.control & ControlRun) != 0) {
            release = i;
            j.released = true;
            for (std::size_t k = i; k < std::min(n, i + 2); ++k) {
                j.stepOnRelease = std::max(j.stepOnRelease, distance(samples[k].feedback, samples[k - 1].feedback));
            }
        }
        if (release == n || release == i) {
            const std::int64_t gap = distance(s.command, s.feedback);
            if (gap > j.worstCommandGap) {
                j.worstCommandGap = gap;
                where << " command " << s.command << " against feedback " << s.feedback << " in ring cycle "
                      << s.ringCycle << ";";
            }
        }
        j.worstDrift = std::max(j.worstDrift, distance(s.feedback, samples[standstill].feedback));
        // An axis in ErrorStop holds its drive as one at Standstill does.
        axisStands =
            axisStands || (release != n && (s.state == PlcState::Standstill || s.state == PlcState::ErrorStop));
        if (axisStands) {
            ++j.samplesAtStandstill;
            const double setGap = std::fabs(s.setPosition - s.actualPosition);
            if (setGap > j.worstSetGap) {
                j.worstSetGap = setGap;
                where << " set position " << s.setPosition << " against actual " << s.actualPosition
                      << " in ring cycle " << s.ringCycle << ";";
            }
        }
    }
    j.where = where.str();
    return j;
}

} // namespace DriveHalt
} // namespace SystemTest
