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
//   agrees with them. The one exception: a move between two moving states whose stretch
//   with a position correction may break the limits and that has no plan of whole cycles
//   at a lower cruising velocity is stretched all the same (and so is not checked there).
// A velocity change is checked the same way, through its profile and on at the velocity
// reached.
// Fixed seed; the tolerances are stated below. Moves of more than MaxCycles cycles are
// drawn again to keep the run short (long moves have a test of their own).

#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/PlanDuration.hpp"
#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorInfiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/PositioningOptimizationHybrid.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationInfiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/VelocityList.hpp"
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
#include <vector>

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
    // Plans between two moving states made to last whole cycles, and those stretched
    // without one although their stretch may break the limits (their second differences
    // are not checked).
    int wholeCyclePlans = 0;
    int stretchedBetweenMovingStates = 0;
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
    // (A plan made to last whole cycles lasts them up to rounding.)
    EXPECT_LE(algorithm.getTimeScale(), 1.0 + (algorithm.hasWholeCyclePlan() ? 1e-12 : 1e-15));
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
    const bool stretchedBetweenMovingStates = algorithm.isStretchedBeyondLimits();
    EXPECT_TRUE(c.betweenMovingStates() || !stretchedBetweenMovingStates);
    const double stepVelocityBound =
        vBound * (1.0 + LimitTolerance) +
        (stretchedBetweenMovingStates ? 0.136 * dt * (std::fabs(c.a0) + std::fabs(c.aEnd)) : 0.0);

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
        if (stepVelocity > vBound && stretchedBetweenMovingStates) {
            stats.worstStepExcess = std::max(stats.worstStepExcess, (stepVelocity - vBound) /
                                                                        (dt * (std::fabs(c.a0) + std::fabs(c.aEnd))));
        }
        EXPECT_LE(stepVelocity, stepVelocityBound + rounding / dt) << "cycle " << i;
        if (!stretchedBetweenMovingStates) {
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
    stats.wholeCyclePlans += algorithm.hasWholeCyclePlan() ? 1 : 0;
    stats.stretchedBetweenMovingStates += stretchedBetweenMovingStates ? 1 : 0;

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
                "most %.4f dt (|aS| + |aE|) where stretched between moving states), largest second difference %.6f of "
                "the acceleration bound; %d plans between moving states made to last whole cycles, %d stretched "
                "beyond the limits (not checked for it)\n",
                name, stats.cases, stats.cycles, stats.redrawn, stats.iterated, stats.maxIterations,
                stats.smallestTimeScale, stats.worstStepVelocity, stats.worstStepExcess, stats.worstStepAcceleration,
                stats.wholeCyclePlans, stats.stretchedBetweenMovingStates);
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

// Moves at extreme magnitudes, drawn log-uniformly: distances 1e-6 to 1e9, velocity limits
// 1e-6 to 1e40 (a fifth of them up to 1e300, where the kernel may refuse), acceleration
// and deceleration limits 1e-3 to 1e7, jerk 1e-2 to 1e8 or 0, starts and ends at rest or
// moving (speeds 1e-6 to 1e6, within the velocity limit), cycle times as above. A move the
// kernel refuses answers RefPosGeneratorInvalidFloatingValue (48) and keeps the plan it
// had. A move it accepts hands out, over its first RunCycles cycles (all of them where it
// is shorter, and then ends exactly on its target), positions whose first difference
// stays within the velocity bound and whose second difference within the acceleration
// bound (both as in checkCase); a longer move ends its plan on its target. The allowance
// for rounding is LimitTolerance of the bound plus four units in the last place of the
// positions and of the elapsed time times the speed handed out, over one cycle for a
// first and over two for a second difference. A move between moving states stretched
// beyond its limits is counted, not checked.
namespace Extreme {

constexpr long long RunCycles = 20000;

Case draw(Random& r)
{
    const double cycleTimes[] = {0.00025, 0.0005, 0.001, 0.002, 0.004};
    Case c;
    c.cycleTime = r.pick(cycleTimes);
    c.vMax = r.chance(0.8) ? r.logUniform(1e-6, 1e40) : r.logUniform(1e40, 1e300);
    c.A = r.logUniform(1e-3, 1e7);
    c.D = r.chance(0.3) ? c.A : r.logUniform(1e-3, 1e7);
    c.J = r.chance(0.6) ? r.logUniform(1e-2, 1e8) : 0.0;
    c.p0 = r.chance(0.5) ? 0.0 : r.uniform(-1000.0, 1000.0);
    if (r.chance(0.5)) {
        c.V0 = r.sign() * std::min(c.vMax, r.logUniform(1e-6, 1e6));
        c.a0 = c.J > 0.0 && r.chance(0.4) ? r.uniform(-1.0, 1.0) * std::min(c.A, c.D) : 0.0;
    }
    if (r.chance(0.5)) {
        c.vEnd = r.sign() * std::min(c.vMax, r.logUniform(1e-6, 1e6));
        c.aEnd = c.J > 0.0 && r.chance(0.2) ? r.uniform(-0.9, 0.9) * std::min(c.A, c.D) : 0.0;
    }
    c.relative = r.chance(0.5);
    c.distance = r.sign() * r.logUniform(1e-6, 1e9);
    return c;
}

struct Tally {
    int accepted = 0;
    int refused = 0;
    int runToTheEnd = 0;
    int stretchedBeyondLimits = 0;
    long long cycles = 0;
    double worstStepAcceleration = 0.0; // relative to the acceleration bound
    double worstShareOfAllowed = 0.0;   // relative to the bound with its rounding allowance
};

void check(const Case& c, Tally& tally)
{
    PositioningAlgorithm algorithm;
    algorithm.setCycleTime(c.cycleTime);
    // A plan to keep where the move is refused.
    PositioningParameters before;
    before.setParameters(TargetPositionDescription(true, 1.0, 0.0, 0.0), MotionAlgorithmMovementParameters(1, 1.0, 10.0, 10.0, 0.0),
                         MovementDirection::Positive);
    algorithm.setParameters(&before);
    algorithm.prepare(Physics::MovementValues());
    const double keptTotalTime = algorithm.getTotalTime();

    const PositioningParameters parameters = recordOf(c);
    algorithm.setParameters(&parameters);
    try {
        algorithm.prepare(Physics::MovementValues(c.p0, c.V0, c.a0, 0.0, 0));
    } catch (const RefPosGeneratorException& e) {
        ++tally.refused;
        EXPECT_EQ(e.getResultCode(), 48U) << e.what();
        EXPECT_FALSE(algorithm.trajectoryIsCalculated());
        EXPECT_EQ(algorithm.getTotalTime(), keptTotalTime);
        return;
    }
    ++tally.accepted;
    const double dt = c.cycleTime;
    const double totalTime = algorithm.getTotalTime();
    ASSERT_TRUE(totalTime / dt <= PlanDuration::MaximumCycles);
    const long long n = std::max(1LL, std::llround(totalTime / dt));
    const bool beyondLimits = algorithm.isStretchedBeyondLimits();
    tally.stretchedBeyondLimits += beyondLimits ? 1 : 0;
    EXPECT_EQ(algorithm.getActiveTrajectory().getEndPosition(), c.endPosition());

    const double overshoot = c.J > 0.0 ? 1.0 / (2.0 * c.J) : 0.0;
    const double vBound = std::max({c.vMax, std::fabs(c.V0) + c.a0 * c.a0 * overshoot,
                                    std::fabs(c.vEnd) + c.aEnd * c.aEnd * overshoot});
    const double aBound = std::max({c.A, c.D, std::fabs(c.a0), std::fabs(c.aEnd)});
    const long long cycles = std::min(n, RunCycles);
    double previousPosition = c.p0;
    double previousVelocity = c.V0;
    double speed = std::max(std::fabs(c.V0), std::fabs(c.vEnd));
    for (long long i = 1; i <= cycles; ++i) {
        algorithm.calculateMovement(static_cast<unsigned>(i));
        const Physics::MovementValues& v = algorithm.getMovementValues();
        speed = std::max(speed, std::fabs(v.velocity));
        const double rounding =
            4.0 * std::max(ulp(v.position), ulp(previousPosition)) + 4.0 * speed * ulp(static_cast<double>(i) * dt);
        const double stepVelocity = (v.position - previousPosition) / dt;
        EXPECT_LE(std::fabs(stepVelocity), vBound * (1.0 + LimitTolerance) + rounding / dt) << "cycle " << i;
        const double stepAcceleration = std::fabs(stepVelocity - previousVelocity) / dt;
        if (!beyondLimits) {
            const double allowed = aBound * (1.0 + LimitTolerance) + 2.0 * rounding / (dt * dt);
            tally.worstStepAcceleration = std::max(tally.worstStepAcceleration, stepAcceleration / aBound);
            tally.worstShareOfAllowed = std::max(tally.worstShareOfAllowed, stepAcceleration / allowed);
            EXPECT_LE(stepAcceleration, allowed) << "cycle " << i << " of " << n;
        }
        if (::testing::Test::HasFailure()) {
            return;
        }
        previousPosition = v.position;
        previousVelocity = stepVelocity;
    }
    tally.cycles += cycles;
    if (n <= RunCycles) {
        ++tally.runToTheEnd;
        EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::AboveDefinitionRange);
        EXPECT_EQ(algorithm.getMovementValues().position, c.endPosition());
        EXPECT_EQ(algorithm.getMovementValues().velocity, c.vEnd);
    }
}

} // namespace Extreme

TEST(PositioningAlgorithmProperty, MovesAtExtremeMagnitudesStayWithinTheirLimitsOrAreRefusedWith48)
{
    constexpr int Cases = 1500;
    Random random(Seed + 8);
    Extreme::Tally tally;
    for (int i = 0; i < Cases && !::testing::Test::HasFailure(); ++i) {
        const Case c = Extreme::draw(random);
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.describe());
        Extreme::check(c, tally);
    }
    std::printf("extreme magnitudes: %d accepted (%d run to their end, %lld cycles), %d refused; %d stretched beyond "
                "the limits between moving states (not checked); largest second difference %.6f of the acceleration "
                "bound (where the rounding allowance of tiny limits at large positions dominates), %.6f of the bound "
                "with its allowance\n",
                tally.accepted, tally.runToTheEnd, tally.cycles, tally.refused, tally.stretchedBeyondLimits,
                tally.worstStepAcceleration, tally.worstShareOfAllowed);
    EXPECT_GT(tally.runToTheEnd, Cases / 10);
}

TEST(PositioningAlgorithmProperty, AVelocityLimitFarBeyondReachIsTheSameMoveAsAnyOtherUnreachableOne)
{
    // The axis demo's move: 100 units within 500 units/s^2 and a jerk of 5000 (or
    // unlimited), at 1 ms. With these limits the move never gets faster than about 224
    // units/s, so every velocity limit above that plans the same move.
    struct Row {
        double vMax, J;
    };
    const Row rows[] = {{1e28, 5000.0}, {1e30, 5000.0}, {1e40, 5000.0}, {1e50, 5000.0}, {1e100, 5000.0},
                        {1e300, 5000.0}, {1e30, 0.0},    {1e50, 0.0}};
    for (const Row& row : rows) {
        Case c;
        c.relative = false;
        c.distance = 100.0;
        c.vMax = row.vMax;
        c.A = c.D = 500.0;
        c.J = row.J;
        SCOPED_TRACE(c.describe());
        Statistics stats;
        EXPECT_TRUE(checkCase(c, stats));
        Case reference = c;
        reference.vMax = 1e4;
        PositioningAlgorithm algorithm;
        PositioningAlgorithm referenceAlgorithm;
        const PositioningParameters record = recordOf(c);
        const PositioningParameters referenceRecord = recordOf(reference);
        algorithm.setParameters(&record);
        referenceAlgorithm.setParameters(&referenceRecord);
        algorithm.prepare(Physics::MovementValues());
        referenceAlgorithm.prepare(Physics::MovementValues());
        EXPECT_EQ(algorithm.getTotalTime(), referenceAlgorithm.getTotalTime());
    }
}

TEST(PositioningAlgorithmProperty, AMoveTooLongForTheCyclesToCountIsRefusedWhateverMakesItLong)
{
    struct Row {
        const char* cause;
        double distance, vMax, A, J;
    };
    const Row rows[] = {
        {"distance", 1e300, 1.0, 1.0, 0.0},
        {"velocity", 1e9, 1e-9, 1.0, 0.0},
        {"acceleration", 1e15, 1e30, 1e-11, 0.0},
        {"acceleration with jerk", 1e15, 1e30, 1e-11, 1.0},
        {"jerk", 1e27, 1e30, 1.0, 1e-11},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cause);
        PositioningAlgorithm algorithm;
        PositioningParameters record;
        record.setParameters(TargetPositionDescription(true, row.distance, 0.0, 0.0),
                             MotionAlgorithmMovementParameters(1, row.vMax, row.A, row.A, row.J),
                             MovementDirection::Positive);
        algorithm.setParameters(&record);
        try {
            algorithm.prepare(Physics::MovementValues());
            ADD_FAILURE() << "accepted, lasting " << algorithm.getTotalTime() << " s";
        } catch (const RefPosGeneratorException& e) {
            EXPECT_EQ(e.getResultCode(), 48U);
            EXPECT_STREQ(e.what(), "Positioning would last longer than the cycles can count!");
        }
        EXPECT_FALSE(algorithm.trajectoryIsCalculated());
    }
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

// Blended moves: a positioning job planned again to its end point with an end velocity
// and end acceleration 0, as the blending buffer modes do, at 1 ms, within the limits
// v 1 to 1000, A (and D) 100 to 1e5, J 1e3 to 1e7 or 0. Each starts moving towards its end
// point (half of the jerk-limited ones while accelerating or decelerating) and arrives
// moving the same way, and could have stopped before the end point: its distance is at
// least the stopping distance from its start (the velocity change to 0 with its limits).
//
// Most longer moves are stretched within their limits; the others are planned again to
// last their whole cycles where they can. Which of them has a plan of whole cycles that
// does not turn back is decided here on its own: plans of the same sequences at cruising
// speeds on a grid of 400 between 0 and the fastest plan's, at the candidate velocities
// and close beside them (1e-12 to 1e-3 of them away), composed by the residual path
// calculation; where two neighbouring plans that never move against the direction of the
// move last less and more than the whole cycles, bisection between them, through plans
// only, must reach one that lasts them to within 1e-9 of them. Every move with such a
// plan must get a plan of whole cycles from the algorithm, or a stretch within its
// limits; the moves stretched beyond them are counted (their share is printed), and of
// the moves that could stop there is none. Every move gets a plan (no planning fails).
//
// Every other move hands out, in every cycle, positions whose first difference stays
// within the velocity limit (or the speed |v0 + a0 |a0| / (2J)| that a start acceleration
// carries the axis to before it can be ramped away, where that is higher), and whose
// second difference (over the first cycle: against the start velocity, the join to the
// hand-over) stays within the acceleration limit speeding up and the deceleration limit
// slowing down; so do the velocity and acceleration it hands out. A plan that turns back
// (taken only where no plan of whole cycles without turning back exists: the fastest
// plan turns back already) runs its sequences' ramps through zero velocity and is held
// to the larger of the two limits. The allowance for rounding is LimitTolerance of the
// limit plus four units in the last place of the positions and of the elapsed time
// times the velocity bound, over one cycle for a first and over two for a second
// difference. It ends exactly on its end state.
namespace Blended {

constexpr double CycleTime = 0.001;
constexpr int GridSpeeds = 400;
constexpr long long MaxCycles = 20000;

struct Move {
    double direction = 1.0;
    double V0 = 0.0, a0 = 0.0, distance = 0.0, vEnd = 0.0;
    double vMax = 0.0, A = 0.0, D = 0.0, J = 0.0;

    std::string describe() const
    {
        std::ostringstream os;
        os.precision(17);
        os << "V0=" << direction * V0 << " a0=" << direction * a0 << " distance=" << direction * distance
           << " vEnd=" << direction * vEnd << " vMax=" << vMax << " A=" << A << " D=" << D << " J=" << J;
        return os.str();
    }
    Physics::MovementValues start() const { return Physics::MovementValues(0.0, direction * V0, direction * a0, 0.0, 0); }
    PositioningParameters record() const
    {
        PositioningParameters parameters;
        parameters.setParameters(TargetPositionDescription(true, direction * distance, direction * vEnd, 0.0),
                                 MotionAlgorithmMovementParameters(1, vMax, A, D, J), MovementDirection::Positive);
        return parameters;
    }
};

// Where a velocity change to 0 from (V0, a0) with the move's limits ends.
double stoppingDistance(const Move& m)
{
    ChangeVelocityAlgorithm change;
    change.setCycleTime(CycleTime);
    const ChangeVelocityParameters record(0.0, m.A, m.D, m.J, OperationMode::Position);
    change.setParameters(&record);
    change.prepare(Physics::MovementValues(0.0, m.V0, m.a0, 0.0, 0));
    return change.getActiveTrajectory().getEndPosition();
}

Move draw(Random& r, bool finiteJerk)
{
    Move m;
    m.direction = r.sign();
    m.vMax = r.logUniform(1.0, 1000.0);
    m.A = r.logUniform(100.0, 1e5);
    m.D = r.chance(0.5) ? m.A : r.logUniform(100.0, 1e5);
    m.J = finiteJerk ? r.logUniform(1e3, 1e7) : 0.0;
    m.V0 = r.uniform(0.02, 1.0) * m.vMax;
    m.a0 = finiteJerk && r.chance(0.5) ? r.uniform(-m.D, m.A) : 0.0;
    m.vEnd = r.uniform(0.02, 1.0) * m.vMax;
    // Beyond the stopping distance by what cruising at the limit covers in 0.01 to 2000
    // cycles: moves of every length class.
    m.distance = std::max(0.0, stoppingDistance(m)) + m.vMax * CycleTime * r.logUniform(0.01, 2000.0);
    return m;
}

// The lowest velocity of a profile in the direction of the move, phase by phase.
template <typename Trajectory>
double lowestSpeed(Trajectory& trajectory, double direction)
{
    double p = 0.0, v = 0.0, a = 0.0;
    trajectory.getMovementState(0.0, p, v, a);
    double lowest = direction * v;
    double t = 0.0;
    for (std::uint32_t i = 0; i < trajectory.getNumberOfPhases(); ++i) {
        const double duration = trajectory.getDurationOfPhase(i);
        double pe = 0.0, ve = 0.0, ae = 0.0;
        trajectory.getMovementState(t + duration, pe, ve, ae);
        lowest = std::min(lowest, direction * ve);
        // Within a phase of constant jerk the velocity turns where the acceleration
        // changes sign.
        if (duration > 0.0 && a * ae < 0.0) {
            const double jerk = (ae - a) / duration;
            lowest = std::min(lowest, direction * (v - a * a / (2.0 * jerk)));
        }
        t += duration;
        v = ve;
        a = ae;
    }
    return lowest;
}

// The plan of the sequences at cruising speed u, when it is one that does not turn back:
// its duration; otherwise -1.
template <typename Trajectory, typename Calculation>
double durationWithoutTurningBack(Calculation& calculation, double direction, double u)
{
    const double v = direction * u;
    calculation.setConfigurationWithVelocity(v);
    const double residual = calculation.calculateLengthOfResidualPath(v);
    if (direction * residual < -PositioningAlgorithm::DefaultErrorThreshold) {
        return -1.0;
    }
    calculation.composeTrajectory(PositioningAlgorithm::DefaultErrorThreshold);
    Trajectory trajectory = static_cast<const Trajectory&>(calculation.getTrajectory());
    if (lowestSpeed(trajectory, direction) < 0.0) {
        return -1.0;
    }
    return trajectory.getEndTime();
}

template <typename Composer, typename Calculation, typename Trajectory>
bool hasWholeCyclePlanWithoutTurningBack(const Move& m)
{
    Composer composer;
    Composer decomposer;
    Calculation calculation(composer, decomposer);
    PositioningOptimizationHybrid optimization(calculation);
    const PositioningParameters record = m.record();
    optimization.initialize(m.start(), record, PositioningAlgorithm::DefaultErrorThreshold);
    optimization.calculateRequiredMotion();
    const double fastest = m.direction * optimization.getOptimalCruisingVelocity();
    const double T = calculation.getTrajectory().getEndTime();
    const double wholeCycles = std::ceil(T / CycleTime) * CycleTime;
    if (!(fastest > 0.0)) {
        return false;
    }
    if (!(wholeCycles > T)) {
        return true;
    }
    std::vector<double> speeds;
    for (int i = 1; i <= GridSpeeds; ++i) {
        speeds.push_back(fastest * i / GridSpeeds);
    }
    const VelocityList& candidates = calculation.getSortedVelocitiesWherePathCalculationChanges();
    for (std::uint32_t i = 0; i < candidates.getSize(); ++i) {
        const double c = m.direction * candidates[i];
        for (const double offset : {0.0, 1e-12, -1e-12, 1e-9, -1e-9, 1e-6, -1e-6, 1e-3, -1e-3}) {
            const double u = c * (1.0 + offset);
            if (u > 0.0 && u < fastest) {
                speeds.push_back(u);
            }
        }
    }
    std::sort(speeds.begin(), speeds.end());
    double previousSpeed = 0.0;
    double previousDuration = -1.0;
    for (const double u : speeds) {
        const double duration = durationWithoutTurningBack<Trajectory>(calculation, m.direction, u);
        if (duration >= 0.0 && previousDuration >= 0.0 &&
            (duration - wholeCycles) * (previousDuration - wholeCycles) <= 0.0) {
            double lo = previousSpeed, hi = u;
            double durationLo = previousDuration;
            for (int i = 0; i < 200; ++i) {
                const double mid = 0.5 * (lo + hi);
                const double d = durationWithoutTurningBack<Trajectory>(calculation, m.direction, mid);
                if (d < 0.0 || mid == lo || mid == hi) {
                    break;
                }
                if (std::fabs(d - wholeCycles) <= 1e-9 * wholeCycles) {
                    return true;
                }
                if ((d - wholeCycles) * (durationLo - wholeCycles) <= 0.0) {
                    hi = mid;
                } else {
                    lo = mid;
                    durationLo = d;
                }
            }
        }
        previousSpeed = u;
        previousDuration = duration;
    }
    return false;
}

bool hasWholeCyclePlanWithoutTurningBack(const Move& m)
{
    return m.J > 0.0 ? hasWholeCyclePlanWithoutTurningBack<ComposingPathCalculatorFiniteJerkPLCO,
                                                           ResidualPathCalculationFiniteJerkPLCO,
                                                           JerkControlledTrajectory>(m)
                     : hasWholeCyclePlanWithoutTurningBack<ComposingPathCalculatorInfiniteJerkPLCO,
                                                           ResidualPathCalculationInfiniteJerkPLCO,
                                                           AccelerationControlledTrajectory>(m);
}

// Length classes by cycles: under 20, 20 to 199, 200 or more.
int lengthClass(long long cycles) { return cycles < 20 ? 0 : cycles < 200 ? 1 : 2; }

struct Tally {
    int moves[3] = {};
    int withoutWholeCyclePlan[3] = {};
    // Plans within lower limits, and the largest second difference of a move stretched
    // beyond its limits, relative to the limit.
    int lowerLimits = 0;
    double largestBreak = 0.0;
    int accelerating = 0;
    // Moves stretched within their limits, and those whose plan turns back (the fastest
    // plan already does).
    int stretched = 0;
    int turningBack = 0;
    double worstFirstDifference = 0.0;  // relative to the velocity bound
    double worstSecondDifference = 0.0; // relative to the limit in its direction
};

// The largest second difference of the positions of a planned move, relative to the
// larger limit.
double largestSecondDifference(PositioningAlgorithm& algorithm, const Move& m, long long n)
{
    double previousPosition = 0.0;
    double previousStep = m.direction * m.V0;
    double largest = 0.0;
    for (long long i = 1; i <= n; ++i) {
        algorithm.calculateMovement(static_cast<unsigned>(i));
        const double position = algorithm.getMovementValues().position;
        const double step = (position - previousPosition) / CycleTime;
        largest = std::max(largest, std::fabs(step - previousStep) / CycleTime / std::max(m.A, m.D));
        previousPosition = position;
        previousStep = step;
    }
    return largest;
}

// Plans and runs one move; false for a move too long to run here. A move stretched
// beyond its limits is counted, with its largest break.
bool check(const Move& m, Tally& tally)
{
    PositioningAlgorithm algorithm;
    algorithm.setCycleTime(CycleTime);
    const PositioningParameters record = m.record();
    algorithm.setParameters(&record);
    try {
        algorithm.prepare(m.start());
    } catch (const Util::Exception& e) {
        ADD_FAILURE() << "planning failed: " << e.what();
        return true;
    }
    const long long n = std::llround(algorithm.getTotalTime() / CycleTime);
    if (n > MaxCycles) {
        return false;
    }
    const int length = lengthClass(n);
    ++tally.moves[length];
    tally.accelerating += m.a0 != 0.0 ? 1 : 0;
    // (A fastest plan of whole cycles runs as it is, and one whose stretch keeps within
    // the limits is stretched.)
    if (algorithm.isStretchedBeyondLimits()) {
        ++tally.withoutWholeCyclePlan[length];
        EXPECT_FALSE(hasWholeCyclePlanWithoutTurningBack(m)) << "a plan of whole cycles exists but was not found";
        tally.largestBreak = std::max(tally.largestBreak, largestSecondDifference(algorithm, m, n));
        return true;
    }
    tally.lowerLimits += algorithm.hasPlanWithinLowerLimits() ? 1 : 0;

    const double dt = CycleTime;
    const double s = m.direction;
    // Where the start acceleration ramped away as fast as the jerk allows carries the axis.
    const double overshoot = m.J > 0.0 ? m.a0 * std::fabs(m.a0) / (2.0 * m.J) : 0.0;
    const double vBound = std::max(m.vMax, std::fabs(m.V0 + overshoot));
    // A plan that turns back (the fastest one of a move that cannot reach its end velocity
    // otherwise, and those below it) runs its sequences' ramps through zero velocity:
    // they are held to the larger of the two limits there.
    bool turnsBack = false;
    if (m.J > 0.0) {
        JerkControlledTrajectory profile = static_cast<const JerkControlledTrajectory&>(algorithm.getActiveTrajectory());
        turnsBack = lowestSpeed(profile, s) < 0.0;
    } else {
        AccelerationControlledTrajectory profile =
            static_cast<const AccelerationControlledTrajectory&>(algorithm.getActiveTrajectory());
        turnsBack = lowestSpeed(profile, s) < 0.0;
    }
    tally.turningBack += turnsBack ? 1 : 0;
    // The plan turns back only where every plan of whole cycles does.
    EXPECT_FALSE(turnsBack && hasWholeCyclePlanWithoutTurningBack(m)) << "a plan that turns back was taken";
    tally.stretched += algorithm.hasWholeCyclePlan() ? 0 : 1;
    double previousPosition = 0.0;
    double previousStep = s * m.V0;
    for (long long i = 1; i <= n; ++i) {
        algorithm.calculateMovement(static_cast<unsigned>(i));
        const Physics::MovementValues& v = algorithm.getMovementValues();
        const double rounding =
            4.0 * std::max(ulp(v.position), ulp(previousPosition)) + 4.0 * vBound * ulp(static_cast<double>(i) * dt);
        const double step = (v.position - previousPosition) / dt;
        const double stepAcceleration = (step - previousStep) / dt;
        // Speeding up is held to A, slowing down to D.
        const double stepLimit = turnsBack ? std::max(m.A, m.D) : s * stepAcceleration >= 0.0 ? m.A : m.D;
        const double limit = turnsBack ? std::max(m.A, m.D) : s * v.acceleration >= 0.0 ? m.A : m.D;
        tally.worstFirstDifference = std::max(tally.worstFirstDifference, std::fabs(step) / vBound);
        tally.worstSecondDifference = std::max(tally.worstSecondDifference, std::fabs(stepAcceleration) / stepLimit);
        EXPECT_LE(std::fabs(step), vBound * (1.0 + LimitTolerance) + rounding / dt) << "cycle " << i << " of " << n;
        EXPECT_LE(std::fabs(stepAcceleration), stepLimit * (1.0 + LimitTolerance) + 2.0 * rounding / (dt * dt))
            << "cycle " << i << " of " << n;
        EXPECT_LE(std::fabs(v.velocity), vBound * (1.0 + LimitTolerance)) << "cycle " << i;
        EXPECT_LE(std::fabs(v.acceleration), limit * (1.0 + LimitTolerance)) << "cycle " << i;
        if (::testing::Test::HasFailure()) {
            return true;
        }
        previousPosition = v.position;
        previousStep = step;
    }
    EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::AboveDefinitionRange);
    const Physics::MovementValues& end = algorithm.getMovementValues();
    EXPECT_EQ(end.position, s * m.distance);
    EXPECT_EQ(end.velocity, s * m.vEnd);
    EXPECT_EQ(end.acceleration, 0.0);
    return true;
}

// A move drawn as above, but shorter than its stopping distance (0.001 to 1 of it): it
// cannot stop before its end point.
Move drawShort(Random& r, bool finiteJerk)
{
    Move m = draw(r, finiteJerk);
    m.distance = std::max(0.0, stoppingDistance(m)) * r.logUniform(0.001, 1.0);
    return m;
}

void run(bool finiteJerk, int count, std::uint64_t seed, const char* name, bool couldStop = true)
{
    Random random(seed);
    Tally tally;
    int redrawn = 0;
    for (int i = 0; i < count && !::testing::Test::HasFailure(); ++i) {
        for (;;) {
            const Move m = couldStop ? draw(random, finiteJerk) : drawShort(random, finiteJerk);
            SCOPED_TRACE("move " + std::to_string(i) + ": " + m.describe());
            if (check(m, tally)) {
                break;
            }
            ++redrawn;
        }
    }
    const int moves = tally.moves[0] + tally.moves[1] + tally.moves[2];
    const int without = tally.withoutWholeCyclePlan[0] + tally.withoutWholeCyclePlan[1] + tally.withoutWholeCyclePlan[2];
    std::printf("blended %s%s: %d moves (%d starting with an acceleration, %d too long drawn again); under 20 cycles "
                "%d, 20 to 199 %d, 200 or more %d; stretched beyond the limits, without a plan of whole cycles, %d "
                "(%.2f %%: %d, %d, %d by length; largest second difference there %.1f of the larger limit); "
                "planned within lower limits %d, stretched within the limits %d, plans that turn back %d; largest first "
                "difference %.9f of the velocity bound, largest second difference %.9f of the limit\n",
                name, couldStop ? "" : " (cannot stop before the end point)", moves, tally.accelerating, redrawn,
                tally.moves[0], tally.moves[1], tally.moves[2], without, 100.0 * without / std::max(1, moves),
                tally.withoutWholeCyclePlan[0], tally.withoutWholeCyclePlan[1], tally.withoutWholeCyclePlan[2],
                tally.largestBreak, tally.lowerLimits, tally.stretched, tally.turningBack, tally.worstFirstDifference,
                tally.worstSecondDifference);
    EXPECT_EQ(moves, count);
    // (Turning back with slow jerk takes long: more of the moves that cannot stop are.)
    EXPECT_LT(redrawn, couldStop ? count / 10 : count / 5);
    if (couldStop) {
        EXPECT_EQ(without, 0);
        for (const int inClass : tally.moves) {
            EXPECT_GT(inClass, count / 10); // every length class is really exercised
        }
    }
}

} // namespace Blended

TEST(PositioningAlgorithmProperty, JerkLimitedBlendedMovesThatCouldStopStayWithinTheirLimitsInWholeCycles)
{
    Blended::run(true, 2000, Seed + 3, "jerk-limited");
}

TEST(PositioningAlgorithmProperty, AccelerationLimitedBlendedMovesThatCouldStopStayWithinTheirLimitsInWholeCycles)
{
    Blended::run(false, 1000, Seed + 4, "acceleration-limited");
}

TEST(PositioningAlgorithmProperty, JerkLimitedBlendedMovesThatCannotStopAreCountedWhereTheyBreakTheirLimits)
{
    Blended::run(true, 500, Seed + 6, "jerk-limited", false);
}

TEST(PositioningAlgorithmProperty, AccelerationLimitedBlendedMovesThatCannotStopAreCountedWhereTheyBreakTheirLimits)
{
    Blended::run(false, 500, Seed + 7, "acceleration-limited", false);
}

TEST(PositioningAlgorithmProperty, AShortMoveBetweenFastStatesTurnsBackWithinItsLimits)
{
    // From 100 to 100 units/s over 0.05 units, a limit of 1000 units/s^2: its stop would
    // need 5 units. Stretched to its one cycle it once showed 50000 units/s^2; the plan
    // within lower limits turns back instead.
    Blended::Move m;
    m.V0 = 100.0;
    m.distance = 0.05;
    m.vEnd = 100.0;
    m.vMax = 100.0;
    m.A = m.D = 1000.0;
    SCOPED_TRACE(m.describe());
    PositioningAlgorithm algorithm;
    const PositioningParameters record = m.record();
    algorithm.setParameters(&record);
    algorithm.prepare(m.start());
    std::printf("100 to 100 units/s over 0.05 units: %.0f cycles, whole-cycle plan %d, within lower limits %d, time "
                "scale %.17g\n",
                algorithm.getTotalTime() / Blended::CycleTime, algorithm.hasWholeCyclePlan(),
                algorithm.hasPlanWithinLowerLimits(), algorithm.getTimeScale());
    Blended::Tally tally;
    EXPECT_TRUE(Blended::check(m, tally));
    EXPECT_EQ(tally.turningBack, 1);
}

TEST(PositioningAlgorithmProperty, BlendedMovesWhoseDurationJumpsBesidePlansTheOptimiserCannotFindKeepTheirLimits)
{
    // The fastest plan within lowered limits jumps over the whole cycles as the scale
    // falls, and beside the jump the optimiser finds no plan: these once kept the stretch
    // beyond their limits (up to 1.7 times the larger one). The last cannot stop before
    // its end point.
    struct Row {
        double V0, a0, distance, vEnd, vMax, A, D, J;
    };
    const Row rows[] = {
        {592.74942564994058, 0.0, 93.495800825131354, 15.01477588566226, 608.38330077366959, 108.64365877557015,
         1900.704573034039, 533584.30587858299},
        {178.32518610648586, -517.63752058481259, 2.2757431530243544, 69.212612897421195, 464.3004728366094,
         123.64869660430845, 9274.5326042864253, 1602505.4870865128},
        {24.431542512611983, 0.0, 4.8545609341184299, 104.50153374989475, 107.85140608267373, 1070.5059561108153,
         1070.5059561108153, 4667901.5807983195},
        {371.64425503369125, 0.0, 5.8890147621760232, 310.636966432299, 706.34868912997729, 105.1989865200399,
         5110.5938881722623, 1100697.3767276362},
    };
    for (const Row& row : rows) {
        Blended::Move m;
        m.direction = -1.0;
        m.V0 = row.V0;
        m.a0 = row.a0;
        m.distance = row.distance;
        m.vEnd = row.vEnd;
        m.vMax = row.vMax;
        m.A = row.A;
        m.D = row.D;
        m.J = row.J;
        SCOPED_TRACE(m.describe());
        Blended::Tally tally;
        EXPECT_TRUE(Blended::check(m, tally));
        EXPECT_EQ(tally.withoutWholeCyclePlan[0] + tally.withoutWholeCyclePlan[1] + tally.withoutWholeCyclePlan[2], 0);
        EXPECT_EQ(tally.lowerLimits, 1);
    }
}

TEST(PositioningAlgorithmProperty, ABlendedMoveWithSlowJerkThatOnceFoundNoRootIsPlanned)
{
    // Between two moving states with slow jerk, the residual distance runs into the zero of
    // a square root so steeply that no velocity left it within the error threshold.
    Case c;
    c.V0 = 133.51;
    c.distance = 42.71;
    c.vEnd = 89.45;
    c.vMax = 161.02;
    c.A = c.D = 537.91;
    c.J = 1200.96;
    SCOPED_TRACE(c.describe());
    Statistics stats;
    EXPECT_TRUE(checkCase(c, stats));
    EXPECT_EQ(stats.cases, 1);
}

// The stretch check decides from bounds and samples: a correction it finds within the
// limits keeps within them at every point of a dense grid as well (beyond rounding), for
// corrections with and without end accelerations, end speeds up to the bound included.
TEST(StretchCorrectionProperty, ACorrectionFoundWithinTheLimitsKeepsWithinThemThroughout)
{
    constexpr int Cases = 4000;
    constexpr int Grid = 2000;
    Random r(Seed + 5);
    int accepted[2] = {};
    for (int i = 0; i < Cases; ++i) {
        const double speedBound = r.logUniform(1.0, 1000.0);
        const double accelerationLimit = r.logUniform(100.0, 1e5);
        const double u = r.logUniform(0.002, 2.0);
        const double k = 1.0 - r.logUniform(1e-7, 0.5);
        const double vS = r.chance(0.2) ? speedBound : r.uniform(-1.0, 1.0) * speedBound;
        const double vE = r.chance(0.2) ? -speedBound : r.uniform(-1.0, 1.0) * speedBound;
        const bool endAccelerations = r.chance(0.5);
        const double aS = endAccelerations ? r.uniform(-1.0, 1.0) * accelerationLimit : 0.0;
        const double aE = endAccelerations && r.chance(0.5) ? r.uniform(-1.0, 1.0) * accelerationLimit : 0.0;
        const StretchCorrection c = StretchCorrection::of(k * u, u, vS, aS, vE, aE);
        if (!c.keepsWithinLimits(speedBound, accelerationLimit)) {
            continue;
        }
        ++accepted[endAccelerations ? 1 : 0];
        SCOPED_TRACE(::testing::Message() << "u=" << u << " k=" << k << " vS=" << vS << " aS=" << aS << " vE=" << vE
                                          << " aE=" << aE << " bound " << speedBound << " limit " << accelerationLimit);
        const double velocityLimit = (1.0 - k) * speedBound * (1.0 + LimitTolerance) + 1e-15 * speedBound;
        const double limit = (1.0 - k * k) * accelerationLimit * (1.0 + LimitTolerance) + 1e-15 * accelerationLimit;
        for (int j = 0; j <= Grid; ++j) {
            const double t = u * j / Grid;
            ASSERT_LE(std::fabs(c.velocity(t)), velocityLimit) << "t=" << t;
            ASSERT_LE(std::fabs(c.acceleration(t)), limit) << "t=" << t;
        }
    }
    std::printf("stretch corrections found within the limits: %d without, %d with end accelerations of %d\n",
                accepted[0], accepted[1], Cases);
    EXPECT_GT(accepted[0], Cases / 20);
    EXPECT_GT(accepted[1], Cases / 20);
}

TEST(StretchCorrectionProperty, AGentleCorrectionBetweenEndSpeedsAtTheBoundIsWithinTheLimits)
{
    // The correction's velocity starts and ends at (1 - k) of the end speeds: at the bound
    // exactly, in the same direction or opposite ones, it still keeps within it.
    struct Case {
        double vS, vE;
    };
    const Case cases[] = {{100.0, 100.0}, {100.0, -100.0}, {100.0, 30.0}, {-20.0, -100.0}};
    for (const Case& c : cases) {
        const StretchCorrection correction = StretchCorrection::of(0.9995, 1.0, c.vS, 0.0, c.vE, 0.0);
        EXPECT_TRUE(correction.keepsWithinLimits(100.0, 1000.0)) << "vS=" << c.vS << " vE=" << c.vE;
    }
}

TEST(StretchCorrectionProperty, ACorrectionOfAShortFastMoveIsNotWithinTheLimits)
{
    // Half a cycle more over two cycles between speeds of 100: some 10^5 units/s^2.
    const StretchCorrection correction = StretchCorrection::of(0.0015, 0.002, 100.0, 0.0, 100.0, 0.0);
    EXPECT_FALSE(correction.keepsWithinLimits(100.0, 1000.0));
}

} // namespace
