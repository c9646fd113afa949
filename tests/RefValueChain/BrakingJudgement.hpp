#pragma once

// The judgement of a stop that took over an axis whose set-points stepped by a case's `step`
// each cycle: sampled once a cycle from the last such step on, the speed starts at the case's
// `speed()`, never rises, falls by at most the case's `deceleration` a cycle, never turns
// round and ends at rest; without jerk the braking distance is speed² / (2 deceleration)
// within a step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace BrakingJudgement {

template <typename Case>
void expectBrakingWithinTheRamp(const Case& c, const std::vector<double>& p, double cycle, const std::string& who)
{
    double largest = 0.0;
    for (const double position : p) {
        largest = std::max(largest, std::fabs(position));
    }
    // 1e-9 of the speed and of a cycle's braking, and the rounding of positions of this size
    // (8 ulp over a cycle).
    const double speed = c.speed();
    const double braking = c.deceleration * cycle;
    const double tolerance = 1e-9 * (speed + braking) + 8.0 * largest * std::numeric_limits<double>::epsilon() / cycle;
    const double direction = c.step > 0.0 ? 1.0 : -1.0;
    double before = direction * (p[1] - p[0]) / cycle;
    ASSERT_NEAR(speed, before, tolerance);
    for (std::size_t i = 2; i < p.size(); ++i) {
        const double now = direction * (p[i] - p[i - 1]) / cycle;
        EXPECT_LE(now, before + tolerance) << "cycle " << i << ": the speed rises";
        EXPECT_GE(now, before - braking - tolerance) << "cycle " << i << ": the speed falls beyond the ramp";
        EXPECT_GE(now, -tolerance) << "cycle " << i << ": the " << who << " turns round";
        before = now;
    }
    EXPECT_EQ(p.back(), p[p.size() - 2]) << "the " << who << " comes to rest";
    if (c.jerk == 0.0) {
        const double distance = direction * (p.back() - p[1]);
        const double expected = speed * speed / (2.0 * c.deceleration);
        EXPECT_NEAR(expected, distance, std::fabs(c.step) + tolerance * cycle) << "the braking distance";
    }
}

} // namespace BrakingJudgement
