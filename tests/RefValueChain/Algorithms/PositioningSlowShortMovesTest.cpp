// Moves whose peak speed is tiny: a short distance at a very low acceleration (the axis
// demo's `--target 1e-4 --acceleration 1e-9 --jerk 0`). From rest to rest, forwards, at 1 ms,
// each is judged cycle by cycle against its own limits (the positions handed out never move
// back nor faster than the velocity limit, speed up by at most the acceleration and slow down
// by at most the deceleration a cycle, the axis standing after the last cycle included; with
// a jerk limit the acceleration handed out changes by at most the jerk a cycle) and ends
// exactly on its target. Without jerk it lasts as long as the triangle or trapezoid profile of
// its limits (computed here on its own) rounded up to whole cycles; with a jerk at least as
// long as the fastest profile of that jerk alone, (32 d / J)^(1/3). Tolerances: LimitTolerance
// of each limit plus four units in the last place of the positions and of the elapsed time
// times the highest speed handed out so far.

#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "common/TestFileScope.hpp"

#include "../Trajectory/TrajectoryTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;

constexpr double CycleTime = 0.001;
constexpr double LimitTolerance = 1e-9;

struct Move {
    double distance = 0.0;
    double A = 0.0;
    double D = 0.0;
    double J = 0.0;
    double vMax = 100.0; // the axis demo's

    std::string describe() const
    {
        std::ostringstream os;
        os.precision(17);
        os << "distance " << distance << " acceleration " << A << " deceleration " << D << " jerk " << J
           << " velocity " << vMax;
        return os.str();
    }
    // The fastest rest-to-rest profile within the limits: a triangle, or a trapezoid where
    // the velocity limit cuts its peak.
    double peakSpeed() const { return std::min(vMax, std::sqrt(2.0 * distance * A * D / (A + D))); }
    double duration() const
    {
        const double v = peakSpeed();
        return v / A + v / D + (distance - 0.5 * v * v / A - 0.5 * v * v / D) / v;
    }
    // With a jerk limit: no profile is faster than that of the jerk alone.
    double shortestDurationWithJerk() const { return std::cbrt(32.0 * distance / J); }
};

struct Judged {
    bool refused = false;
    // Ended in its first cycle.
    bool doneAtOnce = false;
    bool failed = false;
    long long cycles = 0;
};

// Runs the move for at most runCycles cycles; one that ends within them is judged to its end.
// Failures are reported through EXPECTs only where `report` is set (a sweep counts them).
Judged judge(const Move& m, long long runCycles, bool report)
{
    Judged judged;
    const auto fail = [&](const std::string& what) {
        judged.failed = true;
        if (report) {
            ADD_FAILURE() << what;
        }
    };
    PositioningAlgorithm algorithm;
    algorithm.setCycleTime(CycleTime);
    PositioningParameters record;
    record.setParameters(TargetPositionDescription(true, m.distance, 0.0, 0.0),
                         MotionAlgorithmMovementParameters(1, m.vMax, m.A, m.D, m.J), MovementDirection::Positive);
    algorithm.setParameters(&record);
    try {
        algorithm.prepare(Physics::MovementValues());
    } catch (const RefPosGeneratorException& e) {
        judged.refused = true;
        fail(std::string("refused with ") + std::to_string(e.getResultCode()) + ": " + e.what());
        return judged;
    }
    const double dt = CycleTime;
    const long long n = std::max(1LL, std::llround(algorithm.getTotalTime() / dt));
    judged.doneAtOnce = n == 1;
    // (A move shorter than a cycle ends in the first, planned over it or not planned at all.)
    const double expected = std::max(m.J > 0.0 ? m.shortestDurationWithJerk() : m.duration(), dt);
    const double lasts = std::max(algorithm.getTotalTime(), dt);
    if (!(lasts >= expected * (1.0 - LimitTolerance) &&
          (m.J > 0.0 || lasts <= expected * (1.0 + LimitTolerance) + dt))) {
        std::ostringstream os;
        os << "lasts " << algorithm.getTotalTime() << " s, the profile of its limits " << expected << " s";
        fail(os.str());
    }
    if (algorithm.getActiveTrajectory().getEndPosition() != m.distance) {
        fail("its plan ends elsewhere than on its target");
    }
    const double vBound = m.vMax * (1.0 + LimitTolerance);
    double previousPosition = 0.0;
    double previousStep = 0.0; // from rest
    double previousAcceleration = 0.0;
    double speed = 0.0; // the highest handed out so far
    const long long cycles = std::min(n, runCycles);
    for (long long i = 1; i <= cycles && !judged.failed; ++i) {
        algorithm.calculateMovement(static_cast<unsigned>(i));
        const Physics::MovementValues& v = algorithm.getMovementValues();
        const TrajectoryTest::CycleDifferences d = TrajectoryTest::differencesOfCycle(
            v.position, v.velocity, previousPosition, previousStep, speed, static_cast<double>(i) * dt, dt);
        const double rounding = d.rounding, step = d.step, change = d.change;
        const auto at = [&] {
            std::ostringstream os;
            os.precision(17);
            os << "cycle " << i << " of " << n << ": position " << v.position << ", step velocity " << step
               << ", step acceleration " << change;
            return os.str();
        };
        if (step < -rounding / dt || step > vBound + rounding / dt) {
            fail(at() + ": beyond the velocity limit or backwards");
        } else if (change > m.A * (1.0 + LimitTolerance) + 2.0 * rounding / (dt * dt) ||
                   change < -m.D * (1.0 + LimitTolerance) - 2.0 * rounding / (dt * dt)) {
            fail(at() + ": beyond the acceleration or deceleration limit");
        } else if (v.velocity < 0.0 || v.velocity > vBound || v.acceleration > m.A * (1.0 + LimitTolerance) ||
                   v.acceleration < -m.D * (1.0 + LimitTolerance)) {
            fail(at() + ": hands out a velocity or acceleration beyond the limits");
        } else if (m.J > 0.0 && std::fabs(v.acceleration - previousAcceleration) >
                                    m.J * dt * (1.0 + LimitTolerance) + LimitTolerance * std::max(m.A, m.D)) {
            fail(at() + ": its acceleration changes faster than the jerk limit");
        }
        const bool last = i == n;
        if ((algorithm.getCurrentDefinitionRangeSection() == DefinitionRangeSection::AboveDefinitionRange) != last) {
            fail(at() + (last ? ": not ended in its last cycle" : ": ended before its last cycle"));
        }
        if (last) {
            if (v.position != m.distance || v.velocity != 0.0) {
                fail(at() + ": not on its target at rest");
            }
            // The cycle after: the axis stands there.
            if (-step / dt < -m.D * (1.0 + LimitTolerance) - 2.0 * rounding / (dt * dt)) {
                fail(at() + ": stopping from it exceeds the deceleration limit");
            }
        }
        previousPosition = v.position;
        previousStep = step;
        previousAcceleration = v.acceleration;
    }
    judged.cycles = cycles;
    return judged;
}

TEST(PositioningSlowShortMoves, WithoutJerkIsPlannedWithItsTinyPeakSpeedWithinItsLimitsAndEndsOnItsTarget)
{
    const Move moves[] = {
        // Peak speeds below 1e-6: once refused with 48 (the second) or ended at once.
        {1e-6, 1e-9, 500.0},
        {1e-6, 1e-9, 1e-9},
        {1e-4, 1e-9, 500.0},
        {1e-9, 1e-12, 1e-12},
        // Peak speeds the planner always reached.
        {100.0, 500.0, 500.0},
        {1e-6, 1e-5, 500.0},
        {1e-3, 1e-6, 1e-6},
        {1.0, 1e-3, 2e-3},
        // Within the planner's error threshold of 1e-10, yet longer than a cycle covers.
        {1e-10, 1e-9, 1e-9},
        {5e-11, 1e-12, 500.0},
        {1e-13, 1e-6, 2e-6},
        // Shorter than one cycle at their limits: ended in the first; at limits so high that
        // the v^2 coefficient of the two changes lies below the zero tolerance as well (once
        // refused with 1).
        {1e-10, 1e-3, 1e-3},
        {4e-10, 1e-3, 500.0},
        {1.0, 1e13, 1e13, 0.0, 1e30},
        {1e3, 1e14, 2e14, 0.0, 1e30},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.describe());
        const Judged judged = judge(m, std::numeric_limits<long long>::max(), true);
        EXPECT_EQ(judged.doneAtOnce, m.duration() <= CycleTime);
    }
}

TEST(PositioningSlowShortMoves, WithAJerkLimitArePlannedWithinTheirLimitsAndEndOnTheirTarget)
{
    // Once planned within the error threshold or the zero tolerance of the planner's units:
    // they accelerated up to 1e5 times their limit.
    const Move moves[] = {
        {1e-10, 1e-9, 1e-9, 1e-6},   {1e-8, 1e-9, 1e-9, 1e-6},      {1e-6, 1e-9, 1e-9, 1e-6},
        {1e-9, 1e-12, 1e-12, 1e-9},  {1e-6, 1e-9, 500.0, 5000.0},   {1e-8, 1e-6, 1e-6, 1e-6},
        {100.0, 500.0, 500.0, 5000.0}, {1e-3, 1e-3, 1e-3, 1.0},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.describe());
        const Judged judged = judge(m, std::numeric_limits<long long>::max(), true);
        EXPECT_FALSE(judged.doneAtOnce);
    }
}

// Distances 1e-9 to 1e3 and accelerations 1e-12 to 1e-3, log-spaced (60 by 37: 2,220 moves),
// half of them with the deceleration equal to the acceleration, half with the axis demo's
// 500. Each is judged over its first SweepCycles cycles (over all of them where it is that
// short) and its plan must end on its target.
TEST(PositioningSlowShortMoves, ASweepWithoutJerkIsPlannedWithinTheLimitsAndEndsOnTarget)
{
    constexpr int Distances = 60;
    constexpr int Accelerations = 37;
    constexpr long long SweepCycles = 100;
    int refused = 0;
    int doneAtOnce = 0;
    int failed = 0;
    int runToTheEnd = 0;
    long long cycles = 0;
    std::string first;
    for (int i = 0; i < Distances; ++i) {
        for (int k = 0; k < Accelerations; ++k) {
            Move m;
            m.distance = std::pow(10.0, -9.0 + 12.0 * i / (Distances - 1));
            m.A = std::pow(10.0, -12.0 + 9.0 * k / (Accelerations - 1));
            m.D = (i + k) % 2 == 0 ? m.A : 500.0;
            const Judged judged = judge(m, SweepCycles, false);
            refused += judged.refused ? 1 : 0;
            doneAtOnce += judged.doneAtOnce ? 1 : 0;
            failed += judged.failed ? 1 : 0;
            runToTheEnd += !judged.refused && judged.cycles < SweepCycles ? 1 : 0;
            cycles += judged.cycles;
            if (judged.failed && first.empty()) {
                first = m.describe();
                (void)judge(m, SweepCycles, true); // reported once, in full
            }
        }
    }
    std::printf("jerk-0 sweep: %d moves, %d refused, %d ended in their first cycle, %d failing, %d run to their end, "
                "%lld cycles judged\n",
                Distances * Accelerations, refused, doneAtOnce, failed, runToTheEnd, cycles);
    EXPECT_EQ(failed, 0) << "the first: " << first;
    EXPECT_EQ(refused, 0);
}

} // namespace ZV_TEST_FILE_NAMESPACE
