// Randomized property test of the positioning and change-velocity algorithms as the motion
// cycle runs them: from random start states (position, velocity, acceleration) to random
// absolute or relative targets within random limits and cycle times, every plan
// - is found by the optimiser within its iteration bound,
// - lasts a whole number of cycles, at most one cycle longer than the planned profile,
// - ends in exactly that cycle (elapsed time within the end tolerance of the total time)
//   on the exact target position, velocity and acceleration; a move that ends moving
//   passes its target at the profile's end and moves on in its end state for the rest of
//   that cycle,
// - and hands out velocities, accelerations and acceleration changes per cycle within the
//   limits; the positions handed out move no faster than the velocity limit either, their
//   second differences stay within the acceleration limits, and the velocity handed out
//   agrees with them.
// A velocity change is checked the same way, through its profile and on at the velocity
// reached.
// Fixed seed (ZV_POSITIONING_SEED draws others; each test adds its own offset to it); the
// tolerances are stated below. Moves of more than MaxCycles cycles are drawn again to keep
// the run short (long moves have a test of their own).

#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/PlanDuration.hpp"
#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/PositioningOptimizationHybrid.hpp"
#include "common/EnvironmentSetting.hpp"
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

const std::uint64_t Seed = TestCommon::settingFromEnvironment("ZV_POSITIONING_SEED", std::uint64_t{0x9051A1C0});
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
    // The largest second difference of the positions, relative to the acceleration bound.
    double worstStepAcceleration = 0.0;
    // Moves that end moving: they pass their target inside their last cycle.
    int endingMoving = 0;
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
    // (A profile that runs in real time may end after its last cycle by the rounding of its
    // duration only: a few units in the last place of it, far below 1e-14 of it.)
    EXPECT_GE(totalTime, T * (1.0 - 1e-14));
    EXPECT_LT(totalTime - T, dt * (1.0 + 1e-9));
    EXPECT_LE(algorithm.getTimeScale(), 1.0 + 1e-15);
    stats.smallestTimeScale = std::min(stats.smallestTimeScale, algorithm.getTimeScale());

    // A start or end acceleration in the direction of motion carries the speed beyond the
    // start or end velocity by at most a^2/(2J) before it can be ramped away; a start
    // acceleration beyond the limits that would carry it past vMax and the start speed is
    // ramped back more steeply (in its first cycles only), keeping it there.
    const double overshoot = c.J > 0.0 ? 1.0 / (2.0 * c.J) : 0.0;
    const TrajectoryTest::StartRamp ramp =
        c.J > 0.0 ? TrajectoryTest::startRamp(c.V0, c.a0, c.vMax, c.A, c.D, c.J) : TrajectoryTest::StartRamp{};
    const double startSpeed = ramp.jerk > c.J ? std::fabs(c.V0) : std::fabs(c.V0) + c.a0 * c.a0 * overshoot;
    const double vBound = std::max({c.vMax, startSpeed, std::fabs(c.vEnd) + c.aEnd * c.aEnd * overshoot});
    const double aBound = std::max({c.A, c.D, std::fabs(c.a0), std::fabs(c.aEnd)});
    // The positions of a rest-to-rest move move at k v(k t): within the bound. A move that
    // ends moving holds its end acceleration for the rest of its last cycle, which may
    // carry its speed by |aEnd| dt beyond the end velocity.
    const bool endsMoving = !c.endsAtRest();
    const double stepVelocityBound = vBound * (1.0 + LimitTolerance);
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

        const double heldEndAcceleration = last && endsMoving ? std::fabs(c.aEnd) * dt : 0.0;
        EXPECT_LE(std::fabs(v.velocity), vBound * (1.0 + LimitTolerance) + heldEndAcceleration) << "cycle " << i;
        EXPECT_LE(std::fabs(v.acceleration), aBound * (1.0 + LimitTolerance)) << "cycle " << i;
        if (c.J > 0.0) {
            // The exact end acceleration may differ from the integrated one by rounding.
            const bool inStartRamp = static_cast<double>(i - 1) * dt <= ramp.duration;
            const double jerk = inStartRamp ? std::max(c.J, ramp.jerk) : c.J;
            EXPECT_LE(std::fabs(v.acceleration - previousAcceleration),
                      jerk * dt * (1.0 + LimitTolerance) + LimitTolerance * aBound)
                << "cycle " << i;
        }
        // Rounding of a position: a few ulps of it, and the rounding of the time at which it
        // is sampled, moved at the highest velocity.
        const double rounding =
            4.0 * std::max(ulp(v.position), ulp(previousPosition)) + 4.0 * vBound * ulp(static_cast<double>(i) * dt);
        const double stepVelocity = std::fabs(v.position - previousPosition) / dt;
        stats.worstStepVelocity = std::max(stats.worstStepVelocity, stepVelocity / vBound);
        EXPECT_LE(stepVelocity, stepVelocityBound + heldEndAcceleration + rounding / dt) << "cycle " << i;
        {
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
    stats.endingMoving += endsMoving ? 1 : 0;

    // Exactly on the target, in the cycle in which the total time is reached; a move that
    // ends moving passed it at T and moved on in its end state since.
    EXPECT_LE(std::fabs(algorithm.getElapsedTime() - std::max(totalTime, dt)),
              PositioningAlgorithm::DefaultEndTolerance);
    EXPECT_EQ(algorithm.getActiveTrajectory().getEndPosition(), c.endPosition());
    const Physics::MovementValues& end = algorithm.getMovementValues();
    const double aEnd = c.J > 0.0 ? c.aEnd : 0.0;
    if (endsMoving) {
        const double tau = algorithm.getElapsedTime() - T;
        const double rounding = 4.0 * ulp(c.endPosition()) + 4.0 * vBound * ulp(algorithm.getElapsedTime());
        EXPECT_NEAR(end.position, c.endPosition() + tau * (c.vEnd + 0.5 * tau * aEnd), rounding);
        EXPECT_NEAR(end.velocity, c.vEnd + tau * aEnd, 1e-12 * std::max(1.0, std::fabs(c.vEnd)));
    } else {
        EXPECT_EQ(end.position, c.endPosition());
        EXPECT_EQ(end.velocity, c.vEnd);
    }
    EXPECT_EQ(end.acceleration, aEnd);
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
                "iterations, smallest time scale %.4f, fastest position step %.6f of the velocity bound, largest "
                "second difference %.6f of the acceleration bound; %d ending moving inside their last cycle\n",
                name, stats.cases, stats.cycles, stats.redrawn, stats.iterated, stats.maxIterations,
                stats.smallestTimeScale, stats.worstStepVelocity, stats.worstStepAcceleration, stats.endingMoving);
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
// first and over two for a second difference. A fifth of the moves have targets and
// velocity limits from 1e9 up to 1e308.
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
    if (r.chance(0.2)) {
        // Up to the largest doubles, as a program may pass them: the same for target and
        // velocity limit in a third of these.
        c.distance = r.sign() * (r.chance(0.2) ? 1e308 : r.logUniform(1e9, 1e308));
        c.vMax = r.chance(0.3) ? std::fabs(c.distance) : r.logUniform(1e9, 1e308);
    }
    return c;
}

struct Tally {
    int accepted = 0;
    int refused = 0;
    int runToTheEnd = 0;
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
        const double heldEndAcceleration = i == n && !c.endsAtRest() ? std::fabs(c.aEnd) * dt : 0.0;
        EXPECT_LE(std::fabs(stepVelocity), vBound * (1.0 + LimitTolerance) + heldEndAcceleration + rounding / dt)
            << "cycle " << i;
        const double stepAcceleration = std::fabs(stepVelocity - previousVelocity) / dt;
        {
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
        // A move that ends moving passed its target at T and moved on in its end state.
        const double tau = c.endsAtRest() ? 0.0 : algorithm.getElapsedTime() - algorithm.getActiveTrajectory().getEndTime();
        const double aEnd = c.J > 0.0 ? c.aEnd : 0.0;
        const double rounding = 4.0 * ulp(c.endPosition()) + 4.0 * speed * ulp(algorithm.getElapsedTime());
        EXPECT_NEAR(algorithm.getMovementValues().position, c.endPosition() + tau * (c.vEnd + 0.5 * tau * aEnd),
                    rounding);
        EXPECT_NEAR(algorithm.getMovementValues().velocity, c.vEnd + tau * aEnd,
                    1e-12 * std::max(1.0, std::fabs(c.vEnd)));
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
    std::printf("extreme magnitudes: %d accepted (%d run to their end, %lld cycles), %d refused; largest second "
                "difference %.6f of the acceleration bound (where the rounding allowance of tiny limits at large "
                "positions dominates), %.6f of the bound with its allowance\n",
                tally.accepted, tally.runToTheEnd, tally.cycles, tally.refused, tally.worstStepAcceleration,
                tally.worstShareOfAllowed);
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

// Plans the move from rest and returns the text of its refusal with 48; an acceptance, or a
// refusal with another code, fails the test.
std::string refusalWith48(const PositioningParameters& record)
{
    PositioningAlgorithm algorithm;
    algorithm.setParameters(&record);
    try {
        algorithm.prepare(Physics::MovementValues());
        ADD_FAILURE() << "accepted, lasting " << algorithm.getTotalTime() << " s";
    } catch (const RefPosGeneratorException& e) {
        EXPECT_EQ(e.getResultCode(), 48U) << e.what();
        EXPECT_FALSE(algorithm.trajectoryIsCalculated());
        return e.what();
    }
    return "";
}

TEST(PositioningAlgorithmProperty, TargetsAndVelocityLimitsAtTheLargestDoublesAreRefusedWith48)
{
    // The axis demo's limits (500 units/s^2, jerk 5000 or none) towards the largest
    // targets, with velocity limits as large: once a plan of 400 cycles whose last set-point
    // jumped to the target, or a refusal with 1. Such a move would last far longer than the
    // cycles can count.
    struct Row {
        double target, vMax, J;
    };
    const Row rows[] = {{1e308, 1e308, 5000.0}, {1e306, 1e306, 5000.0}, {1e307, 1e307, 5000.0},
                        {5e307, 1e308, 5000.0}, {-1e308, 1e308, 5000.0}, {1e300, 1e300, 5000.0},
                        {1e305, 1e305, 5000.0}, {1e308, 1e250, 5000.0}, {1e308, 1e308, 0.0},
                        {1e100, 1e308, 5000.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "target " << row.target << " velocity " << row.vMax << " jerk " << row.J);
        PositioningParameters record;
        record.setParameters(TargetPositionDescription(false, row.target, 0.0, 0.0),
                             MotionAlgorithmMovementParameters(1, row.vMax, 500.0, 500.0, row.J),
                             MovementDirection::Positive);
        refusalWith48(record);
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
        PositioningParameters record;
        record.setParameters(TargetPositionDescription(true, row.distance, 0.0, 0.0),
                             MotionAlgorithmMovementParameters(1, row.vMax, row.A, row.A, row.J),
                             MovementDirection::Positive);
        EXPECT_EQ(refusalWith48(record), "Positioning would last longer than the cycles can count!");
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
// v 1 to 1000, A = D 100 to 1e5, J 1e3 to 1e7 or 0. Each starts moving towards its end
// point and arrives moving the same way; start and end velocity are each the velocity
// limit in a third of the moves. Half of the jerk-limited ones start with an acceleration
// that keeps the velocity limit. The distance runs from that of the direct change to the
// end velocity (one in twenty exactly that) upwards, by what cruising at the limit covers
// in 0.001 to 2000 cycles: many moves are shorter than their stop.
//
// Every move is planned; it lasts the whole cycles up to the one in which its profile of
// duration T ends (at most T plus one cycle), passes its end point at T and hands out, in
// its last cycle, the end state moved on to the cycle's end. In every cycle the positions'
// first difference stays within the velocity limit (or the speed |v0 + a0 |a0| / (2J)| that
// a start acceleration carries the axis to before it can be ramped away, where higher),
// and their second difference within the acceleration limit speeding up and the
// deceleration limit slowing down (a plan that turns back: the larger of the two), the
// seams included: over the first cycle against the start velocity, and from the last
// cycle into a job that goes on at the end velocity. So do the velocity and acceleration
// handed out. The allowance for rounding is LimitTolerance of the limit plus four units in
// the last place of the positions and of the elapsed time times the velocity bound, over
// one cycle for a first and over two for a second difference.
namespace Blended {

constexpr double CycleTime = 0.001;
constexpr long long MaxCycles = 20000;

struct Move {
    double direction = 1.0;
    double p0 = 0.0;
    double V0 = 0.0, a0 = 0.0, distance = 0.0, vEnd = 0.0;
    double vMax = 0.0, A = 0.0, D = 0.0, J = 0.0;

    std::string describe() const
    {
        std::ostringstream os;
        os.precision(17);
        os << "p0=" << p0 << " V0=" << direction * V0 << " a0=" << direction * a0
           << " distance=" << direction * distance << " vEnd=" << direction * vEnd << " vMax=" << vMax << " A=" << A
           << " D=" << D << " J=" << J;
        return os.str();
    }
    Physics::MovementValues start() const
    {
        return Physics::MovementValues(p0, direction * V0, direction * a0, 0.0, 0);
    }
    PositioningParameters record() const
    {
        PositioningParameters parameters;
        parameters.setParameters(TargetPositionDescription(true, direction * distance, direction * vEnd, 0.0),
                                 MotionAlgorithmMovementParameters(1, vMax, A, D, J), MovementDirection::Positive);
        return parameters;
    }
};

// Where a velocity change from (V0, a0) to vEnd with the move's limits ends.
double directChange(const Move& m)
{
    ChangeVelocityAlgorithm change;
    change.setCycleTime(CycleTime);
    const ChangeVelocityParameters record(m.vEnd, m.A, m.D, m.J, OperationMode::Position);
    change.setParameters(&record);
    change.prepare(Physics::MovementValues(0.0, m.V0, m.a0, 0.0, 0));
    return change.getActiveTrajectory().getEndPosition();
}

Move draw(Random& r, bool finiteJerk)
{
    Move m;
    m.direction = r.sign();
    m.vMax = r.logUniform(1.0, 1000.0);
    m.A = m.D = r.logUniform(100.0, 1e5);
    m.J = finiteJerk ? r.logUniform(1e3, 1e7) : 0.0;
    m.V0 = r.chance(1.0 / 3.0) ? m.vMax : r.uniform(0.02, 1.0) * m.vMax;
    if (finiteJerk && r.chance(0.5)) {
        // Ramped away as fast as the jerk allows, it carries the speed at most to the limit.
        const double speedingUp = std::min(m.A, std::sqrt(2.0 * m.J * (m.vMax - m.V0)));
        m.a0 = r.uniform(-m.D, speedingUp);
    }
    m.vEnd = r.chance(1.0 / 3.0) ? m.vMax : r.uniform(0.02, 1.0) * m.vMax;
    const double direct = std::max(0.0, directChange(m));
    m.distance = r.chance(0.05) ? direct : direct + m.vMax * CycleTime * r.logUniform(0.001, 2000.0);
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

// Length classes by cycles: under 20, 20 to 199, 200 or more.
int lengthClass(long long cycles) { return cycles < 20 ? 0 : cycles < 200 ? 1 : 2; }

struct Tally {
    int moves[3] = {};
    int shorterThanStop = 0;
    int accelerating = 0;
    int turningBack = 0;
    double worstFirstDifference = 0.0;  // relative to the velocity bound
    double worstSecondDifference = 0.0; // relative to the limit in its direction
};

// Plans and runs one move; false for a move too long to run here.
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
    const double dt = CycleTime;
    const double T = algorithm.getActiveTrajectory().getEndTime();
    const long long n = std::llround(algorithm.getTotalTime() / dt);
    if (n > MaxCycles) {
        return false;
    }
    // The whole cycles up to the one in which T falls.
    EXPECT_LE(algorithm.getTotalTime(), T + dt * (1.0 + 1e-9));
    EXPECT_GE(algorithm.getTotalTime(), T * (1.0 - 1e-14));
    ++tally.moves[lengthClass(n)];
    tally.accelerating += m.a0 != 0.0 ? 1 : 0;

    const double s = m.direction;
    // Where the start acceleration ramped away as fast as the jerk allows carries the axis.
    const double overshoot = m.J > 0.0 ? m.a0 * std::fabs(m.a0) / (2.0 * m.J) : 0.0;
    const double vBound = std::max(m.vMax, std::fabs(m.V0 + overshoot));
    // A plan that turns back runs its ramps through zero velocity: they are held to the
    // larger of the two limits there.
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
    const auto checkSecondDifference = [&](double stepAcceleration, double rounding, long long i) {
        // Speeding up is held to A, slowing down to D.
        const double stepLimit = turnsBack ? std::max(m.A, m.D) : s * stepAcceleration >= 0.0 ? m.A : m.D;
        tally.worstSecondDifference = std::max(tally.worstSecondDifference, std::fabs(stepAcceleration) / stepLimit);
        EXPECT_LE(std::fabs(stepAcceleration), stepLimit * (1.0 + LimitTolerance) + 2.0 * rounding / (dt * dt))
            << "cycle " << i << " of " << n;
    };
    double previousPosition = m.p0;
    double previousStep = s * m.V0;
    double rounding = 0.0;
    for (long long i = 1; i <= n; ++i) {
        algorithm.calculateMovement(static_cast<unsigned>(i));
        const Physics::MovementValues& v = algorithm.getMovementValues();
        rounding = 4.0 * std::max(ulp(v.position), ulp(previousPosition)) + 4.0 * vBound * ulp(static_cast<double>(i) * dt);
        const double step = (v.position - previousPosition) / dt;
        const double limit = turnsBack ? std::max(m.A, m.D) : s * v.acceleration >= 0.0 ? m.A : m.D;
        tally.worstFirstDifference = std::max(tally.worstFirstDifference, std::fabs(step) / vBound);
        EXPECT_LE(std::fabs(step), vBound * (1.0 + LimitTolerance) + rounding / dt) << "cycle " << i << " of " << n;
        checkSecondDifference((step - previousStep) / dt, rounding, i);
        EXPECT_LE(std::fabs(v.velocity), vBound * (1.0 + LimitTolerance)) << "cycle " << i;
        EXPECT_LE(std::fabs(v.acceleration), limit * (1.0 + LimitTolerance)) << "cycle " << i;
        if (::testing::Test::HasFailure()) {
            return true;
        }
        previousPosition = v.position;
        previousStep = step;
    }
    // Into the job after it, which goes on at the end velocity.
    checkSecondDifference((s * m.vEnd - previousStep) / dt, rounding, n + 1);
    EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::AboveDefinitionRange);
    EXPECT_EQ(algorithm.getActiveTrajectory().getEndPosition(), m.p0 + s * m.distance);
    const Physics::MovementValues& end = algorithm.getMovementValues();
    const double tau = algorithm.getElapsedTime() - T;
    EXPECT_NEAR(end.position, m.p0 + s * m.distance + s * m.vEnd * tau,
                4.0 * ulp(end.position) + 4.0 * vBound * ulp(algorithm.getElapsedTime()));
    EXPECT_EQ(end.velocity, s * m.vEnd);
    EXPECT_EQ(end.acceleration, 0.0);
    return true;
}

void run(bool finiteJerk, int count, std::uint64_t seed, const char* name)
{
    Random random(seed);
    Tally tally;
    int redrawn = 0;
    for (int i = 0; i < count && !::testing::Test::HasFailure(); ++i) {
        for (;;) {
            const Move m = draw(random, finiteJerk);
            SCOPED_TRACE("move " + std::to_string(i) + ": " + m.describe());
            if (check(m, tally)) {
                Move toRest = m;
                toRest.vEnd = 0.0;
                tally.shorterThanStop += m.distance < directChange(toRest) ? 1 : 0;
                break;
            }
            ++redrawn;
        }
    }
    const int moves = tally.moves[0] + tally.moves[1] + tally.moves[2];
    std::printf("blended %s: %d moves (%d starting with an acceleration, %d shorter than their stop, %d too long "
                "drawn again); under 20 cycles %d, 20 to 199 %d, 200 or more %d; plans that turn back %d; largest "
                "first difference %.9f of the velocity bound, largest second difference %.9f of the limit\n",
                name, moves, tally.accelerating, tally.shorterThanStop, redrawn, tally.moves[0], tally.moves[1],
                tally.moves[2], tally.turningBack, tally.worstFirstDifference, tally.worstSecondDifference);
    EXPECT_EQ(moves, count);
    // (Of the jerk-limited draws some 9 % are too long, 8.0 to 10.1 % over a dozen seeds: the
    // bound keeps the run short and the draw's spread of lengths, it judges no plan.)
    EXPECT_LT(redrawn, count / 8);
    EXPECT_GT(tally.shorterThanStop, count / 10);
    for (const int inClass : tally.moves) {
        EXPECT_GT(inClass, count / 10); // every length class is really exercised
    }
}

} // namespace Blended

TEST(PositioningAlgorithmProperty, JerkLimitedBlendedMovesEndInsideTheirCycleWithinTheirLimits)
{
    Blended::run(true, 6000, Seed + 3, "jerk-limited");
}

TEST(PositioningAlgorithmProperty, AccelerationLimitedBlendedMovesEndInsideTheirCycleWithinTheirLimits)
{
    Blended::run(false, 4000, Seed + 4, "acceleration-limited");
}

TEST(PositioningAlgorithmProperty, BlendedMovesOnceJumpingLastingDaysOrRefusedEndInsideTheirCycle)
{
    // Moves between moving states that were once fitted into whole cycles: a step of 13.3
    // units in one cycle, a step of 2.17 units backwards at the end of a forward move, 11
    // days, 1.7e17 cycles; the 100 to 100 units/s over 0.05 units that turned back for 401
    // cycles; and moves whose fitted duration jumped beside plans the optimiser could not
    // find (up to 1.7 times the larger limit).
    struct Row {
        double p0, v0, a0, distance, vEnd, vMax, A, D, J;
    };
    const Row rows[] = {
        {-95.81929233692415, -744.48893703602187, 0.0, -17.934228989833077, -744.48893703602187, 744.48893703602187,
         218.94496679250128, 218.94496679250128, 0.0},
        {-575.31281259148795, 363.87723448892143, 0.0, 5.4662081135161333, 363.87723448892143, 363.87723448892143,
         180.23264642763192, 180.23264642763192, 209932.9473402802},
        {386.45194952160819, 666.52528348208716, -7.8746324704983408, 2.3041365510696314, 666.52528348208716,
         666.52528348208716, 360.60286404895714, 360.60286404895714, 3163522.9604784828},
        {586.48259387591293, -306.5681548271267, 0.0, -1.5515166152251023, -306.5681548271267, 306.5681548271267,
         1607.6889060754829, 1607.6889060754829, 3361549.6332617453},
        {0.0, 100.0, 0.0, 0.05, 100.0, 100.0, 1000.0, 1000.0, 0.0},
        {0.0, -592.74942564994058, 0.0, -93.495800825131354, -15.01477588566226, 608.38330077366959,
         108.64365877557015, 1900.704573034039, 533584.30587858299},
        {0.0, -178.32518610648586, 517.63752058481259, -2.2757431530243544, -69.212612897421195, 464.3004728366094,
         123.64869660430845, 9274.5326042864253, 1602505.4870865128},
        {0.0, -24.431542512611983, 0.0, -4.8545609341184299, -104.50153374989475, 107.85140608267373,
         1070.5059561108153, 1070.5059561108153, 4667901.5807983195},
        {0.0, -371.64425503369125, 0.0, -5.8890147621760232, -310.636966432299, 706.34868912997729, 105.1989865200399,
         5110.5938881722623, 1100697.3767276362},
    };
    for (const Row& row : rows) {
        Blended::Move m;
        m.direction = row.distance < 0.0 ? -1.0 : 1.0;
        m.p0 = row.p0;
        m.V0 = m.direction * row.v0;
        m.a0 = m.direction * row.a0;
        m.distance = m.direction * row.distance;
        m.vEnd = m.direction * row.vEnd;
        m.vMax = row.vMax;
        m.A = row.A;
        m.D = row.D;
        m.J = row.J;
        SCOPED_TRACE(m.describe());
        Blended::Tally tally;
        EXPECT_TRUE(Blended::check(m, tally));
        EXPECT_EQ(tally.turningBack, 0);
    }
}

TEST(PositioningAlgorithmProperty, AMoveEndingMovingJustAfterACycleChangesItsAccelerationWithinTheJerkToTheEnd)
{
    // Its profile ends 2.25e-9 s after its 5257th cycle of 250 us. Ended in that cycle, it
    // handed out the end acceleration that much early: a change of J dt + 5e-5, 9e-6 of J dt
    // beyond the jerk, where the rounding of the accelerations is some 1e-15.
    Case c;
    c.V0 = -0.068855797557996617;
    c.distance = 0.27955203635438663;
    c.vEnd = 0.061071278473415813;
    c.vMax = 0.21453534902557247;
    c.A = 127.42708798350347;
    c.D = 16.946188166454746;
    c.J = 22318.670308930672;
    c.cycleTime = 0.00025;
    SCOPED_TRACE(c.describe());
    Statistics stats;
    EXPECT_TRUE(checkCase(c, stats));
    EXPECT_EQ(stats.cases, 1);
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

} // namespace
