// Randomized property test of jerk- and acceleration-limited positioning plans: from
// random start states to random targets within random limits, every plan reaches its
// target distance in the required final state, never leaves its limits, and the search
// ends within its iteration bound. Fixed seed (ZV_OPTIMIZATION_SEED draws others);
// tolerances stated below.

#include "RefValueChain/Physics/MovementValues.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorInfiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/PositioningOptimizationHybrid.hpp"
#include "RefValueChain/Trajectory/PositioningWithFiniteJerk.hpp"
#include "RefValueChain/Trajectory/PositioningWithInfiniteJerk.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationInfiniteJerkPLCO.hpp"
#include "TrajectoryTestSupport.hpp"
#include "common/EnvironmentSetting.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using TrajectoryTest::Random;

// ZV_OPTIMIZATION_SEED draws others; each test adds its own offset to it.
const std::uint64_t Seed = TestCommon::settingFromEnvironment("ZV_OPTIMIZATION_SEED", std::uint64_t{0x5EED2024});
constexpr int FiniteJerkCases = 3000;
constexpr int InfiniteJerkCases = 1000;
// The error threshold the positioning algorithm hands to the optimiser.
constexpr double ErrorThreshold = 1e-10;

// Tolerances, relative to the way travelled, the largest velocity or acceleration involved:
// the integrated end position may differ from the target by the accepted residual plus
// the rounding of the closed forms (see the composer's table test); velocity and
// acceleration are reached up to rounding; the limits hold up to rounding.
constexpr double PositionTolerance = 1e-9;
constexpr double StateTolerance = 1e-9;
constexpr double LimitTolerance = 1e-9;

struct Case {
    double V0, a0, distance, vEnd, aEnd, vMax, A, D, J;

    std::string describe() const
    {
        std::ostringstream os;
        os.precision(17);
        os << "V0=" << V0 << " a0=" << a0 << " distance=" << distance << " vEnd=" << vEnd << " aEnd=" << aEnd
           << " vMax=" << vMax << " A=" << A << " D=" << D << " J=" << J;
        return os.str();
    }
};

Case randomCase(Random& r, bool finiteJerk)
{
    Case c{};
    c.vMax = r.logUniform(0.1, 100.0);
    c.A = r.logUniform(1.0, 1000.0);
    c.D = r.chance(0.3) ? c.A : r.logUniform(1.0, 1000.0);
    c.J = finiteJerk ? std::max(c.A, c.D) * r.logUniform(1.0, 1000.0) : 0.0;

    const TrajectoryTest::EndMotion ends = TrajectoryTest::drawEndMotion(r, finiteJerk, c.vMax, c.A, c.D);
    c.V0 = ends.V0;
    c.a0 = ends.a0;
    c.vEnd = ends.vEnd;
    c.aEnd = ends.aEnd;
    c.distance = r.chance(0.05) ? 0.0 : r.sign() * r.logUniform(1e-4, 1e3);
    return c;
}

struct Statistics {
    int cases = 0;
    int iterated = 0;
    std::uint32_t maxIterations = 0;
    double worstPosition = 0.0;
};

template <typename Trajectory>
void checkPlan(const Case& c, const Trajectory& t, const TrajectoryTest::Integrated& numeric, double cruisingVelocity,
               Statistics& stats, const TrajectoryTest::StartRamp& ramp = {})
{
    // Relative to the way travelled, which may be far longer than the distance when the
    // axis has to turn.
    const double scale = std::max({1.0, std::fabs(c.distance), numeric.maxAbsVelocity * t.getEndTime()});
    const double positionError = std::fabs(numeric.position - c.distance) / scale;
    stats.worstPosition = std::max(stats.worstPosition, positionError);
    EXPECT_LE(positionError, PositionTolerance) << "integrated end " << numeric.position;
    EXPECT_EQ(t.getEndPosition(), c.distance);

    const double vScale = std::max({1.0, c.vMax, numeric.maxAbsVelocity});
    EXPECT_NEAR(numeric.velocity, c.vEnd, StateTolerance * vScale);
    const double aScale = std::max({1.0, c.A, c.D, std::fabs(c.a0)});
    EXPECT_NEAR(numeric.acceleration, c.aEnd, StateTolerance * aScale);

    EXPECT_LE(std::fabs(cruisingVelocity), c.vMax * (1.0 + 1e-15));
    // A start or end acceleration in the direction of motion carries the speed beyond the
    // start or end velocity by at most a^2/(2J) before it can be ramped away; a start
    // acceleration beyond the limits that would carry it past vMax and the start speed is
    // ramped back more steeply, keeping it there.
    const double overshoot = c.J > 0.0 ? 1.0 / (2.0 * c.J) : 0.0;
    const double startSpeed = ramp.duration > 0.0 || ramp.jerk > c.J ? std::fabs(c.V0)
                                                                      : std::fabs(c.V0) + c.a0 * c.a0 * overshoot;
    const double vBound = std::max({c.vMax, startSpeed, std::fabs(c.vEnd) + c.aEnd * c.aEnd * overshoot});
    EXPECT_LE(numeric.maxAbsVelocity, vBound * (1.0 + LimitTolerance));
    const double aBound = std::max({c.A, c.D, std::fabs(c.a0), std::fabs(c.aEnd)});
    EXPECT_LE(numeric.maxAbsAcceleration, aBound * (1.0 + LimitTolerance));
    // (The steeper ramp's jerk up to the rounding of its closed form.)
    EXPECT_LE(numeric.maxAbsJerk, ramp.jerk > c.J ? ramp.jerk * (1.0 + 1e-12) : c.J);
}

TEST(PositioningOptimizationProperty, JerkLimitedPlansReachTheTargetWithinTheLimits)
{
    Random random(Seed);
    Statistics stats;
    for (int i = 0; i < FiniteJerkCases; ++i) {
        const Case c = randomCase(random, true);
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.describe());
        ComposingPathCalculatorFiniteJerkPLCO composer, decomposer;
        ResidualPathCalculationFiniteJerkPLCO residual(composer, decomposer);
        PositioningOptimizationHybrid optimizer(residual);
        PositioningWithFiniteJerk positioning(optimizer);
        const PositioningParameters parameters =
            TrajectoryTest::makeParameters(c.distance, c.vEnd, c.aEnd, c.vMax, c.A, c.D, c.J);
        try {
            positioning.initialise(Physics::MovementValues(0.0, c.V0, c.a0), parameters, ErrorThreshold);
            positioning.calculateRequiredMotion();
        } catch (const Util::Exception& e) {
            ADD_FAILURE() << "planning failed: " << e.what();
            continue;
        }
        ++stats.cases;
        EXPECT_LE(optimizer.getNumberOfIterations(), PositioningOptimizationHybrid::MaxNumberOfIterations);
        if (optimizer.getNumberOfIterations() > 0) {
            ++stats.iterated;
        }
        stats.maxIterations = std::max(stats.maxIterations, optimizer.getNumberOfIterations());
        const auto& t = static_cast<const JerkControlledTrajectory&>(optimizer.getTrajectory());
        // The cruising phase starts without acceleration: the rounding the ramps before it
        // leave (about 1e-16 of the limits per operation) does not count.
        const double negligible = 1e-12 * std::max({1.0, c.A, c.D, std::fabs(c.a0)});
        // Only the ramp that brings a start acceleration beyond the limits back may be
        // steeper than J; one stepped back starts the phases without acceleration.
        const TrajectoryTest::StartRamp ramp = TrajectoryTest::startRamp(c.V0, c.a0, c.vMax, c.A, c.D, c.J);
        const double a0 = std::isinf(ramp.jerk) ? 0.0 : c.a0;
        EXPECT_EQ(t.getInitialAcceleration(), a0);
        for (std::uint32_t phase = 1; phase < t.getNumberOfPhases(); ++phase) {
            EXPECT_LE(std::fabs(t.getJerkOfPhase(phase)), c.J) << "phase " << phase;
        }
        const TrajectoryTest::Integrated numeric = TrajectoryTest::integrate(t, 0.0, c.V0, a0, 200, negligible);
        checkPlan(c, t, numeric, optimizer.getOptimalCruisingVelocity(), stats, ramp);
        if (::testing::Test::HasFailure()) {
            break; // one reported case is enough to debug
        }
    }
    std::printf("jerk-limited: %d plans, %d iterated, at most %u iterations, worst relative end error %.3g\n",
                stats.cases, stats.iterated, stats.maxIterations, stats.worstPosition);
    EXPECT_EQ(stats.cases, FiniteJerkCases);
    EXPECT_GT(stats.iterated, FiniteJerkCases / 10); // the iteration is really exercised
}

TEST(PositioningOptimizationProperty, AccelerationLimitedPlansReachTheTargetWithoutIterating)
{
    Random random(Seed + 1);
    Statistics stats;
    for (int i = 0; i < InfiniteJerkCases; ++i) {
        const Case c = randomCase(random, false);
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.describe());
        ComposingPathCalculatorInfiniteJerkPLCO composer, decomposer;
        ResidualPathCalculationInfiniteJerkPLCO residual(composer, decomposer);
        PositioningOptimizationHybrid optimizer(residual);
        PositioningWithInfiniteJerk positioning(optimizer);
        const PositioningParameters parameters =
            TrajectoryTest::makeParameters(c.distance, c.vEnd, 0.0, c.vMax, c.A, c.D, 0.0);
        try {
            positioning.initialise(Physics::MovementValues(0.0, c.V0, 0.0), parameters, ErrorThreshold);
            positioning.calculateRequiredMotion();
        } catch (const Util::Exception& e) {
            ADD_FAILURE() << "planning failed: " << e.what();
            continue;
        }
        ++stats.cases;
        EXPECT_EQ(optimizer.getNumberOfIterations(), 0u);
        const auto& t = static_cast<const AccelerationControlledTrajectory&>(optimizer.getTrajectory());
        const TrajectoryTest::Integrated numeric = TrajectoryTest::integrate(t, 0.0, c.V0, 200);
        checkPlan(c, t, numeric, optimizer.getOptimalCruisingVelocity(), stats);
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    std::printf("acceleration-limited: %d plans, worst relative end error %.3g\n", stats.cases, stats.worstPosition);
    EXPECT_EQ(stats.cases, InfiniteJerkCases);
}

} // namespace
