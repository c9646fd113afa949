#include "RefValueChain/Physics/MovementValues.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorInfiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/PositioningOptimizationHybrid.hpp"
#include "RefValueChain/Trajectory/PositioningWithFiniteJerk.hpp"
#include "RefValueChain/Trajectory/PositioningWithInfiniteJerk.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationFiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ResidualPathCalculationInfiniteJerkPLCO.hpp"
#include "TrajectoryTestSupport.hpp"
#include "Util/TraceCapture.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using TrajectoryTest::makeParameters;

struct FinitePlanner {
    ComposingPathCalculatorFiniteJerkPLCO composer;
    ComposingPathCalculatorFiniteJerkPLCO decomposer;
    ResidualPathCalculationFiniteJerkPLCO residual{composer, decomposer};
    PositioningOptimizationHybrid optimizer{residual};
    PositioningWithFiniteJerk positioning{optimizer};

    const JerkControlledTrajectory& plan(const Physics::MovementValues& mv, const PositioningParameters& p,
                                         double errorThreshold = 1e-10)
    {
        positioning.initialise(mv, p, errorThreshold);
        positioning.calculateRequiredMotion();
        return static_cast<const JerkControlledTrajectory&>(optimizer.getTrajectory());
    }
};

TEST(PositioningOptimizationHybrid, ALongMoveCruisesAtTheVelocityLimit)
{
    FinitePlanner planner;
    const double vMax = 2.0;
    const JerkControlledTrajectory& t = planner.plan(Physics::MovementValues(), makeParameters(10, 0, 0, vMax, 4, 4, 40));
    EXPECT_EQ(planner.optimizer.getOptimalCruisingVelocity(), vMax);
    EXPECT_EQ(planner.optimizer.getNumberOfIterations(), 0u);
    // Each end: PZN over 2^2/(2*4) + 4*2/(2*40) = 0.6.
    ASSERT_EQ(t.getNumberOfPhases(), 7u);
    EXPECT_EQ(t.getJerkOfPhase(3), 0.0);
    EXPECT_NEAR(t.getDurationOfPhase(3), (10.0 - 1.2) / vMax, 1e-12);
    EXPECT_EQ(t.getEndPosition(), 10.0);
    EXPECT_NEAR(t.getEndVelocity(), 0.0, 1e-12);
}

TEST(PositioningOptimizationHybrid, AShortMoveFindsTheRootAndHasNoCruisingPhase)
{
    FinitePlanner planner;
    const JerkControlledTrajectory& t = planner.plan(Physics::MovementValues(), makeParameters(0.5, 0, 0, 2, 4, 4, 40));
    const double v = planner.optimizer.getOptimalCruisingVelocity();
    EXPECT_GT(v, 0.0);
    EXPECT_LT(v, 2.0);
    EXPECT_GT(planner.optimizer.getNumberOfIterations(), 0u);
    EXPECT_LE(planner.optimizer.getNumberOfIterations(), PositioningOptimizationHybrid::MaxNumberOfIterations);
    EXPECT_LE(std::fabs(planner.residual.getLastResidual()), 1e-10);
    EXPECT_EQ(planner.residual.getLastVelocity(), v);
    // Two full ramps (the root lies above A^2/J = 0.4, in the PZN range of both ends),
    // no cruising phase between them.
    EXPECT_EQ(t.getNumberOfPhases(), 6u);
    EXPECT_NEAR(TrajectoryTest::integrate(t, 0, 0, 0).position, 0.5, 1e-10);
}

TEST(PositioningOptimizationHybrid, ACandidateWithinTheErrorThresholdIsTakenWithoutIteration)
{
    // Rest to rest with A = 4, J = 40: at the threshold A^2/J = 0.4 each end covers
    // 0.4^2/8 + 4*0.4/80 = 0.04.
    FinitePlanner planner;
    planner.plan(Physics::MovementValues(), makeParameters(0.08 + 1e-11, 0, 0, 2, 4, 4, 40));
    EXPECT_EQ(planner.optimizer.getOptimalCruisingVelocity(), 0.4);
    EXPECT_EQ(planner.optimizer.getNumberOfIterations(), 0u);
}

TEST(PositioningOptimizationHybrid, AStartAboveTheLimitSlowsDownToCruiseWithinIt)
{
    FinitePlanner planner;
    const JerkControlledTrajectory& t =
        planner.plan(Physics::MovementValues(0.0, 5.0, 0.0), makeParameters(20, 0, 0, 2, 4, 4, 40));
    EXPECT_LE(std::fabs(planner.optimizer.getOptimalCruisingVelocity()), 2.0);
    EXPECT_EQ(planner.optimizer.getOptimalCruisingVelocity(), 2.0);
    const TrajectoryTest::Integrated numeric = TrajectoryTest::integrate(t, 0, 5, 0);
    EXPECT_NEAR(numeric.position, 20.0, 1e-9);
    EXPECT_LE(numeric.maxAbsVelocity, 5.0);
}

TEST(PositioningOptimizationHybrid, AMoveReversingAtBothEndsAfterAForcedStartFitsTheProfile)
{
    // Far too much start acceleration, a short way to go and an end velocity: the axis
    // turns back after the start and again before the end (found by the property test).
    FinitePlanner planner;
    const Physics::MovementValues start(0.0, 0.0, 793.80319108154583);
    const PositioningParameters p = makeParameters(0.00041609979496418385, 17.747394718039565, 0, 25.244962713654971,
                                                   433.57795620781258, 2.5057379289139332, 9393.3847862941093);
    const JerkControlledTrajectory& t = planner.plan(start, p);
    EXPECT_LE(t.getNumberOfPhases(), JerkControlledTrajectory::MaxNumberOfPhases);
    const TrajectoryTest::Integrated numeric = TrajectoryTest::integrate(t, 0, 0, 793.80319108154583);
    EXPECT_NEAR(numeric.position, 0.00041609979496418385, 1e-9 * numeric.maxAbsVelocity * t.getEndTime());
    EXPECT_NEAR(numeric.velocity, 17.747394718039565, 1e-9 * numeric.maxAbsVelocity);
}

TEST(PositioningOptimizationHybrid, AccelerationLimitedRootsNeedNoIteration)
{
    ComposingPathCalculatorInfiniteJerkPLCO composer, decomposer;
    ResidualPathCalculationInfiniteJerkPLCO residual(composer, decomposer);
    PositioningOptimizationHybrid optimizer(residual);
    PositioningWithInfiniteJerk positioning(optimizer);
    positioning.initialise(Physics::MovementValues(), makeParameters(1.0, 0, 0, 10, 2, 4, 0), 1e-10);
    positioning.calculateRequiredMotion();
    // Rest to rest over 1 with A = 2, D = 4: v^2 (1/4 + 1/8) = 1.
    EXPECT_NEAR(optimizer.getOptimalCruisingVelocity(), std::sqrt(1.0 / 0.375), 1e-14);
    EXPECT_EQ(optimizer.getNumberOfIterations(), 0u);
    EXPECT_EQ(optimizer.getTrajectory().getNumberOfPhases(), 2u);
}

TEST(PositioningOptimizationHybrid, AnErrorThresholdOfZeroIsRefusedBeforeAnything)
{
    FinitePlanner planner;
    for (double threshold : {0.0, 1e-13, -1.0, std::nan("")}) {
        SCOPED_TRACE(threshold);
        try {
            planner.optimizer.initialize(Physics::MovementValues(), makeParameters(1, 0, 0, 2, 4, 4, 40), threshold);
            FAIL();
        } catch (const RefPosGeneratorPositioningInvalidErrorThreshold& e) {
            EXPECT_STREQ(e.what(), "Non-positive error threshold is not allowed");
            EXPECT_EQ(e.getErrorNumber(), 1);
        }
        EXPECT_FALSE(planner.residual.isInitialized());
    }
    EXPECT_EQ(planner.optimizer.getErrorThreshold(), PositioningOptimizationIf::InitialMaximalPositioningError);
}

TEST(PositioningWithFiniteJerk, InputChecksInTheirOrder)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double vMax, A, D, J, threshold;
        const char* message;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.0, 0.0, 0.0, "Non-positive max. cruising velocity is not recognised"},
        {1e-13, 1, 1, 1, 1, "Non-positive max. cruising velocity is not recognised"},
        {nan, 1, 1, 1, 1, "Non-positive max. cruising velocity is not recognised"},
        {inf, 1, 1, 1, 1, "Non-positive max. cruising velocity is not recognised"},
        {1, -1, 0, 0, 0, "Non-positive max. acc. threshold is not recognised"},
        {1, 1, 1e-13, 0, 0, "Non-positive max. dec. threshold is not recognised"},
        {1, 1, 1, 0, 0, "Non-positive jerk is not recognised"},
        {1, 1, 1, nan, 0, "Non-positive jerk is not recognised"},
        {1, 1, 1, 1, 0, "Non-positive error threshold is not allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            PositioningWithFiniteJerk::checkInputValues(c.vMax, c.A, c.D, c.J, c.threshold);
            FAIL();
        } catch (const RefPosGeneratorException& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.getErrorNumber(), 1);
        }
    }
    EXPECT_THROW(PositioningWithFiniteJerk::checkInputValues(0, 1, 1, 1, 1), RefPosGeneratorPositioningInvalidVelocity);
    EXPECT_THROW(PositioningWithFiniteJerk::checkInputValues(1, 0, 1, 1, 1), RefPosGeneratorPositioningInvalidAcceleration);
    EXPECT_THROW(PositioningWithFiniteJerk::checkInputValues(1, 1, 0, 1, 1), RefPosGeneratorPositioningInvalidAcceleration);
    EXPECT_THROW(PositioningWithFiniteJerk::checkInputValues(1, 1, 1, 0, 1), RefPosGeneratorPositioningInvalidJerk);
    EXPECT_THROW(PositioningWithFiniteJerk::checkInputValues(1, 1, 1, 1, 0),
                 RefPosGeneratorPositioningInvalidErrorThreshold);
    EXPECT_NO_THROW(PositioningWithFiniteJerk::checkInputValues(1e-12, 1e-12, 1e-12, 1e-12, 1e-12));

    // The infinite-jerk front end makes the first three checks only.
    EXPECT_THROW(PositioningWithInfiniteJerk::checkInputValues(1, 1, 0), RefPosGeneratorPositioningInvalidAcceleration);
    EXPECT_NO_THROW(PositioningWithInfiniteJerk::checkInputValues(1, 1, 1));

    // A refused record never reaches the optimiser.
    FinitePlanner planner;
    EXPECT_THROW(planner.positioning.initialise(Physics::MovementValues(), makeParameters(1, 0, 0, 1, 1, 1, 0), 1e-10),
                 RefPosGeneratorPositioningInvalidJerk);
    EXPECT_FALSE(planner.residual.isInitialized());
}

// A residual path whose R(v) the test chooses, to drive the search into its corners.
class ScriptedResidualPath : public ResidualPathCalculationIf {
public:
    ScriptedResidualPath(std::function<double(double)> r, std::initializer_list<double> candidates) : r_(std::move(r))
    {
        for (double c : candidates) {
            list_.add(c);
        }
        list_.sort();
    }
    const VelocityList& getSortedVelocitiesWherePathCalculationChanges() const override { return list_; }
    bool canGetRootOfRemainingCruisingDistance() override { return static_cast<bool>(closedFormRoot); }
    // The closed-form root, where the test gives one: the last evaluation with residual 0.
    double getRootOfRemainingCruisingDistance(double v) override
    {
        if (!closedFormRoot) {
            return 0.0;
        }
        lastVelocity = closedFormRoot(v);
        lastResidual = 0.0;
        return lastVelocity;
    }
    double getDerivative(double) const override { return 0.0; }
    const TrajectoryGeneralDescriptionIf& getTrajectory() const override { return trajectory_; }
    void initialize(const Physics::MovementValues&, const PositioningParameters&) override {}
    void setConfigurationWithVelocity(double) override {}
    double calculateLengthOfResidualPath(double v) override
    {
        lastVelocity = v;
        lastResidual = r_(v);
        return lastResidual;
    }
    // Where the test gives durations, the trajectory lasts the changes and the cruise.
    void composeTrajectory(double errorThreshold) override
    {
        composedWith = errorThreshold;
        composedVelocity = lastVelocity;
        composedResidual = lastResidual;
        trajectory_.reset();
        if (duration) {
            double composing = 0.0;
            double decomposing = 0.0;
            calculateDurationsOfChanges(composing, decomposing);
            const bool cruises = std::fabs(lastResidual) > errorThreshold && std::fabs(lastVelocity) > DBL_EPSILON;
            trajectory_.addJerkPhase(composing + decomposing + (cruises ? lastResidual / lastVelocity : 0.0), 0.0);
        }
    }
    // The changes last duration(v) in all, where the test gives durations.
    void calculateDurationsOfChanges(double& composing, double& decomposing) override
    {
        if (!duration) {
            ResidualPathCalculationIf::calculateDurationsOfChanges(composing, decomposing);
            return;
        }
        composing = composingDuration ? composingDuration(lastVelocity) : 0.0;
        decomposing = duration(lastVelocity);
    }

    // The decomposing change, and the composing one where the test gives it (else 0).
    std::function<double(double)> duration;
    std::function<double(double)> composingDuration;
    std::function<double(double)> closedFormRoot;
    double lastVelocity = 0.0;
    double lastResidual = 0.0;
    double composedWith = -1.0;
    double composedVelocity = 0.0;
    double composedResidual = 0.0;

private:
    std::function<double(double)> r_;
    VelocityList list_;
    JerkControlledTrajectory trajectory_;
};

TEST(PositioningOptimizationHybrid, AnOverflowRaisesTheThresholdAndAcceptsTheLastPointWithinItCruisingItsResidual)
{
    // Steep, with a floor of 1e-9 around the root: no point gets within 1e-10.
    const double root = 0.3;
    ScriptedResidualPath path(
        [root](double v) {
            const double r = 1e6 * (root - v);
            return r >= 0.0 ? std::max(r, 1e-9) : std::min(r, -1e-9);
        },
        {-1.0, 0.0, 1.0});
    PositioningOptimizationHybrid optimizer(path);
    optimizer.initialize(Physics::MovementValues(), makeParameters(1, 0, 0, 1, 1, 1, 1), 1e-10);
    Util::Trace::Capture capture(8, Util::Trace::Severity::debug);
    optimizer.calculateRequiredMotion();
    // The search ends once no velocity lies between the ends of its bracket.
    EXPECT_GT(optimizer.getNumberOfIterations(), 0U);
    EXPECT_LE(optimizer.getNumberOfIterations(), PositioningOptimizationHybrid::MaxNumberOfIterations);
    const double raised = 400.0 * DBL_EPSILON * std::fabs(1e6 * root - 1e6 * (root - 1.0));
    EXPECT_TRUE(capture.contains("PositioningOptimization:: MaximalPositioningError increased to"));
    EXPECT_NEAR(optimizer.getOptimalCruisingVelocity(), root, 1e-12);
    // The trajectory is composed at the accepted point, which cruises its residual (it
    // runs its velocity's way): composed with the raised threshold, that would be dropped
    // and the plan end short of its target.
    EXPECT_EQ(path.composedVelocity, optimizer.getOptimalCruisingVelocity());
    EXPECT_GT(path.composedResidual, 0.0);
    EXPECT_LE(path.composedResidual, raised);
    EXPECT_EQ(path.composedWith, 1e-10);
    EXPECT_EQ(optimizer.getErrorThreshold(), 1e-10);
}

TEST(PositioningOptimizationHybrid, ABracketClosedDownToNeighbouringVelocitiesCruisesTheResidualOfItsEnd)
{
    // A jump instead of a root: once the bracket holds no velocity between its ends, the
    // end whose residual runs the way its velocity does cruises that residual.
    ScriptedResidualPath path([](double v) { return v < 0.5 ? 1.0 : -1.0; }, {-1.0, 0.0, 1.0});
    PositioningOptimizationHybrid optimizer(path);
    optimizer.initialize(Physics::MovementValues(), makeParameters(1, 0, 0, 1, 1, 1, 1), 1e-10);
    optimizer.calculateRequiredMotion();
    EXPECT_EQ(path.composedVelocity, std::nextafter(0.5, 0.0));
    EXPECT_EQ(path.composedResidual, 1.0);
    EXPECT_EQ(optimizer.getOptimalCruisingVelocity(), path.composedVelocity);
}

TEST(PositioningOptimizationHybrid, WithoutAnEndThatCanCruiseItsResidualNoRootIsReported)
{
    struct Case {
        const char* name;
        std::function<double(double)> r;
    };
    const Case cases[] = {
        // Each end of the bracket runs against its velocity (one of them standstill).
        {"a jump at standstill", [](double v) { return v < 0.0 ? 1.0 : -1.0; }},
        {"residuals that are no numbers", [](double) { return std::nan(""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedResidualPath path(c.r, {-1.0, 0.0, 1.0});
        PositioningOptimizationHybrid optimizer(path);
        optimizer.initialize(Physics::MovementValues(), makeParameters(1, 0, 0, 1, 1, 1, 1), 1e-10);
        try {
            optimizer.calculateRequiredMotion();
            FAIL();
        } catch (const RefPosGeneratorPositioningNoRootForRemainingCruisingDistance& e) {
            EXPECT_STREQ(e.what(), "Found no root for remaining cruising distance in the specified intervall");
            EXPECT_EQ(e.getErrorNumber(), 1);
        }
        EXPECT_LT(path.composedWith, 0.0); // nothing composed
    }
}

TEST(PositioningOptimizationHybrid, ARootWhereTheResidualRunsIntoASquareRootIsTakenAsFarAsVelocitiesResolveIt)
{
    // From 1e-6 at v = 1 the residual falls by 1.4e-5 to the next velocity: no velocity
    // leaves it within the threshold, nor within the raised one. The end of the bracket
    // whose residual runs the way its velocity does is taken and cruises that residual.
    ScriptedResidualPath path([](double v) { return 1e-6 - 1000.0 * std::sqrt(std::max(0.0, v - 1.0)); },
                              {-2.0, 1.0, 2.0});
    PositioningOptimizationHybrid optimizer(path);
    optimizer.initialize(Physics::MovementValues(), makeParameters(1, 0, 0, 2, 1, 1, 1), 1e-10);
    optimizer.calculateRequiredMotion();
    EXPECT_LE(optimizer.getNumberOfIterations(), PositioningOptimizationHybrid::MaxNumberOfIterations);
    EXPECT_EQ(optimizer.getOptimalCruisingVelocity(), 1.0);
    EXPECT_EQ(path.composedVelocity, 1.0);
    EXPECT_EQ(path.composedResidual, 1e-6);
}

TEST(PositioningOptimizationHybrid, ABlendedMoveWithSlowJerkFindsItsRoot)
{
    // Between two moving states with slow jerk (A / J = 0.45 s): the residual is 0.0044 at
    // the start velocity and falls like a square root just above it.
    FinitePlanner planner;
    const Physics::MovementValues start(0.0, 133.51, 0.0);
    const PositioningParameters p = makeParameters(42.71, 89.45, 0.0, 161.02, 537.91, 537.91, 1200.96);
    const JerkControlledTrajectory& t = planner.plan(start, p);
    EXPECT_NEAR(planner.optimizer.getOptimalCruisingVelocity(), 133.51, 1e-6);
    const TrajectoryTest::Integrated numeric = TrajectoryTest::integrate(t, 0.0, 133.51, 0.0);
    EXPECT_NEAR(numeric.position, 42.71, 1e-8);
    EXPECT_NEAR(numeric.velocity, 89.45, 1e-9);
    EXPECT_LE(numeric.maxAbsVelocity, 161.02);
    EXPECT_LE(numeric.maxAbsAcceleration, 537.91 * (1.0 + 1e-12));
}

TEST(PositioningOptimizationHybrid, WalkingTheCandidates)
{
    struct Case {
        const char* name;
        double distance; // its sign picks the direction of the walk
        std::function<double(double)> r;
        double expected;
    };
    const Case cases[] = {
        {"forward, non-negative at the top", 1, [](double) { return 0.0; }, 2.0},
        {"forward, negative everywhere", 1, [](double) { return -1.0; }, -2.0},
        {"forward, a candidate within the threshold", 1, [](double v) { return v > 0.5 ? -1.0 : 5e-11; }, 0.0},
        // Within the threshold on the side the walk passes on: still the velocity taken.
        {"forward, a candidate within the threshold below zero", 1, [](double v) { return v > 0.5 ? -1.0 : -5e-11; },
         0.0},
        {"backward, non-positive at the bottom", -1, [](double) { return 0.0; }, -2.0},
        {"backward, positive everywhere", -1, [](double) { return 1.0; }, 2.0},
        {"backward, a candidate within the threshold", -1, [](double v) { return v < 0.5 ? 1.0 : -5e-11; }, 1.0},
        {"backward, a candidate within the threshold above zero", -1, [](double v) { return v < 0.5 ? 1.0 : 5e-11; },
         1.0},
        {"forward, a root in between", 1, [](double v) { return 0.7 - v; }, 0.7},
        {"backward, a root in between", -1, [](double v) { return -0.7 - v; }, -0.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedResidualPath path(c.r, {-2.0, 0.0, 1.0, 2.0});
        PositioningOptimizationHybrid optimizer(path);
        optimizer.initialize(Physics::MovementValues(), makeParameters(c.distance, 0, 0, 2, 1, 1, 1), 1e-10);
        optimizer.calculateRequiredMotion();
        EXPECT_NEAR(optimizer.getOptimalCruisingVelocity(), c.expected, 1e-10);
        // Whatever way it was accepted, the composed velocity is the accepted one.
        EXPECT_EQ(path.composedVelocity, optimizer.getOptimalCruisingVelocity());
        EXPECT_EQ(path.composedResidual, c.r(path.composedVelocity));
    }

    ScriptedResidualPath single([](double) { return 0.0; }, {1.0});
    PositioningOptimizationHybrid optimizer(single);
    optimizer.initialize(Physics::MovementValues(), makeParameters(1, 0, 0, 1, 1, 1, 1), 1e-10);
    try {
        optimizer.calculateRequiredMotion();
        FAIL();
    } catch (const RefPosGeneratorException_PathCalculatorNotInitialized& e) {
        EXPECT_STREQ(e.what(), "Invalid number of velocity thresholds!");
    }
}

TEST(PositioningOptimizationHybrid, AClosedFormRootOutsideItsIntervalIsNotTaken)
{
    // Between the candidates 0 and 1 the residual has its root at 0.25. A closed form that
    // answers a velocity outside the interval (its square rounded to 0, say) gives way to
    // the iteration; one inside it is taken.
    for (const double closedForm : {-0.5, 0.25}) {
        SCOPED_TRACE(closedForm);
        ScriptedResidualPath path([](double v) { return 0.25 - v; }, {-1.0, 0.0, 1.0});
        path.closedFormRoot = [closedForm](double) { return closedForm; };
        PositioningOptimizationHybrid optimizer(path);
        optimizer.initialize(Physics::MovementValues(), makeParameters(1, 0, 0, 1, 1, 1, 1), 1e-10);
        optimizer.calculateRequiredMotion();
        EXPECT_NEAR(optimizer.getOptimalCruisingVelocity(), 0.25, 1e-10);
        EXPECT_EQ(path.composedVelocity, optimizer.getOptimalCruisingVelocity());
        EXPECT_EQ(optimizer.getNumberOfIterations() > 0, closedForm != 0.25);
    }
}

TEST(PositioningOptimizationHybrid, OfSeveralRootsTheFastestPlanIsTaken)
{
    // Forward, walking down: R turns the move's way at 1.5 and at -1.75, against it at
    // -0.5. Starting at 2 and ending at -2, every candidate lies where the changes may
    // still shorten, and the ends may go fast enough for the distance.
    const auto r = [](double v) { return -(v - 1.5) * (v + 0.5) * (v + 1.75); };
    struct Case {
        const char* name;
        double fastestAround; // the changes last the least there
        double expected;
    };
    const Case cases[] = {
        {"the first root fastest", 1.5, 1.5},
        {"a root further down fastest", -1.75, -1.75},
        // Equally fast: the first found is kept.
        {"all alike", std::nan(""), 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> evaluated;
        const auto counted = [&](double v) {
            evaluated.push_back(v);
            return r(v);
        };
        ScriptedResidualPath path(counted, {-2.0, -1.0, 0.0, 1.0, 2.0});
        const double around = c.fastestAround;
        path.duration = [around](double v) { return around == around ? 1.0 + std::fabs(v - around) : 1.0; };
        PositioningOptimizationHybrid optimizer(path);
        optimizer.initialize(Physics::MovementValues(0.0, 2.0, 0.0), makeParameters(1, -2, 0, 2, 1, 1, 1), 1e-10);
        optimizer.calculateRequiredMotion();
        EXPECT_NEAR(optimizer.getOptimalCruisingVelocity(), c.expected, 1e-9);
        // The plan taken is the one composed, with its residual.
        EXPECT_EQ(path.composedVelocity, optimizer.getOptimalCruisingVelocity());
        EXPECT_EQ(path.composedResidual, r(path.composedVelocity));
        EXPECT_LE(std::fabs(path.composedResidual), 1e-10);
        // Where R turns against the move, its root lies below velocities cruising the
        // move's way, which are faster: it is not searched for.
        for (double v : evaluated) {
            EXPECT_FALSE(v > -1.0 && v < 0.0) << "evaluated at " << v;
        }
    }

    // Without durations the plans cannot be compared: the first root is taken, as always.
    ScriptedResidualPath path(r, {-2.0, -1.0, 0.0, 1.0, 2.0});
    PositioningOptimizationHybrid optimizer(path);
    optimizer.initialize(Physics::MovementValues(0.0, 2.0, 0.0), makeParameters(1, -2, 0, 2, 1, 1, 1), 1e-10);
    optimizer.calculateRequiredMotion();
    EXPECT_NEAR(optimizer.getOptimalCruisingVelocity(), 1.5, 1e-9);
}

TEST(PositioningOptimizationHybrid, TheWalkStopsWhereNothingBeyondCanBeFaster)
{
    // Forward. Below the velocities where the changes start (0 and the start velocity)
    // both changes only grow and the residual only grows the move's way; above them all
    // it falls as the velocity rises. The walk stops at 0 once the changes there last
    // longer than the plan found, or the residual there runs the move's way; from rest it
    // stops at its first plan (nothing lies between, and above it the residual falls).
    struct Case {
        const char* name;
        double startVelocity;
        std::function<double(double)> r;
        std::function<double(double)> duration;
        double lowestEvaluated;
    };
    const Case cases[] = {
        {"the changes at zero last longer", 2.0, [](double v) { return -(v - 1.5) * (v - 0.5) * (v + 1.5); },
         [](double v) { return 1.0 + std::fabs(v - 1.5); }, 0.0},
        {"the residual at zero runs the move's way", 2.0, [](double v) { return -(v - 1.5) * (v + 1.5); },
         [](double v) { return 10.0 + v; }, 0.0},
        {"from rest", 0.0, [](double v) { return -(v - 1.5) * (v - 0.5) * (v + 1.5); },
         [](double v) { return 1.0 + std::fabs(v - 0.5); }, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> evaluated;
        const auto counted = [&](double v) {
            evaluated.push_back(v);
            return c.r(v);
        };
        ScriptedResidualPath path(counted, {-2.0, -1.0, 0.0, 1.0, 2.0});
        path.duration = c.duration;
        PositioningOptimizationHybrid optimizer(path);
        optimizer.initialize(Physics::MovementValues(0.0, c.startVelocity, 0.0), makeParameters(1, 0, 0, 2, 1, 1, 1),
                             1e-10);
        optimizer.calculateRequiredMotion();
        EXPECT_NEAR(optimizer.getOptimalCruisingVelocity(), 1.5, 1e-9);
        EXPECT_EQ(path.composedVelocity, optimizer.getOptimalCruisingVelocity());
        for (double v : evaluated) {
            EXPECT_GE(v, c.lowestEvaluated) << "evaluated at " << v;
        }
    }
}

TEST(PositioningOptimizationHybrid, ARootWhoseChangesTogetherTakeAtLeastThePlanFoundIsNotSearchedFor)
{
    // Forward from 2 to an end velocity of -2 at A = D = 1: composing takes |v - 2|,
    // decomposing |v + 2|, every plan 4 at least. R turns the move's way at 1.5 (the plan
    // found first) and again at -0.5, between the candidates -1 and 0. There composing is
    // shortest at 0 and decomposing at -1: the two ends alone promise 3, but whichever
    // velocity lies between, one change or the other takes the difference longer (a change
    // of velocity by dv takes at least dv over the larger limit).
    const auto r = [](double v) { return -(v - 1.5) * (v - 0.5) * (v + 0.5); };
    std::vector<double> evaluated;
    const auto counted = [&](double v) {
        evaluated.push_back(v);
        return r(v);
    };
    ScriptedResidualPath path(counted, {-2.0, -1.0, 0.0, 1.0, 2.0});
    path.composingDuration = [](double v) { return std::fabs(v - 2.0); };
    path.duration = [](double v) { return std::fabs(v + 2.0); };
    PositioningOptimizationHybrid optimizer(path);
    optimizer.initialize(Physics::MovementValues(0.0, 2.0, 0.0), makeParameters(1, -2, 0, 2, 1, 1, 1), 1e-10);
    optimizer.calculateRequiredMotion();
    EXPECT_NEAR(optimizer.getOptimalCruisingVelocity(), 1.5, 1e-9);
    EXPECT_EQ(path.composedVelocity, optimizer.getOptimalCruisingVelocity());
    EXPECT_TRUE(std::find(evaluated.begin(), evaluated.end(), -1.0) != evaluated.end()); // walked past it
    for (double v : evaluated) {
        EXPECT_FALSE(v > -1.0 && v < 0.0) << "evaluated at " << v;
    }
}

TEST(VelocityList, AddsDistinctValuesUpToFourteenAndSorts)
{
    VelocityList list;
    list.add(3.0);
    list.add(-1.0);
    list.add(3.0 + 5e-13); // within 1e-12 of a held value
    list.add(2.0);
    EXPECT_EQ(list.getSize(), 3u);
    list.sort();
    EXPECT_EQ(list[0], -1.0);
    EXPECT_EQ(list[1], 2.0);
    EXPECT_EQ(list[2], 3.0);
    list.sortReverse();
    EXPECT_EQ(list[0], 3.0);
    EXPECT_EQ(list[2], -1.0);

    VelocityAndAssociatedCruisingDistance pairs[14];
    list.sort();
    list.writeSortedDataToArrayReverse(pairs);
    EXPECT_EQ(pairs[0].velocity, 3.0);
    EXPECT_EQ(pairs[2].velocity, -1.0);
    EXPECT_EQ(pairs[2].cruisingDistance, -1.0);
    list.writeSortedDataToArray(pairs);
    EXPECT_EQ(pairs[0].velocity, -1.0);

    EXPECT_THROW(list[3], RefPosGeneratorException_PathCalculatorNotInitialized);

    list.clear();
    for (int i = 0; i < 14; ++i) {
        list.add(i);
    }
    EXPECT_EQ(list.getSize(), 14u);
    for (double v : {100.0, 3.0}) { // a fifteenth value, new or a duplicate
        try {
            list.add(v);
            FAIL();
        } catch (const RefPosGeneratorGeneralPositioning& e) {
            EXPECT_STREQ(e.what(), "Number of velocity thresholds exceeds allowed number!");
            EXPECT_EQ(e.getErrorNumber(), 1);
        }
    }
    EXPECT_EQ(list.getSize(), 14u);
}

} // namespace
