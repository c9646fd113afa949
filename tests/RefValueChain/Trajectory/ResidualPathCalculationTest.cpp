/*
 * Checks the residual R(v): the signed distance left for cruising at v once the change from the
 * start motion to v and the change from v to the end motion are taken off the distance to go.
 * Control runs in a fixed order: initialize with the move, configure a velocity, calculate R at
 * it, then compose the trajectory, which takes its velocity and residual from the last
 * calculation. Finite jerk is tested first, then infinite jerk, and a template shared by both
 * compares durations. Expected values come from separately initialised calculators, from closed
 * formulas, or from stepwise integration of the composed phases.
 */
#include "RefValueChain/Physics/MovementValues.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorInfiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationInfiniteJerkPLCO.hpp"
#include "TrajectoryTestSupport.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using TrajectoryTest::makeParameters;

// Members are constructed in the order of their declaration, so composer and decomposer have to
// stand before residual, which is handed both. Initialising residual sets these two up as well:
// the candidate test reads thresholds from composer without initialising it.
struct FiniteJerkFixture {
    ComposingPathCalculatorFiniteJerkPLCO composer;
    ComposingPathCalculatorFiniteJerkPLCO decomposer;
    ResidualPathCalculationFiniteJerkPLCO residual{composer, decomposer};
};

struct Case {
    const char* name;
    // The tables fill these by position, so their order is part of each row. In "rest to rest" 10
    // is the distance, 2 is vMax, 4 and 5 are A and D, and 40 is J. Rows for infinite jerk carry 0
    // for J and for both accelerations.
    double V0, a0, distance, vEnd, aEnd, vMax, A, D, J;
};

// The last row starts with a0 = 7 at a forward speed, beyond A = 4, and ends with -9 at a backward
// speed, beyond both limits, so forced phases arise at either end. The third row starts and ends
// forwards but has to cover -6.
const Case Cases[] = {
    {"rest to rest", 0, 0, 10, 0, 0, 2, 4, 5, 40},
    {"moving on", 1.5, 0.5, 3, 0.5, 0, 2, 4, 5, 40},
    {"reversing at both ends", 1.5, -1, -6, 1, 0, 2, 4, 3, 40},
    {"arriving with acceleration", -1, 0, 4, 1, 1.5, 3, 4, 5, 40},
    {"forced at both ends", 0.5, 7, 2, -0.5, -9, 3, 4, 5, 40},
};

// R(v) from the combined coefficients equals the distance minus the two distances that
// composer and decomposer report on their own.
TEST(ResidualPathCalculationFiniteJerk, ResidualIsTheDistanceLeftByComposerAndDecomposer)
{
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        FiniteJerkFixture f;
        f.residual.initialize(Physics::MovementValues(0.0, c.V0, c.a0),
                              makeParameters(c.distance, c.vEnd, c.aEnd, c.vMax, c.A, c.D, c.J));
        EXPECT_TRUE(f.residual.isInitialized());
        // A second pair, initialised directly with the end motions, keeps the expected value
        // independent of the coefficients that residual combines from its own pair.
        ComposingPathCalculatorFiniteJerkPLCO composer, decomposer;
        composer.initializeAsComposer(c.V0, c.a0, c.A, c.D, c.J);
        decomposer.initializeAsDecomposer(c.vEnd, c.aEnd, c.A, c.D, c.J);
        for (int i = 0; i <= 40; ++i) {
            // Gives 41 evenly spaced velocities, ends included. For vMax = 2 the step is 0.1, and
            // i = 20 gives exactly 0, so standstill is among the samples.
            const double v = -c.vMax + 2.0 * c.vMax * i / 40.0;
            SCOPED_TRACE(v);
            // The configuration selects the formula for the range v lies in, so it has to be set
            // before R is calculated, and set again for each new v.
            f.residual.setConfigurationWithVelocity(v);
            const double r = f.residual.calculateLengthOfResidualPath(v);
            composer.setConfigurationWithVelocity(v);
            decomposer.setConfigurationWithVelocity(v);
            const double expected =
                c.distance - composer.calculateRequiredDistance(v) - decomposer.calculateRequiredDistance(v);
            EXPECT_NEAR(r, expected, 1e-12 * std::max(1.0, std::fabs(c.distance)));
            // Compared exactly, since these two are stored values and not recomputed ones. They
            // are what is left for a later call that gets no velocity of its own.
            EXPECT_EQ(f.residual.getLastVelocity(), v);
            EXPECT_EQ(f.residual.getLastResidual(), r);
        }
    }
}

TEST(ResidualPathCalculationFiniteJerk, CandidatesRunFromMinusToPlusTheLimitAndStayInside)
{
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        FiniteJerkFixture f;
        f.residual.initialize(Physics::MovementValues(0.0, c.V0, c.a0),
                              makeParameters(c.distance, c.vEnd, c.aEnd, c.vMax, c.A, c.D, c.J));
        const VelocityList& list = f.residual.getSortedVelocitiesWherePathCalculationChanges();
        // Fatal on purpose: the size is unsigned, so with an empty list the index of the last
        // entry below would wrap round to a huge number.
        ASSERT_GE(list.getSize(), 2u);
        EXPECT_EQ(f.residual.getNumberOfVelocityThresholds(), list.getSize());
        EXPECT_EQ(list[0], -c.vMax);
        EXPECT_EQ(list[list.getSize() - 1], c.vMax);
        for (std::uint32_t i = 1; i < list.getSize(); ++i) {
            // Strictly rising also rules out duplicates, so no interval between neighbouring
            // candidates is empty.
            EXPECT_LT(list[i - 1], list[i]);
        }
        // Every composer threshold inside the limit is a candidate, none outside.
        for (std::uint8_t i = 0; i < f.composer.getNumberOfVelocityThresholds(); ++i) {
            const double t = f.composer.getVelocityThreshold(i);
            bool found = false;
            for (std::uint32_t k = 0; k < list.getSize(); ++k) {
                found = found || std::fabs(list[k] - t) <= 1e-12;
            }
            EXPECT_EQ(found, std::fabs(t) <= c.vMax) << t;
        }
    }
}

TEST(ResidualPathCalculationFiniteJerk, TheLimitsStayTheEndsOfTheCandidatesWhereAThresholdRoundsNextToThem)
{
    // From -vMax to vMax over (nearly) nothing: the decomposer's threshold at -vE rounds to
    // 3e-14 above -vMax. The candidate at the end is -vMax, the start velocity, where R is
    // the distance less that of the direct change; 3e-14 off it R is 7e-7 larger (the
    // composer's ramp from V0 runs as the root of the velocity change), and the search
    // took a stop and restart there instead of passing straight through.
    const double vMax = 182.93237954995885, A = 2106.8758546252566, J = 7773.4049794591874;
    const double distance = -1.4234541539059468e-09;
    FiniteJerkFixture f;
    // A serves as both acceleration and deceleration limit, so the change from -vMax to vMax
    // covers as much way backwards as forwards. Cruising at -vMax leaves the composer nothing to
    // change, and R there is the distance to go alone.
    f.residual.initialize(Physics::MovementValues(0.0, -vMax, 0.0), makeParameters(distance, vMax, 0, vMax, A, A, J));
    const VelocityList& list = f.residual.getSortedVelocitiesWherePathCalculationChanges();
    ASSERT_GE(list.getSize(), 2u);
    EXPECT_EQ(list[0], -vMax);
    EXPECT_EQ(list[list.getSize() - 1], vMax);
    f.residual.setConfigurationWithVelocity(-vMax);
    // The direct change runs from -vMax to vMax symmetrically: (nearly) no distance.
    EXPECT_NEAR(f.residual.calculateLengthOfResidualPath(-vMax), distance, 1e-12);
}

TEST(ResidualPathCalculationFiniteJerk, TheCalculatorFollowsTheNumberOfRootTerms)
{
    FiniteJerkFixture f;
    // Rest to rest: PZN at both ends above A^2/J, PN at both ends below.
    f.residual.initialize(Physics::MovementValues(), makeParameters(10, 0, 0, 2, 4, 4, 40));
    // The boundary is A^2/J = 16/40 = 0.4. At 1.0 both changes reach the acceleration limit and
    // have a plateau; at 0.2 neither does, and each contributes a root term.
    f.residual.setConfigurationWithVelocity(1.0);
    EXPECT_EQ(f.residual.getCoefficients().numberOfRootTerms, 0u);
    f.residual.setConfigurationWithVelocity(0.2);
    EXPECT_EQ(f.residual.getCoefficients().numberOfRootTerms, 2u);
    // Without a plateau the change between 0 and v takes 2 sqrt(v/J) at a mean speed of v/2, so
    // its way is v sqrt(v/J). For 0.2 that is about 0.01414, and twice that comes off the 10.
    EXPECT_NEAR(f.residual.calculateLengthOfResidualPath(0.2), 10.0 - 2.0 * 0.2 * std::sqrt(0.2 / 40.0), 1e-12);
    // Unequal limits put the two ends into different ranges: one root term.
    f.residual.initialize(Physics::MovementValues(), makeParameters(10, 0, 0, 2, 4, 1, 40));
    // With D = 1 the decomposer's boundary falls to 1/40 = 0.025, so 0.2 is above it, while it is
    // still below the composer's 0.4.
    f.residual.setConfigurationWithVelocity(0.2);
    EXPECT_EQ(f.residual.getCoefficients().numberOfRootTerms, 1u);
}

TEST(ResidualPathCalculationFiniteJerk, ANullMoveFromStandstillComposesNoPhases)
{
    FiniteJerkFixture f;
    f.residual.initialize(Physics::MovementValues(5.0, 0.0, 0.0), makeParameters(0, 0, 0, 2, 4, 4, 40));
    f.residual.setConfigurationWithVelocity(0.0);
    EXPECT_EQ(f.residual.calculateLengthOfResidualPath(0.0), 0.0);
    f.residual.composeTrajectory(1e-10);
    const TrajectoryGeneralDescriptionIf& t = f.residual.getTrajectory();
    // A residual of 0 at velocity 0 must yield an empty profile, not phases of zero duration. The
    // end then has to equal the start position exactly.
    EXPECT_EQ(t.getNumberOfPhases(), 0u);
    EXPECT_EQ(t.getEndPosition(), t.getInitialPosition());
}

TEST(ResidualPathCalculationFiniteJerk, TheCruisingPhaseAndItsGuards)
{
    FiniteJerkFixture f;
    f.residual.initialize(Physics::MovementValues(), makeParameters(10, 0, 0, 2, 4, 4, 40));
    f.residual.setConfigurationWithVelocity(2.0);
    // Each ramp lasts 2/4 + 4/40 = 0.6 at a mean speed of 1 and covers 0.6, so R = 10 - 1.2 = 8.8.
    // Phase 3, between the two ramps of three phases, then cruises for 8.8 / 2 = 4.4.
    const double r = f.residual.calculateLengthOfResidualPath(2.0);
    ASSERT_GT(r, 0.0);
    f.residual.composeTrajectory(1e-10);
    // The reference is read once more after the second composition below, so the calculator has to
    // refill this trajectory object and must not replace it with another.
    const auto& t = static_cast<const JerkControlledTrajectory&>(f.residual.getTrajectory());
    EXPECT_EQ(t.getNumberOfPhases(), 7u);
    EXPECT_NEAR(t.getDurationOfPhase(3), r / 2.0, 1e-14);
    EXPECT_EQ(t.getEndPosition(), 10.0);
    // The integrated phases land there too: the end position is only polished.
    EXPECT_NEAR(TrajectoryTest::integrate(t, 0, 0, 0).position, 10.0, 1e-9);

    EXPECT_NEAR(f.residual.getPlannedEndPosition(), 10.0, 1e-12);

    // A residual within the error threshold gives no cruising phase. The end position is
    // set to the distance to go; where the phases themselves end tells the miss.
    f.residual.composeTrajectory(r);
    EXPECT_EQ(f.residual.getTrajectory().getNumberOfPhases(), 6u);
    EXPECT_EQ(f.residual.getTrajectory().getEndPosition(), 10.0);
    EXPECT_NEAR(f.residual.getPlannedEndPosition(), 10.0 - r, 1e-12);
    EXPECT_NEAR(TrajectoryTest::integrate(t, 0, 0, 0).position, 10.0 - r, 1e-9);

    // A residual against the direction of the cruising velocity is refused.
    f.residual.initialize(Physics::MovementValues(), makeParameters(-10, 0, 0, 2, 4, 4, 40));
    // Here R is -10 - 1.2 = -11.2 while v is positive, so cruising would need a negative duration.
    f.residual.setConfigurationWithVelocity(2.0);
    ASSERT_LT(f.residual.calculateLengthOfResidualPath(2.0), 0.0);
    try {
        f.residual.composeTrajectory(1e-10);
        FAIL();
    } catch (const RefPosGeneratorException& e) {
        EXPECT_STREQ(e.what(), "Invalid solution for path calculation according to PLCO");
        EXPECT_EQ(e.getErrorNumber(), 1);
    }

    // At standstill (|v| <= DBL_EPSILON) there is no cruising, whatever the residual.
    f.residual.initialize(Physics::MovementValues(), makeParameters(10, 0, 0, 2, 4, 4, 40));
    f.residual.setConfigurationWithVelocity(DBL_EPSILON);
    // Composing takes a threshold and nothing else, so the residual of almost 10 has to be
    // calculated first for the standstill rule to be tested against it.
    f.residual.calculateLengthOfResidualPath(DBL_EPSILON);
    f.residual.composeTrajectory(1e-10);
    const auto& standstill = static_cast<const JerkControlledTrajectory&>(f.residual.getTrajectory());
    // A cruise would show up as a phase without jerk and would last about 10 / 2.2e-16. A plateau
    // has no jerk either, but this velocity is far too small to need one.
    for (std::uint32_t i = 0; i < standstill.getNumberOfPhases(); ++i) {
        EXPECT_NE(standstill.getJerkOfPhase(i), 0.0) << "cruising phase " << i;
    }
    // Four jerk phases of sqrt(DBL_EPSILON / 40), about 2.4e-9 each, add up to roughly 1e-8.
    EXPECT_LT(standstill.getEndTime(), 1e-7);
    EXPECT_EQ(standstill.getEndPosition(), 10.0);
}

struct InfiniteJerkFixture {
    ComposingPathCalculatorInfiniteJerkPLCO composer;
    ComposingPathCalculatorInfiniteJerkPLCO decomposer;
    ResidualPathCalculationInfiniteJerkPLCO residual{composer, decomposer};
};

TEST(ResidualPathCalculationInfiniteJerk, ResidualRootAndCandidates)
{
    const Case cases[] = {
        {"rest to rest", 0, 0, 10, 0, 0, 3, 2, 4, 0},
        {"moving backward", -1, 0, -10, -0.5, 0, 3, 2, 4, 0},
        {"reversing", 2, 0, -5, 1, 0, 3, 2, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InfiniteJerkFixture f;
        EXPECT_FALSE(f.residual.isInitialized());
        f.residual.initialize(Physics::MovementValues(0.0, c.V0, 0.0),
                              makeParameters(c.distance, c.vEnd, 0, c.vMax, c.A, c.D, 0));
        EXPECT_TRUE(f.residual.isInitialized());
        EXPECT_TRUE(f.residual.canGetRootOfRemainingCruisingDistance());
        const VelocityList& list = f.residual.getSortedVelocitiesWherePathCalculationChanges();
        EXPECT_EQ(list[0], -c.vMax);
        EXPECT_EQ(list[list.getSize() - 1], c.vMax);

        ComposingPathCalculatorInfiniteJerkPLCO composer, decomposer;
        composer.initializeAsComposer(c.V0, 0, c.A, c.D);
        decomposer.initializeAsDecomposer(c.vEnd, 0, c.A, c.D);
        for (std::uint32_t k = 0; k + 1 < list.getSize(); ++k) {
            const double lo = list[k], hi = list[k + 1];
            // The midpoint lies inside one interval between neighbouring candidates, where a
            // single formula holds, so the choice of configuration is not left to rounding at a
            // boundary.
            const double mid = 0.5 * (lo + hi);
            f.residual.setConfigurationWithVelocity(mid);
            const double r = f.residual.calculateLengthOfResidualPath(mid);
            composer.setConfigurationWithVelocity(mid);
            decomposer.setConfigurationWithVelocity(mid);
            // The infinite-jerk distances are signed in the caller's frame.
            EXPECT_NEAR(r, c.distance - composer.calculateRequiredDistance(mid) - decomposer.calculateRequiredDistance(mid),
                        1e-12);
            f.residual.setConfigurationWithVelocity(lo);
            const double rlo = f.residual.calculateLengthOfResidualPath(lo);
            // For "rest to rest" the ramps to and from 3 cover 9/4 and 9/8, so R at the upper
            // limit is 10 - 3.375 = 6.625.
            f.residual.setConfigurationWithVelocity(hi);
            const double rhi = f.residual.calculateLengthOfResidualPath(hi);
            if ((rlo >= 0.0) != (rhi >= 0.0)) {
                const double root = f.residual.getRootOfRemainingCruisingDistance(mid);
                EXPECT_GE(root, std::min(lo, hi) - 1e-12);
                EXPECT_LE(root, std::max(lo, hi) + 1e-12);
                f.residual.setConfigurationWithVelocity(mid);
                EXPECT_NEAR(f.residual.calculateLengthOfResidualPath(root), 0.0, 1e-12);
            }
        }
    }
}

TEST(ResidualPathCalculationInfiniteJerk, ANegativeSquareUnderTheRootIsRefused)
{
    InfiniteJerkFixture f;
    // Rest to rest over -10 while cruising forwards: the root would need v^2 < 0.
    f.residual.initialize(Physics::MovementValues(), makeParameters(-10, 0, 0, 3, 2, 4, 0));
    try {
        // R = -10 - v^2 (1/4 + 1/8) vanishes only for v^2 of about -26.7. No velocity is
        // configured beforehand: the argument says which range's formula to solve.
        f.residual.getRootOfRemainingCruisingDistance(1.0);
        FAIL();
    } catch (const RefPosGeneratorPositioningUnableToCreateMotionProfiles& e) {
        EXPECT_STREQ(e.what(), "Negative radicand in root!");
    }
}

TEST(ResidualPathCalculationInfiniteJerk, ComposedPhasesReachTheTarget)
{
    InfiniteJerkFixture f;
    f.residual.initialize(Physics::MovementValues(0.0, -1.0, 0.0), makeParameters(6, 0.5, 0, 3, 2, 4, 0));
    // Forwards, R = 6 + 1/8 + 1/32 - 0.375 v^2. The composition follows without a separate
    // calculation of R, so the root search has to leave its velocity and residual behind for it.
    const double root = f.residual.getRootOfRemainingCruisingDistance(2.0);
    EXPECT_GT(root, 0.0);
    f.residual.composeTrajectory(1e-10);
    const auto& t = static_cast<const AccelerationControlledTrajectory&>(f.residual.getTrajectory());
    // The reported end position is matched exactly further down, so it says little about the
    // phases. Integrating them from -1 shows where they really lead.
    const TrajectoryTest::Integrated numeric = TrajectoryTest::integrate(t, 0.0, -1.0);
    EXPECT_NEAR(numeric.position, 6.0, 1e-9);
    EXPECT_NEAR(numeric.velocity, 0.5, 1e-12);
    EXPECT_EQ(t.getEndPosition(), 6.0);
}

// Without building the trajectory, the duration of the plan at a velocity is that of the
// trajectory composeTrajectory then builds (forced phases, mirrored ends and the cruise
// included), and no number where the residual runs against the velocity (composeTrajectory
// refuses that plan).
template <typename Fixture, typename Trajectory>
void durationsAgreeWithTheComposedTrajectory(const Case& c)
{
    Fixture f;
    f.residual.initialize(Physics::MovementValues(0.0, c.V0, c.a0),
                          makeParameters(c.distance, c.vEnd, c.aEnd, c.vMax, c.A, c.D, c.J));
    // Both calls must get the same threshold, as it decides whether the remaining distance becomes
    // a cruise and thus counts towards the duration.
    constexpr double Threshold = 1e-10;
    int plans = 0;
    for (int i = -40; i <= 40; ++i) {
        const double v = c.vMax * i / 40.0;
        SCOPED_TRACE(v);
        f.residual.setConfigurationWithVelocity(v);
        f.residual.calculateLengthOfResidualPath(v);
        // For the finite "rest to rest" case at v = 2 the ramps last 0.6 and 0.525 and cover the
        // same amounts, which leaves 8.875 to cruise in 4.4375: 5.5625 in all.
        const double duration = f.residual.calculateDurationOfLastCalculation(Threshold);
        if (std::isnan(duration)) {
            EXPECT_THROW(f.residual.composeTrajectory(Threshold), RefPosGeneratorException);
            continue;
        }
        ++plans;
        f.residual.composeTrajectory(Threshold);
        // The cast is unchecked, so the Trajectory argument must be the type that the fixture's
        // calculator builds.
        const auto& t = static_cast<const Trajectory&>(f.residual.getTrajectory());
        EXPECT_NEAR(duration, t.getEndTime(), 1e-12 * std::max(1.0, t.getEndTime()));
    }
    // If the duration were no number at each velocity, the loop would compare nothing; this makes
    // such a run fail.
    EXPECT_GT(plans, 0);
}

TEST(ResidualPathCalculation, DurationOfAPlanIsThatOfTheTrajectoryComposedForIt)
{
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        durationsAgreeWithTheComposedTrajectory<FiniteJerkFixture, JerkControlledTrajectory>(c);
    }
    const Case infiniteJerk[] = {
        {"rest to rest", 0, 0, 10, 0, 0, 3, 2, 4, 0},
        {"moving on", 1.5, 0, 3, 0.5, 0, 2, 4, 5, 0},
        {"moving backward", -1, 0, -10, -0.5, 0, 3, 2, 4, 0},
        {"reversing", 2, 0, -5, 1, 0, 3, 2, 4, 0},
    };
    for (const Case& c : infiniteJerk) {
        SCOPED_TRACE(c.name);
        durationsAgreeWithTheComposedTrajectory<InfiniteJerkFixture, AccelerationControlledTrajectory>(c);
    }
}

} // namespace
