/*
 * Drives a velocity-change algorithm through its life: cycle time and record are set, prepare
 * plans a ramp from given start values, and calculateMovement then advances it one cycle per call.
 * The current definition range section tells where it stands: in range while ramping, steady state
 * once the desired velocity is reached, stalled after a failed preparation. The tests compare the
 * planned trajectory and the values of each cycle with figures worked out by hand. They also check
 * that a refused record or start leaves the earlier settings or plan in place.
 */
#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"
#include "common/TestFileScope.hpp"

#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/AccelerationControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/JerkControlledTrajectory.hpp"

#include "AlgorithmTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <cstring>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using namespace AlgorithmTest;

// Builds a record in position mode; tests that need velocity mode construct theirs directly.
ChangeVelocityParameters velocityChange(double velocity, double acceleration, double deceleration, double jerk)
{
    return ChangeVelocityParameters(velocity, acceleration, deceleration, jerk, OperationMode::Position);
}

// Googletest builds a new fixture for each test, so each one begins with an algorithm that has
// neither record nor plan. The record in start() is a local and is gone when start() returns, so
// the cycles stepped afterwards rely on the algorithm no longer needing it.
class ChangeVelocityAlgorithmTest : public ::testing::Test {
protected:
    void start(double velocity, double acceleration, double deceleration, double jerk,
               const Physics::MovementValues& from = {})
    {
        const ChangeVelocityParameters parameters = velocityChange(velocity, acceleration, deceleration, jerk);
        algorithm.setCycleTime(0.001);
        algorithm.setParameters(&parameters);
        algorithm.prepare(from);
    }

    // Steps until the velocity change is over; returns the number of cycles.
    int runUntilConstantVelocity(int limit = 100000) { return runWhileInDefinitionRange(algorithm, limit); }

    ChangeVelocityAlgorithm algorithm;
};

TEST_F(ChangeVelocityAlgorithmTest, RefusesOtherRecordsAndLeaveAtMasterPosition)
{
    const PositioningParameters positioning;
    // The casts give both elements the same pointer type; without them the element type of the
    // braced list could not be deduced.
    for (const MotionAlgorithmParameters* record : {static_cast<const MotionAlgorithmParameters*>(nullptr),
                                                    static_cast<const MotionAlgorithmParameters*>(&positioning)}) {
        expectRecordRefused(algorithm, record, "In setParameter the parameter types doen't fit to ChangeVelocityAlgorithm");
    }

    // The helper assigns through a reference to the base class, so the object stays a
    // ChangeVelocityParameters. It therefore passes the type check that refused the two records
    // above and is refused for its profile mode alone.
    ChangeVelocityParameters leaving(5.0, 1.0, 2.0, 3.0, OperationMode::Velocity);
    askToLeaveAtMasterPosition(leaving);
    expectRecordRefused(algorithm, &leaving, "Leave at master position only allowed to be set by successor!");
    // Nothing was taken over.
    EXPECT_EQ(algorithm.getDesiredVelocity(), 0.0);
    // 1000000 is the jerk the algorithm holds before it has taken any record; a 3 here would mean
    // the refused record had been partly copied.
    EXPECT_EQ(algorithm.getJerk(), 1000000.0);

    const ChangeVelocityParameters taken(5.0, 1.0, 2.0, 3.0, OperationMode::Velocity);
    algorithm.setParameters(&taken);
    EXPECT_EQ(algorithm.getDesiredVelocity(), 5.0);
    EXPECT_EQ(algorithm.getAccelerationThreshold(), 1.0);
    EXPECT_EQ(algorithm.getDecelerationThreshold(), 2.0);
    EXPECT_EQ(algorithm.getJerk(), 3.0);
    EXPECT_EQ(algorithm.getOperationMode(), OperationMode::Velocity);

    // The first argument does not replace the desired velocity: 99 is passed and 5 stays in force,
    // while the three limits change to 10, 20 and 30.
    algorithm.setThresholds(99.0, 10.0, 20.0, 30.0);
    EXPECT_EQ(algorithm.getDesiredVelocity(), 5.0);
    EXPECT_EQ(algorithm.getAccelerationThreshold(), 10.0);
    EXPECT_EQ(algorithm.getDecelerationThreshold(), 20.0);
    EXPECT_EQ(algorithm.getJerk(), 30.0);
}

// The algorithm has been neither parametrised nor prepared, so its section is still none of those
// in which a cycle can be calculated, and the first cycle throws instead of reporting values.
TEST_F(ChangeVelocityAlgorithmTest, UnpreparedOrUndefinedSectionIsRefused)
{
    const RefPosGeneratorException e = thrownBy([&] { algorithm.calculateMovement(1); });
    EXPECT_EQ(e.getErrorNumber(), 75);
    EXPECT_STREQ(e.what(), "ChangeVelocityAlgorithm::calculateMovement do not expect "
                           "Undefined,AboveDefinitionRange,BelowDefinitionRange");
}

TEST_F(ChangeVelocityAlgorithmTest, FiniteJerkRampFromRestIsThePZNProfileThenConstantVelocity)
{
    // A = 10, J = 100, v = 2: phases A/J = 0.1 s, v/A - A/J = 0.1 s, A/J = 0.1 s, covering
    // v^2/(2A) + A v/(2J) = 0.3.
    start(2.0, 10.0, 10.0, 100.0, Physics::MovementValues(1.0, 0.0, 0.0, 7.0));
    EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::InDefinitionRange);
    // The start values carry a torque of 7, which is not handed on to the reported values.
    EXPECT_EQ(algorithm.getMovementValues().torque, 0.0);
    // The nonzero jerk selects the jerk-controlled trajectory. The cast is to a reference, so any
    // other trajectory type throws std::bad_cast and fails the test.
    const auto& profile = dynamic_cast<const JerkControlledTrajectory&>(algorithm.getActiveTrajectory());
    ASSERT_EQ(profile.getNumberOfPhases(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(profile.getDurationOfPhase(i), 0.1, 1e-12) << i;
    }
    EXPECT_NEAR(profile.getEndPosition(), 1.3, 1e-12);
    EXPECT_EQ(profile.getEndVelocity(), 2.0);

    // Mid-ramp values come from the profile.
    for (int i = 1; i <= 150; ++i) {
        algorithm.calculateMovement(static_cast<unsigned>(i));
    }
    EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::InDefinitionRange);
    // At 0.15 s the first phase has brought the velocity to 100 * 0.1^2 / 2 = 0.5, and 0.05 s at
    // the full acceleration of 10 adds another 0.5.
    EXPECT_NEAR(algorithm.getMovementValues().velocity, 1.0, 1e-9);
    EXPECT_NEAR(algorithm.getMovementValues().acceleration, 10.0, 1e-9);
    EXPECT_EQ(algorithm.getMovementValues().timeStamp, 150u);

    // The cycle in which the time reaches the end time already reports constant velocity,
    // with the position carried on at the desired velocity beyond the end position.
    const int cycles = 150 + runUntilConstantVelocity();
    // The helper starts its time stamps at 1 again, yet the ramp of 0.3 s still ends after 300
    // cycles of 1 ms in total: profile time advances with each call and does not follow the stamp.
    EXPECT_EQ(cycles, 300);
    const Physics::MovementValues& values = algorithm.getMovementValues();
    EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::SteadyStateInDefinitionRange);
    EXPECT_NEAR(values.position, profile.getEndPosition(), 1e-9);
    EXPECT_EQ(values.velocity, 2.0);
    EXPECT_EQ(values.acceleration, 0.0);
}

// A jerk of 0 stands for unlimited jerk and selects the acceleration-controlled trajectory, whose
// phases have constant acceleration. Gaining speed uses A, losing speed uses D, each signed by the
// direction of the change. A reversal needs both: from 5 to -5 the axis brakes at -20 for 0.25 s,
// then gains speed at -10 for 0.5 s, 0.75 s in all.
TEST_F(ChangeVelocityAlgorithmTest, InfiniteJerkSequenceFollowsStartAndDesiredVelocity)
{
    struct Row {
        double v0, vd;
        std::uint32_t phases;
        double firstAcceleration, lastAcceleration, duration;
    };
    // A = 10, D = 20.
    const Row rows[] = {
        {5.0, -5.0, 2, -20.0, -10.0, 5.0 / 20.0 + 5.0 / 10.0}, // slow down, then speed up the other way
        {5.0, 8.0, 1, 10.0, 10.0, 3.0 / 10.0},                 // speed up
        {5.0, 1.0, 1, -20.0, -20.0, 4.0 / 20.0},               // slow down
        {-5.0, -8.0, 1, -10.0, -10.0, 3.0 / 10.0},             // speed up backwards
        {-5.0, 3.0, 2, 20.0, 10.0, 5.0 / 20.0 + 3.0 / 10.0},   // reverse from backwards
        {0.0, -2.0, 1, -10.0, -10.0, 2.0 / 10.0},              // from standstill: SDSU with no slow-down
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.v0) + " -> " + std::to_string(row.vd));
        // The start acceleration of 3 must have no influence: with unlimited jerk the first phase
        // begins directly at A or D.
        start(row.vd, 10.0, 20.0, 0.0, Physics::MovementValues(0.0, row.v0, 3.0));
        const auto& profile = dynamic_cast<const AccelerationControlledTrajectory&>(algorithm.getActiveTrajectory());
        // Must stop the test on a mismatch, since the phase count is used as an index below.
        ASSERT_EQ(profile.getNumberOfPhases(), row.phases);
        EXPECT_EQ(profile.getAccelerationOfPhase(0), row.firstAcceleration);
        EXPECT_EQ(profile.getAccelerationOfPhase(row.phases - 1), row.lastAcceleration);
        EXPECT_NEAR(profile.getEndTime(), row.duration, 1e-12);
        EXPECT_EQ(profile.getEndVelocity(), row.vd);
    }
}

TEST_F(ChangeVelocityAlgorithmTest, FiniteJerkRampKeepsItsLimitsFromAMovingStart)
{
    // Starting beyond the acceleration limit, moving backwards, towards a forward velocity.
    // Ramped back at J, the acceleration would carry the speed to 3 + 80^2 / (2 J) = 4.6,
    // beyond 4 and the start speed: it is ramped back to 0 at 80^2 / (2 (4 - 3)) = 3200
    // over 2 (4 - 3) / 80 = 25 ms, just as the speed reaches 4, and from there at J.
    const double A = 50.0, D = 30.0, J = 2000.0;
    // Bringing 80 down to 0 at 3200 takes 80 / 3200 = 0.025 s, in which the speed grows by 80 *
    // 0.025 / 2 = 1, from 3 to exactly 4.
    const double rampJerk = 3200.0, rampDuration = 0.025;
    start(4.0, A, D, J, Physics::MovementValues(0.0, -3.0, -80.0));
    double previousAcceleration = -80.0;
    int cycles = 0;
    while (algorithm.getCurrentDefinitionRangeSection() == DefinitionRangeSection::InDefinitionRange) {
        algorithm.calculateMovement(static_cast<unsigned>(++cycles));
        const Physics::MovementValues& v = algorithm.getMovementValues();
        EXPECT_LE(std::fabs(v.acceleration), 80.0 + 1e-9);
        EXPECT_LE(std::fabs(v.velocity), 4.0 * (1.0 + 1e-12));
        // The difference quotient covers the cycle just run, so the bound is chosen by the time at
        // which that cycle began. Cycles 1 to 25 begin at 0 to 24 ms and may use 3200; the later
        // ones must keep to J.
        const double jerk = (cycles - 1) * 0.001 < rampDuration ? rampJerk : J;
        EXPECT_LE(std::fabs(v.acceleration - previousAcceleration) / 0.001, jerk * (1.0 + 1e-9));
        if (cycles > 50) { // the forced phase has brought the acceleration into the limits
            // The larger limit applies because the rest of the ramp first brakes the backward
            // motion with D and then gains forward speed with A.
            EXPECT_LE(std::fabs(v.acceleration), std::max(A, D) + 1e-9);
        }
        previousAcceleration = v.acceleration;
        // Ends the test if the ramp never finishes; the loop has no other bound.
        ASSERT_LT(cycles, 10000);
    }
    EXPECT_EQ(algorithm.getMovementValues().velocity, 4.0);
}

TEST_F(ChangeVelocityAlgorithmTest, ConstantVelocityAddsTheRemainderOncePerSecond)
{
    const double vd = 0.1; // not a binary fraction: the increment loses low bits
    // The axis already moves at vd, so there is no velocity to ramp and the steady state is
    // reached with the countdown still at its full 1000.
    start(vd, 1000.0, 1000.0, 0.0, Physics::MovementValues(0.0, vd, 0.0));
    runUntilConstantVelocity();
    ASSERT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::SteadyStateInDefinitionRange);

    const double q = algorithm.getIncrementPerCycle();
    std::uint64_t bits = 0;
    // Copying the bytes is the well-defined way to look at the bit pattern of a double.
    std::memcpy(&bits, &q, sizeof bits);
    EXPECT_EQ(bits & 0xFFFFu, 0u);
    EXPECT_NEAR(q, vd / 1000.0, 1e-15);
    // With 16 low bits cleared, q has at most 37 significant bits, so q * 1000 fits into the 53
    // bits of a double without rounding. The remainder is thus exactly what 1000 increments leave
    // out of one second's travel.
    EXPECT_EQ(algorithm.getIncrementRemainder(), vd - q * 1000.0);
    EXPECT_NE(algorithm.getIncrementRemainder(), 0.0);
    EXPECT_EQ(algorithm.getCycleCountdown(), 1000u);

    double position = algorithm.getMovementValues().position;
    const double startPosition = position;
    for (int second = 0; second < 3; ++second) {
        for (int i = 1; i <= 1000; ++i) {
            algorithm.calculateMovement(static_cast<unsigned>(i));
            // The terms are added in the order the algorithm is expected to use, because the
            // positions are compared for equality without a tolerance. Only the last of the 1000
            // cycles carries the remainder.
            const double expected = position + q + (i == 1000 ? algorithm.getIncrementRemainder() : 0.0);
            ASSERT_EQ(algorithm.getMovementValues().position, expected) << second << " " << i;
            position = expected;
            if (i == 400) {
                // The share of the remainder for the 400 cycles run is not yet in the position.
                EXPECT_EQ(algorithm.getCycleCountdown(), 600u);
                EXPECT_DOUBLE_EQ(algorithm.getMissingIncrements(), algorithm.getIncrementRemainder() * 0.4);
            }
        }
        EXPECT_EQ(algorithm.getCycleCountdown(), 1000u);
        EXPECT_EQ(algorithm.getMovementValues().velocity, vd);
    }
    // After 3000 cycles the travel is 0.3; without the three corrections it would be off by three
    // remainders.
    EXPECT_NEAR(position - startPosition, 3.0 * vd, 1e-15);
}

// The threshold is proportional to the desired velocity, so computing one for velocity 0 would
// give 0 and refuse practically every position. It is left unset instead, and even a standstill at
// 1e300 can be planned and stepped.
TEST_F(ChangeVelocityAlgorithmTest, ZeroVelocitySetsNoThreshold)
{
    const ChangeVelocityParameters parameters = velocityChange(0.0, 10.0, 10.0, 100.0);
    algorithm.setParameters(&parameters);
    algorithm.calculatePositionThreshold();
    EXPECT_FALSE(algorithm.isPositionThresholdSet());
    algorithm.prepare(Physics::MovementValues(1e300, 0.0, 0.0));
    algorithm.calculateMovement(1);
    EXPECT_EQ(algorithm.getMovementValues().position, 1e300);
}

TEST_F(ChangeVelocityAlgorithmTest, PositionBeyondTheResolutionThresholdIsRefusedWith140)
{
    // vd = 1 at 1 ms: threshold = 1e-3 / (400 DBL_EPSILON), about 1.1259e10.
    const ChangeVelocityParameters parameters = velocityChange(1.0, 10.0, 10.0, 100.0);
    algorithm.setCycleTime(0.001);
    algorithm.setParameters(&parameters);
    // Comes after the cycle time and the record because the threshold is derived from both.
    algorithm.calculatePositionThreshold();
    ASSERT_TRUE(algorithm.isPositionThresholdSet());
    EXPECT_NEAR(algorithm.getPositionThreshold(), 1.1259e10, 1e6);

    algorithm.prepare(Physics::MovementValues(1e10, 0.0, 0.0));
    // Kept to show that the refused start at 2e10 does not replace the plan made from 1e10.
    const double plannedEnd = algorithm.getActiveTrajectory().getEndPosition();

    RefPosGeneratorException e = thrownBy([&] { algorithm.prepare(Physics::MovementValues(2e10, 0.0, 0.0)); });
    EXPECT_EQ(e.getErrorNumber(), 140);
    EXPECT_STREQ(e.what(), "Too big difference between position and desired velocity!");
    EXPECT_EQ(algorithm.getActiveTrajectory().getEndPosition(), plannedEnd); // previous plan kept
    // The limit applies to the magnitude, so the mirrored position is refused as well.
    e = thrownBy([&] { algorithm.prepare(Physics::MovementValues(-2e10, 0.0, 0.0)); });
    EXPECT_EQ(e.getErrorNumber(), 140);

    // In the cycle, the same test with its own message, in both running sections.
    algorithm.calculateMovement(1);
    // The shift itself is accepted; the next cycle finds about 1.2e10, above the threshold of
    // 1.1259e10, and throws.
    algorithm.setPositionRelative(2e9);
    e = thrownBy([&] { algorithm.calculateMovement(2); });
    EXPECT_EQ(e.getErrorNumber(), 140);
    EXPECT_STREQ(e.what(), "The difference between position and desired velocity is to big!");

    // A new preparation starts from its own start position, whatever the refused cycle left.
    algorithm.prepare(Physics::MovementValues(1e10, 1.0, 0.0));
    EXPECT_EQ(algorithm.getMovementValues().position, 1e10);
    runUntilConstantVelocity();
    ASSERT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::SteadyStateInDefinitionRange);
    algorithm.setPositionRelative(2e9);
    e = thrownBy([&] { algorithm.calculateMovement(3); });
    EXPECT_EQ(e.getErrorNumber(), 140);
}

TEST_F(ChangeVelocityAlgorithmTest, StalledPrepareFreezesTheValues)
{
    start(2.0, 10.0, 10.0, 100.0);
    algorithm.calculateMovement(1);
    // Taken by value, so that the cycle after the stall cannot alter what it is compared with.
    const Physics::MovementValues before = algorithm.getMovementValues();
    algorithm.handleStalledPrepare();
    EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::PrepareStalled);
    // A cycle in the stalled section does not throw; it leaves even the time stamp at 1 although 2
    // is passed.
    algorithm.calculateMovement(2);
    EXPECT_EQ(algorithm.getMovementValues().position, before.position);
    EXPECT_EQ(algorithm.getMovementValues().timeStamp, before.timeStamp);
    // Only a new preparation leaves the stalled section.
    algorithm.prepare(before);
    EXPECT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::InDefinitionRange);
}

TEST_F(ChangeVelocityAlgorithmTest, RelativeShiftMovesTheProfileWhileRampingAndThePositionAlways)
{
    // The reference gets no cycle time, so the comparison also relies on the default being the
    // same 1 ms that start() sets.
    ChangeVelocityAlgorithm reference;
    const ChangeVelocityParameters parameters = velocityChange(2.0, 10.0, 10.0, 100.0);
    reference.setParameters(&parameters);
    reference.prepare({});
    start(2.0, 10.0, 10.0, 100.0);

    for (int i = 1; i <= 10; ++i) {
        algorithm.calculateMovement(static_cast<unsigned>(i));
        reference.calculateMovement(static_cast<unsigned>(i));
    }
    // Cycle 10 lies well inside the 300-cycle ramp. The plan has to move along with the reported
    // position, or cycle 11 would fall back to the unshifted profile. Running on to cycle 400
    // shows that the offset also survives the change to constant velocity.
    algorithm.setPositionRelative(5.0);
    EXPECT_EQ(algorithm.getMovementValues().position, reference.getMovementValues().position + 5.0);
    for (int i = 11; i <= 400; ++i) {
        algorithm.calculateMovement(static_cast<unsigned>(i));
        reference.calculateMovement(static_cast<unsigned>(i));
        ASSERT_NEAR(algorithm.getMovementValues().position, reference.getMovementValues().position + 5.0, 1e-12);
    }
    ASSERT_EQ(algorithm.getCurrentDefinitionRangeSection(), DefinitionRangeSection::SteadyStateInDefinitionRange);
    // Shifts add up: 5 - 1 leaves an offset of 4, this time applied in the steady state.
    algorithm.setPositionRelative(-1.0);
    algorithm.calculateMovement(401);
    reference.calculateMovement(401);
    EXPECT_NEAR(algorithm.getMovementValues().position, reference.getMovementValues().position + 4.0, 1e-12);
}


// The record's own checks leave the velocity to the algorithm: one that is no finite
// number would become every set-point of the job.
TEST_F(ChangeVelocityAlgorithmTest, AVelocityThatIsNoFiniteNumberIsRefusedWith48)
{
    for (const double velocity : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()}) {
        const ChangeVelocityParameters refused(velocity, 1.0, 2.0, 3.0, OperationMode::Velocity);
        // The record is built outside the lambda, so the exception can only come from
        // setParameters.
        const RefPosGeneratorException e = thrownBy([&] { algorithm.setParameters(&refused); });
        EXPECT_EQ(e.getResultCode(), 48U);
        EXPECT_STREQ(e.what(), "Velocity of the velocity change is no numeric value!");
        EXPECT_EQ(algorithm.getDesiredVelocity(), 0.0);
    }
}

// The question asked without a plan answers as the plan does: for every start and ramp of the
// table, it says no exactly where prepare refuses, and nothing it asks changes the plan in
// force.
TEST_F(ChangeVelocityAlgorithmTest, WhetherAChangeCanBePlannedIsAnsweredAsPrepareAnswersIt)
{
    struct Row {
        double velocity, deceleration, jerk;
        Physics::MovementValues from;
        bool plannable;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // For the cycle limit, braking from 1e17 at 36000 takes about 2.8e12 s, or 2.8e15 cycles of 1
    // ms, and can be planned; 1e18 needs ten times as many and cannot. For the distance limit,
    // squaring 1e300 already exceeds the largest double, about 1.8e308.
    const Row rows[] = {
        {0.0, 1e5, 0.0, {1.0, 1460.0, 0.0}, true},
        {0.0, 1e5, 2e7, {1.0, -1460.0, 3e4}, true},
        // Braking distances beyond the doubles.
        {0.0, 1e5, 0.0, {1.0, 1e300, 0.0}, false},
        {0.0, 1e5, 2e7, {1.0, -1e300, 0.0}, false},
        // Longer than the cycles can count beyond some 1.6e17 units/s on 36000 at 1 ms.
        {0.0, 36000.0, 0.0, {0.0, 1e17, 0.0}, true},
        {0.0, 36000.0, 0.0, {0.0, 1e18, 0.0}, false},
        {0.0, 36000.0, 1e6, {0.0, 1e18, 0.0}, false},
        {0.0, 36000.0, 0.0, {1e308, 1e10, 0.0}, true},
        {0.0, 36000.0, 0.0, {0.0, nan, 0.0}, false},
        {0.0, 36000.0, 0.0, {0.0, 10.0, std::numeric_limits<double>::infinity()}, false},
        {50.0, 1e3, 1e5, {0.0, 1e20, 0.0}, false},
        {50.0, 1e3, 1e5, {0.0, 20.0, -4e3}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "from " << row.from.position << ", " << row.from.velocity << ", "
                                        << row.from.acceleration << " to " << row.velocity << " at "
                                        << row.deceleration << "/" << row.jerk);
        // Puts a known plan in force for each row, from rest to velocity 3, so there is an end
        // position to compare after the question is asked.
        start(3.0, 100.0, 100.0, 0.0);
        const ChangeVelocityParameters parameters =
            velocityChange(row.velocity, row.deceleration, row.deceleration, row.jerk);
        algorithm.setParameters(&parameters);
        const double endBefore = algorithm.getActiveTrajectory().getEndPosition();
        // Has to be asked before prepare, which replaces the plan whenever it succeeds.
        const bool plannable = algorithm.canBePlannedFrom(row.from);
        EXPECT_EQ(endBefore, algorithm.getActiveTrajectory().getEndPosition()) << "the plan in force is kept";
        bool prepared = true;
        // thrownBy would report a failure for rows that can be planned, so the outcome is caught
        // here. An exception of another type is not taken for a refusal and fails the test.
        try {
            algorithm.prepare(row.from);
        } catch (const RefPosGeneratorException&) {
            prepared = false;
        }
        EXPECT_EQ(prepared, plannable);
        // Agreement alone would also hold if both answers were wrong in the same way, so the
        // answer is checked against the table too.
        EXPECT_EQ(row.plannable, plannable);
    }
}

} // namespace
