/*
 * Runs stop, error stop and hold jobs on a test axis one cycle at a time and compares set-points,
 * job states and the axis state with values worked out in advance. A typical motion test starts a
 * moving job, gives the stop its ramp or hold, attaches a drive mock if one is needed, starts the
 * stop, switches the state machine to Stopping and then steps the axis. The takeover happens
 * inside a step, so all of this has to be in place before the first one. The chain tests instead
 * force the stop into a state and look at what starting a further job does to the links behind it.
 */
#include "RefValueChain/Jobs/StopJobTestSupport.hpp"
#include "common/TestFileScope.hpp"

#include "RefValueChain/Jobs/DefaultHoldStopJob.hpp"
#include "RefValueChain/Jobs/ErrorStopJob.hpp"
#include "RefValueChain/Jobs/HoldStopJob.hpp"
#include "RefValueChain/Jobs/MotionJobManagerIf.hpp"
#include "RefValueChain/Jobs/StopJob.hpp"
#include "Util/TraceCapture.hpp"
#include "fakes/FakeAxisSpecificDrive.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace StopJobTest;
using RefValueChain::ErrorStopJob;
using RefValueChain::HoldStopJob;
using RefValueChain::StopJob;
using ::testing::Return;

// Compile-time limits: the job types have to fit a job manager slot and the ramp has to fit the
// algorithm area of a job. A member added to one of them that exceeds its limit stops the build
// here.
static_assert(RefValueChain::MotionJobManagerIf::JobSlot::fits<StopJob>);
static_assert(RefValueChain::MotionJobManagerIf::JobSlot::fits<RefValueChain::DefaultHoldStopJob>);
static_assert(sizeof(ChangeVelocityAlgorithm) <= RefValueChain::MotionJobAbstract::AlgorithmAreaSize);

// A stop whose state a test can put where it needs it.
class InspectableStopJob : public StopJob {
public:
    // Skips the cycles that would normally lead to the state, so a chain test can look at a steady
    // or done stop without running its ramp to that point.
    void forceState(JobState::Type state) { setState(state); }
};

// Ends at velocity 0 with a deceleration of 2000 and a jerk of 50000. The bounds and cycle counts
// in the tests below are derived from these figures, so a change here means working them out
// again.
const ChangeVelocityParameters StopRamp(0.0, 1000.0, 2000.0, 50000.0, OperationMode::Position);

// Runs a job that moves at `velocity` on the axis, in the given cyclic mode.
TestJob& startMoving(Axis& axis, TestJob& moving, double velocity)
{
    // The scripted motion advances by the distance covered in one cycle: at velocity 100 and a
    // cycle of 0.001 s that is 0.1.
    ScriptedAlgorithm& motion = giveAlgorithm(moving);
    motion.step = velocity * CycleTime;
    axis.start(moving);
    // Set without the transition check and regardless of the job's own target state: a homing job
    // started through this helper runs in ContinuousMotion as well.
    axis.stateMachine.changeStateByEnumWithoutCheck(PlcState::ContinuousMotion);
    axis.step();
    // Comes after the step so that whatever that cycle computed is replaced. The next job then
    // takes over from exactly position 5, the given velocity and acceleration 0, which the tests
    // use as their starting point.
    motion.forceMovementValues(MovementValues(5.0, velocity, 0.0));
    return moving;
}

// ---------------------------------------------------------------------------------------
// Stopping

TEST(StopJob, StopDuringMotionReachesStandstillWithinItsRampAndWaitsForTheStopCommand)
{
    Axis axis;
    TestJob moving(MotionJobType::MoveVel, PlcState::ContinuousMotion);
    startMoving(axis, moving, 100.0);

    StopJob stop;
    giveRamp(stop, StopRamp);
    // Without this reference the stop would finish as soon as it stands, and the loop below, which
    // waits for steady, would run to its limit.
    axis.stopCommands.addRef(); // the stop command's execute input is held
    axis.start(stop);
    axis.stateMachine.changeStateByEnum(PlcState::Stopping);
    // Starting the stop only marks the moving job. It becomes aborted during the following steps,
    // when the stop takes over.
    EXPECT_EQ(moving.getState(), JobState::scheduledToBeAborted);

    // Starting values for the cycle-to-cycle comparisons, equal to what startMoving left behind.
    // The expected duration follows from them: the deceleration builds up in 0.04 s and takes off
    // 40, fades out in another 0.04 s for 40 more, and the remaining 20 go at full deceleration in
    // 0.01 s.
    MovementValues previous(5.0, 100.0, 0.0);
    int cycles = 0;
    // The limit of 1000 only keeps a stop that never gets to rest from hanging the test; the state
    // is asserted after the loop.
    while (stop.getState() != JobState::steady && cycles < 1000) {
        const MovementValues values = axis.step();
        ++cycles;
        ASSERT_EQ(axis.active, &stop);
        // Velocity may only fall and must not pass through zero, as the axis would then run
        // backwards. The small tolerances absorb floating-point rounding.
        EXPECT_LE(values.velocity, previous.velocity + 1e-9) << "cycle " << cycles;
        EXPECT_GE(values.velocity, -1e-9) << "cycle " << cycles;
        EXPECT_GE(values.acceleration, -2000.0 - 1e-6) << "cycle " << cycles;
        // Jerk limit seen from one cycle to the next: 50000 times 0.001 s lets the acceleration
        // change by at most 50. Comparing with the starting acceleration of 0 covers the takeover
        // cycle too.
        EXPECT_LE(std::fabs(values.acceleration - previous.acceleration), 50000.0 * CycleTime + 1e-6)
            << "cycle " << cycles;
        EXPECT_GE(values.position, previous.position) << "cycle " << cycles;
        previous = values;
    }
    EXPECT_EQ(moving.getState(), JobState::aborted);
    ASSERT_EQ(stop.getState(), JobState::steady);
    // v0 / deceleration + deceleration / jerk = 0.09 s.
    EXPECT_NEAR(cycles, 90, 3);
    EXPECT_NEAR(previous.velocity, 0.0, 1e-9);
    EXPECT_EQ(previous.acceleration, 0.0);

    // At rest, Stopping, as long as the stop command executes.
    const double restPosition = previous.position;
    // Several cycles, to show that steady does not run out by itself: job state, target state and
    // position stay put while the reference is held.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(axis.step().position, restPosition);
        EXPECT_EQ(stop.getState(), JobState::steady);
        EXPECT_EQ(stop.getTargetPlcState(), PlcState::Stopping);
        EXPECT_EQ(axis.stateMachine.getCurrentStateEnum(), PlcState::Stopping);
    }

    // Dropping the last reference lets the next cycle finish the stop and bring the axis to
    // Standstill in the same step.
    axis.stopCommands.removeRef();
    axis.step();
    EXPECT_EQ(stop.getState(), JobState::scheduledToBeDone);
    EXPECT_EQ(stop.getTargetPlcState(), PlcState::Standstill);
    EXPECT_EQ(axis.stateMachine.getCurrentStateEnum(), PlcState::Standstill);
    // The stop is still the active job at this point, so its memory must not be released before
    // the idle job has taken over in the next cycle.
    EXPECT_FALSE(stop.isNotUsedAndDeletable());

    // The idle job takes over in this step and has to start from the rest position; any other
    // value would be a jump in the set-points.
    const MovementValues held = axis.step();
    EXPECT_EQ(stop.getState(), JobState::done);
    EXPECT_TRUE(stop.isNotUsedAndDeletable());
    EXPECT_EQ(axis.active, &axis.idle);
    EXPECT_EQ(axis.idle.getState(), JobState::executing);
    EXPECT_EQ(held.position, restPosition);
    EXPECT_EQ(held.velocity, 0.0);
}

TEST(StopJob, PropertiesOfTheStopKind)
{
    StopJob stop;
    EXPECT_EQ(stop.getMotionJobType(), MotionJobType::Stop);
    EXPECT_EQ(stop.getTargetPlcState(), PlcState::Stopping);
    EXPECT_FALSE(stop.hasFixedTargetPlcState());
    EXPECT_FALSE(stop.isAllowedToBeBuffered());
    EXPECT_TRUE(stop.automaticSwitchToStandstillWhenFinished());
    EXPECT_TRUE(stop.isNoReactiveStopMovement());
    EXPECT_EQ(stop.getMotionAlgorithm(), nullptr);
    // With no algorithm there is nothing to read values from, so the call fails with 101 instead
    // of returning zeros. Setting a null algorithm is refused separately, with 10.
    EXPECT_EQ(failureOf([&] { stop.getMovementValues(); }).resultCode, 101);
    EXPECT_EQ(failureOf([&] { stop.setMotionAlgorithm(nullptr); }).resultCode, 10);
    ChangeVelocityAlgorithm& ramp = giveRamp(stop, StopRamp);
    EXPECT_EQ(stop.getMotionAlgorithm(), &ramp);
    // Destroying the ramp also has to clear the pointer, so that the job does not go on handing
    // out an algorithm that no longer exists.
    stop.destroyAndFreeAlgorithm();
    EXPECT_EQ(stop.getMotionAlgorithm(), nullptr);

    // The stop keeps the mode of the job it stops, whatever it is.
    TestJob torque(MotionJobType::TorqueControl, PlcState::ContinuousMotion, OperationMode::Torque);
    stop.checkAndAdaptToOperationModeOfPreviousJobOnAborting(&torque);
    EXPECT_EQ(stop.getCsxOperationMode(), OperationMode::Torque);
    TestJob velocity(MotionJobType::MoveVel, PlcState::ContinuousMotion, OperationMode::Velocity);
    stop.checkAndAdaptToOperationModeOfPreviousJobOnBuffered(&velocity);
    EXPECT_EQ(stop.getCsxOperationMode(), OperationMode::Velocity);
    // Without a previous job the mode falls back to Position. The stop is in Velocity mode just
    // before, so a call that left the mode alone would be noticed.
    stop.checkAndAdaptToOperationModeOfPreviousJobOnAborting(nullptr);
    EXPECT_EQ(stop.getCsxOperationMode(), OperationMode::Position);
}

TEST(StopJob, WithoutTheAxisCountOfStopCommandsTheStopEndsInError)
{
    Axis axis;
    StopJob stop;
    giveRamp(stop, StopRamp);
    axis.start(stop);
    // Replaces the connection after the start, leaving out the stop command count that the other
    // tests use to hold or release the stop. It has to come before the first step, in which the
    // stop needs that count.
    stop.setConnectionToExecutingAxis(&axis.verifier, nullptr, nullptr, &axis.stateMachine);
    axis.stateMachine.changeStateByEnum(PlcState::Stopping);
    axis.step();
    EXPECT_EQ(stop.getState(), JobState::error);
    // The axis stays in Stopping: a stop that ended in error does not report Standstill. The
    // second step shows that the error persists and is not retried away.
    EXPECT_EQ(axis.stateMachine.getCurrentStateEnum(), PlcState::Stopping);
    axis.step();
    EXPECT_EQ(stop.getState(), JobState::error);
}

TEST(StopJob, PreparationWaitsWhileTheDriveCannotFollow)
{
    Util::Trace::Capture trace(8, Util::Trace::Severity::debug);
    Axis axis;
    NiceMockDrive drive;
    bool driveActive = false;
    // Captures the flag by reference, so the test can let the drive follow later without setting
    // the mock up again.
    ON_CALL(drive, isDriveStatusActive()).WillByDefault([&] { return driveActive; });

    StopJob stop;
    ChangeVelocityAlgorithm& ramp = giveRamp(stop, StopRamp);
    // Attached before the start and the first step, since preparation asks the drive whether it is
    // active.
    stop.setMotionJobSpecificDriveIf(drive);
    axis.start(stop);

    axis.step();
    EXPECT_FALSE(stop.isPrepared());
    // The ramp itself shows the stalled preparation, and the job stays scheduled instead of
    // failing, so the next cycle tries again.
    EXPECT_EQ(ramp.getCurrentDefinitionRangeSection(), RefValueChain::DefinitionRangeSection::PrepareStalled);
    EXPECT_EQ(stop.getState(), JobState::scheduledToBeExecuted);
    EXPECT_TRUE(trace.contains("<<< Prepare 7"));
    // The mode is traced only once preparation gets through. Its absence here and its presence
    // after the drive becomes active tell a waiting cycle from a completed one.
    EXPECT_FALSE(trace.contains("Use stop with mode"));

    driveActive = true;
    axis.step();
    EXPECT_TRUE(stop.isPrepared());
    EXPECT_TRUE(trace.contains("Use stop with mode 0"));
    EXPECT_EQ(stop.getMotionAlgorithm(), &ramp);
}

// A stop, an error stop and a hold that take over an axis at 5 moving at 100 while the
// drive cannot follow: each waits and hands out the values it took over from (none of its
// own yet, which would put the axis at 0 at rest), then, once the drive follows, goes on
// from them within its ramp (the hold holds where it took over).
TEST(StopJob, AStopWaitingForTheDriveHandsOutTheValuesItTookOverFrom)
{
    enum class Kind { Stop, ErrorStop, Hold };
    const struct {
        const char* name;
        Kind kind;
    } rows[] = {{"stop", Kind::Stop}, {"error stop", Kind::ErrorStop}, {"hold", Kind::Hold}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Axis axis;
        TestJob moving(MotionJobType::MoveVel, PlcState::ContinuousMotion);
        startMoving(axis, moving, 100.0);

        NiceMockDrive drive;
        bool driveActive = false;
        ON_CALL(drive, isDriveStatusActive()).WillByDefault([&] { return driveActive; });
        StopJob stop;
        ErrorStopJob errorStop;
        HoldStopJob hold;
        // The casts give the operands of the conditional a common type. The reference then lets
        // one test body drive all three kinds through the base class.
        StopJob& job = row.kind == Kind::Stop        ? stop
                       : row.kind == Kind::ErrorStop ? static_cast<StopJob&>(errorStop)
                                                     : static_cast<StopJob&>(hold);
        if (row.kind == Kind::Hold) {
            giveHold(job);
        } else {
            giveRamp(job, StopRamp);
        }
        job.setMotionJobSpecificDriveIf(drive);
        axis.start(job);
        // An error stop belongs to its own axis state, so the state machine is switched to match
        // the kind in the row.
        axis.stateMachine.changeStateByEnum(row.kind == Kind::ErrorStop ? PlcState::ErrorStop : PlcState::Stopping);

        // Two cycles, because the values have to be repeated and not carried forward: one cycle at
        // velocity 100 would already give 5.1 instead of 5.
        for (int i = 0; i < 2; ++i) {
            const MovementValues waiting = axis.step();
            EXPECT_FALSE(job.isPrepared());
            EXPECT_EQ(job.getState(), JobState::scheduledToBeExecuted);
            EXPECT_EQ(axis.active, &job);
            EXPECT_EQ(waiting.position, 5.0);
            EXPECT_EQ(waiting.velocity, 100.0);
            EXPECT_EQ(waiting.acceleration, 0.0);
        }

        driveActive = true;
        const MovementValues first = axis.step();
        EXPECT_TRUE(job.isPrepared());
        // A hold has no ramp, so its velocity drops to 0 at once and the position stays where it
        // took over.
        if (row.kind == Kind::Hold) {
            EXPECT_EQ(first.position, 5.0);
            EXPECT_EQ(first.velocity, 0.0);
        } else {
            // One cycle at the old velocity covers 0.1 and full deceleration takes off 2, so the
            // first position lies above 5 and at most at 5.1, and the velocity from 98 to just
            // below 100. Values restarted from 0 would fall outside both ranges.
            EXPECT_GT(first.position, 5.0);
            EXPECT_LE(first.position, 5.0 + 100.0 * CycleTime + 1e-9);
            EXPECT_GE(first.velocity, 100.0 - 2000.0 * CycleTime - 1e-9);
            EXPECT_LT(first.velocity, 100.0);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Standstill in cyclic velocity or torque mode

// A stop of a job in cyclic velocity mode, run until its standstill; where it stands then,
// where its ramp alone stands, and its mode.
struct Standstill {
    double position;
    double rampPosition;
    unsigned int mode;
    JobState::Type state;
};

// Accepts null for a stop without a drive. The results are returned by value because the axis and
// both jobs end with this function.
Standstill stopJobInVelocityMode(DeviceAPI::Drives::MotionJobSpecificDriveIf* drive)
{
    Axis axis;
    TestJob moving(MotionJobType::MoveVel, PlcState::ContinuousMotion, OperationMode::Velocity);
    startMoving(axis, moving, 100.0);

    StopJob stop;
    giveRamp(stop, StopRamp);
    if (drive != nullptr) {
        stop.setMotionJobSpecificDriveIf(*drive);
    }
    axis.start(stop);
    axis.stateMachine.changeStateByEnum(PlcState::Stopping);
    EXPECT_EQ(stop.getCsxOperationMode(), OperationMode::Velocity);

    // The same ramp on its own, from the same start.
    ChangeVelocityAlgorithm reference;
    // Cycle time and parameters go in before prepare, which works from them.
    reference.setCycleTime(CycleTime);
    reference.setParameters(&StopRamp);
    reference.prepare(MovementValues(5.0, 100.0, 0.0));

    int cycles = 0;
    // An error ends the loop as well, so that a failed stop comes back to the caller as its state
    // and does not use up all 1000 cycles.
    while (stop.getState() != JobState::scheduledToBeDone && stop.getState() != JobState::error && cycles < 1000) {
        axis.step();
        // Advanced once for each axis step and with the same cycle number, so both ramps have run
        // equally long when the stop ends and their positions can be compared directly.
        reference.calculateMovement(axis.cycle);
        ++cycles;
    }
    return {stop.getMovementValues().position, reference.getMovementValues().position, stop.getCsxOperationMode(),
            stop.getState()};
}

TEST(StopJob, StandstillInVelocityModeSwitchesToPositionModeAtTheDrivePosition)
{
    NiceMockDrive drive;
    ON_CALL(drive, isDriveStatusActive()).WillByDefault(Return(true));
    // Far from where the ramp would end: going from 100 to 0 in 0.09 s covers about 4.5, so it
    // rests near 9.5. A result of 42.5 can therefore only come from the drive's feedback.
    ON_CALL(drive, getScaledPositionFeedbackDrive()).WillByDefault(Return(42.5));

    const Standstill standstill = stopJobInVelocityMode(&drive);
    EXPECT_EQ(standstill.state, JobState::scheduledToBeDone);
    EXPECT_EQ(standstill.mode, OperationMode::Position);
    EXPECT_DOUBLE_EQ(standstill.position, 42.5);
}

TEST(StopJob, StandstillInVelocityModeWithoutADriveKeepsTheRampPosition)
{
    const Standstill standstill = stopJobInVelocityMode(nullptr);
    EXPECT_EQ(standstill.state, JobState::scheduledToBeDone);
    EXPECT_EQ(standstill.mode, OperationMode::Position);
    // With no feedback to take over, the ramp's end position is the only one available, and the
    // switch to position mode still happens. The check against 5 below rules out a stop that never
    // moved.
    EXPECT_DOUBLE_EQ(standstill.position, standstill.rampPosition);
    EXPECT_GT(standstill.position, 5.0);
}

TEST(StopJob, StandstillInTorqueModeWithoutADriveKeepsTheRampPosition)
{
    Axis axis;
    TestJob torqueJob(MotionJobType::TorqueControl, PlcState::ContinuousMotion, OperationMode::Torque);
    StopJob stop;
    giveRamp(stop, StopRamp);
    // Connected and prepared by hand instead of through the axis. This sets the torque mode
    // separately from the preparation; a stop started through the axis behind a torque job fails
    // when it has no drive.
    stop.setConnectionToExecutingAxis(&axis.verifier, &axis.stopCommands, nullptr, &axis.stateMachine);
    stop.checkAndAdaptToOperationModeOfPreviousJobOnAborting(&torqueJob);
    ASSERT_EQ(stop.getCsxOperationMode(), OperationMode::Torque);
    axis.stateMachine.changeStateByEnumWithoutCheck(PlcState::Stopping);

    // Prepared from a job that ran in position mode, so the ramp stops it.
    stop.prepare(MovementValues(3.0, 10.0, 0.0), axis.verifier, 1, nullptr);
    // The cyclic call receives the address of this pointer, through which a job can hand the axis
    // over to its successor.
    MotionJobIf* active = &stop;
    // From velocity 10 the deceleration never reaches 2000: it climbs to about 707 and falls
    // again, which takes some 0.028 s or 29 cycles. The limit of 200 leaves ample room.
    for (unsigned int cycle = 1; cycle < 200 && stop.getState() != JobState::scheduledToBeDone; ++cycle) {
        active->performCyclicCalculationAndTraceActiveJob(cycle, &active);
    }
    ASSERT_EQ(stop.getState(), JobState::scheduledToBeDone);
    EXPECT_EQ(stop.getCsxOperationMode(), OperationMode::Position);
    EXPECT_DOUBLE_EQ(stop.getMovementValues().position, stop.getMotionAlgorithm()->getMovementValues().position);
    EXPECT_GT(stop.getMovementValues().position, 3.0);
    EXPECT_EQ(stop.getMovementValues().velocity, 0.0);
}

TEST(StopJob, AfterATorqueModeJobTheDriveHaltsByItselfAndTheStopTakesItsPosition)
{
    Axis axis;
    NiceMockDrive drive;
    int halts = 0;
    double feedback = 70.0;
    ON_CALL(drive, isDriveStatusActive()).WillByDefault(Return(true));
    // Each halt moves the feedback on by 2.5, so the position also tells how often the drive was
    // commanded: 70 becomes 72.5, 75, 77.5 and 80 over four cycles. Standstill is reported from
    // the third halt on.
    ON_CALL(drive, halt()).WillByDefault([&] { ++halts; feedback += 2.5; });
    ON_CALL(drive, isDriveInStandstill()).WillByDefault([&] { return halts >= 3; });
    ON_CALL(drive, isDriveStatusHalt()).WillByDefault(Return(true));
    ON_CALL(drive, getScaledPositionFeedbackDrive()).WillByDefault([&] { return feedback; });
    // This stop halted the drive, so it also has to release it, and exactly once; otherwise the
    // drive would remain halted when the idle job takes over.
    EXPECT_CALL(drive, restartAfterHalt()).Times(1);

    TestJob torqueJob(MotionJobType::TorqueControl, PlcState::ContinuousMotion, OperationMode::Torque);
    startMoving(axis, torqueJob, 10.0);
    StopJob stop;
    ChangeVelocityAlgorithm& ramp = giveRamp(stop, StopRamp);
    stop.setMotionJobSpecificDriveIf(drive);
    axis.start(stop);
    axis.stateMachine.changeStateByEnum(PlcState::Stopping);

    axis.step();
    // The ramp was supplied but is passed over. After a torque job the drive brings itself to
    // rest, and the job switches to its built-in algorithm that follows it.
    EXPECT_EQ(stop.getMotionAlgorithm(), &stop.getStopInTorqueModeAlgorithm());
    EXPECT_NE(stop.getMotionAlgorithm(), &ramp);
    EXPECT_EQ(stop.getState(), JobState::executing);
    EXPECT_EQ(stop.getMovementValues().position, 72.5);
    // The mode remains Torque while the drive is halting. Position mode comes only with the end of
    // the stop, when the drive's position has become the set-point.
    EXPECT_EQ(stop.getCsxOperationMode(), OperationMode::Torque);

    axis.step();
    axis.step(); // the drive stands in its halt state
    EXPECT_EQ(halts, 3);
    EXPECT_EQ(stop.getState(), JobState::executing);
    axis.step(); // and has stood in it for two cycles
    EXPECT_EQ(halts, 4);
    EXPECT_EQ(stop.getState(), JobState::scheduledToBeDone);
    EXPECT_EQ(stop.getCsxOperationMode(), OperationMode::Position);
    EXPECT_EQ(stop.getMovementValues().position, 80.0);
    EXPECT_EQ(axis.stateMachine.getCurrentStateEnum(), PlcState::Standstill);

    // The idle job takes over where the drive stands.
    EXPECT_EQ(axis.step().position, 80.0);
    EXPECT_EQ(axis.active, &axis.idle);
    // No further halt once the stop is finished, or the idle job would be working against a halted
    // drive.
    EXPECT_EQ(halts, 4);
}

// A stop that comes in while another has the drive halted (the restore of a torque homing's
// limits, which releases the drive once they are back): the drive takes no set-points, so
// the stop does not ramp down along them but follows the drive, neither halting nor
// releasing it, and holds the axis in Stopping until the drive stands released.
TEST(StopJob, WhileAnotherHasTheDriveHaltedTheStopFollowsItUntilItStandsReleased)
{
    Axis axis;
    NiceMockDrive drive;
    bool haltCommanded = true;
    int updates = 0;
    double feedback = 5.0;
    ON_CALL(drive, isDriveStatusActive()).WillByDefault(Return(true));
    // Each cycle's update plays the drive forward: updates 1 and 2 add 0.5 each and bring the
    // position from 5 to 6, from the third on it stands halted, and at the fifth the halt command
    // is gone.
    ON_CALL(drive, updateAccumulatedVelocities()).WillByDefault([&] {
        ++updates;
        feedback += updates <= 2 ? 0.5 : 0.0;
        haltCommanded = updates < 5;
    });
    ON_CALL(drive, isDriveInStandstill()).WillByDefault([&] { return updates > 2; });
    ON_CALL(drive, isDriveStatusHalt()).WillByDefault([&] { return haltCommanded && updates > 2; });
    // This is what sets the case apart from an ordinary stop: the homing job uses the same default
    // mode as jobs that are ramped down, so the halt command makes the stop follow the drive.
    ON_CALL(drive, isHaltCommanded()).WillByDefault([&] { return haltCommanded; });
    ON_CALL(drive, getScaledPositionFeedbackDrive()).WillByDefault([&] { return feedback; });
    EXPECT_CALL(drive, halt()).Times(0);
    EXPECT_CALL(drive, restartAfterHalt()).Times(0);

    TestJob homing(MotionJobType::Positioning, PlcState::Homing);
    startMoving(axis, homing, 10.0);
    StopJob stop;
    ChangeVelocityAlgorithm& ramp = giveRamp(stop, StopRamp);
    stop.setMotionJobSpecificDriveIf(drive);
    axis.start(stop);
    axis.stateMachine.changeStateByEnum(PlcState::Stopping);

    // The drive already stands in cycles 3 and 4, yet the stop keeps executing. Standing still is
    // not enough while the halt command is present.
    for (int cycle = 1; cycle <= 4; ++cycle) {
        SCOPED_TRACE(cycle);
        EXPECT_EQ(axis.step().position, feedback);
        EXPECT_EQ(stop.getState(), JobState::executing);
        EXPECT_EQ(axis.stateMachine.getCurrentStateEnum(), PlcState::Stopping);
    }
    EXPECT_EQ(stop.getMotionAlgorithm(), &stop.getStopInTorqueModeAlgorithm());
    EXPECT_NE(stop.getMotionAlgorithm(), &ramp);
    axis.step(); // released
    EXPECT_EQ(stop.getState(), JobState::scheduledToBeDone);
    EXPECT_EQ(axis.stateMachine.getCurrentStateEnum(), PlcState::Standstill);
    // The stop ends at the position where the drive came to rest, 5 plus two moves of 0.5, and the
    // idle job continues from there without a jump.
    EXPECT_EQ(stop.getMovementValues().position, 6.0);
    EXPECT_EQ(stop.getCsxOperationMode(), OperationMode::Position);
    EXPECT_EQ(axis.step().position, 6.0);
}

TEST(StopJob, AfterATorqueModeJobWithoutADriveTheStopFailsWithCode29)
{
    Axis axis;
    TestJob torqueJob(MotionJobType::TorqueControl, PlcState::ContinuousMotion, OperationMode::Torque);
    startMoving(axis, torqueJob, 10.0);
    StopJob stop;
    giveRamp(stop, StopRamp);
    axis.start(stop);
    // The failure comes from the step and not from the start, because the algorithm is chosen
    // during preparation. The ramp given above does not serve as a fallback.
    EXPECT_EQ(failureOf([&] { axis.step(); }).resultCode, 29);
}

// ---------------------------------------------------------------------------------------
// Joining a stop's chain

struct AppendCase {
    const char* name;
    JobState::Type stopState;
    MotionJobType::Type newType;
    BufferMode::Type mode;
    const char* refusal; // null: accepted
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AppendCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const AppendCase& c, std::ostream* out)
{
    *out << c.name;
}

class StopJobAppend : public ::testing::TestWithParam<AppendCase> {};

TEST_P(StopJobAppend, OnlyAnErrorStopAbortsARunningStopAndOnlyOneJobIsBuffered)
{
    const AppendCase& c = GetParam();
    Axis axis;
    InspectableStopJob stop;
    giveRamp(stop, StopRamp);
    axis.start(stop);
    // One cycle makes the stop the active job in place of the idle job. Only then is the state
    // forced, and no further cycle runs that could change it again.
    axis.step();
    ASSERT_EQ(axis.active, &stop);
    stop.forceState(c.stopState);

    // Only the job the case asks for is built, but all three holders outlive the branches below,
    // so newJob stays valid while it is linked into the chain.
    std::optional<ErrorStopJob> errorStop;
    std::optional<InspectableStopJob> otherStop;
    std::optional<TestJob> plain;
    MotionJobIf* newJob = nullptr;
    if (c.newType == MotionJobType::ErrorStop) {
        giveRamp(errorStop.emplace(), StopRamp);
        newJob = &*errorStop;
    } else if (c.newType == MotionJobType::Stop) {
        giveRamp(otherStop.emplace(), StopRamp);
        newJob = &*otherStop;
    } else {
        giveAlgorithm(plain.emplace(c.newType));
        newJob = &*plain;
    }

    const Failure failure = failureOf([&] { axis.start(*newJob, c.mode); });
    // A refused start has to leave no trace: the idle job still follows the stop, and the new job
    // is neither scheduled nor blocked from deletion, so its owner can dispose of it.
    if (c.refusal != nullptr) {
        EXPECT_EQ(failure.text, c.refusal);
        EXPECT_EQ(failure.resultCode, 13);
        EXPECT_EQ(failure.errorSource, 1);
        EXPECT_EQ(stop.getSubsequentJob(), &axis.idle);
        EXPECT_EQ(newJob->getState(), JobState::idle);
        EXPECT_TRUE(newJob->isNotUsedAndDeletable());
    } else {
        EXPECT_EQ(failure.text, "no failure");
        EXPECT_EQ(stop.getSubsequentJob(), newJob);
        EXPECT_EQ(newJob->getState(), JobState::scheduledToBeExecuted);
        EXPECT_FALSE(newJob->isNotUsedAndDeletable());
        // The stop neither sets the buffer mode nor checks the operation mode.
        EXPECT_EQ(newJob->getBufferMode(), BufferMode::AbortingWithoutTerminating);
    }
    // Appending leaves the stop's own state alone, whether the new job was accepted or refused.
    EXPECT_EQ(stop.getState(), c.stopState);
}

// Compared with the complete failure text, so rewording a message in the job means changing it
// here too.
constexpr const char* AbortRefused = "StopJob cannot be aborted with other job but ErrorStop!";
constexpr const char* BufferRefused = "Cannot buffer after stop job!";

// A stop that is executing or steady yields to an aborting error stop only; once done or about to
// be, it yields to an ordinary job as well. The non-aborting modes are accepted in either running
// state. The case names become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, StopJobAppend,
    ::testing::Values(
        AppendCase{"PositioningAbortsRunningStop", JobState::executing, MotionJobType::Positioning, BufferMode::Aborting,
                   AbortRefused},
        AppendCase{"PositioningAbortsSteadyStop", JobState::steady, MotionJobType::Positioning, BufferMode::Aborting,
                   AbortRefused},
        AppendCase{"StopAbortsRunningStop", JobState::executing, MotionJobType::Stop, BufferMode::Aborting,
                   AbortRefused},
        AppendCase{"ErrorStopAbortsRunningStop", JobState::executing, MotionJobType::ErrorStop, BufferMode::Aborting,
                   nullptr},
        AppendCase{"PositioningAbortsDoneStop", JobState::done, MotionJobType::Positioning, BufferMode::Aborting,
                   nullptr},
        AppendCase{"PositioningAbortsStopAboutToBeDone", JobState::scheduledToBeDone, MotionJobType::Positioning,
                   BufferMode::Aborting, nullptr},
        AppendCase{"PositioningBufferedBehindStop", JobState::executing, MotionJobType::Positioning,
                   BufferMode::Buffered, nullptr},
        AppendCase{"PositioningBlendedBehindStop", JobState::executing, MotionJobType::Positioning,
                   BufferMode::BlendingLow, nullptr},
        AppendCase{"PositioningLinkedBehindStop", JobState::steady, MotionJobType::Positioning,
                   BufferMode::AbortingWithoutTerminating, nullptr}),
    [](const ::testing::TestParamInfo<AppendCase>& info) { return std::string(info.param.name); });

TEST(StopJob, ASecondBufferedJobIsRefusedAndTheStopMayNotFollowItself)
{
    Axis axis;
    StopJob stop;
    giveRamp(stop, StopRamp);
    axis.start(stop);
    axis.step();

    TestJob first;
    giveAlgorithm(first);
    axis.start(first, BufferMode::Buffered);
    EXPECT_EQ(stop.getSubsequentJob(), &first);

    TestJob second;
    giveAlgorithm(second);
    // The first buffered job already occupies the place behind the stop. The refusal must neither
    // displace it nor leave the second job scheduled.
    const Failure refused = failureOf([&] { axis.start(second, BufferMode::Buffered); });
    EXPECT_EQ(refused.text, BufferRefused);
    EXPECT_EQ(refused.resultCode, 13);
    EXPECT_EQ(stop.getSubsequentJob(), &first);
    EXPECT_EQ(second.getState(), JobState::idle);

    // Linking the stop to itself would turn the chain into a loop. It is refused with code 1, not
    // with the 13 used for the other refusals.
    const Failure recursive = failureOf([&] { stop.appendToJobChain(&stop, BufferMode::AbortingWithoutTerminating, 0.0); });
    EXPECT_EQ(recursive.text, "recursive stop job not allowed");
    EXPECT_EQ(recursive.resultCode, 1);
    EXPECT_EQ(recursive.errorSource, 1);

    // A buffer mode beyond the last changes nothing.
    stop.appendToJobChain(&second, static_cast<BufferMode::Type>(8), 0.0);
    EXPECT_EQ(stop.getSubsequentJob(), &first);
    EXPECT_EQ(second.getState(), JobState::idle);
}

// A job buffered behind a stop and then replaced by another job must not stay scheduled
// and blocked from deletion outside every chain: it is terminated as an aborting start
// terminates a buffered job.
TEST(StopJob, AJobReplacedBehindTheStopIsTerminatedAndReleased)
{
    struct Replacement {
        BufferMode::Type mode;
        JobState::Type stopState;
        bool errorStop;
    };
    // One row for each way a replacement is accepted: an error stop aborting a running stop, an
    // ordinary job aborting a finished one, and an ordinary job linked behind a steady one without
    // aborting.
    for (const Replacement& r : {Replacement{BufferMode::Aborting, JobState::executing, true},
                                 Replacement{BufferMode::Aborting, JobState::done, false},
                                 Replacement{BufferMode::AbortingWithoutTerminating, JobState::steady, false}}) {
        SCOPED_TRACE(static_cast<int>(r.mode));
        Axis axis;
        InspectableStopJob stop;
        giveRamp(stop, StopRamp);
        axis.start(stop);
        axis.step();

        TestJob buffered;
        giveAlgorithm(buffered);
        TestJob behindBuffered;
        giveAlgorithm(behindBuffered);
        axis.start(buffered, BufferMode::Buffered);
        // Linked directly, since the stop itself takes only one buffered job. The chain is now
        // stop, buffered, behindBuffered, so the termination has to travel beyond the job that is
        // replaced.
        buffered.setSubsequentJob(&behindBuffered);
        behindBuffered.setJobAsScheduledToBeExecuted();
        // Confirms that the buffered job really is blocked beforehand; otherwise its release
        // further down would prove nothing.
        ASSERT_FALSE(buffered.isNotUsedAndDeletable());
        stop.forceState(r.stopState);

        ErrorStopJob errorStop;
        giveRamp(errorStop, StopRamp);
        TestJob plain;
        giveAlgorithm(plain);
        MotionJobIf& replacement = r.errorStop ? static_cast<MotionJobIf&>(errorStop) : plain;
        axis.start(replacement, r.mode);

        EXPECT_EQ(stop.getSubsequentJob(), &replacement);
        EXPECT_EQ(buffered.getState(), JobState::aborted);
        // Terminated without error, as an aborting start terminates a buffered job.
        EXPECT_EQ(buffered.getMotionInterfaceErrorId(), Cds::MotionInterfaceResults::NoError);
        EXPECT_TRUE(buffered.isNotUsedAndDeletable());
        // The released job must also drop its link, as the job behind it may now be destroyed
        // independently.
        EXPECT_EQ(buffered.getSubsequentJob(), nullptr);
        EXPECT_EQ(behindBuffered.getState(), JobState::aborted);
        EXPECT_TRUE(behindBuffered.isNotUsedAndDeletable());
        EXPECT_EQ(replacement.getState(), JobState::scheduledToBeExecuted);
    }
}

// ---------------------------------------------------------------------------------------
// Hold stop

TEST(HoldStopJob, HoldsThePositionAsAStopAtRest)
{
    Axis axis;
    TestJob moving(MotionJobType::MoveVel, PlcState::ContinuousMotion);
    startMoving(axis, moving, 20.0);

    HoldStopJob hold;
    giveHold(hold);
    // A hold reports the same job type as a stop; of the properties checked here, it differs in
    // not counting as free of reactive stop movement.
    EXPECT_EQ(hold.getMotionJobType(), MotionJobType::Stop);
    EXPECT_FALSE(hold.isNoReactiveStopMovement());
    EXPECT_EQ(hold.getTargetPlcState(), PlcState::Stopping);

    axis.stopCommands.addRef();
    axis.start(hold);
    axis.stateMachine.changeStateByEnum(PlcState::Stopping);
    // The hold is steady after a single cycle: it takes over position 5 and drops the velocity
    // from 20 to 0 without a ramp.
    const MovementValues first = axis.step();
    EXPECT_EQ(moving.getState(), JobState::aborted);
    EXPECT_EQ(hold.getState(), JobState::steady);
    EXPECT_EQ(first.position, 5.0);
    EXPECT_EQ(first.velocity, 0.0);
    EXPECT_EQ(axis.step().position, 5.0);

    // From here on a hold ends like any stop: one cycle to finish and reach Standstill, another
    // for the idle job to take over at the same position.
    axis.stopCommands.removeRef();
    axis.step();
    EXPECT_EQ(hold.getState(), JobState::scheduledToBeDone);
    EXPECT_EQ(hold.getTargetPlcState(), PlcState::Standstill);
    EXPECT_EQ(axis.stateMachine.getCurrentStateEnum(), PlcState::Standstill);
    EXPECT_EQ(axis.step().position, 5.0);
    EXPECT_EQ(axis.active, &axis.idle);
    EXPECT_EQ(hold.getState(), JobState::done);
}

TEST(HoldStopJob, AfterATorqueModeJobTheHoldWaitsForTheDriveToStand)
{
    Axis axis;
    NiceMockDrive drive;
    bool standing = false;
    ON_CALL(drive, isDriveStatusActive()).WillByDefault(Return(true));
    ON_CALL(drive, isDriveInStandstill()).WillByDefault([&] { return standing; });
    ON_CALL(drive, isDriveStatusHalt()).WillByDefault(Return(true));
    // Differs from the 5 at which the torque job was left, so a position of 12 shows that the hold
    // follows the drive and does not freeze the old set-point.
    ON_CALL(drive, getScaledPositionFeedbackDrive()).WillByDefault(Return(12.0));

    TestJob torqueJob(MotionJobType::TorqueControl, PlcState::ContinuousMotion, OperationMode::Torque);
    startMoving(axis, torqueJob, 10.0);
    HoldStopJob hold;
    giveHold(hold);
    hold.setMotionJobSpecificDriveIf(drive);
    axis.start(hold);
    axis.stateMachine.changeStateByEnum(PlcState::Stopping);

    EXPECT_EQ(axis.step().position, 12.0);
    EXPECT_EQ(hold.getMotionAlgorithm(), &hold.getStopInTorqueModeAlgorithm());
    EXPECT_EQ(hold.getState(), JobState::executing);
    EXPECT_EQ(hold.getCsxOperationMode(), OperationMode::Torque);

    // Standstill has to be seen in two cycles: the first still leaves the hold executing, the
    // second finishes it and switches to position mode.
    standing = true;
    EXPECT_EQ(axis.step().position, 12.0);
    EXPECT_EQ(hold.getState(), JobState::executing);
    EXPECT_EQ(axis.step().position, 12.0);
    EXPECT_EQ(hold.getState(), JobState::scheduledToBeDone);
    EXPECT_EQ(hold.getCsxOperationMode(), OperationMode::Position);
}

TEST(DefaultHoldStopJob, ItsStaticParametersAskForAHold)
{
    // The parameters ask for HoldOn while the job built from the class reports Stop, so the two
    // types must not be treated as interchangeable.
    EXPECT_EQ(RefValueChain::DefaultHoldStopJob::jobParameter.getMotionJobType(), MotionJobType::HoldOn);
    EXPECT_EQ(RefValueChain::DefaultHoldStopJob::jobParameter.getAlgorithmParameters(),
              &RefValueChain::DefaultHoldStopJob::positionParameter);
    RefValueChain::DefaultHoldStopJob hold;
    EXPECT_EQ(hold.getMotionJobType(), MotionJobType::Stop);
}

} // namespace
