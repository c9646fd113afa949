/*
 * Runs error stop jobs through an axis cycle by cycle and checks how they brake, stay at rest in
 * ErrorStop and give way to a following job. A stop is given its algorithm first, is then started
 * on the axis, and moves through executing to steady as the axis is stepped; the reset call then
 * takes it from steady to done. The default error stop is tested with its ramp and with a mocked
 * drive that halts by itself. The last group lets a job manager build the default stops from a
 * pool of slots and follows registration, failed builds and the deletion sweep.
 */
#include "RefValueChain/Jobs/StopJobTestSupport.hpp"
#include "common/TestFileScope.hpp"

#include "Os/OsFacadeIf.hpp"
#include "RefValueChain/Jobs/DefaultErrorStopJob.hpp"
#include "RefValueChain/Jobs/DefaultHoldStopJob.hpp"
#include "RefValueChain/Jobs/ErrorStopJob.hpp"
#include "RefValueChain/Jobs/MotionJobManager.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/StopJob.hpp"
#include "Util/HandleManager.hpp"
#include "Util/TraceCapture.hpp"
#include "fakes/FakeRefPosGeneratorFactory.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace StopJobTest;
using RefValueChain::DefaultErrorStopJob;
using RefValueChain::DefaultHoldStopJob;
using RefValueChain::ErrorStopJob;
using RefValueChain::MotionJobManager;
using RefValueChain::MotionJobManagerIf;
using RefValueChain::MotionJobParameter;
using RefValueChain::StopJob;
using JobSlot = MotionJobManagerIf::JobSlot;
using ::testing::Return;

// Jobs are constructed inside a slot of the manager's pool, so a job type that outgrows the slot
// has to break the build here and not at run time.
static_assert(JobSlot::fits<ErrorStopJob>);
static_assert(JobSlot::fits<DefaultErrorStopJob>);

// The axis's built-in error stop with its algorithm, as the factory builds it.
void buildDefaultErrorStop(DefaultErrorStopJob& job)
{
    // The algorithm lives in memory that the job itself provides, so it must never be passed to
    // delete. The order matters: reserve the memory, construct, set the parameters, and only then
    // hand the algorithm to the job.
    auto* algorithm = ::new (job.reserveAndGetMemoryForAlgorithm()) ChangeVelocityAlgorithm();
    algorithm->setParameters(DefaultErrorStopJob::jobParameter.getAlgorithmParameters());
    job.setMotionAlgorithm(algorithm);
}

// ---------------------------------------------------------------------------------------
// Error stop

TEST(ErrorStopJob, DeceleratesAndStaysAtRestInErrorStop)
{
    // The capture has to exist before the axis runs, because the trace text checked further down
    // is written while the error stop is being started and stepped.
    Util::Trace::Capture trace(8, Util::Trace::Severity::debug);
    Axis axis;
    TestJob moving(MotionJobType::MoveVel, PlcState::ContinuousMotion);
    giveAlgorithm(moving).step = 0.05;
    axis.start(moving);
    axis.step();
    // Set after the step so that the error stop takes over from exactly position 1.0 and velocity
    // 50. The braking time worked out below rests on this velocity.
    moving.forceMovementValues(MovementValues(1.0, 50.0, 0.0));

    // Declared before the error stop that is given a reference to it, so the drive is destroyed
    // after that job.
    NiceMockDrive drive;
    ON_CALL(drive, isDriveStatusActive()).WillByDefault(::testing::Return(true));
    ErrorStopJob errorStop;
    giveRamp(errorStop, ChangeVelocityParameters(0.0, 5000.0, 5000.0, 0.0, OperationMode::Position));
    errorStop.setMotionJobSpecificDriveIf(drive);
    EXPECT_EQ(errorStop.getMotionJobType(), MotionJobType::ErrorStop);
    EXPECT_EQ(errorStop.getTargetPlcState(), PlcState::ErrorStop);
    // These properties are read before the job is started, so they hold for a job that has not run
    // yet.
    EXPECT_FALSE(errorStop.isNoReactiveStopMovement());
    EXPECT_FALSE(errorStop.hasFixedTargetPlcState());

    axis.start(errorStop);
    axis.stateMachine.changeStateByEnumWithoutCheck(PlcState::ErrorStop);
    axis.step();
    EXPECT_TRUE(errorStop.isPrepared());
    EXPECT_TRUE(trace.contains("Use errorStop with mode 0"));
    EXPECT_EQ(errorStop.getState(), JobState::executing);

    for (int i = 0; i < 20; ++i) {
        const MovementValues values = axis.step();
        // The deceleration limit of 5000 is checked in each of the 20 cycles. The 1e-9 only
        // absorbs floating-point rounding.
        EXPECT_GE(values.acceleration, -5000.0 - 1e-9);
    }
    // 50 / 5000 = 10 ms: long at rest, and no stop command makes it done.
    EXPECT_EQ(errorStop.getState(), JobState::steady);
    // Compared exactly, without a tolerance: the ramp has to end on zero itself and not on a small
    // remainder that would keep the axis creeping.
    EXPECT_EQ(errorStop.getMovementValues().velocity, 0.0);
    EXPECT_EQ(errorStop.getTargetPlcState(), PlcState::ErrorStop);
    EXPECT_EQ(axis.stateMachine.getCurrentStateEnum(), PlcState::ErrorStop);
    EXPECT_EQ(axis.active, &errorStop);

    // It hands over to a following error stop, not to any other job.
    TestJob positioning;
    // Although it is started as an aborting job, this one just waits behind the error stop: after
    // a further step the error stop is still the active job.
    giveAlgorithm(positioning);
    axis.start(positioning, BufferMode::AbortingWithoutTerminating);
    axis.step();
    EXPECT_EQ(axis.active, &errorStop);
    ErrorStopJob next;
    giveRamp(next, ChangeVelocityParameters(0.0, 5000.0, 5000.0, 0.0, OperationMode::Position));
    // The handover has two phases. Starting the next error stop at once aborts the waiting
    // positioning job, which never became active, and makes it deletable. The running error stop
    // is aborted only by the step that follows, when the new one becomes active.
    axis.start(next, BufferMode::Aborting);
    EXPECT_EQ(positioning.getState(), JobState::aborted);
    EXPECT_TRUE(positioning.isNotUsedAndDeletable());
    axis.step();
    EXPECT_EQ(errorStop.getState(), JobState::aborted);
    EXPECT_EQ(axis.active, &next);
}

TEST(ErrorStopJob, TheRampCanBeChangedOnlyInAChangeVelocityAlgorithm)
{
    ErrorStopJob errorStop;
    // Each of the five starting values differs from what the update has to leave behind, so a
    // value that the update forgot would show up.
    ChangeVelocityAlgorithm& ramp =
        giveRamp(errorStop, ChangeVelocityParameters(3.0, 100.0, 200.0, 1000.0, OperationMode::Velocity));
    // One deceleration value goes into both thresholds. The target velocity is forced to 0 and the
    // mode to Position, whatever the ramp held before: 3.0, 100, 200, 1000 and Velocity become 0,
    // 500, 500, 0 and Position.
    errorStop.updateAlgorithmParameter(500.0, 0.0);
    EXPECT_EQ(ramp.getDesiredVelocity(), 0.0);
    EXPECT_EQ(ramp.getAccelerationThreshold(), 500.0);
    EXPECT_EQ(ramp.getDecelerationThreshold(), 500.0);
    EXPECT_EQ(ramp.getJerk(), 0.0);
    EXPECT_EQ(ramp.getOperationMode(), OperationMode::Position);

    ErrorStopJob other;
    // This helper installs an algorithm of another type, which has no ramp to change. The call
    // must then fail with an exception and not quietly do nothing.
    giveAlgorithm(other);
    const Failure refused = failureOf([&] { other.updateAlgorithmParameter(500.0, 0.0); });
    EXPECT_EQ(refused.text, "ErrorStopJob expects changeVelocityAlgorithm");
    EXPECT_EQ(refused.resultCode, 10);
}

// ---------------------------------------------------------------------------------------
// Default error stop

TEST(DefaultErrorStopJob, ItsStaticRampIs36000WithInfiniteJerk)
{
    const auto& record = DefaultErrorStopJob::algorithmParameter;
    EXPECT_EQ(record.getDesiredVelocity(), 0.0);
    EXPECT_EQ(record.getAccelerationThreshold(), 36000.0);
    EXPECT_EQ(record.getDecelerationThreshold(), 36000.0);
    EXPECT_EQ(record.getJerk(), 0.0);
    EXPECT_EQ(record.getOperationMode(), OperationMode::Position);
    EXPECT_EQ(DefaultErrorStopJob::jobParameter.getMotionJobType(), MotionJobType::ErrorStop);
    // Compares addresses, not contents: the static job parameter has to point to this very record,
    // since the build helper above takes the ramp values through that pointer.
    EXPECT_EQ(DefaultErrorStopJob::jobParameter.getAlgorithmParameters(), &record);
    EXPECT_EQ(DefaultErrorStopJob::getDefaultErrorStopDeceleration(), 36000.0);
    EXPECT_EQ(DefaultErrorStopJob::getDefaultErrorStopJerk(), 0.0);

    DefaultErrorStopJob job;
    // Without an algorithm the two getters fail in different ways. Asking for the deceleration
    // reports a missing velocity ramp, the same text as for a wrong algorithm type, while asking
    // for movement values reports that there is no algorithm at all.
    EXPECT_EQ(failureOf([&] { job.getCurrentErrorStopDeceleration(); }).text,
              "ErrorStopJob expects changeVelocityAlgorithm");
    EXPECT_EQ(failureOf([&] { job.getMovementValues(); }).text, "No valid algorithm!");
    buildDefaultErrorStop(job);
    EXPECT_EQ(job.getCurrentErrorStopDeceleration(), 36000.0);
    EXPECT_EQ(job.getCurrentErrorStopJerk(), 0.0);
    // The getters for the current values must follow the ramp the job holds. If they returned the
    // static defaults, they would still give 36000 and 0 after this call.
    job.updateAlgorithmParameter(1200.0, 80000.0);
    EXPECT_EQ(job.getCurrentErrorStopDeceleration(), 1200.0);
    EXPECT_EQ(job.getCurrentErrorStopJerk(), 80000.0);
}

TEST(DefaultErrorStopJob, StopsAtMost36000PerSecondSquaredAndIsDoneOnlyWhenTheAxisSaysSo)
{
    Axis axis;
    TestJob moving(MotionJobType::MoveVel, PlcState::ContinuousMotion);
    giveAlgorithm(moving).step = 0.1;
    axis.start(moving);
    axis.step();
    moving.forceMovementValues(MovementValues(0.0, 100.0, 0.0));

    DefaultErrorStopJob errorStop;
    buildDefaultErrorStop(errorStop);
    axis.start(errorStop);
    axis.stateMachine.changeStateByEnumWithoutCheck(PlcState::ErrorStop);

    // Holds the velocity of the previous cycle, so that the loop can check the drop from one cycle
    // to the next as well as the reported acceleration.
    double velocity = 100.0;
    int cycles = 0;
    // The limit of 100 cycles ends the loop if the axis never comes to rest; the cycle count
    // checked afterwards then fails. With a cycle of 1 ms the velocity may fall by at most 36 per
    // cycle, for example 100, 64, 28, 0.
    while (velocity > 0.0 && cycles < 100) {
        const MovementValues values = axis.step();
        ++cycles;
        EXPECT_GE(values.velocity - velocity, -36000.0 * CycleTime - 1e-9) << "cycle " << cycles;
        EXPECT_GE(values.acceleration, -36000.0 - 1e-9) << "cycle " << cycles;
        velocity = values.velocity;
    }
    // 100 / 36000 s is less than three cycles.
    EXPECT_EQ(cycles, 3);
    EXPECT_EQ(velocity, 0.0);
    // One more step is made before the state is checked, so the test does not demand that the job
    // is already steady in the cycle in which the velocity reaches zero.
    axis.step();
    EXPECT_EQ(errorStop.getState(), JobState::steady);

    // Even an error stop behind it does not interrupt it while it stands.
    ErrorStopJob plcErrorStop;
    giveRamp(plcErrorStop, ChangeVelocityParameters(0.0, 100.0, 100.0, 0.0, OperationMode::Position));
    axis.start(plcErrorStop);
    // Several steps are made so that a handover that came a cycle or two late would be noticed
    // too.
    for (int i = 0; i < 3; ++i) {
        axis.step();
    }
    EXPECT_EQ(axis.active, &errorStop);
    EXPECT_EQ(errorStop.getState(), JobState::steady);

    // The axis's reset makes it done; it then hands over.
    EXPECT_TRUE(errorStop.switchToDoneState());
    EXPECT_EQ(errorStop.getState(), JobState::done);
    // Becoming done only permits the handover. The next step carries it out, and after that the
    // old job counts as unused.
    axis.step();
    EXPECT_EQ(axis.active, &plcErrorStop);
    EXPECT_TRUE(errorStop.isNotUsedAndDeletable());
}

// The axis's error stop stops a drive that the ramp's set-points cannot reach by the drive's
// own halt: after a job in cyclic torque mode (a ramp would hand it torque 0 and let it coast
// on), and while another has the drive halted (then it follows the drive until that one
// releases it). Once at rest it holds the drive's position in cyclic position mode, and a
// shift of the axis's position reaches the values it hands out. Without a drive, or with a
// drive that follows set-points after a position job, it ramps down as before.
TEST(DefaultErrorStopJob, StopsByTheDrivesOwnHaltWhereTheRampsSetPointsWouldNotReachTheDrive)
{
    struct Row {
        const char* what;
        unsigned int previousMode;
        bool withDrive;
        bool haltedByAnother;
        bool byTheDrivesHalt;
        int halts;    // at least, as told by the error stop
        int restarts; // by the error stop
    };
    // The second row differs from the first only in the missing drive, and the fourth from the
    // third only in the halt by another. Each pair therefore shows that this one condition decides
    // between the drive's halt and the ramp.
    const Row rows[] = {{"after a torque job", OperationMode::Torque, true, false, true, 1, 1},
                        {"after a torque job, without a drive", OperationMode::Torque, false, false, false, 0, 0},
                        {"while another has the drive halted", OperationMode::Position, true, true, true, 0, 0},
                        {"after a position job", OperationMode::Position, true, false, false, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Axis axis;
        TestJob moving(MotionJobType::MoveVel, PlcState::ContinuousMotion, row.previousMode);
        giveAlgorithm(moving).step = 0.01;
        axis.start(moving);
        axis.stateMachine.changeStateByEnumWithoutCheck(PlcState::ContinuousMotion);
        axis.step();
        moving.forceMovementValues(MovementValues(5.0, 10.0, 0.0));

        // The drive brakes for three cycles once halted, then stands; the other that halted
        // it releases it three cycles after that.
        NiceMockDrive drive;
        // Shared by the error stop and the imagined other user of the drive: either can set or
        // clear it, and it starts as set when the other has already halted the drive.
        bool haltCommanded = row.haltedByAnother;
        // Serves as the clock of the simulated drive, with one velocity update standing for one
        // cycle. Updates 1 to 3 brake, from update 4 on the drive stands, and at update 6 the
        // other user releases its halt. The error stop's own halt is released after the two
        // standing updates 4 and 5, hence the final counts of 5 and 6.
        int updates = 0;
        int halts = 0;
        int restarts = 0;
        double feedback = 5.0;
        ON_CALL(drive, isDriveStatusActive()).WillByDefault(Return(true));
        ON_CALL(drive, updateAccumulatedVelocities()).WillByDefault([&] {
            ++updates;
            if (updates <= 3) {
                feedback += 0.025;
            }
            if (row.haltedByAnother && updates == 6) {
                haltCommanded = false;
            }
        });
        ON_CALL(drive, halt()).WillByDefault([&] {
            ++halts;
            haltCommanded = true;
        });
        ON_CALL(drive, restartAfterHalt()).WillByDefault([&] {
            ++restarts;
            haltCommanded = false;
        });
        ON_CALL(drive, isDriveInStandstill()).WillByDefault([&] { return updates > 3; });
        // Standing still is not enough: the drive reports the halt status only while a halt is
        // also commanded, so this turns false again as soon as the halt is released.
        ON_CALL(drive, isDriveStatusHalt()).WillByDefault([&] { return haltCommanded && updates > 3; });
        ON_CALL(drive, isHaltCommanded()).WillByDefault([&] { return haltCommanded; });
        ON_CALL(drive, getScaledPositionFeedbackDrive()).WillByDefault([&] { return feedback; });

        DefaultErrorStopJob errorStop;
        // The ramp's address is kept before the start, so that it can be compared later with
        // whichever algorithm the job chose for stopping.
        ChangeVelocityAlgorithm& ramp = [&]() -> ChangeVelocityAlgorithm& {
            buildDefaultErrorStop(errorStop);
            return *dynamic_cast<ChangeVelocityAlgorithm*>(errorStop.getMotionAlgorithm());
        }();
        if (row.withDrive) {
            errorStop.setMotionJobSpecificDriveIf(drive);
        }
        axis.start(errorStop);
        axis.stateMachine.changeStateByEnumWithoutCheck(PlcState::ErrorStop);
        // Leaves the loop in the first steady cycle, which keeps the counters at their values from
        // that moment. The exact checks on updates and restarts below depend on this.
        for (int i = 0; i < 20 && errorStop.getState() != JobState::steady; ++i) {
            axis.step();
        }
        ASSERT_EQ(errorStop.getState(), JobState::steady);
        EXPECT_EQ(errorStop.getStopAlgorithm() == &errorStop.getStopInTorqueModeAlgorithm(), row.byTheDrivesHalt);
        EXPECT_EQ(errorStop.getStopAlgorithm() == &ramp, !row.byTheDrivesHalt);
        // Holds in all rows, also after a torque job: at rest the error stop must ask for position
        // mode and not keep the mode of its predecessor.
        EXPECT_EQ(errorStop.getCsxOperationMode(), OperationMode::Position);
        EXPECT_GE(halts, row.halts);
        // An exact count, unlike the one for halts. Where another user halted the drive it must be
        // 0, because the error stop may not release a halt that is not its own.
        EXPECT_EQ(restarts, row.restarts);
        EXPECT_FALSE(haltCommanded) << "the drive is left halted";
        if (row.byTheDrivesHalt) {
            // The drive's feedback starts at 5.0 and grows by 0.025 in three braking updates: 5.0
            // + 3 * 0.025 = 5.075. The job must hold this measured position and not one computed
            // by a ramp.
            EXPECT_DOUBLE_EQ(errorStop.getMovementValues().position, 5.075);
            // Its own halt is released once the drive has stood halted for two cycles.
            EXPECT_EQ(updates, row.haltedByAnother ? 6 : 5);
        }
        const double atRest = errorStop.getMovementValues().position;
        // A further step must not move the axis at all, so this comparison is exact.
        EXPECT_EQ(axis.step().position, atRest);
        EXPECT_EQ(errorStop.getState(), JobState::steady);
        // The shift must reach the held position without movement being started. After the drive's
        // halt, 5.075 becomes -354.925.
        errorStop.setPositionRelative(-360.0);
        EXPECT_DOUBLE_EQ(axis.step().position, atRest - 360.0);
    }
}

// An error stop that the PLC started holds its axis in ErrorStop as the axis's own does:
// the reset that leaves ErrorStop makes it done as well.
TEST(ErrorStopJob, TheResetOfTheAxisMakesItDoneOnceItStops)
{
    ErrorStopJob plcErrorStop;
    giveRamp(plcErrorStop, ChangeVelocityParameters(0.0, 100.0, 100.0, 0.0, OperationMode::Position));
    plcErrorStop.setJobAsScheduledToBeExecuted();
    // The call returns true although the job stays scheduled, so the return value does not tell
    // whether the job is done. Callers have to look at the state.
    EXPECT_TRUE(plcErrorStop.switchToDoneState());
    EXPECT_EQ(plcErrorStop.getState(), JobState::scheduledToBeExecuted);
    // Takes the job to executing and then to steady without an axis, since only the state change
    // is of interest here.
    plcErrorStop.continueExecuting();
    plcErrorStop.performStateTransitionToSteadyStateInDefinitionRange();
    EXPECT_TRUE(plcErrorStop.switchToDoneState());
    EXPECT_EQ(plcErrorStop.getState(), JobState::done);
}

TEST(DefaultErrorStopJob, SwitchToDoneAndTerminationLeaveTheJobsBehindAlone)
{
    // Pairs the state before the call with the state expected after it. Idle, steady and error end
    // in done, while a scheduled or executing job keeps its state, so a reset cannot cut short a
    // stop that is still braking.
    struct SwitchCase {
        JobState::Type before;
        JobState::Type after;
    };
    for (const SwitchCase& c : {SwitchCase{JobState::idle, JobState::done},
                                SwitchCase{JobState::scheduledToBeExecuted, JobState::scheduledToBeExecuted},
                                SwitchCase{JobState::executing, JobState::executing},
                                SwitchCase{JobState::steady, JobState::done},
                                SwitchCase{JobState::error, JobState::done}}) {
        // A fresh job for each case, because a state reached in one case would spoil the next.
        DefaultErrorStopJob job;
        buildDefaultErrorStop(job);
        if (c.before == JobState::scheduledToBeExecuted) {
            job.setJobAsScheduledToBeExecuted();
        } else if (c.before != JobState::idle) {
            // Steady and error are both reached by way of executing; for the executing case this
            // call alone is enough.
            job.continueExecuting();
            if (c.before == JobState::steady) {
                job.performStateTransitionToSteadyStateInDefinitionRange();
            } else if (c.before == JobState::error) {
                job.forceTermination(true, Cds::MotionInterfaceResults::Type{30}, false);
            }
        }
        // Makes sure the setup really reached the wanted state, as otherwise the check after the
        // call would prove nothing about it.
        ASSERT_EQ(job.getState(), c.before);
        EXPECT_TRUE(job.switchToDoneState());
        EXPECT_EQ(job.getState(), c.after) << "from " << c.before;
    }

    // An error id is kept only by a job that ends in error. A termination without error gives
    // aborted and 0 even though 44 is passed, and a job that is already done stays done with 0
    // even when terminated with an error.
    struct TerminationCase {
        bool done;
        bool withError;
        JobState::Type state;
        int errorId;
    };
    for (const TerminationCase& c : {TerminationCase{false, true, JobState::error, 44},
                                     TerminationCase{false, false, JobState::aborted, 0},
                                     TerminationCase{true, true, JobState::done, 0}}) {
        DefaultErrorStopJob job;
        buildDefaultErrorStop(job);
        TestJob behind;
        giveAlgorithm(behind);
        job.setJobAsScheduledToBeExecuted();
        // Links a scheduled job behind the stop, so that it can be seen whether the termination
        // spreads along the chain.
        job.setSubsequentJob(&behind);
        behind.setJobAsScheduledToBeExecuted();
        if (c.done) {
            job.continueExecuting();
            job.performStateTransitionToSteadyStateInDefinitionRange();
            job.switchToDoneState();
        }
        job.forceTermination(c.withError, Cds::MotionInterfaceResults::Type{44}, true);
        EXPECT_EQ(job.getState(), c.state);
        EXPECT_EQ(static_cast<int>(job.getMotionInterfaceErrorId()), c.errorId);
        EXPECT_TRUE(job.isNotUsedAndDeletable());
        // The link and the state of the job behind are both untouched: terminating the stop
        // neither cuts the chain nor aborts what waits in it.
        EXPECT_EQ(job.getSubsequentJob(), &behind);
        EXPECT_EQ(behind.getState(), JobState::scheduledToBeExecuted);
    }
}

// ---------------------------------------------------------------------------------------
// The job manager builds the default stop jobs

// Builds plain test jobs and the two default stop jobs as the generator factory does; a
// failure can be asked for after a default job was built. The manager asks for nothing else.
class DefaultJobFactory : public Fakes::FakeRefPosGeneratorFactory {
public:
    // Covers the two ways in which a build can fail after the job already exists in its slot: by
    // an exception or by a null result.
    enum class Failure { none, throwAfterConstruction, returnNull };
    Failure nextFailure = Failure::none;

    MotionJobIf* createMotionJob(JobSlot& slot, const MotionJobParameter& parameter) override
    {
        // Uses nothing but the job type from the parameter, which is why the tests below can pass
        // a null pointer for the algorithm parameters.
        TestJob* job = slot.construct<TestJob>(parameter.getMotionJobType());
        giveAlgorithm(*job);
        return job;
    }
    DefaultErrorStopJob* createDefaultErrorStopJob(JobSlot& slot) override
    {
        DefaultErrorStopJob* job = slot.construct<DefaultErrorStopJob>();
        buildDefaultErrorStop(*job);
        return failIfAsked(job);
    }
    DefaultHoldStopJob* createDefaultHoldStopJob(JobSlot& slot) override
    {
        DefaultHoldStopJob* job = slot.construct<DefaultHoldStopJob>();
        // Follows the same order as the helper for the error stop: reserve, construct, set the
        // parameters, hand over to the job.
        auto* algorithm = ::new (job->reserveAndGetMemoryForAlgorithm()) RefValueChain::HoldPositionAlgorithm();
        algorithm->setParameters(DefaultHoldStopJob::jobParameter.getAlgorithmParameters());
        job->setMotionAlgorithm(algorithm);
        return failIfAsked(job);
    }

private:
    // Either passes the finished job on or simulates a failed build. In the failing cases the
    // constructed job is left in the slot, so cleaning it up falls to the caller.
    template <typename Job>
    Job* failIfAsked(Job* job)
    {
        const Failure failure = nextFailure;
        // Cleared before the throw, so that a requested failure hits one build only and the next
        // one succeeds unless a failure is asked for again.
        nextFailure = Failure::none;
        if (failure == Failure::throwAfterConstruction) {
            throw RefValueChain::RefPosGeneratorInvalideParameterType("parameters refused");
        }
        return failure == Failure::returnNull ? nullptr : job;
    }
};

class DefaultStopJobCreation : public ::testing::Test {
protected:
    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    DefaultJobFactory factory;
    UnusedIds ids;
    Util::HandleManager<MotionJobIf> table{os};
    // Declared last and so destroyed first, while the factory, the handle table and the id source
    // it was given still exist.
    std::unique_ptr<MotionJobManager> manager = std::make_unique<MotionJobManager>(factory, table, os, ids);
};

TEST_F(DefaultStopJobCreation, BothAreRegisteredButNeverMarkThemselvesForDeletion)
{
    Util::Trace::Capture trace(7, Util::Trace::Severity::debug);
    DefaultErrorStopJob* errorStop = manager->createDefaultErrorStopJob();
    ASSERT_NE(errorStop, nullptr);
    EXPECT_EQ(errorStop->getCurrentErrorStopDeceleration(), 36000.0);
    EXPECT_EQ(errorStop->getCurrentErrorStopJerk(), 0.0);
    DefaultHoldStopJob* hold = manager->createDefaultHoldStopJob();
    ASSERT_NE(hold, nullptr);

    EXPECT_EQ(manager->getNumberOfMotionJobs(), 2u);
    EXPECT_EQ(manager->getMotionJobByHandle(manager->getHandleOfMotionJob(errorStop)), errorStop);
    EXPECT_EQ(manager->getMotionJobByHandle(manager->getHandleOfMotionJob(hold)), hold);
    std::ostringstream errorStopLine;
    // The pointer is converted to the interface before it is printed, because the address of a
    // base class part can differ from that of the whole object and the text must match the traced
    // address exactly.
    errorStopLine << "createJob: " << static_cast<const void*>(static_cast<MotionJobIf*>(errorStop)) << " (8), 1";
    EXPECT_TRUE(trace.contains(errorStopLine.str())) << errorStopLine.str();
    std::ostringstream holdLine;
    holdLine << "createJob: " << static_cast<const void*>(static_cast<MotionJobIf*>(hold)) << " (7), 2";
    EXPECT_TRUE(trace.contains(holdLine.str())) << holdLine.str();

    // Even the call that normally marks a job must leave both default stops unmarked, with or
    // without an error. The sweep that follows then finds nothing to delete, and the count stays
    // at 2.
    errorStop->forceTerminationAndMarkForDeletion(true, Cds::MotionInterfaceResults::Type{3});
    hold->forceTerminationAndMarkForDeletion(false, Cds::MotionInterfaceResults::NoError);
    EXPECT_EQ(manager->getNumberOfMotionJobsMarkedForDeletion(), 0u);
    manager->deleteMotionJobsMarkedForDeletion();
    EXPECT_EQ(manager->getNumberOfMotionJobs(), 2u);
}

TEST_F(DefaultStopJobCreation, AFailedBuildLeavesNoJobAndGivesTheSlotBack)
{
    for (const DefaultJobFactory::Failure failure :
         {DefaultJobFactory::Failure::throwAfterConstruction, DefaultJobFactory::Failure::returnNull}) {
        factory.nextFailure = failure;
        const auto failed = StopJobTest::failureOf([&] { manager->createDefaultErrorStopJob(); });
        // A null result and an exception are reported with different codes, 101 and 1. The hold
        // stop below must report the same code as the error stop for the same kind of failure.
        EXPECT_EQ(failed.resultCode, failure == DefaultJobFactory::Failure::returnNull ? 101 : 1);
        EXPECT_EQ(manager->getNumberOfMotionJobs(), 0u);
        // Has to be set again, since the first failed build has used it up.
        factory.nextFailure = failure;
        EXPECT_EQ(StopJobTest::failureOf([&] { manager->createDefaultHoldStopJob(); }).resultCode, failed.resultCode);
        EXPECT_EQ(manager->getNumberOfMotionJobs(), 0u);
    }
    // The freed slot is the next one handed out: no slot was lost.
    MotionJobParameter parameter(MotionJobType::Positioning, nullptr);
    MotionJobIf* first = manager->createMotionJob(parameter);
    manager->markJobForDeletion(first);
    // After this sweep the pointer from the first creation no longer refers to a live job; it is
    // used below only as an address to compare.
    manager->deleteMotionJobsMarkedForDeletion();
    DefaultErrorStopJob* errorStop = manager->createDefaultErrorStopJob();
    EXPECT_EQ(static_cast<MotionJobIf*>(errorStop), first);
}

// A job buffered behind a stop, marked by the PLC and then replaced by an error stop,
// leaves the pool with the next sweep.
TEST_F(DefaultStopJobCreation, AJobReplacedBehindAStopIsSweptFromThePool)
{
    Axis axis;
    // Created outside the manager, so it does not count among the manager's jobs in the checks
    // below.
    StopJob stop;
    giveRamp(stop, ChangeVelocityParameters(0.0, 1000.0, 1000.0, 0.0, OperationMode::Position));
    axis.start(stop);
    axis.step();

    MotionJobParameter parameter(MotionJobType::Positioning, nullptr);
    MotionJobIf* buffered = manager->createMotionJob(parameter);
    axis.start(*buffered, BufferMode::Buffered);
    // The mark stays on the job while it is still linked behind the stop, and the sweep has to
    // pass over it. Deleting it now would leave the chain pointing at a freed slot.
    manager->markJobForDeletion(buffered);
    manager->deleteMotionJobsMarkedForDeletion();
    EXPECT_EQ(manager->getNumberOfMotionJobs(), 1u); // still in the chain

    DefaultErrorStopJob* errorStop = manager->createDefaultErrorStopJob();
    // No axis step is needed: replacing the buffered job unlinks it at once, so the very next
    // sweep can take it. The manager goes from one job to two and back to one, which is the error
    // stop.
    axis.start(*errorStop, BufferMode::Aborting);
    EXPECT_EQ(stop.getSubsequentJob(), errorStop);
    manager->deleteMotionJobsMarkedForDeletion();
    EXPECT_EQ(manager->getNumberOfMotionJobs(), 1u);
    EXPECT_EQ(manager->getNumberOfMotionJobsMarkedForDeletion(), 0u);
}

} // namespace
