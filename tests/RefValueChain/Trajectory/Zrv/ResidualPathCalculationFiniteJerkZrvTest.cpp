/*
 * Checks how a jerk-limited move is planned as a section that builds up the cruising velocity
 * (composing), a cruising phase and a section that leaves it (decomposing). A Move supplies the
 * start state and the limits; a chosen cruising velocity selects the shape of both sections, the
 * residual path at that velocity gives the distance left for cruising, and composeTrajectory turns
 * the result into phases. The calls build on each other: initialize, then shape, then residual,
 * then composition. Fixed moves are compared with hand-calculated numbers, and random moves are
 * integrated phase by phase and compared with their target. Two further tests drive
 * ComposedPathCalculatorZrv directly, without and with an acceleration characteristic.
 */
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/JerkControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/Zrv/ComposedPathCalculatorZrv.hpp"
#include "RefValueChain/Trajectory/Zrv/ResidualPathCalculationFiniteJerkZrv.hpp"
#include "ZrvTestSupport.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace RefValueChain {
namespace ZV_TEST_FILE_NAMESPACE {

using ZrvTest::Move;

// Copies the entries into a vector so that a whole list can be compared with one EXPECT_EQ, which
// also prints both sides on failure.
std::vector<double> listOf(const VelocityList& list)
{
    std::vector<double> values;
    for (std::uint32_t i = 0; i < list.getSize(); ++i) {
        values.push_back(list[i]);
    }
    return values;
}

// GoogleTest builds a new fixture for each test, so no calculator state passes from one test to
// the next. Within a test the same calculator may be initialised again, and the later expectations
// then rely on the second call replacing the first move.
class FiniteJerkZrvTest : public ::testing::Test {
protected:
    // The braced moves in the tests list v0, a0, s, vf, af, vmax, amax, dmax, j in that order. For
    // example {0.5, 3.0, 2.0, 0.0, 0.0, 1.0, 2.0, 3.0, 100.0} starts at velocity 0.5 with
    // acceleration 3 and has to cover 2 units.
    void initialize(const Move& move)
    {
        calculation.initialize(ZrvTest::startOf(move), ZrvTest::parametersOf(move));
    }

    // The jerk-controlled trajectory integrated phase by phase, ignoring a forced end.
    ZrvTest::State integratedEnd() const
    {
        const auto& t = dynamic_cast<const JerkControlledTrajectory&>(calculation.getTrajectory());
        // Starts from the state stored in the trajectory and feeds the result of one phase into
        // the next, so an error in any duration or jerk shows up in the end state even where
        // getEndPosition reports the target exactly.
        ZrvTest::State state{t.getInitialPosition(), t.getInitialVelocity(), t.getInitialAcceleration()};
        for (std::uint32_t i = 0; i < t.getNumberOfPhases(); ++i) {
            state = ZrvTest::integrate(state, t.getDurationOfPhase(i), t.getJerkOfPhase(i));
        }
        return state;
    }

    // Valid once a trajectory has been composed. Casting to a reference throws std::bad_cast if
    // the calculator holds another trajectory type, so the test fails there instead of reading
    // through a null pointer.
    const JerkControlledTrajectory& trajectory() const
    {
        return dynamic_cast<const JerkControlledTrajectory&>(calculation.getTrajectory());
    }

    ResidualPathCalculationFiniteJerkZrv calculation;
};

TEST_F(FiniteJerkZrvTest, VelocityListHoldsTheLimitsEpsilonAndTheThresholdsInsideThem)
{
    // From rest to rest: c1 = -A^2/J, c3 = A^2/J, d1 = -D^2/J, d3 = D^2/J; c2 = d2 = 0 are
    // too small to enter, the list splits at +-1e-8 instead.
    initialize({0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 2.0, 3.0, 100.0});
    const std::vector<double> expected{-1.0, -0.09, -0.04, -1e-8, 1e-8, 0.04, 0.09, 1.0};
    const std::vector<double> actual = listOf(calculation.getSortedVelocitiesWherePathCalculationChanges());
    // Has to be fatal: with a shorter list the loop below would index past the end of actual.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-15) << i;
    }

    // Thresholds beyond the velocity limit stay out; the limits are always in.
    initialize({0.0, 0.0, 1.0, 0.0, 0.0, 0.05, 2.0, 3.0, 100.0});
    EXPECT_EQ(listOf(calculation.getSortedVelocitiesWherePathCalculationChanges()),
              (std::vector<double>{-0.05, -0.04, -1e-8, 1e-8, 0.04, 0.05}));
}

TEST_F(FiniteJerkZrvTest, NearDuplicateThresholdsEnterOnce)
{
    // Equal limits: composing and decomposing thresholds coincide.
    initialize({0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 2.0, 2.0, 100.0});
    // A^2/J and D^2/J are both 4/100 = 0.04 here, so the eight entries of the previous test shrink
    // to six.
    EXPECT_EQ(listOf(calculation.getSortedVelocitiesWherePathCalculationChanges()),
              (std::vector<double>{-1.0, -0.04, -1e-8, 1e-8, 0.04, 1.0}));
}

TEST_F(FiniteJerkZrvTest, TooFewVelocitiesAreRefused)
{
    // Below 1e-8 only the two limits remain.
    initialize({0.0, 0.0, 1.0, 0.0, 0.0, 1e-9, 2.0, 3.0, 100.0});
    // The call to initialize must pass; the refusal is expected from the getter. With vmax = 1e-9
    // the splitting points at +-1e-8 lie outside the limits and drop out like other thresholds
    // beyond them.
    try {
        (void)calculation.getSortedVelocitiesWherePathCalculationChanges();
        FAIL() << "expected RefPosGeneratorException_PathCalculatorNotInitialized";
    } catch (const RefPosGeneratorException_PathCalculatorNotInitialized& e) {
        EXPECT_STREQ(e.what(), "Invalid number of velocity thresholds!");
    }

    // A calculator that was never initialised has to refuse with the same exception type.
    ResidualPathCalculationFiniteJerkZrv fresh;
    EXPECT_THROW((void)fresh.getSortedVelocitiesWherePathCalculationChanges(),
                 RefPosGeneratorException_PathCalculatorNotInitialized);
}

TEST_F(FiniteJerkZrvTest, ConfigurationFollowsTheThresholdsAndAThresholdBelongsBelow)
{
    // Thresholds: c1 = -0.04, c2 = 0, c3 = 0.04; d1 = -0.09, d2 = 0, d3 = 0.09.
    initialize({0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 2.0, 3.0, 100.0});
    struct Case {
        double v;
        std::uint32_t configuration;
    };
    // The number is 4 * composing index + decomposing index, where an index counts the thresholds
    // of that section that v does not exceed. For v = -0.06, all three composing thresholds count
    // (3) but only 0.09 and 0 of the decomposing ones (2), which gives 12 + 2 = 14. Equality
    // counts as not exceeding, so v = 0.04 already gives 4 + 1.
    const Case cases[] = {
        {0.5, 0},          // complete positive / complete negative
        {0.09, 0 + 1},     // at d3: truncated negative decomposing
        {0.06, 0 + 1},
        {0.04, 4 + 1},     // at c3: truncated positive composing
        {0.02, 4 + 1},
        {0.0, 8 + 2},      // at c2 and d2
        {-0.02, 8 + 2},
        {-0.04, 12 + 2},   // at c1: complete negative composing
        {-0.06, 12 + 2},
        {-0.09, 12 + 3},   // at d1: complete positive decomposing
        {-0.5, 12 + 3},
    };
    for (const Case& c : cases) {
        calculation.setConfigurationWithVelocity(c.v);
        EXPECT_EQ(calculation.getConfiguration(), c.configuration) << "v = " << c.v;
    }
}

TEST_F(FiniteJerkZrvTest, VelocitiesOfTheOneFlankedPhases)
{
    initialize({0.5, 1.0, 1.0, 0.2, 2.0, 1.0, 2.0, 3.0, 10.0});
    // Ramping an acceleration a to zero with jerk J takes |a|/J and changes the velocity by
    // a*|a|/(2J). With J = 10, a0 = 1 lifts 0.5 to 0.55, and building up af = 2 before the end
    // means starting from 0.2 - 0.2 = 0.
    EXPECT_DOUBLE_EQ(calculation.calculateVelocityAfterOneFlankedPhase1(), 0.5 + 1.0 / 20.0);
    EXPECT_DOUBLE_EQ(calculation.calculateVelocityBeforeOneFlankedPhase3(), 0.2 - 4.0 / 20.0);

    // With both accelerations negated the velocity changes have to flip sign as well; squaring a
    // without keeping its sign would fail here.
    initialize({0.5, -1.0, 1.0, 0.2, -2.0, 1.0, 2.0, 3.0, 10.0});
    EXPECT_DOUBLE_EQ(calculation.calculateVelocityAfterOneFlankedPhase1(), 0.5 - 1.0 / 20.0);
    EXPECT_DOUBLE_EQ(calculation.calculateVelocityBeforeOneFlankedPhase3(), 0.2 + 4.0 / 20.0);

    // calculateCompletenessOfAccelerationPhases stores the number but keeps the shape.
    calculation.setConfigurationWithVelocity(0.9);
    // The shape is selected for 0.9 first. The call with -0.9 then moves the reported number to
    // 15, yet the residual must match bit for bit, because it still has to be evaluated with the
    // shape selected before.
    const double before = calculation.calculateLengthOfResidualPath(0.9);
    calculation.calculateCompletenessOfAccelerationPhases(-0.9);
    EXPECT_EQ(calculation.getConfiguration(), 15U);
    EXPECT_EQ(calculation.calculateLengthOfResidualPath(0.9), before);
}

TEST_F(FiniteJerkZrvTest, RestToRestMoveWithCruisingAtTheLimit)
{
    // A = 2, D = 3, J = 100, v = 1: composing 0.02 + 0.48 + 0.02 s covering 0.26; the
    // decomposing section 0.03 + 1/3 - 0.03 + 0.03 covering 1/6 + 0.015.
    const Move move{0.0, 0.0, 2.0, 0.0, 0.0, 1.0, 2.0, 3.0, 100.0};
    initialize(move);
    const double residual = ZrvTest::residualAt(calculation, 1.0);
    // Both sections run between 0 and 1 symmetrically, so their mean velocity is 0.5: 0.52 s cover
    // 0.26 and 0.36333 s cover 0.181667. That leaves 2 - 0.441667 = 1.558333 for cruising.
    EXPECT_NEAR(residual, 2.0 - (0.25 + 0.01) - (1.0 / 6.0 + 0.015), 1e-12);

    // composeTrajectory receives just a tolerance, so it works with the velocity and residual left
    // by the preceding residual calculation.
    calculation.composeTrajectory(1e-10);
    // Duration and distance share one number because the cruising velocity is 1.
    EXPECT_NEAR(calculation.getCruisingDuration(), residual, 1e-12);
    const JerkControlledTrajectory& t = trajectory();
    ASSERT_EQ(t.getNumberOfPhases(), 7U);
    const double durations[] = {0.02, 0.48, 0.02, residual, 0.03, 1.0 / 3.0 - 0.03, 0.03};
    const double jerks[] = {100.0, 0.0, -100.0, 0.0, -100.0, 0.0, 100.0};
    for (std::uint32_t i = 0; i < 7; ++i) {
        EXPECT_NEAR(t.getDurationOfPhase(i), durations[i], 1e-12) << i;
        EXPECT_EQ(t.getJerkOfPhase(i), jerks[i]) << i;
    }
    EXPECT_EQ(t.getEndPosition(), 2.0);
    EXPECT_NEAR(t.getEndVelocity(), 0.0, 1e-12);
    EXPECT_NEAR(t.getEndAcceleration(), 0.0, 1e-12);
}

TEST_F(FiniteJerkZrvTest, InitialAccelerationAboveTheLimitIsRampedDownFirst)
{
    // a0 = 3 > amax = 2: first phase jerk -J for (a0 - amax)/J; the path shrinks by its travel.
    const Move move{0.5, 3.0, 2.0, 0.0, 0.0, 1.0, 2.0, 3.0, 100.0};
    initialize(move);
    const double t = 0.01;
    // The boundary conditions describe the move after the ramp-down phase. With t = (3 - 2)/100 =
    // 0.01 the velocity becomes 0.5 + 0.03 - 0.005 = 0.525, and the remaining path is 2 - 0.005133
    // = 1.994867.
    const auto& record = calculation.getBoundaryConditions();
    EXPECT_EQ(record.a0, 2.0);
    EXPECT_NEAR(record.v0, 0.5 + 3.0 * t - 50.0 * t * t, 1e-15);
    EXPECT_NEAR(record.s, 2.0 - (0.5 * t + 1.5 * t * t - 100.0 * t * t * t / 6.0), 1e-15);

    calculation.setConfigurationWithVelocity(1.0);
    calculation.calculateLengthOfResidualPath(1.0);
    calculation.composeTrajectory(1e-10);
    const JerkControlledTrajectory& trajectory = this->trajectory();
    EXPECT_NEAR(trajectory.getDurationOfPhase(0), t, 1e-15);
    EXPECT_EQ(trajectory.getJerkOfPhase(0), -100.0);
    EXPECT_EQ(trajectory.getInitialVelocity(), 0.5) << "the trajectory starts with the uncorrected state";
    EXPECT_EQ(trajectory.getInitialAcceleration(), 3.0);
    // The target is reached only if the ramp-down phase is part of the trajectory and its travel
    // was taken off the path exactly once.
    const ZrvTest::State end = integratedEnd();
    EXPECT_NEAR(end.p, 2.0, 1e-12);
    EXPECT_NEAR(end.v, 0.0, 1e-12);
    EXPECT_NEAR(end.a, 0.0, 1e-12);
}

TEST_F(FiniteJerkZrvTest, FinalAccelerationBelowTheNegativeLimitIsReachedByALastPhase)
{
    // af = -4 < -dmax = -3: last phase jerk -J for (-dmax - af)/J.
    const Move move{0.0, 0.0, 2.0, 0.3, -4.0, 1.0, 2.0, 3.0, 100.0};
    initialize(move);
    // The main profile is planned to end at -3, and the extra phase covers the step to -4. That
    // phase takes 0.01 s and lowers the velocity by 0.03 + 0.005, so the profile before it has to
    // arrive at 0.335 for the move to end at 0.3.
    EXPECT_EQ(calculation.getBoundaryConditions().af, -3.0);

    calculation.setConfigurationWithVelocity(1.0);
    calculation.calculateLengthOfResidualPath(1.0);
    calculation.composeTrajectory(1e-10);
    const JerkControlledTrajectory& trajectory = this->trajectory();
    const std::uint32_t last = trajectory.getNumberOfPhases() - 1;
    EXPECT_NEAR(trajectory.getDurationOfPhase(last), 0.01, 1e-15);
    EXPECT_EQ(trajectory.getJerkOfPhase(last), -100.0);
    const ZrvTest::State end = integratedEnd();
    EXPECT_NEAR(end.p, 2.0, 1e-12);
    EXPECT_NEAR(end.v, 0.3, 1e-12);
    EXPECT_NEAR(end.a, -4.0, 1e-12);
}

TEST_F(FiniteJerkZrvTest, ResidualWithinToleranceLeavesNoCruisingPhase)
{
    Move move{0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 100.0};
    initialize(move);
    // With s = 0 the residual is minus the distance both sections need, -0.441667. Negating it
    // gives the path that needs no cruising at velocity 1, and the added 5e-11 is half the
    // tolerance passed to composeTrajectory below.
    move.s = -ZrvTest::residualAt(calculation, 1.0) + 5e-11; // the limit covers all but 5e-11
    initialize(move);
    calculation.setConfigurationWithVelocity(1.0);
    EXPECT_NEAR(calculation.calculateLengthOfResidualPath(1.0), 5e-11, 1e-14);

    calculation.composeTrajectory(1e-10);
    EXPECT_EQ(calculation.getCruisingDuration(), 0.0);
    EXPECT_EQ(calculation.getLastResidualDistance(), 0.0);
    // Three composing and three decomposing phases remain; the cruising phase is left out instead
    // of being stored with zero length.
    EXPECT_EQ(trajectory().getNumberOfPhases(), 6U);
    EXPECT_EQ(trajectory().getEndPosition(), move.s) << "a gap within the tolerance is closed";

    // A larger gap stays in the trajectory.
    calculation.calculateLengthOfResidualPath(1.0);
    calculation.composeTrajectory(1e-11);
    EXPECT_EQ(trajectory().getNumberOfPhases(), 7U);
    EXPECT_NEAR(trajectory().getEndPosition(), move.s, 1e-12);
}

TEST_F(FiniteJerkZrvTest, CruisingAtStandstillTakesNoTimeWhateverTheResidual)
{
    initialize({0.0, 0.0, 0.5, 0.0, 0.0, 1.0, 2.0, 3.0, 100.0});
    // At cruising velocity 0 a move from rest to rest needs no ramps, so the whole path of 0.5 is
    // left over. Dividing it by the velocity would give no finite time, hence the expected
    // duration of 0 and the empty trajectory.
    EXPECT_EQ(ZrvTest::residualAt(calculation, 0.0), 0.5);
    calculation.composeTrajectory(1e-10);
    EXPECT_EQ(calculation.getCruisingDuration(), 0.0);
    EXPECT_EQ(trajectory().getNumberOfPhases(), 0U);
    EXPECT_EQ(trajectory().getEndPosition(), 0.0) << "the missing half unit is not hidden";
}

TEST_F(FiniteJerkZrvTest, CruisingAgainstTheResidualIsRefused)
{
    initialize({0.0, 0.0, 0.1, 0.0, 0.0, 1.0, 2.0, 3.0, 100.0});
    // Both sections need 0.441667 at velocity 1 but the path is 0.1, so the residual is about
    // -0.34. Covering it at a positive velocity would take negative time.
    ASSERT_LT(ZrvTest::residualAt(calculation, 1.0), 0.0);
    ZrvTest::expectCompositionRefused(calculation, "Cruising phase takes negative time!");
}

TEST_F(FiniteJerkZrvTest, RootsOfTheShapeOfAVelocity)
{
    // Rest to rest over 2: the root lies in the complete-complete range above A^2/J.
    initialize({0.0, 0.0, 0.3, 0.0, 0.0, 1.0, 2.0, 3.0, 100.0});
    const Math::PolynomialRoots& roots = calculation.getRootsOfRemainingCruisingDistance(0.5);
    EXPECT_EQ(calculation.getConfiguration(), 0U);
    int inRange = 0;
    // The roots belong to the polynomial of one shape, and a root counts only where that shape
    // applies, here above 0.09. With s = 0.3 the equation 0.416667 v^2 + 0.025 v = 0.3 has the
    // roots 0.819 and -0.879, so just the first one is usable.
    for (const double root : roots) {
        if (root > 0.09) {
            ++inRange;
            EXPECT_NEAR(ZrvTest::residualAt(calculation, root), 0.0, 1e-12);
        }
    }
    EXPECT_EQ(inRange, 1);
}

TEST(ComposedPathCalculatorZrv, ForwardingWithoutACharacteristicIsRefused)
{
    PositioningBoundaryConditionZRV record;
    ComposedPathCalculatorZrv composed(record);
    // Wrapping the calls in lambdas lets one loop check that they all refuse with the same text
    // and error number. No characteristic is set on composed, so every call has to stop before
    // forwarding.
    const std::function<void()> calls[] = {
        [&] { composed.calculateAndReturnResidualPath(1.0); },
        [&] { composed.calculateAndReturnTimeStampsForComposingPhases(1.0); },
        [&] { composed.calculateAndReturnTimeStampsForDecomposingPhases(1.0); },
        [&] { composed.findAndSetRootOfRemainingCruisingDistance(0.0, 1.0, 1.0, -1.0, 1e-9); },
        [&] { (void)composed.getAccelerationCharacteristic(); },
        [&] { (void)composed.getComposingJerkValue(); },
        [&] { (void)composed.getDecomposingJerkValue(); },
        [&] { (void)composed.getUsedAccelerationTargetWhileComposingCruisingVelocity(1.0); },
        [&] { (void)composed.getUsedAccelerationTargetWhileDecomposingCruisingVelocity(1.0); },
        [&] { composed.getRoots(); },
    };
    for (const auto& call : calls) {
        try {
            call();
            // Non-fatal on purpose: the remaining calls are still checked when one of them does
            // not throw.
            ADD_FAILURE() << "expected RefPosGeneratorException";
        } catch (const RefPosGeneratorException& e) {
            EXPECT_STREQ(e.what(), "accelerationCharacteristic is NULL");
            EXPECT_EQ(e.getErrorNumber(), 1);
        }
    }
}

TEST(ComposedPathCalculatorZrv, SettingACharacteristicInitialisesItWithTheRecord)
{
    auto record = ZrvTest::makeRecord(0.0, 0.0, 0.0, 0.0, 100.0, 2.0, 3.0, -1.0);
    ComposedPathCalculatorZrv composed(record);
    ResidualPathCalculation4ComplNegComplPosAcceleration characteristic;
    composed.setAccelerationCharacteristic(characteristic);
    EXPECT_EQ(record.composingAccelerationTarget, -2.0);
    EXPECT_EQ(record.decomposingAccelerationTarget, 3.0);
    // 15 is 12 + 3 in the numbering of the configuration test: complete negative composing with
    // complete positive decomposing. The signs of the targets and of the jerks follow from that
    // shape.
    EXPECT_EQ(composed.getAccelerationCharacteristic(), 15U);
    EXPECT_EQ(composed.getComposingJerkValue(), -100.0);
    EXPECT_EQ(composed.getDecomposingJerkValue(), 100.0);
    EXPECT_EQ(composed.calculateAndReturnResidualPath(-1.0),
              characteristic.calculateAndReturnRemainingCruisingDistance(-1.0));
    const Math::PolynomialRoots& roots = composed.getRoots();
    ASSERT_EQ(roots.size(), 2U) << "the roots are calculated on the way";
    for (const double root : roots) {
        EXPECT_NEAR(composed.calculateAndReturnResidualPath(root), 0.0, 1e-12);
    }
}

// Every move planned through the calculator ends where it should, within its limits.
TEST(FiniteJerkZrvProperty, RandomMovesReachTheirTargetWithinTheLimits)
{
    // The fixed seed repeats the same moves on every run with the same standard library, so a case
    // number from the trace can be reproduced. Adding or reordering draws below changes the moves
    // that follow.
    std::mt19937 random(4711U);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto between = [&](double lo, double hi) { return lo + (hi - lo) * unit(random); };
    constexpr double tolerance = 1e-10;

    int planned = 0;
    for (int i = 0; i < 2000; ++i) {
        Move m;
        m.vmax = between(0.1, 3.0);
        m.amax = between(0.5, 20.0);
        m.dmax = between(0.5, 20.0);
        m.j = between(10.0, 5000.0);
        m.v0 = between(-1.2, 1.2) * m.vmax;
        m.a0 = between(-1.3, 1.3) * m.amax; // a quarter beyond the limit
        m.vf = between(-1.0, 1.0) * m.vmax;
        m.af = between(-1.3, 1.3) * m.dmax;
        m.s = between(-10.0, 10.0);
        SCOPED_TRACE(::testing::Message() << "case " << i << ": v0=" << m.v0 << " a0=" << m.a0 << " s=" << m.s
                                          << " vf=" << m.vf << " af=" << m.af << " vmax=" << m.vmax
                                          << " amax=" << m.amax << " dmax=" << m.dmax << " j=" << m.j);

        ResidualPathCalculationFiniteJerkZrv calculation;
        calculation.initialize(ZrvTest::startOf(m), ZrvTest::parametersOf(m));
        const double v = ZrvTest::solveCruisingVelocity(calculation, m.s < 0.0, tolerance);
        const double residual = calculation.calculateLengthOfResidualPath(v);
        // Inside the limit the velocity must use up the path, so the residual has to vanish. At
        // the limit a residual may remain, but it must point the same way as v: v = 1 with 0.5
        // left cruises for 0.5 s, while v = -1 with 0.5 left would need negative time and is
        // skipped.
        if (!(std::fabs(v) < m.vmax - 1e-9 ? std::fabs(residual) <= tolerance : residual * v >= -tolerance)) {
            continue; // no velocity within the limit reaches the target (possible for odd start states)
        }
        ++planned;
        calculation.composeTrajectory(tolerance);
        const auto& t = dynamic_cast<const JerkControlledTrajectory&>(calculation.getTrajectory());

        ZrvTest::State state{0.0, m.v0, m.a0};
        double peakVelocity = 0.0;
        double peakAcceleration = 0.0;
        for (std::uint32_t p = 0; p < t.getNumberOfPhases(); ++p) {
            EXPECT_EQ(std::fabs(t.getJerkOfPhase(p)) == m.j || t.getJerkOfPhase(p) == 0.0, true);
            const double d = t.getDurationOfPhase(p);
            // Acceleration is linear within a phase, so its extremes lie at the ends, but the
            // velocity can peak in between where the acceleration crosses zero. The inner samples
            // look for that; k = 4 is the end of the phase.
            for (int k = 1; k <= 4; ++k) {
                const ZrvTest::State inner = ZrvTest::integrate(state, d * k / 4.0, t.getJerkOfPhase(p));
                peakVelocity = std::max(peakVelocity, std::fabs(inner.v));
                peakAcceleration = std::max(peakAcceleration, std::fabs(inner.a));
            }
            state = ZrvTest::integrate(state, d, t.getJerkOfPhase(p));
        }
        // Compares the integrated state, which depends on the phases alone. The exact check of
        // getEndPosition below could not reveal phases that miss the target, since a gap within
        // the tolerance is closed there.
        EXPECT_NEAR(state.p, m.s, 1e-8 * ZrvTest::scaleOf({m.s}));
        EXPECT_NEAR(state.v, m.vf, 1e-9);
        EXPECT_NEAR(state.a, m.af, 1e-8);
        EXPECT_EQ(t.getEndPosition(), m.s);
        // Ramping a start or end acceleration to zero carries the velocity that far beyond.
        const double overshoot0 = std::fabs(m.v0) + m.a0 * m.a0 / (2.0 * m.j);
        // The bound needs these terms because v0 may be up to 1.2 * vmax and the ramps add to it:
        // an acceleration of 2 at jerk 100 adds 4/200 = 0.02 to the velocity.
        const double overshootF = std::fabs(m.vf) + m.af * m.af / (2.0 * m.j);
        EXPECT_LE(peakVelocity, std::max({m.vmax, overshoot0, overshootF}) * (1 + 1e-9) + 1e-9);
        EXPECT_LE(peakAcceleration,
                  std::max({m.amax, m.dmax, std::fabs(m.a0), std::fabs(m.af)}) * (1 + 1e-9) + 1e-9);
    }
    // At least 90 percent of the moves must be planned; otherwise the skip above could leave the
    // loop with little or nothing checked and the test would still pass.
    EXPECT_GE(planned, 1800);
}

} // namespace
} // namespace RefValueChain
