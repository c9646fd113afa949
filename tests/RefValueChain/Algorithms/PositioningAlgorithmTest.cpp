#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "common/TestFileScope.hpp"

#include "RefValueChain/Algorithms/AdditiveParameters.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/AccelerationControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/JerkControlledTrajectory.hpp"

#include "AlgorithmTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using namespace AlgorithmTest;

struct Limits {
    double velocity = 1.0;
    double acceleration = 1000.0;
    double deceleration = 1000.0;
    double jerk = 0.0;
};

PositioningParameters record(bool relative, double target, const Limits& limits, double targetVelocity = 0.0,
                             double targetAcceleration = 0.0,
                             MovementDirection::Type direction = MovementDirection::Positive)
{
    PositioningParameters parameters;
    MotionAlgorithmMovementParameters movement;
    movement.velocity = limits.velocity;
    movement.acceleration = limits.acceleration;
    movement.deceleration = limits.deceleration;
    movement.jerk = limits.jerk;
    parameters.setParameters(TargetPositionDescription(relative, target, targetVelocity, targetAcceleration),
                             movement, direction);
    return parameters;
}

class PositioningAlgorithmTest : public ::testing::Test {
protected:
    void plan(const PositioningParameters& parameters, const Physics::MovementValues& start = {},
              double cycleTime = 0.001)
    {
        algorithm.setCycleTime(cycleTime);
        algorithm.setParameters(&parameters);
        algorithm.prepare(start);
    }

    // Steps until the profile has run out; returns the number of cycles.
    int runToEnd(int limit = 10000000) { return runWhileInDefinitionRange(algorithm, limit); }

    PositioningAlgorithm algorithm;
};

TEST_F(PositioningAlgorithmTest, TakesPositioningRecordsOnly)
{
    const ChangeVelocityParameters velocity;
    for (const MotionAlgorithmParameters* other : {static_cast<const MotionAlgorithmParameters*>(nullptr),
                                                   static_cast<const MotionAlgorithmParameters*>(&velocity)}) {
        expectRecordRefused(algorithm, other, "In setParameter the parameter types doesn't fit to PositioningAlgorithm");
    }

    PositioningParameters leaving = record(false, 5.0, {});
    askToLeaveAtMasterPosition(leaving);
    const RefPosGeneratorException e = thrownBy([&] { algorithm.setParameters(&leaving); });
    EXPECT_STREQ(e.what(), "Leave at master position only allowed to be set by successor!");
    EXPECT_TRUE(algorithm.getParameter().getTargetPositionDescription().relative); // defaults kept

    MotionAlgorithmMovementParameters movement;
    movement.velocity = 2.0;
    movement.acceleration = 10.0;
    movement.deceleration = 20.0;
    alignas(AdditiveParameters) unsigned char memory[sizeof(AdditiveParameters)];
    const AdditiveParameters* additive = AdditiveParameters::createInstance(memory, 3.5, movement);
    algorithm.setParameters(additive);
    EXPECT_FALSE(algorithm.isAbsolutePositioning());
    EXPECT_EQ(algorithm.getTargetPosition(), 3.5);
    EXPECT_EQ(algorithm.getParameter().getDecelerationThreshold(), 20.0);
    additive->~AdditiveParameters();

    algorithm.addOffsetToTargetPosition(1.5);
    EXPECT_EQ(algorithm.getTargetPosition(), 5.0);
}

TEST_F(PositioningAlgorithmTest, AbsoluteAndRelativeTargetsEndWhereTheyShould)
{
    struct Row {
        bool relative;
        double jerk;
        double expectedEnd;
    };
    // From 2.0 with target 5.0: absolute ends at 5.0, relative at 7.0.
    for (const Row& row : {Row{false, 0.0, 5.0}, Row{true, 0.0, 7.0}, Row{false, 50000.0, 5.0},
                           Row{true, 50000.0, 7.0}}) {
        SCOPED_TRACE(::testing::Message() << "relative " << row.relative << " jerk " << row.jerk);
        plan(record(row.relative, 5.0, {2.0, 100.0, 100.0, row.jerk}), Physics::MovementValues(2.0, 0.0, 0.0));
        EXPECT_EQ(algorithm.isAbsolutePositioning(), !row.relative);
        EXPECT_EQ(algorithm.getTargetPosition(), 5.0); // the record's target is restored
        EXPECT_TRUE(algorithm.trajectoryIsCalculated());
        EXPECT_EQ(algorithm.getActiveTrajectory().getInitialPosition(), 2.0);
        EXPECT_EQ(algorithm.getActiveTrajectory().getEndPosition(), row.expectedEnd);
        runToEnd();
        EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::AboveDefinitionRange);
        EXPECT_EQ(algorithm.getMovementValues().position, row.expectedEnd);
        EXPECT_EQ(algorithm.getMovementValues().velocity, 0.0);
    }
}

TEST_F(PositioningAlgorithmTest, JerkZeroPlansWithTheAccelerationControlledTrajectory)
{
    plan(record(true, 1.0, {1.0, 10.0, 10.0, 0.0}));
    EXPECT_NE(dynamic_cast<const AccelerationControlledTrajectory*>(&algorithm.getActiveTrajectory()), nullptr);
    plan(record(true, 1.0, {1.0, 10.0, 10.0, 100.0}));
    EXPECT_NE(dynamic_cast<const JerkControlledTrajectory*>(&algorithm.getActiveTrajectory()), nullptr);
}

TEST_F(PositioningAlgorithmTest, TenPointTwoCycleProfileIsStretchedToElevenCycles)
{
    struct Row {
        const char* name;
        double distance;
        Limits limits;
        double cycleTime;
    };
    const Row rows[] = {
        // Rest to rest at A = 1000 without a cruising phase: T = 2 sqrt(d / A) = 10.2 ms.
        {"acceleration-limited", 1000.0 * 0.0051 * 0.0051, {10.0, 1000.0, 1000.0, 0.0}, 0.001},
        // v = 1, A = 100, J = 10000: two ramps of v/A + A/J = 20 ms covering 0.01 each,
        // then 0.8 ms of cruising: T = 40.8 ms, 10.2 cycles of 4 ms.
        {"jerk-limited", 0.0208, {1.0, 100.0, 100.0, 10000.0}, 0.004},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const double dt = row.cycleTime;
        plan(record(true, row.distance, row.limits), Physics::MovementValues(3.0, 0.0, 0.0), dt);
        EXPECT_NEAR(algorithm.getActiveTrajectory().getEndTime(), 10.2 * dt, 1e-14);
        EXPECT_NEAR(algorithm.getTotalTime(), 11.0 * dt, 1e-15);
        EXPECT_NEAR(algorithm.getTimeScale(), 10.2 / 11.0, 1e-12);

        double previous = 3.0;
        for (unsigned cycle = 1; cycle <= 11; ++cycle) {
            algorithm.calculateMovement(cycle);
            const Physics::MovementValues& v = algorithm.getMovementValues();
            EXPECT_EQ(v.timeStamp, cycle);
            const DefinitionRangeSection::Type expected =
                cycle < 11 ? DefinitionRangeSection::InDefinitionRange : DefinitionRangeSection::AboveDefinitionRange;
            EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), expected) << cycle;
            EXPECT_GT(v.position, previous) << cycle;
            previous = v.position;
        }
        EXPECT_EQ(algorithm.getMovementValues().position, 3.0 + row.distance);
        EXPECT_EQ(algorithm.getMovementValues().velocity, 0.0);
        EXPECT_EQ(algorithm.getMovementValues().acceleration, 0.0);
    }
}

TEST_F(PositioningAlgorithmTest, ProfileOfWholeCyclesIsNotStretched)
{
    // Cycle time 1/256 s; v = 1, A = 256: ramps of 1/256 s each, cruising 8/256 s at v:
    // T = 10/256 s exactly.
    const double cycleTime = 1.0 / 256.0;
    plan(record(true, 9.0 / 256.0, {1.0, 256.0, 256.0, 0.0}), {}, cycleTime);
    ASSERT_EQ(algorithm.getActiveTrajectory().getEndTime(), 10.0 * cycleTime);
    EXPECT_EQ(algorithm.getTotalTime(), 10.0 * cycleTime);
    EXPECT_EQ(algorithm.getTimeScale(), 1.0);
    for (double t : {0.0, 0.01, 0.02, 10.0 * cycleTime}) {
        EXPECT_EQ(algorithm.calculatePositionCorrection(t), 0.0);
    }
    EXPECT_EQ(runToEnd(), 10);
}

TEST(StretchCorrection, RestoresTheStartAndEndMotionOfAProfileSampledAtScaledTime)
{
    // A profile of 10.2 ms stretched to 11 ms, moving and accelerating at both ends: sampled
    // at k t it would show k v and k^2 a there; the correction adds the difference.
    const double T = 0.0102, u = 0.011, k = T / u;
    const double vS = 133.51, aS = -20.0, vE = 89.45, aE = -10.0;
    const StretchCorrection c = StretchCorrection::of(T, u, vS, aS, vE, aE);
    // Its derivatives are exact: a quintic.
    EXPECT_EQ(c.position(0.0), 0.0);
    EXPECT_NEAR(c.velocity(0.0), (1.0 - k) * vS, 1e-12);
    EXPECT_NEAR(c.acceleration(0.0), (1.0 - k * k) * aS, 1e-9);
    EXPECT_NEAR(c.position(u), 0.0, 1e-15);
    EXPECT_NEAR(c.velocity(u), (1.0 - k) * vE, 1e-9);
    EXPECT_NEAR(c.acceleration(u), (1.0 - k * k) * aE, 1e-6);
    // Not stretched: nothing to correct.
    const StretchCorrection none = StretchCorrection::of(u, u, vS, aS, vE, aE);
    for (const double t : {0.0, 0.004, u}) {
        EXPECT_EQ(none.position(t), 0.0);
    }
}

TEST_F(PositioningAlgorithmTest, AMoveThatEndsMovingPassesItsEndPointAtItsOwnDurationAndMovesOnInItsEndState)
{
    // From 100 to 100 units/s over 0.05 units, a limit of 1000 units/s^2: its stop would
    // need 5 units, so no plan within the limits lasts whole cycles. It cruises through in
    // 0.5 ms; the cycle it ends in moves on at 100 units/s for the other 0.5 ms.
    // Acceleration-limited and jerk-limited alike, rest to moving as well.
    struct Row {
        const char* name;
        double v0, distance, vEnd, J;
        double expectedCycles;
    };
    const Row rows[] = {
        {"cruising through", 100.0, 0.05, 100.0, 0.0, 1},
        {"cruising through with jerk", 100.0, 0.05, 100.0, 1e5, 1},
        {"from rest", 0.0, 0.0123, 10.0, 0.0, 0},
        {"from rest with jerk", 0.0, 0.0123, 10.0, 1e5, 0},
        {"slowing down", 100.0, 0.2345, 50.0, 0.0, 0},
    };
    const double dt = 0.001;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        plan(record(true, row.distance, {100.0, 1000.0, 1000.0, row.J}, row.vEnd),
             Physics::MovementValues(2.0, row.v0, 0.0));
        const double T = algorithm.getActiveTrajectory().getEndTime();
        const double cycles = std::ceil(T / dt - 1e-6);
        if (row.expectedCycles > 0) {
            EXPECT_EQ(cycles, row.expectedCycles);
        }
        EXPECT_NEAR(algorithm.getTotalTime(), cycles * dt, 1e-15);
        EXPECT_EQ(algorithm.getTimeScale(), 1.0);
        double previous = 2.0;
        double previousStep = row.v0;
        int n = 0;
        while (algorithm.getCurrentDefinitionRangeSection() == DefinitionRangeSection::InDefinitionRange) {
            algorithm.calculateMovement(static_cast<unsigned>(++n));
            const double position = algorithm.getMovementValues().position;
            const double step = (position - previous) / dt;
            EXPECT_LE(std::fabs(step), 100.0 * (1.0 + 1e-12)) << n;
            EXPECT_LE(std::fabs(step - previousStep) / dt, 1000.0 * (1.0 + 1e-9)) << n;
            previous = position;
            previousStep = step;
        }
        EXPECT_EQ(n, static_cast<int>(cycles));
        // At T it passed 2 + distance; the rest of the cycle it moved on at vEnd.
        const Physics::MovementValues& end = algorithm.getMovementValues();
        EXPECT_NEAR(end.position, 2.0 + row.distance + row.vEnd * (cycles * dt - T), 1e-12);
        EXPECT_EQ(end.velocity, row.vEnd);
        EXPECT_EQ(end.acceleration, 0.0);
        // The job after it goes on at vEnd: no kink at the seam.
        EXPECT_LE(std::fabs(row.vEnd - previousStep) / dt, 1000.0 * (1.0 + 1e-9));
    }
}

// How far a plan moves back, against its way, short of its end point: the braking of a
// motion taken over the other way (v0^2 / 2D, less as it brakes), a run-up taken from behind
// for an end velocity the distance cannot give (from rest at A = 1 to 1 unit/s takes 0.5
// units, so 0.4 behind a start 0.1 short), none on the way or turning round beyond the end.
TEST_F(PositioningAlgorithmTest, TheTravelBackShortOfTheEndPointIsWhatThePlanMovesBackBeforeIt)
{
    struct Row {
        const char* name;
        double v0, distance, vEnd;
        int cycles;
        double back;
    };
    const Row rows[] = {
        {"braking a motion taken over the other way", -1.0, 1.0, 0.0, 0, 0.5},
        {"half of it braked", -1.0, 1.0, 0.0, 500, 0.125},
        {"on its way", 0.0, 1.0, 0.0, 0, 0.0},
        {"turning round beyond the end point", 0.0, 1.0, -0.5, 0, 0.0},
        {"a run-up from behind", 0.0, 0.1, 1.0, 0, 0.4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        plan(record(true, row.distance, {1.0, 1.0, 1.0, 0.0}, row.vEnd), Physics::MovementValues(2.0, row.v0, 0.0));
        for (int n = 1; n <= row.cycles; ++n) {
            algorithm.calculateMovement(static_cast<unsigned>(n));
        }
        EXPECT_NEAR(algorithm.getTravelBackShortOfEndPoint(), row.back, 1e-12);
    }
}

TEST_F(PositioningAlgorithmTest, TheMotionOfTheStretchedPositionsIsTheirOwn)
{
    // Stretched moves hand out the profile's velocity and acceleration at k t; their
    // positions move at k v(k t) + c'(t), which a move planned again from them (a blend)
    // starts with. Central differences of the positions agree with it up to the jerk term
    // J dt^2 / 6 (6.7e-4 at the larger jerk here), where the velocity handed out differs
    // by up to (1 - k) v and more. A short rest-to-rest move.
    struct Case {
        const char* name;
        PositioningParameters parameters;
        Physics::MovementValues start;
    };
    const Case cases[] = {
        {"rest to rest", record(true, 0.05, {2.0, 100.0, 80.0, 4000.0}), Physics::MovementValues()},
    };
    const double dt = 0.001;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plan(c.parameters, c.start);
        ASSERT_LT(algorithm.getTimeScale(), 1.0 - 1e-3);
        // Before the first cycle: the start.
        EXPECT_EQ(algorithm.getMovementValuesOfPositions().velocity, c.start.velocity);
        EXPECT_EQ(algorithm.getMovementValuesOfPositions().acceleration, c.start.acceleration);
        double before = c.start.position;
        algorithm.calculateMovement(1);
        double at = algorithm.getMovementValues().position;
        double largestDifference = 0.0;
        for (unsigned i = 2; algorithm.getCurrentDefinitionRangeSection() == DefinitionRangeSection::InDefinitionRange;
             ++i) {
            const Physics::MovementValues own = algorithm.getMovementValuesOfPositions();
            largestDifference =
                std::max(largestDifference, std::fabs(own.velocity - algorithm.getMovementValues().velocity));
            algorithm.calculateMovement(i);
            const double after = algorithm.getMovementValues().position;
            EXPECT_NEAR(own.velocity, (after - before) / (2.0 * dt), 1e-3) << "cycle " << i - 1;
            before = at;
            at = after;
        }
        EXPECT_GT(largestDifference, 5e-3); // not the velocity handed out
    }
}

TEST_F(PositioningAlgorithmTest, NothingToMoveEndsInTheFirstCycle)
{
    plan(record(true, 0.0, {1.0, 10.0, 10.0, 100.0}), Physics::MovementValues(4.0, 0.0, 0.0));
    EXPECT_EQ(algorithm.getTotalTime(), 0.0);
    EXPECT_EQ(algorithm.getTimeScale(), 1.0);
    EXPECT_EQ(algorithm.calculatePositionCorrection(0.5), 0.0);
    algorithm.calculateMovement(1);
    EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::AboveDefinitionRange);
    EXPECT_EQ(algorithm.getMovementValues().position, 4.0);
}

TEST_F(PositioningAlgorithmTest, LongMoveStillEndsOnItsCycle)
{
    // About a million cycles: a plain running sum of the cycle time would lag the total
    // time by more than the end tolerance here and end the move a cycle late.
    const double d = 999.9 + 0.00037;
    plan(record(true, d, {1.0, 10.0, 10.0, 0.0}));
    const long long cycles = std::llround(algorithm.getTotalTime() * 1000.0);
    double plainSum = 0.0;
    for (long long i = 0; i < cycles; ++i) {
        plainSum += 0.001;
    }
    ASSERT_GT(algorithm.getTotalTime() - plainSum, PositioningAlgorithm::DefaultEndTolerance)
        << "this case no longer shows the drift of a plain sum";

    for (long long i = 1; i < cycles; ++i) {
        algorithm.calculateMovement(static_cast<unsigned>(i));
    }
    EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::InDefinitionRange);
    algorithm.calculateMovement(static_cast<unsigned>(cycles));
    EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::AboveDefinitionRange);
    EXPECT_EQ(algorithm.getMovementValues().position, d);
}

TEST_F(PositioningAlgorithmTest, NegativeElapsedTimeIsRefused)
{
    plan(record(true, 1.0, {1.0, 10.0, 10.0, 0.0}));
    algorithm.setCycleTime(-0.001);
    const RefPosGeneratorException e = thrownBy([&] { algorithm.calculateMovement(1); });
    EXPECT_EQ(e.getErrorNumber(), 1);
    EXPECT_STREQ(e.what(), "Cannot handle negative time stamps in PositioningAlgorithm");
}

TEST_F(PositioningAlgorithmTest, PlanningFailurePropagatesAndKeepsThePreviousPlan)
{
    plan(record(false, 5.0, {1.0, 10.0, 10.0, 100.0}));
    const double plannedEnd = algorithm.getActiveTrajectory().getEndPosition();
    const double totalTime = algorithm.getTotalTime();

    // A record set without checks: no velocity limit.
    const PositioningParameters noVelocity = record(false, 9.0, {0.0, 10.0, 10.0, 100.0});
    algorithm.setParameters(&noVelocity);
    const RefPosGeneratorException e = thrownBy([&] { algorithm.prepare(Physics::MovementValues(1.0, 0.0, 0.0)); });
    EXPECT_EQ(e.getErrorNumber(), 1);
    EXPECT_STREQ(e.what(), "Non-positive max. cruising velocity is not recognised");
    EXPECT_EQ(algorithm.getTargetPosition(), 9.0);
    EXPECT_EQ(algorithm.getActiveTrajectory().getEndPosition(), plannedEnd);
    EXPECT_EQ(algorithm.getTotalTime(), totalTime);
    EXPECT_FALSE(algorithm.trajectoryIsCalculated());
}

TEST_F(PositioningAlgorithmTest, RelativeShiftShowsInTheValuesUntilTheNextPreparation)
{
    plan(record(true, 1.0, {1.0, 10.0, 10.0, 0.0}));
    algorithm.calculateMovement(1);
    const double position = algorithm.getMovementValues().position;
    algorithm.setPositionRelative(2.5);
    algorithm.setPositionRelative(2.5);
    EXPECT_EQ(algorithm.getMovementValues().position, position + 5.0);
    algorithm.prepare({});
    EXPECT_EQ(algorithm.getMovementValues().position, 0.0);
}

class PositioningOnModuloAxisTest : public PositioningAlgorithmTest {
protected:
    void SetUp() override { verifier.setMovementRangeWithModuloPeriod(360.0); }

    // Plans from the verifier's values and returns the linear target the move ends at.
    double endOfMove(const PositioningParameters& parameters)
    {
        algorithm.setParameters(&parameters);
        algorithm.prepare(verifier.getVerifiedMovementValuesForAxis(), verifier);
        return algorithm.getActiveTrajectory().getEndPosition();
    }

    PositionInMovementRangeVerifierAdapter verifier;
    const Limits limits{200.0, 1000.0, 1000.0, 0.0};
};

TEST_F(PositioningOnModuloAxisTest, AbsoluteTargetIsReachedInTheGivenDirection)
{
    verifier.setInitialMovementValues(Physics::MovementValues(350.0, 0.0, 0.0));
    EXPECT_EQ(endOfMove(record(false, 10.0, limits, 0.0, 0.0, MovementDirection::Positive)), 370.0);
    EXPECT_EQ(endOfMove(record(false, 10.0, limits, 0.0, 0.0, MovementDirection::Negative)), 10.0);
    EXPECT_EQ(endOfMove(record(false, 10.0, limits, 0.0, 0.0, MovementDirection::ShortestWay)), 370.0);
    EXPECT_FALSE(algorithm.getParameter().getTargetPositionDescription().relative);

    // Relative moves are not converted.
    EXPECT_EQ(endOfMove(record(true, 10.0, limits)), 360.0);
    // Nor are absolute moves on a linear axis.
    PositionInMovementRangeVerifierAdapter linear;
    const PositioningParameters absolute = record(false, 10.0, limits);
    algorithm.setParameters(&absolute);
    algorithm.prepare(Physics::MovementValues(350.0, 0.0, 0.0), linear);
    EXPECT_EQ(algorithm.getActiveTrajectory().getEndPosition(), 10.0);
}

TEST_F(PositioningOnModuloAxisTest, DirectionCountsFromWhereTheAxisCanReachTheTargetVelocity)
{
    // At 100 units/s with D = 1000 the axis needs 5 units to stop: from 350 it cannot stop
    // before 355, so the target 352 in positive direction lies one period ahead.
    verifier.setInitialMovementValues(Physics::MovementValues(350.0, 100.0, 0.0));
    const PositioningParameters parameters = record(false, 352.0, limits);
    EXPECT_DOUBLE_EQ(parameters.getMinimalPositioningDistance(verifier, 350.0), 355.0);
    EXPECT_DOUBLE_EQ(endOfMove(parameters), 712.0);
    EXPECT_EQ(runToEnd(), static_cast<int>(std::llround(algorithm.getTotalTime() * 1000.0)));
    EXPECT_DOUBLE_EQ(algorithm.getMovementValues().position, 712.0);

    // With a jerk limit the stop takes longer: v^2/(2D) + v D/(2J) = 5 + 5.
    const PositioningParameters jerkLimited = record(false, 352.0, {200.0, 1000.0, 1000.0, 10000.0});
    EXPECT_NEAR(jerkLimited.getMinimalPositioningDistance(verifier, 350.0), 360.0, 1e-9);
}

TEST_F(PositioningOnModuloAxisTest, RefusesTargetAccelerationAndUnknownDirection)
{
    verifier.setInitialMovementValues(Physics::MovementValues(10.0, 0.0, 0.0));
    const RefPosGeneratorException e = thrownBy([&] { endOfMove(record(false, 20.0, limits, 0.0, 1.0)); });
    EXPECT_EQ(e.getErrorNumber(), 1);
    EXPECT_STREQ(e.what(),
                 "Currently the positioning and the change of velocity are bound to end without acceleration");
    EXPECT_EQ(algorithm.getTargetPosition(), 20.0);

    try {
        endOfMove(record(false, 20.0, limits, 0.0, 0.0, static_cast<MovementDirection::Type>(3)));
        ADD_FAILURE() << "nothing thrown";
    } catch (const AxisException& e) {
        EXPECT_EQ(e.getResultCode(), 70u);
        EXPECT_STREQ(e.what(), "Direction not supported!");
    }
    EXPECT_EQ(algorithm.getTargetPosition(), 20.0);
}


// The record's own checks leave the target to the algorithm: one that is no finite number
// would become every set-point of the job.
TEST_F(PositioningAlgorithmTest, ATargetThatIsNoFiniteNumberIsRefusedWith48)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const PositioningParameters records[] = {
        record(false, nan, {}),
        record(true, -inf, {}),
        record(false, 5.0, {}, inf),
        record(false, 5.0, {}, 0.0, -inf),
    };
    for (const PositioningParameters& refused : records) {
        const RefPosGeneratorException e = thrownBy([&] { algorithm.setParameters(&refused); });
        EXPECT_EQ(e.getResultCode(), 48U);
        EXPECT_STREQ(e.what(), "Target of the positioning is no numeric value!");
        EXPECT_TRUE(algorithm.getParameter().getTargetPositionDescription().relative); // defaults kept
    }
}

} // namespace
