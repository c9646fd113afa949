// Randomized property test of the positioning and change-velocity algorithms as the motion
// cycle runs them: from random start states (position, velocity, acceleration) to random
// absolute or relative targets within random limits and cycle times, every plan
// - is found by the optimiser within its iteration bound,
// - lasts a whole number of cycles, at most one cycle longer than the planned profile,
// - ends in exactly that cycle (elapsed time within the end tolerance of the total time)
//   on the exact target position, velocity and acceleration,
// - and hands out velocities, accelerations and acceleration changes per cycle within the
//   limits; the positions handed out move no faster than the velocity limit either, their
//   second differences stay within the acceleration limits, and the velocity handed out
//   agrees with them. The one exception: a move between two moving states is stretched
//   with a position correction, whose acceleration is bounded only for rest-to-rest moves
//   (and so is not checked there).
// A velocity change is checked the same way, through its profile and on at the velocity
// reached.
// Fixed seed; the tolerances are stated below. Moves of more than MaxCycles cycles are
// drawn again to keep the run short (long moves have a test of their own).

#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "RefValueChain/Trajectory/PositioningOptimizationHybrid.hpp"
#include "common/TestFileScope.hpp"

#include "../Trajectory/TrajectoryTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using TrajectoryTest::Random;

constexpr std::uint64_t Seed = 0x9051A1C0;
constexpr int FiniteJerkCases = 3000;
constexpr int InfiniteJerkCases = 1000;
// Relative tolerance of the limits: rounding of the closed forms and of the sampling.
constexpr double LimitTolerance = 1e-9;
constexpr long long MaxCycles = 200000;

struct Case {
    double p0 = 0.0, V0 = 0.0, a0 = 0.0;
    bool relative = true;
    double distance = 0.0, vEnd = 0.0, aEnd = 0.0;
    double vMax = 0.0, A = 0.0, D = 0.0, J = 0.0;
    double cycleTime = 0.001;

    double target() const { return relative ? distance : p0 + distance; }
    // Both ways the same double: p0 + distance.
    double endPosition() const { return p0 + distance; }
    bool restToRest() const { return V0 == 0.0 && a0 == 0.0 && vEnd == 0.0 && aEnd == 0.0; }
    // With infinite jerk the acceleration may jump: only the velocity has to rest.
    bool startsAtRest() const { return V0 == 0.0 && (a0 == 0.0 || J == 0.0); }
    bool endsAtRest() const { return vEnd == 0.0 && (aEnd == 0.0 || J == 0.0); }
    bool betweenMovingStates() const { return !startsAtRest() && !endsAtRest(); }

    std::string describe() const
    {
        std::ostringstream os;
        os.precision(17);
        os << "p0=" << p0 << " V0=" << V0 << " a0=" << a0 << (relative ? " relative" : " absolute")
           << " distance=" << distance << " vEnd=" << vEnd << " aEnd=" << aEnd << " vMax=" << vMax << " A=" << A
           << " D=" << D << " J=" << J << " cycleTime=" << cycleTime;
        return os.str();
    }
};

Case randomCase(Random& r, bool finiteJerk)
{
    const double cycleTimes[] = {0.00025, 0.0005, 0.001, 0.002, 0.004};
    Case c;
    c.cycleTime = r.pick(cycleTimes);
    c.A = r.logUniform(1.0, 1000.0);
    c.D = r.chance(0.3) ? c.A : r.logUniform(1.0, 1000.0);
    c.J = finiteJerk ? std::max(c.A, c.D) * r.logUniform(1.0, 1000.0) : 0.0;
    // Ramps of at most half a second keep the number of cycles to run modest.
    c.vMax = std::min(c.A, c.D) * r.logUniform(0.001, 0.5);

    c.p0 = r.chance(0.2) ? 0.0 : r.uniform(-1000.0, 1000.0);
    const TrajectoryTest::EndMotion ends = TrajectoryTest::drawEndMotion(r, finiteJerk, c.vMax, c.A, c.D);
    c.V0 = ends.V0;
    c.a0 = ends.a0;
    c.vEnd = ends.vEnd;
    c.aEnd = ends.aEnd;
    c.relative = r.chance(0.5);
    c.distance = r.chance(0.05) ? 0.0 : r.sign() * c.vMax * r.logUniform(1e-5, 2.0);
    return c;
}

PositioningParameters recordOf(const Case& c)
{
    MotionAlgorithmMovementParameters movement;
    movement.velocity = c.vMax;
    movement.acceleration = c.A;
    movement.deceleration = c.D;
    movement.jerk = c.J;
    PositioningParameters parameters;
    parameters.setParameters(TargetPositionDescription(c.relative, c.target(), c.vEnd, c.aEnd), movement,
                             MovementDirection::Positive);
    return parameters;
}

struct Statistics {
    int cases = 0;
    int redrawn = 0;
    int iterated = 0;
    std::uint32_t maxIterations = 0;
    long long cycles = 0;
    double smallestTimeScale = 1.0;
    // The largest velocity shown by the positions' steps, relative to the velocity bound.
    double worstStepVelocity = 0.0;
    // The largest excess of a position step over the velocity bound, in units of
    // dt (|aS| + |aE|): at most 0.136 by the bound above.
    double worstStepExcess = 0.0;
    // The largest second difference of the positions, relative to the acceleration bound.
    double worstStepAcceleration = 0.0;
    // Plans between two moving states (their second differences are not checked).
    int betweenMovingStates = 0;
};

double ulp(double x) { return std::nextafter(std::fabs(x), std::numeric_limits<double>::infinity()) - std::fabs(x); }

// Returns false for a move too long to run here.
bool checkCase(const Case& c, Statistics& stats)
{
    PositioningAlgorithm algorithm;
    algorithm.setCycleTime(c.cycleTime);
    const PositioningParameters parameters = recordOf(c);
    algorithm.setParameters(&parameters);
    try {
        algorithm.prepare(Physics::MovementValues(c.p0, c.V0, c.a0, 0.0, 7));
    } catch (const Util::Exception& e) {
        ADD_FAILURE() << "planning failed: " << e.what();
        return true;
    }
    const double dt = c.cycleTime;
    const long long n = std::llround(algorithm.getTotalTime() / dt);
    if (n > MaxCycles) {
        return false;
    }
    ++stats.cases;
    const std::uint32_t iterations = algorithm.getNumberOfOptimizationIterations();
    EXPECT_LE(iterations, PositioningOptimizationHybrid::MaxNumberOfIterations);
    stats.iterated += iterations > 0 ? 1 : 0;
    stats.maxIterations = std::max(stats.maxIterations, iterations);

    // Whole cycles, stretched by less than one cycle.
    const double T = algorithm.getActiveTrajectory().getEndTime();
    const double totalTime = algorithm.getTotalTime();
    const double wholeCycles = totalTime / dt;
    EXPECT_NEAR(wholeCycles, static_cast<double>(n), 1e-9 * std::max(1.0, wholeCycles));
    // (A profile that runs in real time may end up to the end tolerance after its last cycle.)
    EXPECT_GE(totalTime, T * (1.0 - 1e-15) - PositioningAlgorithm::DefaultEndTolerance);
    EXPECT_LT(totalTime - T, dt * (1.0 + 1e-9));
    EXPECT_LE(algorithm.getTimeScale(), 1.0 + 1e-15);
    stats.smallestTimeScale = std::min(stats.smallestTimeScale, algorithm.getTimeScale());

    // A start or end acceleration in the direction of motion carries the speed beyond the
    // start or end velocity by at most a^2/(2J) before it can be ramped away.
    const double overshoot = c.J > 0.0 ? 1.0 / (2.0 * c.J) : 0.0;
    const double vBound = std::max({c.vMax, std::fabs(c.V0) + c.a0 * c.a0 * overshoot,
                                    std::fabs(c.vEnd) + c.aEnd * c.aEnd * overshoot});
    const double aBound = std::max({c.A, c.D, std::fabs(c.a0), std::fabs(c.aEnd)});
    // The positions move at k v(k t) + c'(t). The velocity terms of the correction c never
    // carry them beyond the bound (they add at most (1 - k) times the larger end velocity);
    // the terms that restore the start and end acceleration a may add up to
    // (1 - k^2) T' 0.068 (|aS| + |aE|), and (1 - k^2) T' < 2 dt.
    const double stepVelocityBound =
        vBound * (1.0 + LimitTolerance) + 0.136 * dt * (std::fabs(c.a0) + std::fabs(c.aEnd));

    const long long lastCycle = std::max(1LL, n);
    double previousPosition = c.p0;
    double previousVelocity = c.V0;
    double previousAcceleration = c.J > 0.0 ? c.a0 : 0.0;
    for (long long i = 1; i <= lastCycle; ++i) {
        algorithm.calculateMovement(static_cast<unsigned>(i));
        const Physics::MovementValues& v = algorithm.getMovementValues();
        const bool last = i == lastCycle;
        const DefinitionRangeSection::Type expected =
            last ? DefinitionRangeSection::AboveDefinitionRange : DefinitionRangeSection::InDefinitionRange;
        if (algorithm.getCurrentDefinitionRangeSection() != expected) {
            ADD_FAILURE() << "cycle " << i << " of " << lastCycle << ": section "
                          << algorithm.getCurrentDefinitionRangeSection();
            return true;
        }
        EXPECT_EQ(v.timeStamp, static_cast<unsigned>(i));

        EXPECT_LE(std::fabs(v.velocity), vBound * (1.0 + LimitTolerance)) << "cycle " << i;
        EXPECT_LE(std::fabs(v.acceleration), aBound * (1.0 + LimitTolerance)) << "cycle " << i;
        if (c.J > 0.0) {
            // The exact end acceleration may differ from the integrated one by rounding.
            EXPECT_LE(std::fabs(v.acceleration - previousAcceleration),
                      c.J * dt * (1.0 + LimitTolerance) + LimitTolerance * aBound)
                << "cycle " << i;
        }
        // Rounding of a position: a few ulps of it, and the rounding of the time at which it
        // is sampled, moved at the highest velocity.
        const double rounding =
            4.0 * std::max(ulp(v.position), ulp(previousPosition)) + 4.0 * vBound * ulp(static_cast<double>(i) * dt);
        const double stepVelocity = std::fabs(v.position - previousPosition) / dt;
        stats.worstStepVelocity = std::max(stats.worstStepVelocity, stepVelocity / vBound);
        if (stepVelocity > vBound) {
            stats.worstStepExcess = std::max(stats.worstStepExcess, (stepVelocity - vBound) /
                                                                        (dt * (std::fabs(c.a0) + std::fabs(c.aEnd))));
        }
        EXPECT_LE(stepVelocity, stepVelocityBound + rounding / dt) << "cycle " << i;
        if (!c.betweenMovingStates()) {
            // The second difference of the positions is the mean of the acceleration over
            // two cycles (over the first, against the start velocity): within the limits.
            // (A stretched rest-to-rest move has no correction: it accelerates with at
            // most k^2 times the limits.)
            const double stepAcceleration = std::fabs((v.position - previousPosition) / dt - previousVelocity) / dt;
            stats.worstStepAcceleration = std::max(stats.worstStepAcceleration, stepAcceleration / aBound);
            EXPECT_LE(stepAcceleration, aBound * (1.0 + LimitTolerance) + 2.0 * rounding / (dt * dt))
                << "cycle " << i;
            // The velocity handed out is the positions' own: it differs from their mean
            // over the cycle by at most the acceleration over the cycle, and by the
            // stretch (1 - k) of a rest-to-rest move.
            const double stepDifference = std::fabs(v.velocity - (v.position - previousPosition) / dt);
            EXPECT_LE(stepDifference, aBound * dt * (1.0 + LimitTolerance) +
                                          (1.0 - algorithm.getTimeScale()) * vBound + rounding / dt)
                << "cycle " << i;
        }
        if (::testing::Test::HasFailure()) {
            return true;
        }
        previousVelocity = (v.position - previousPosition) / dt;
        previousPosition = v.position;
        previousAcceleration = v.acceleration;
    }
    stats.cycles += lastCycle;
    stats.betweenMovingStates += c.betweenMovingStates() ? 1 : 0;

    // Exactly on the target, in the cycle in which the total time is reached.
    EXPECT_LE(std::fabs(algorithm.getElapsedTime() - std::max(totalTime, dt)),
              PositioningAlgorithm::DefaultEndTolerance);
    const Physics::MovementValues& end = algorithm.getMovementValues();
    EXPECT_EQ(end.position, c.endPosition());
    EXPECT_EQ(end.velocity, c.vEnd);
    EXPECT_EQ(end.acceleration, c.J > 0.0 ? c.aEnd : 0.0);
    return true;
}

void run(bool finiteJerk, int count, std::uint64_t seed, const char* name)
{
    Random random(seed);
    Statistics stats;
    for (int i = 0; i < count; ++i) {
        for (;;) {
            const Case c = randomCase(random, finiteJerk);
            SCOPED_TRACE("case " + std::to_string(i) + ": " + c.describe());
            if (checkCase(c, stats)) {
                break;
            }
            ++stats.redrawn;
        }
        if (::testing::Test::HasFailure()) {
            break; // one reported case is enough to debug
        }
    }
    std::printf("%s: %d plans over %lld cycles (%d long moves drawn again), %d iterated, at most %u "
                "iterations, smallest time scale %.4f, fastest position step %.6f of the velocity bound (excess at "
                "most %.4f dt (|aS| + |aE|)), largest second difference %.6f of the acceleration bound (%d plans "
                "between moving states not checked for it)\n",
                name, stats.cases, stats.cycles, stats.redrawn, stats.iterated, stats.maxIterations,
                stats.smallestTimeScale, stats.worstStepVelocity, stats.worstStepExcess, stats.worstStepAcceleration,
                stats.betweenMovingStates);
    EXPECT_LT(stats.redrawn, count / 10);
    EXPECT_EQ(stats.cases, count);
    if (finiteJerk) {
        EXPECT_GT(stats.iterated, count / 10); // the iteration is really exercised
    }
}

TEST(PositioningAlgorithmProperty, AMoveFromAMovingStartToRestStaysWithinTheAccelerationLimit)
{
    // Once stretched with a correction, the positions of this short braking move showed
    // 1.19 times the acceleration limit.
    Case c;
    c.p0 = -179.82519100104309;
    c.relative = false;
    c.distance = -179.81913932350045 - c.p0;
    c.V0 = 3.901172164659763;
    c.vMax = 4.9510611768891222;
    c.A = c.D = 1306.4082301605506;
    SCOPED_TRACE(c.describe());
    Statistics stats;
    EXPECT_TRUE(checkCase(c, stats));
}

// A velocity change from a random moving start: through the profile and on at the
// velocity reached, the positions stay within the limits and agree with the velocity.
TEST(ChangeVelocityAlgorithmProperty, PositionsStayWithinTheLimitsAndAgreeWithTheVelocity)
{
    constexpr int Cases = 2000;
    Random r(Seed + 2);
    double worstStepAcceleration = 0.0;
    long long cycles = 0;
    for (int i = 0; i < Cases && !::testing::Test::HasFailure(); ++i) {
        const bool finiteJerk = r.chance(0.6);
        const double cycleTimes[] = {0.00025, 0.0005, 0.001, 0.002, 0.004};
        const double dt = r.pick(cycleTimes);
        const double A = r.logUniform(1.0, 1000.0);
        const double D = r.chance(0.3) ? A : r.logUniform(1.0, 1000.0);
        const double J = finiteJerk ? std::max(A, D) * r.logUniform(1.0, 1000.0) : 0.0;
        const double scale = std::min(A, D) * r.logUniform(0.001, 0.5);
        const double p0 = r.chance(0.2) ? 0.0 : r.uniform(-1000.0, 1000.0);
        const double V0 = r.chance(0.2) ? 0.0 : r.sign() * scale * r.uniform(0.0, 2.0);
        // Start accelerations up to the limits, but with an overshoot a0^2/(2J) of at most
        // the velocity scale, so that a case runs a few thousand cycles at most.
        const double a0 = finiteJerk && r.chance(0.6)
                              ? r.sign() * r.uniform(0.0, std::min(V0 >= 0.0 ? A : D, std::sqrt(2.0 * J * scale)))
                              : 0.0;
        const double vd = r.chance(0.15) ? 0.0 : r.sign() * scale * r.uniform(0.0, 2.0);
        std::ostringstream text;
        text.precision(17);
        text << "case " << i << ": p0=" << p0 << " V0=" << V0 << " a0=" << a0 << " vd=" << vd << " A=" << A
             << " D=" << D << " J=" << J << " cycleTime=" << dt;
        SCOPED_TRACE(text.str());

        ChangeVelocityAlgorithm algorithm;
        algorithm.setCycleTime(dt);
        const ChangeVelocityParameters record(vd, A, D, J, OperationMode::Position);
        algorithm.setParameters(&record);
        algorithm.calculatePositionThreshold();
        algorithm.prepare(Physics::MovementValues(p0, V0, a0, 0.0, 0));

        const double overshoot = J > 0.0 ? 1.0 / (2.0 * J) : 0.0;
        const double vBound = std::max(std::fabs(V0) + a0 * a0 * overshoot, std::fabs(vd));
        const double aBound = std::max({A, D, std::fabs(a0)});
        // The profile takes at most this long; a few hundred cycles more run at vd.
        const double profileTime = 2.0 * vBound / std::min(A, D) + 2.0 * aBound / std::max(J, 1.0) * (J > 0.0);
        const long long n = std::llround(profileTime / dt) + 300;
        double previousPosition = p0;
        double previousVelocity = V0;
        for (long long k = 1; k <= n; ++k) {
            algorithm.calculateMovement(static_cast<unsigned>(k));
            const Physics::MovementValues& v = algorithm.getMovementValues();
            const double rounding = 4.0 * std::max(ulp(v.position), ulp(previousPosition)) +
                                    4.0 * vBound * ulp(static_cast<double>(k) * dt) +
                                    std::fabs(vd) * 1e-10; // the remainder added once a second
            const double stepVelocity = (v.position - previousPosition) / dt;
            EXPECT_LE(std::fabs(stepVelocity), vBound * (1.0 + LimitTolerance) + rounding / dt) << "cycle " << k;
            const double stepAcceleration = std::fabs(stepVelocity - previousVelocity) / dt;
            worstStepAcceleration = std::max(worstStepAcceleration, stepAcceleration / aBound);
            EXPECT_LE(stepAcceleration, aBound * (1.0 + LimitTolerance) + 2.0 * rounding / (dt * dt))
                << "cycle " << k;
            EXPECT_LE(std::fabs(v.velocity - stepVelocity), aBound * dt * (1.0 + LimitTolerance) + rounding / dt)
                << "cycle " << k;
            if (::testing::Test::HasFailure()) {
                break;
            }
            previousPosition = v.position;
            previousVelocity = stepVelocity;
        }
        EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::SteadyStateInDefinitionRange);
        EXPECT_EQ(algorithm.getMovementValues().velocity, vd);
        cycles += n;
    }
    std::printf("change velocity: %d plans over %lld cycles, largest second difference %.6f of the acceleration "
                "bound\n",
                Cases, cycles, worstStepAcceleration);
}

TEST(PositioningAlgorithmProperty, JerkLimitedMovesEndExactlyOnAWholeCycleWithinTheLimits)
{
    run(true, FiniteJerkCases, Seed, "jerk-limited");
}

TEST(PositioningAlgorithmProperty, AccelerationLimitedMovesEndExactlyOnAWholeCycleWithinTheLimits)
{
    run(false, InfiniteJerkCases, Seed + 1, "acceleration-limited");
}

} // namespace
