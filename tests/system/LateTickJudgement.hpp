#pragma once

// A motion task that woke late or early, judged per ring cycle from what a drive on the ring
// did: the ring tests of a late tick and the bus driver judge it alike. Samples are taken at
// the end of motion cycles; each holds the ring cycle it read and the drive's feedback there.
// Speeds are compared in increments a ring cycle.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace SystemTest::LateTick {

// The drive's travel a ring cycle between two samples; false when no ring cycle lies between
// them. Positions in the telegram wrap round its 32 bits.
inline bool travelBetween(std::uint64_t fromCycle, std::int32_t from, std::uint64_t toCycle, std::int32_t to,
                          double& travel)
{
    if (toCycle <= fromCycle) {
        return false;
    }
    const auto step = static_cast<std::int32_t>(static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from));
    travel = static_cast<double>(step) / static_cast<double>(toCycle - fromCycle);
    return true;
}

struct Band {
    double low = 0.0;
    double high = 0.0;
    bool known = false;

    // Within an increment a cycle of the band.
    bool holds(double travel) const { return !known || (travel >= low - 1.0 && travel <= high + 1.0); }
    double fastest() const { return std::max(std::fabs(low), std::fabs(high)); }
};

// What the drive truly did about sample i of n. A drive whose speed changes smoothly whatever
// the motion task does (one in torque control): the band of its travel over the samples from
// three before i to one after it, as an axis hands out the speed of a reading or two before.
// A drive that takes a set-point each motion cycle (position control): a late or early cycle
// stops it for a ring cycle or moves it two, so the median of its travel over the twenty
// samples around i. cycleOf(j) and feedbackOf(j) read sample j.
template <typename CycleOf, typename FeedbackOf>
Band trueTravel(std::size_t n, std::size_t i, bool smooth, CycleOf cycleOf, FeedbackOf feedbackOf)
{
    Band band;
    const std::size_t before = smooth ? 3 : 10;
    const std::size_t after = smooth ? 1 : 10;
    std::vector<double> travels;
    for (std::size_t j = i > before ? i - before : 1; j < n && j <= i + after; ++j) {
        double travel = 0.0;
        if (travelBetween(cycleOf(j - 1), feedbackOf(j - 1), cycleOf(j), feedbackOf(j), travel)) {
            travels.push_back(travel);
        }
    }
    if (travels.empty()) {
        return band;
    }
    band.known = true;
    if (smooth) {
        band.low = *std::min_element(travels.begin(), travels.end());
        band.high = *std::max_element(travels.begin(), travels.end());
    } else {
        const auto middle = travels.begin() + static_cast<std::ptrdiff_t>(travels.size() / 2);
        std::nth_element(travels.begin(), middle, travels.end());
        band.low = band.high = *middle;
    }
    return band;
}

// A follower's stop from the sample after a call on: its speed there, the most it went, and
// the ring cycles until it stood (0: never). speedOf(j): its speed in increments a cycle.
struct Brake {
    double first = 0.0;
    double fastest = 0.0;
    std::uint64_t stoodAfter = 0;
};

template <typename CycleOf, typename SpeedOf>
Brake brakeAfter(std::size_t n, std::size_t call, CycleOf cycleOf, SpeedOf speedOf)
{
    Brake brake;
    if (call + 1 >= n) {
        return brake;
    }
    brake.first = std::fabs(speedOf(call + 1));
    for (std::size_t j = call + 1; j < n && brake.stoodAfter == 0; ++j) {
        const double speed = std::fabs(speedOf(j));
        brake.fastest = std::max(brake.fastest, speed);
        if (speed == 0.0) {
            brake.stoodAfter = std::max<std::uint64_t>(1, cycleOf(j) - cycleOf(call));
        }
    }
    return brake;
}

} // namespace SystemTest::LateTick
