/*
 * Checks a cruising-velocity calculation for moves with unlimited jerk, where velocity changes at
 * constant acceleration and a distance is a difference of squared velocities over twice the limit.
 * Each case initializes the calculation with a move and then evaluates a cruising velocity, which
 * fixes the shape and the residual distance left for cruising. composeTrajectory takes only a
 * tolerance and builds on that last evaluation, so an evaluation has to precede it. Hand-worked
 * moves cover thresholds, distances, roots and refusals; random moves then run the whole path from
 * search to finished trajectory.
 */
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/AccelerationControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/Zrv/ResidualPathCalculationInfiniteJerkZrv.hpp"
#include "ZrvTestSupport.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace RefValueChain {
namespace ZV_TEST_FILE_NAMESPACE {

using ZrvTest::Move;

// GoogleTest builds a new fixture for each test, so every test starts with an uninitialized
// calculation. Within one test, initialize may be called repeatedly to replace the move.
class InfiniteJerkZrvTest : public ::testing::Test {
protected:
    // The braced lists fill Move in the order v0, a0, s, vf, af, vmax, amax, dmax, j. The start
    // position is 0, so s is both the target position and the distance to travel.
    void initialize(const Move& move)
    {
        calculation.initialize(ZrvTest::startOf(move), ZrvTest::parametersOf(move));
    }

    // Copies the list into a vector so that one comparison checks values, order and count
    // together.
    std::vector<double> velocities() const
    {
        const VelocityList& list = calculation.getSortedVelocitiesWherePathCalculationChanges();
        std::vector<double> values;
        for (std::uint32_t i = 0; i < list.getSize(); ++i) {
            values.push_back(list[i]);
        }
        return values;
    }

    // The cast is to a reference, so a trajectory of another type throws std::bad_cast and fails
    // the test.
    const AccelerationControlledTrajectory& trajectory() const
    {
        return dynamic_cast<const AccelerationControlledTrajectory&>(calculation.getTrajectory());
    }

    ResidualPathCalculationInfiniteJerkZrv calculation;
};

TEST_F(InfiniteJerkZrvTest, VelocityListHoldsLimitsStartEndAndStandstill)
{
    initialize({0.5, 0.0, 1.0, -0.25, 0.0, 2.0, 1.0, 1.0, 0.0});
    EXPECT_EQ(velocities(), (std::vector<double>{-2.0, -0.25, 0.0, 0.5, 2.0}));

    // A start velocity beyond the limit stays out; equal start and end velocity enter once.
    initialize({3.0, 0.0, 1.0, 3.0, 0.0, 2.0, 1.0, 1.0, 0.0});
    EXPECT_EQ(velocities(), (std::vector<double>{-2.0, 0.0, 2.0}));
    // Velocities 1e-13 apart merge into one entry: -2, 0, 0.5 and 2 remain, hence four.
    initialize({0.5, 0.0, 1.0, 0.5 + 1e-13, 0.0, 2.0, 1.0, 1.0, 0.0});
    EXPECT_EQ(velocities().size(), 4U);
}

// Relies on the fixture's calculation not having been initialized yet.
TEST_F(InfiniteJerkZrvTest, EmptyVelocityListIsRefused)
{
    try {
        (void)calculation.getSortedVelocitiesWherePathCalculationChanges();
        FAIL() << "expected RefPosGeneratorException_PathCalculatorNotInitialized";
    } catch (const RefPosGeneratorException_PathCalculatorNotInitialized& e) {
        EXPECT_STREQ(e.what(), "Invalid number of velocity thresholds!");
    }
    // A velocity limit of 0 still lists standstill.
    initialize({0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 1.0, 0.0});
    EXPECT_EQ(velocities(), (std::vector<double>{0.0}));
}

// The configuration is four times the composing shape plus the decomposing shape, each 0 or 3
// here. Thus 0 is up then down, 3 up then up, 12 down then down, and 15 down then up. Composing
// uses amax and decomposing dmax, even where the first slows down or the second speeds up.
TEST_F(InfiniteJerkZrvTest, ShapesAndTheirResidualDistances)
{
    // v0 = 1, vf = 0.5, s = 4, amax = 2, dmax = 4.
    initialize({1.0, 0.0, 4.0, 0.5, 0.0, 3.0, 2.0, 4.0, 0.0});
    struct Case {
        double v;
        std::uint32_t configuration;
        double composing;
        double decomposing;
    };
    // For v = 2 the sections take 0.75 and 0.46875, leaving 2.78125 of the 4. For v = -1 the
    // composing section ends where it began, and the way back up covers -0.09375, so the residual
    // grows to 4.09375.
    const Case cases[] = {
        {2.0, 0, (4.0 - 1.0) / 4.0, (4.0 - 0.25) / 8.0},    // up at amax, down at dmax
        {1.0, 0, 0.0, (1.0 - 0.25) / 8.0},                  // at v0: no composing
        {0.7, 12, (1.0 - 0.49) / 4.0, (0.49 - 0.25) / 8.0}, // down, down
        {0.5, 15, (1.0 - 0.25) / 4.0, 0.0},                 // at vf: decomposing accelerates
        {-1.0, 15, (1.0 - 1.0) / 4.0, (0.25 - 1.0) / 8.0},  // through standstill and back
    };
    for (const Case& c : cases) {
        // No setConfigurationWithVelocity call comes first: the length calculation has to choose
        // the shape for v itself.
        EXPECT_DOUBLE_EQ(calculation.calculateLengthOfResidualPath(c.v), 4.0 - c.composing - c.decomposing)
            << "v = " << c.v;
        EXPECT_EQ(calculation.getConfiguration(), c.configuration) << "v = " << c.v;
        EXPECT_EQ(calculation.getVelocityOfLastResidualDistance(), c.v);
    }

    // v0 below vf and v between them: accelerate, then accelerate again.
    initialize({0.2, 0.0, 4.0, 1.5, 0.0, 3.0, 2.0, 4.0, 0.0});
    EXPECT_DOUBLE_EQ(calculation.calculateLengthOfResidualPath(1.0), 4.0 - (1.0 - 0.04) / 4.0 - (2.25 - 1.0) / 8.0);
    EXPECT_EQ(calculation.getConfiguration(), 3U);
}

TEST_F(InfiniteJerkZrvTest, ClosedFormRootsSolveTheirShape)
{
    struct Case {
        Move move;
        double v; // a velocity of the shape whose root is wanted
        std::uint32_t configuration;
    };
    // In the first case v^2/4 + v^2/6 = 1 gives v^2 = 2.4, roots about +1.549 and -1.549. In the
    // third, 1 - v^2/12 = 0.9 gives v^2 = 1.2, and only +1.095 lies in shape 12.
    const Case cases[] = {
        {{0.0, 0.0, 1.0, 0.0, 0.0, 9.0, 2.0, 3.0, 0.0}, 1.0, 0},
        {{0.0, 0.0, -1.0, 0.0, 0.0, 9.0, 2.0, 3.0, 0.0}, -1.0, 15}, // backwards: the negative root
        {{2.0, 0.0, 0.9, 0.0, 0.0, 9.0, 2.0, 3.0, 0.0}, 0.5, 12},
        {{0.0, 0.0, 0.9, 2.0, 0.0, 9.0, 3.0, 2.0, 0.0}, 0.5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "configuration " << c.configuration);
        initialize(c.move);
        const Math::PolynomialRoots& roots = calculation.getRootsOfRemainingCruisingDistance(c.v);
        EXPECT_EQ(calculation.getConfiguration(), c.configuration);
        ASSERT_GE(roots.size(), 1U);
        EXPECT_GE(roots[0], 0.0) << "the root of positive sign comes first";
        int solving = 0;
        for (const double root : roots) {
            // The closed form squares the velocity, so the mirrored root appears too. A root
            // counts only if its own velocity falls in the shape that was solved.
            calculation.setConfigurationWithVelocity(root);
            if (calculation.getConfiguration() == c.configuration) {
                ++solving;
                EXPECT_NEAR(calculation.calculateLengthOfResidualPath(root), 0.0, 1e-12);
            }
        }
        EXPECT_EQ(solving, 1);
    }
}

TEST_F(InfiniteJerkZrvTest, ShapesWithoutARealRootYieldNone)
{
    // Equal limits: in shapes 3 and 12 the squares cancel.
    initialize({2.0, 0.0, 0.5, 0.0, 0.0, 9.0, 2.0, 2.0, 0.0});
    EXPECT_TRUE(calculation.getRootsOfRemainingCruisingDistance(0.5).empty());
    EXPECT_EQ(calculation.getConfiguration(), 12U);
    // Shape 0 with a long way backwards: v^2 would be negative.
    initialize({0.0, 0.0, -5.0, 0.0, 0.0, 9.0, 2.0, 3.0, 0.0});
    EXPECT_TRUE(calculation.getRootsOfRemainingCruisingDistance(1.0).empty());
    // Repeated calls do not accumulate.
    for (int i = 0; i < 10; ++i) {
        initialize({0.0, 0.0, 1.0, 0.0, 0.0, 9.0, 2.0, 3.0, 0.0});
        EXPECT_EQ(calculation.getRootsOfRemainingCruisingDistance(1.0).size(), 2U);
    }
}

TEST_F(InfiniteJerkZrvTest, ComposedMoveReachesTheTarget)
{
    // v0 = 1, vf = -0.5, s = 3: accelerate to 2 at amax = 2, cruise, decelerate at dmax = 4.
    initialize({1.0, 0.0, 3.0, -0.5, 0.0, 2.0, 2.0, 4.0, 0.0});
    // The sections take 0.75 and 0.46875, so 1.78125 remains and cruising at 2 lasts 0.890625.
    // This call also sets the state that composeTrajectory uses.
    const double residual = ZrvTest::residualAt(calculation, 2.0);
    calculation.composeTrajectory(1e-10);
    EXPECT_DOUBLE_EQ(calculation.getComposingDuration(), 0.5);
    EXPECT_DOUBLE_EQ(calculation.getCruisingDuration(), residual / 2.0);
    EXPECT_DOUBLE_EQ(calculation.getDecomposingDuration(), 2.5 / 4.0);
    EXPECT_DOUBLE_EQ(calculation.getTotalDuration(), 0.5 + residual / 2.0 + 0.625);

    const AccelerationControlledTrajectory& t = trajectory();
    ASSERT_EQ(t.getNumberOfPhases(), 3U);
    EXPECT_EQ(t.getAccelerationOfPhase(0), 2.0);
    EXPECT_EQ(t.getAccelerationOfPhase(1), 0.0);
    EXPECT_EQ(t.getAccelerationOfPhase(2), -4.0);
    EXPECT_EQ(t.getInitialPosition(), 0.0);
    EXPECT_EQ(t.getInitialVelocity(), 1.0);
    EXPECT_NEAR(t.getEndPosition(), 3.0, 1e-12);
    EXPECT_NEAR(t.getEndVelocity(), -0.5, 1e-12);
}

TEST_F(InfiniteJerkZrvTest, StandstillCruisingNeedsNoResidual)
{
    initialize({0.0, 0.0, 0.0, 0.0, 0.0, 2.0, 2.0, 4.0, 0.0});
    EXPECT_EQ(ZrvTest::residualAt(calculation, 0.0), 0.0);
    calculation.composeTrajectory(1e-10);
    EXPECT_EQ(calculation.getTotalDuration(), 0.0);
    // Sections without duration add no phase, so the trajectory is empty.
    EXPECT_EQ(trajectory().getNumberOfPhases(), 0U);

    // A residual within the tolerance counts as none.
    initialize({0.0, 0.0, 1e-11, 0.0, 0.0, 2.0, 2.0, 4.0, 0.0});
    ZrvTest::residualAt(calculation, 0.0);
    EXPECT_NO_THROW(calculation.composeTrajectory(1e-10));

    // 1e-6 exceeds the tolerance of 1e-10, and no cruising time at velocity 0 could cover it.
    initialize({0.0, 0.0, 1e-6, 0.0, 0.0, 2.0, 2.0, 4.0, 0.0});
    ZrvTest::residualAt(calculation, 0.0);
    ZrvTest::expectCompositionRefused(calculation, "Residual path to travel with zero velocity!");
}

TEST_F(InfiniteJerkZrvTest, CruisingAgainstTheResidualIsRefused)
{
    // Reaching 2 and stopping again takes 1 + 0.5, so the residual is 0.1 - 1.5 = -1.4, and
    // cruising at +2 would need -0.7 of time.
    initialize({0.0, 0.0, 0.1, 0.0, 0.0, 2.0, 2.0, 4.0, 0.0});
    ASSERT_LT(ZrvTest::residualAt(calculation, 2.0), 0.0);
    ZrvTest::expectCompositionRefused(calculation, "Negative cruising time!");
}

TEST(InfiniteJerkZrvProperty, RandomMovesReachTheirTarget)
{
    // The fixed seed makes a failing case, named by its index in the trace, repeatable.
    std::mt19937 random(1234U);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto between = [&](double lo, double hi) { return lo + (hi - lo) * unit(random); };

    int planned = 0;
    for (int i = 0; i < 2000; ++i) {
        Move m;
        m.vmax = between(0.1, 3.0);
        m.amax = between(0.5, 20.0);
        m.dmax = between(0.5, 20.0);
        // vmax is drawn before this, because v0 and vf are scaled by it to stay within the limit.
        m.v0 = between(-1.0, 1.0) * m.vmax;
        m.vf = between(-1.0, 1.0) * m.vmax;
        m.s = between(-10.0, 10.0);
        SCOPED_TRACE(::testing::Message() << "case " << i);

        ResidualPathCalculationInfiniteJerkZrv calculation;
        calculation.initialize(ZrvTest::startOf(m), ZrvTest::parametersOf(m));
        const double v = ZrvTest::solveCruisingVelocity(calculation, m.s < 0.0, 1e-10);
        const double residual = calculation.getLastResidualDistance();
        // Below the velocity limit nothing may be left to cruise, so the residual must vanish. At
        // the limit a residual is fine if it points the way of v, giving a cruising time that is
        // not negative. Moves for which the search finds neither are skipped.
        if (!(std::fabs(v) < m.vmax - 1e-9 ? std::fabs(residual) <= 1e-10 : residual * v >= -1e-10)) {
            continue;
        }
        ++planned;
        calculation.composeTrajectory(1e-10);
        const auto& t = dynamic_cast<const AccelerationControlledTrajectory&>(calculation.getTrajectory());
        EXPECT_NEAR(t.getEndPosition(), m.s, 1e-8 * ZrvTest::scaleOf({m.s}));
        EXPECT_NEAR(t.getEndVelocity(), m.vf, 1e-9);
        for (std::uint32_t p = 0; p < t.getNumberOfPhases(); ++p) {
            const double a = std::fabs(t.getAccelerationOfPhase(p));
            // Exact comparison is intended: a phase runs at zero or at one of the limits, never at
            // a value in between.
            EXPECT_TRUE(a == 0.0 || a == m.amax || a == m.dmax);
        }
        EXPECT_NEAR(calculation.getTotalDuration(), t.getEndTime(), 1e-12);
    }
    // Keeps the skip above from emptying the test: at most 100 of the 2000 moves may go unchecked.
    EXPECT_GE(planned, 1900);
}

} // namespace
} // namespace RefValueChain
