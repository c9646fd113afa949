/*
 * Checks the two jobs an axis falls back on: the halt, which ramps the velocity down to zero, and
 * the idle job, which holds the position afterwards. The halt is run on a small test axis up to
 * the handover to idle, and its rules for giving way to a linked job are checked through a table
 * of states. The idle job is mostly driven directly: it is connected to a state machine, prepared,
 * then calculated, and that order matters because the state it reports depends on both the axis
 * state and the job before it.
 */
#include "RefValueChain/Jobs/StopJobTestSupport.hpp"
#include "common/TestFileScope.hpp"

#include "RefValueChain/Jobs/ErrorStopJob.hpp"
#include "RefValueChain/Jobs/HaltJob.hpp"
#include "RefValueChain/Jobs/IdleJob.hpp"
#include "RefValueChain/Jobs/MotionJobManagerIf.hpp"
#include "RefValueChain/Jobs/StopJob.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace StopJobTest;
using RefValueChain::HaltJob;
using RefValueChain::IdleJob;

// Compile-time checks that both job types can be built in a job slot.
static_assert(RefValueChain::MotionJobManagerIf::JobSlot::fits<HaltJob>);
static_assert(RefValueChain::MotionJobManagerIf::JobSlot::fits<IdleJob>);

// Target velocity zero with 1000 for both ramps, so a halt from 10 lasts 10 ms. Also used for the
// error stop at the end.
const ChangeVelocityParameters HaltRamp(0.0, 1000.0, 1000.0, 0.0, OperationMode::Position);

// A halt whose state a test can put where it needs it.
class InspectableHaltJob : public HaltJob {
public:
    // Writes the state directly, so a test does not have to run a ramp to get there.
    void forceState(JobState::Type state) { setState(state); }
};

// ---------------------------------------------------------------------------------------
// Halt

TEST(HaltJob, DeceleratesComesToRestAndFinishesAtItsNextStep)
{
    Axis axis;
    TestJob moving(MotionJobType::MoveVel, PlcState::ContinuousMotion);
    giveAlgorithm(moving).step = 0.01;
    axis.start(moving);
    // Puts the axis into continuous motion without the usual transition check, to match the job
    // that is running.
    axis.stateMachine.changeStateByEnumWithoutCheck(PlcState::ContinuousMotion);
    axis.step();
    // Forced after the step, so the halt takes over from a velocity of exactly 10.
    moving.forceMovementValues(MovementValues(2.0, 10.0, 0.0));

    HaltJob halt;
    // The ramp has to be in place before the halt is started on the axis.
    ChangeVelocityAlgorithm& ramp = giveRamp(halt, HaltRamp);
    EXPECT_EQ(halt.getChangeVelocityAlgorithm(), &ramp);
    axis.start(halt);
    // Starting the halt also links the idle job behind it; that link is what allows the handover
    // below without another start.
    EXPECT_EQ(halt.getSubsequentJob(), &axis.idle);

    // 10 / 1000 = 10 ms of deceleration.
    std::vector<JobState::Type> states;
    for (int i = 0; i < 10; ++i) {
        const MovementValues values = axis.step();
        // The small margin allows for rounding when the deceleration sits right at its limit.
        EXPECT_GE(values.acceleration, -1000.0 - 1e-9);
        states.push_back(halt.getState());
    }
    EXPECT_EQ(states.front(), JobState::executing);
    // The tenth step reaches velocity zero and already reports steady. Being done takes one step
    // more.
    EXPECT_EQ(states.back(), JobState::steady);
    EXPECT_EQ(halt.getMovementValues().velocity, 0.0);
    const double restPosition = halt.getMovementValues().position;

    // Steady becomes scheduled-to-be-done and the halt leaves the chain at once.
    const MovementValues held = axis.step();
    EXPECT_EQ(halt.getState(), JobState::done);
    EXPECT_TRUE(halt.isNotUsedAndDeletable());
    EXPECT_EQ(axis.active, &axis.idle);
    // The step that switches to the idle job must still deliver the rest position, so the axis
    // does not jump at the handover.
    EXPECT_EQ(held.position, restPosition);
    EXPECT_EQ(axis.idle.getTargetPlcState(), PlcState::Standstill);
}

// Covers the fixed answers of a halt, how it keeps its algorithm, and how it takes over an
// operation mode. The parts build on each other: the same halt object is used throughout, so its
// mode and algorithm carry over from one check to the next.
TEST(HaltJob, PropertiesOfTheHaltKind)
{
    HaltJob halt;
    EXPECT_EQ(halt.getMotionJobType(), MotionJobType::Halt);
    EXPECT_EQ(halt.getTargetPlcState(), PlcState::DiscreteMotion);
    EXPECT_TRUE(halt.hasFixedTargetPlcState());
    EXPECT_TRUE(halt.automaticSwitchToStandstillWhenFinished());
    EXPECT_FALSE(halt.isNeitherHaltNorIdle());
    EXPECT_FALSE(halt.hasTargetPosition());
    // Asking for a target position is an error with code 1, not a default value, so callers have
    // to ask hasTargetPosition first.
    const Failure noTarget = failureOf([&] { halt.getTargetPosition(); });
    EXPECT_EQ(noTarget.text, "job does not define a target position");
    EXPECT_EQ(noTarget.resultCode, 1);

    // Only a change-velocity algorithm is kept as such; null is refused and changes
    // nothing.
    ChangeVelocityAlgorithm& ramp = giveRamp(halt, HaltRamp);
    EXPECT_EQ(failureOf([&] { halt.setMotionAlgorithm(nullptr); }).resultCode, 10);
    EXPECT_EQ(halt.getChangeVelocityAlgorithm(), &ramp);
    EXPECT_EQ(halt.getMotionAlgorithm(), &ramp);
    // The ramp reference must not be used after this call. The typed pointer has to be cleared
    // along with the algorithm, or it would dangle.
    halt.destroyAndFreeAlgorithm();
    EXPECT_EQ(halt.getChangeVelocityAlgorithm(), nullptr);
    // An algorithm of another kind is accepted, but the typed getter keeps returning null.
    giveAlgorithm(halt);
    EXPECT_EQ(halt.getChangeVelocityAlgorithm(), nullptr);

    // The halt keeps the mode of the job it follows and never refuses it.
    TestJob velocity(MotionJobType::MoveVel, PlcState::ContinuousMotion, OperationMode::Velocity);
    halt.checkAndAdaptToOperationModeOfPreviousJobOnAborting(&velocity);
    EXPECT_EQ(halt.getCsxOperationMode(), OperationMode::Velocity);
    // Without a previous job the mode falls back to position, even though the halt was in velocity
    // mode just before.
    halt.checkAndAdaptToOperationModeOfPreviousJobOnBuffered(nullptr);
    EXPECT_EQ(halt.getCsxOperationMode(), OperationMode::Position);

    // A halt in velocity mode may be followed by a job in position mode.
    halt.checkAndAdaptToOperationModeOfPreviousJobOnAborting(&velocity);
    TestJob positioning;
    giveAlgorithm(positioning);
    halt.appendToJobChain(&positioning, BufferMode::Buffered, 0.0);
    EXPECT_EQ(halt.getSubsequentJob(), &positioning);
}

// An empty subsequentType means that no job is linked. The state afterwards is part of each case
// because asking whether the halt can change may itself move the halt to another state.
struct HaltChangeCase {
    JobState::Type state;
    std::optional<MotionJobType::Type> subsequentType;
    bool changes;
    JobState::Type stateAfter;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing case; a
// missing subsequent job prints as -1.
void PrintTo(const HaltChangeCase& c, std::ostream* out)
{
    *out << "state " << c.state << ", subsequent " << (c.subsequentType ? static_cast<int>(*c.subsequentType) : -1);
}

class HaltJobChange : public ::testing::TestWithParam<HaltChangeCase> {};

TEST_P(HaltJobChange, ABufferedJobWaitsUntilTheHaltIsAtRest)
{
    const HaltChangeCase& c = GetParam();
    InspectableHaltJob halt;
    // The halt keeps a pointer to this job, so it is built in place and stays put for the whole
    // test.
    std::optional<TestJob> subsequent;
    if (c.subsequentType) {
        subsequent.emplace(*c.subsequentType);
        halt.setSubsequentJob(&*subsequent);
    }
    // Forced last, so that the query starts from exactly the state the case names.
    halt.forceState(c.state);
    // Has to come before the state check, since this call causes the change that is checked next.
    EXPECT_EQ(halt.canChangeToSubsequentJob(), c.changes);
    EXPECT_EQ(halt.getState(), c.stateAfter);
}

// A steady halt moves to scheduledToBeDone only if a job is linked; otherwise it stays steady. An
// executing halt makes a positioning job wait, but gives way to a stop or error stop at once and
// ends as aborted. In the states done, aborted and scheduled to be either, the change is allowed
// and the state is left alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, HaltJobChange,
    ::testing::Values(HaltChangeCase{JobState::steady, std::nullopt, false, JobState::steady},
                      HaltChangeCase{JobState::done, MotionJobType::Positioning, true, JobState::done},
                      HaltChangeCase{JobState::scheduledToBeDone, MotionJobType::Positioning, true,
                                     JobState::scheduledToBeDone},
                      HaltChangeCase{JobState::aborted, MotionJobType::Positioning, true, JobState::aborted},
                      HaltChangeCase{JobState::scheduledToBeAborted, MotionJobType::Positioning, true,
                                     JobState::scheduledToBeAborted},
                      HaltChangeCase{JobState::steady, MotionJobType::Positioning, true, JobState::scheduledToBeDone},
                      HaltChangeCase{JobState::executing, MotionJobType::Positioning, false, JobState::executing},
                      HaltChangeCase{JobState::scheduledToBeExecuted, MotionJobType::Idle, false,
                                     JobState::scheduledToBeExecuted},
                      HaltChangeCase{JobState::executing, MotionJobType::ErrorStop, true, JobState::aborted},
                      HaltChangeCase{JobState::executing, MotionJobType::Stop, true, JobState::aborted}));

// ---------------------------------------------------------------------------------------
// Idle

TEST(IdleJob, HoldsTheValuesItWasPreparedWithAtRest)
{
    RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
    RefValueChain::Axis::AxisStateMachine stateMachine;
    stateMachine.changeStateByEnumWithoutCheck(PlcState::Standstill);
    IdleJob idle;
    EXPECT_EQ(idle.getMotionJobType(), MotionJobType::Idle);
    // The answer before any calculation; the axis state is only reflected after the first cycle.
    EXPECT_EQ(idle.getTargetPlcState(), PlcState::Disabled);
    EXPECT_EQ(idle.getCsxOperationMode(), OperationMode::Position);
    EXPECT_EQ(idle.getCallbackEventID(), 0u);
    EXPECT_EQ(idle.getCycleTime(), 0.001);
    idle.setCycleTime(0.002);
    EXPECT_EQ(idle.getCycleTime(), 0.002);
    // Gives the idle job the state machine from which it takes the axis state.
    idle.setConnectionToExecutingAxis(&verifier, nullptr, nullptr, &stateMachine);

    TestJob homing(MotionJobType::TorqueHoming, PlcState::Homing, OperationMode::Velocity);
    // The mode comes from the previous job, here velocity. The values are kept as given at first,
    // so the velocity still reads 3.0 right after this call.
    idle.prepare(MovementValues(7.0, 3.0, 2.0, 1.5, 9), verifier, 9, &homing);
    EXPECT_TRUE(idle.isPrepared());
    EXPECT_TRUE(idle.wasPreviousJobHoming());
    EXPECT_EQ(idle.getCsxOperationMode(), OperationMode::Velocity);
    EXPECT_EQ(idle.getMovementValues().velocity, 3.0);

    MotionJobIf* active = &idle;
    // Returns true as long as no job is linked. This first calculation sets velocity and
    // acceleration to zero while position and torque stay as prepared.
    EXPECT_TRUE(idle.performCyclicCalculationAndTraceActiveJob(10, &active));
    EXPECT_EQ(active, &idle);
    EXPECT_EQ(idle.getState(), JobState::executing);
    EXPECT_EQ(idle.getTargetPlcState(), PlcState::Standstill);
    const MovementValues held = idle.getMovementValues();
    EXPECT_EQ(held.position, 7.0);
    EXPECT_EQ(held.velocity, 0.0);
    EXPECT_EQ(held.acceleration, 0.0);
    EXPECT_EQ(held.torque, 1.5);

    // Relative adds to the held position, 7.0 + 0.5 = 7.5, whereas the absolute call below
    // replaces it.
    idle.setPositionRelative(0.5);
    EXPECT_EQ(idle.getMovementValues().position, 7.5);
    idle.setPositionAbsolute(-1.0);
    EXPECT_EQ(idle.getMovementValues().position, -1.0);
    idle.forceMovementValues(MovementValues(4.0, 0.0, 0.0));
    EXPECT_EQ(idle.getMovementValues().position, 4.0);

    // Never blocked from deletion, even while scheduled.
    idle.setJobAsScheduledToBeExecuted();
    EXPECT_TRUE(idle.isNotUsedAndDeletable());
}

// With nothing linked the idle job keeps itself active. Once a job is appended, the next
// calculation returns false, names that job as active, and resets the idle job: state idle,
// unprepared and without a link, so it has to be prepared again before its next use.
TEST(IdleJob, HandsOverAsSoonAsAJobIsLinked)
{
    RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
    RefValueChain::Axis::AxisStateMachine stateMachine;
    stateMachine.changeStateByEnumWithoutCheck(PlcState::Standstill);
    IdleJob idle;
    idle.setConnectionToExecutingAxis(&verifier, nullptr, nullptr, &stateMachine);
    idle.prepare(MovementValues(1.0, 0.0, 0.0), verifier, 1, nullptr);
    MotionJobIf* active = &idle;
    EXPECT_TRUE(idle.performCyclicCalculationAndTraceActiveJob(1, &active));
    EXPECT_FALSE(idle.readyToBeInterruptedBySubsequentJob());

    TestJob next;
    giveAlgorithm(next);
    idle.appendToJobChain(&next, BufferMode::Aborting, 0.0);
    EXPECT_TRUE(idle.readyToBeInterruptedBySubsequentJob());
    EXPECT_FALSE(idle.performCyclicCalculationAndTraceActiveJob(2, &active));
    EXPECT_EQ(active, &next);
    EXPECT_EQ(idle.getState(), JobState::idle);
    EXPECT_FALSE(idle.isPrepared());
    EXPECT_EQ(idle.getSubsequentJob(), nullptr);
}

// Unlike a job that insists on its own mode, idle accepts position, velocity and torque alike.
// With no previous job it returns to position mode.
TEST(IdleJob, FollowsAnyJobInItsOperationMode)
{
    IdleJob idle;
    TestJob torque(MotionJobType::TorqueControl, PlcState::ContinuousMotion, OperationMode::Torque);
    idle.checkAndAdaptToOperationModeOfPreviousJobOnAborting(&torque);
    EXPECT_EQ(idle.getCsxOperationMode(), OperationMode::Torque);
    idle.setOperationModeToCsp();
    EXPECT_EQ(idle.getCsxOperationMode(), OperationMode::Position);
    TestJob velocity(MotionJobType::MoveVel, PlcState::ContinuousMotion, OperationMode::Velocity);
    idle.checkAndAdaptToOperationModeOfPreviousJobOnBuffered(&velocity);
    EXPECT_EQ(idle.getCsxOperationMode(), OperationMode::Velocity);
    idle.checkAndAdaptToOperationModeOfPreviousJobOnAborting(nullptr);
    EXPECT_EQ(idle.getCsxOperationMode(), OperationMode::Position);
}

// Pairs the axis state and the previous job's mode with what the idle job must report after one
// calculation.
struct IdleStateCase {
    PlcState::Type axisState;
    unsigned int previousMode;
    PlcState::Type target;
    unsigned int modeAfter;
};

void PrintTo(const IdleStateCase& c, std::ostream* out)
{
    *out << "axis state " << c.axisState << ", previous mode " << c.previousMode;
}

class IdleJobState : public ::testing::TestWithParam<IdleStateCase> {};

TEST_P(IdleJobState, ReportsTheStateTheAxisIsLeftIn)
{
    const IdleStateCase& c = GetParam();
    RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
    RefValueChain::Axis::AxisStateMachine stateMachine;
    stateMachine.changeStateByEnumWithoutCheck(c.axisState);
    IdleJob idle;
    idle.setConnectionToExecutingAxis(&verifier, nullptr, nullptr, &stateMachine);
    // Deliberately not a homing job, since homing before idle changes the reported state on an
    // axis that is still homing.
    TestJob previous(MotionJobType::MoveVel, PlcState::ContinuousMotion, c.previousMode);
    idle.prepare(MovementValues(), verifier, 1, &previous);

    MotionJobIf* active = &idle;
    idle.performCyclicCalculationAndTraceActiveJob(2, &active);
    EXPECT_EQ(idle.getTargetPlcState(), c.target);
    EXPECT_EQ(idle.getLastAxisState(), c.axisState);
    EXPECT_EQ(idle.getCsxOperationMode(), c.modeAfter);
}

// Error stop, disabled, standstill and homing are reported unchanged, while stopping and discrete
// motion turn into standstill, because nothing moves any more under an idle job. Only a disabled
// axis drops the inherited mode: velocity becomes position there and is kept in error stop and
// standstill.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdleJobState,
    ::testing::Values(
        IdleStateCase{PlcState::ErrorStop, OperationMode::Velocity, PlcState::ErrorStop, OperationMode::Velocity},
        IdleStateCase{PlcState::Disabled, OperationMode::Velocity, PlcState::Disabled, OperationMode::Position},
        IdleStateCase{PlcState::Standstill, OperationMode::Velocity, PlcState::Standstill, OperationMode::Velocity},
        IdleStateCase{PlcState::Stopping, OperationMode::Position, PlcState::Standstill, OperationMode::Position},
        IdleStateCase{PlcState::DiscreteMotion, OperationMode::Position, PlcState::Standstill, OperationMode::Position},
        IdleStateCase{PlcState::Homing, OperationMode::Position, PlcState::Homing, OperationMode::Position}));

TEST(IdleJob, AfterAHomingJobOnAnAxisStillHomingReportsStandstillOnce)
{
    RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
    RefValueChain::Axis::AxisStateMachine stateMachine;
    // Nothing in this test moves the state machine on, so the axis still reads as homing in every
    // later calculation.
    stateMachine.changeStateByEnumWithoutCheck(PlcState::Homing);
    for (const MotionJobType::Type homingType :
         {MotionJobType::ControllerBasedHomingDigitalInput, MotionJobType::ControllerBasedHomingTouchProbe,
          MotionJobType::TorqueHoming, MotionJobType::DriveBasedHoming}) {
        // A new idle job for each type, because the memory of the previous homing is used up by
        // the first calculation.
        IdleJob idle;
        idle.setConnectionToExecutingAxis(&verifier, nullptr, nullptr, &stateMachine);
        TestJob homing(homingType, PlcState::Homing);
        idle.prepare(MovementValues(), verifier, 1, &homing);
        MotionJobIf* active = &idle;
        idle.performCyclicCalculationAndTraceActiveJob(2, &active);
        EXPECT_EQ(idle.getTargetPlcState(), PlcState::Standstill) << homingType;
        EXPECT_FALSE(idle.wasPreviousJobHoming());
        // The flag is cleared by now, so the second calculation falls back to the axis state,
        // which is still homing.
        idle.performCyclicCalculationAndTraceActiveJob(3, &active);
        EXPECT_EQ(idle.getTargetPlcState(), PlcState::Homing) << homingType;
    }

    // With a job linked behind it the idle job shows standstill and hands over.
    IdleJob idle;
    idle.setConnectionToExecutingAxis(&verifier, nullptr, nullptr, &stateMachine);
    // No previous job this time, so the standstill reported below comes from the linked error stop
    // and not from a finished homing.
    idle.prepare(MovementValues(), verifier, 1, nullptr);
    RefValueChain::ErrorStopJob errorStop;
    giveRamp(errorStop, HaltRamp);
    idle.appendToJobChain(&errorStop, BufferMode::Aborting, 0.0);
    MotionJobIf* active = &idle;
    EXPECT_FALSE(idle.performCyclicCalculationAndTraceActiveJob(2, &active));
    EXPECT_EQ(idle.getTargetPlcState(), PlcState::Standstill);
    EXPECT_EQ(active, &errorStop);
}

} // namespace
