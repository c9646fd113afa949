/*
 * Tests homing that a drive carries out itself: the job writes the home position to the drive,
 * starts the drive's procedure, waits for it and takes the drive's position over into the axis.
 * The fixture steps the job by hand against a scripted drive, which makes its internal steps and
 * its aborts visible. The later tests run the job through a kernel with a full axis, started by
 * startJob and advanced in cycles, with and without a drive, and check what a PLC program sees.
 * The last one measures each cycle of a stop that interrupts the procedure.
 */
#include "RefValueChain/Jobs/DriveBasedHomingJob.hpp"

#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"
#include "RefValueChain/Algorithms/HoldPositionParameters.hpp"
#include "RefValueChain/Axis/AxisStateMachine.hpp"
#include "RefValueChain/Axis/AxisSynchronousMotionReferenceCounter.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/Jobs/HomingTestSupport.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "Util/Exceptions.hpp"
#include "common/ErrorNumberOf.hpp"
#include "common/TestFileScope.hpp"
#include "fakes/FakeAxis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using HomingTest::HomingKernel;
using HomingTest::PlcState;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

using TestCommon::codeOf;

// The job on its own: an axis that answers as a coordinate axis in Standstill on the
// scripted drive, a verifier and a state machine of its own, the procedure stepped by
// the test.
class DriveBasedHomingJobUnitTest : public ::testing::Test {
protected:
    DriveBasedHomingJobUnitTest()
    {
        ON_CALL(axis, isAxisLinearOrPositionInsideModuloRange(_)).WillByDefault(Return(true));
        ON_CALL(axis, isAxisDeviceConnected()).WillByDefault(Return(true));
        ON_CALL(axis, getConnectedDevice()).WillByDefault(Return(&drive));
        // Hands the position back unchanged, so the home position 25.0 reaches the job as it
        // stands in the record.
        ON_CALL(axis, convertLinearPositionToCurrentLimitType(_)).WillByDefault([](double p) { return p; });
        stateMachine.changeStateByEnum(PlcState::Standstill);
        // Builds the record inside recordMemory and not on the heap, hence the explicit destructor
        // call in the fixture's destructor instead of a delete.
        record = DriveBasedHomingParameters::createInstance(recordMemory, &axis, 25.0);
        job = std::make_unique<DriveBasedHomingJob>(*record);
        // Cleared so that the 25000 read later can only come from the job's write.
        drive.homingSetPosition = 0;
    }
    ~DriveBasedHomingJobUnitTest() override
    {
        // The job goes before the record it was built from. Left to the member destructors, it
        // would outlive the record, because those run after this body.
        job.reset();
        record->~DriveBasedHomingParameters();
    }

    void start()
    {
        job->setConnectionToExecutingAxis(&verifier, nullptr, &followers, &stateMachine);
        job->prepare(Physics::MovementValues{}, verifier, 1, nullptr);
    }
    void step(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            // The drive moves first, so the job sees in the same cycle what the drive has just
            // finished. Swapping the two calls would shift the step counts the tests rely on.
            drive.step();
            job->performJobSpecificCalculationAndReturnJobForNextCycle(++cycle);
        }
    }

    NiceMock<Fakes::FakeAxis> axis;
    Fakes::ScriptedBusDrive drive;
    PositionInMovementRangeVerifierAdapter verifier;
    Axis::AxisStateMachine stateMachine;
    Axis::AxisSynchronousMotionReferenceCounter followers;
    alignas(16) unsigned char recordMemory[sizeof(DriveBasedHomingParameters)];
    DriveBasedHomingParameters* record = nullptr;
    std::unique_ptr<DriveBasedHomingJob> job;
    unsigned int cycle = 1;
};

TEST_F(DriveBasedHomingJobUnitTest, TheProcedureWritesTheHomePositionRunsTheCommandAndAdoptsTheDrivePosition)
{
    // The homed flag is withdrawn at the beginning and set again only with the new position, so a
    // homing that breaks off leaves the axis not homed.
    EXPECT_CALL(axis, setHomedState(false));
    start();
    EXPECT_EQ(job->getStep(), DriveBasedHomingJob::GetBusCommunication);
    EXPECT_EQ(job->getState(), JobState::executing);
    step();
    // 25.0 units become 25000 increments, so this drive counts 1000 increments per unit.
    EXPECT_EQ(job->getTargetIncrements(), 25000);
    step();
    EXPECT_EQ(job->getStep(), DriveBasedHomingJob::WaitForWrite);
    EXPECT_EQ(drive.homingSetPosition, 25000);
    // One step sees the write finished and reaches StartProcedure, the next places the command.
    step(2);
    EXPECT_EQ(job->getStep(), DriveBasedHomingJob::ProcedureRunning);
    EXPECT_TRUE(drive.procedureRunning);

    EXPECT_CALL(axis, setAbsolutePosition(25.0, false));
    EXPECT_CALL(axis, setHomedState(true));
    step(drive.procedureCycles + 1);
    EXPECT_EQ(job->getStep(), DriveBasedHomingJob::Finished);
    EXPECT_EQ(drive.getScaledPositionFeedback(), 25.0);
    // One further cycle reports the end. Stepped on its own, the job gets no further here than
    // scheduledToBeDone; in the kernel tests it becomes done.
    step();
    EXPECT_EQ(job->getState(), JobState::scheduledToBeDone);
    EXPECT_EQ(drive.abortedProcedures, 0U);
}

TEST_F(DriveBasedHomingJobUnitTest, ABusyChannelRepeatsTheRequestInTheNextCycle)
{
    start();
    step();
    // Two attempts are refused and the third is accepted, hence three steps until the job waits
    // for the write.
    drive.busyPlacements = 2;
    step(3);
    EXPECT_EQ(drive.refusedPlacements, 2U);
    EXPECT_EQ(job->getStep(), DriveBasedHomingJob::WaitForWrite);
    step();
    ASSERT_EQ(job->getStep(), DriveBasedHomingJob::StartProcedure);
    // The same for the start command: three refusals and then success take four steps, and the
    // total of refusals rises from 2 to 5.
    drive.busyPlacements = 3;
    step(4);
    EXPECT_EQ(drive.refusedPlacements, 5U);
    EXPECT_EQ(job->getStep(), DriveBasedHomingJob::ProcedureRunning);
    step(drive.procedureCycles + 2);
    EXPECT_EQ(job->getState(), JobState::scheduledToBeDone);
    EXPECT_EQ(job->getMotionInterfaceErrorId(), 0);
}

TEST_F(DriveBasedHomingJobUnitTest, FailuresEndTheJobWithTheirErrorAndAbortTheProcedure)
{
    // A drive error while the procedure runs.
    start();
    // Four steps lead to ProcedureRunning, as in the first test; the fifth is spent inside it.
    step(5);
    ASSERT_EQ(job->getStep(), DriveBasedHomingJob::ProcedureRunning);
    drive.driveError = true;
    step();
    EXPECT_EQ(job->getState(), JobState::error);
    EXPECT_EQ(job->getMotionInterfaceErrorId(), 35);
    EXPECT_EQ(drive.abortedProcedures, 1U);
    EXPECT_FALSE(drive.procedureRunning);

    // A write the channel refuses, and a procedure that fails.
    for (const bool failProcedure : {false, true}) {
        // The fixture's job has already ended in error, so each pass gets a drive, a record and a
        // job of its own. The ON_CALL below replaces the earlier answer, because GoogleMock uses
        // the latest one that matches, and the new job thus talks to this drive.
        Fakes::ScriptedBusDrive failing;
        ON_CALL(axis, getConnectedDevice()).WillByDefault(Return(&failing));
        alignas(16) unsigned char memory[sizeof(DriveBasedHomingParameters)];
        auto* const failingRecord = DriveBasedHomingParameters::createInstance(memory, &axis, 1.0);
        DriveBasedHomingJob failingJob(*failingRecord);
        failingJob.setConnectionToExecutingAxis(&verifier, nullptr, &followers, &stateMachine);
        failingJob.prepare(Physics::MovementValues{}, verifier, 1, nullptr);
        // Two places to fail, one error: the first pass breaks the write request, the second lets
        // the write through and fails the procedure. Both must end with error id 4.
        if (failProcedure) {
            failing.procedureResult = DeviceAPI::DeviceApiResult::Type{-1};
        } else {
            failing.failNextRequestWith = DeviceAPI::DeviceApiResult::Type{-1};
        }
        for (int i = 0; i < 12; ++i) {
            failing.step();
            failingJob.performJobSpecificCalculationAndReturnJobForNextCycle(++cycle);
        }
        EXPECT_EQ(failingJob.getState(), JobState::error);
        EXPECT_EQ(failingJob.getMotionInterfaceErrorId(), 4);
        failingRecord->~DriveBasedHomingParameters();
    }
}

TEST_F(DriveBasedHomingJobUnitTest, DestroyingOrTerminatingTheJobAbortsARunningProcedure)
{
    start();
    step(5);
    ASSERT_TRUE(drive.procedureRunning);
    job.reset();
    EXPECT_EQ(drive.abortedProcedures, 1U);

    job = std::make_unique<DriveBasedHomingJob>(*record);
    start();
    step(5);
    ASSERT_TRUE(drive.procedureRunning);
    // Termination must abort the procedure at once instead of leaving it to the destructor, which
    // then has nothing left to abort.
    job->forceTermination(false, Cds::MotionInterfaceResults::NoError, true);
    EXPECT_EQ(drive.abortedProcedures, 2U);
    // Once: the job no longer touches the procedure.
    job.reset();
    EXPECT_EQ(drive.abortedProcedures, 2U);

    // The write of the home position on its way: the channel would take the position from
    // the job's words when it sends it.
    drive.requestCycles = 100;
    for (const bool terminated : {false, true}) {
        job = std::make_unique<DriveBasedHomingJob>(*record);
        start();
        // Two steps place the write, and with 100 cycles per request it is still open when the job
        // goes. Ending the job must withdraw it; the final count of 2 is one for each pass.
        step(2);
        ASSERT_EQ(job->getStep(), DriveBasedHomingJob::WaitForWrite);
        ASSERT_EQ(drive.openRequests(), 1U);
        if (terminated) {
            job->forceTermination(false, Cds::MotionInterfaceResults::NoError, true);
        }
        job.reset();
        EXPECT_EQ(drive.openRequests(), 0U) << (terminated ? "terminated" : "destroyed");
    }
    EXPECT_EQ(drive.abortedRequests, 2U);
}

TEST_F(DriveBasedHomingJobUnitTest, TheMasterOfFollowersCannotBeHomedByItsDrive)
{
    followers.registerSynchronousMotion(Axis::FollowType::Absolute);
    EXPECT_EQ(codeOf([&] { job->setConnectionToExecutingAxis(&verifier, nullptr, &followers, &stateMachine); }), 95);
    // The follower is still registered, yet the code changes from 95 to 37: the state is checked
    // before the followers.
    stateMachine.changeStateByEnum(PlcState::DiscreteMotion);
    EXPECT_EQ(codeOf([&] { job->setConnectionToExecutingAxis(&verifier, nullptr, &followers, &stateMachine); }), 37);
    EXPECT_EQ(job->getState(), JobState::error);
}

// Through the kernel.
TEST(DriveBasedHomingTest, OnAVirtualDriveTheJobEndsTheCycleAfterItsPreparationAtTheHomePosition)
{
    HomingKernel kernel;
    AxisIf& axis = kernel.createAxis();
    MotionJobIf* const job = kernel.createJob(MotionJobType::DriveBasedHoming, &kernel.driveRecord(axis, 42.0));
    // The factory's algorithm only passes position shifts on: ramps of 1.0 in position mode.
    const auto* algorithm = dynamic_cast<const ChangeVelocityAlgorithm*>(job->getMotionAlgorithm());
    ASSERT_NE(algorithm, nullptr);
    EXPECT_EQ(algorithm->getAccelerationThreshold(), 1.0);
    EXPECT_EQ(algorithm->getDecelerationThreshold(), 1.0);
    EXPECT_EQ(algorithm->getJerk(), 1.0);
    EXPECT_EQ(algorithm->getOperationMode(), OperationMode::Position);

    axis.startJob(job, Axis::BufferMode::Aborting, 0.0);
    // Without a drive there is nothing to wait for, so a single cycle sets position and homed flag
    // while the axis still shows Homing.
    kernel.cycle();
    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Homing);
    EXPECT_TRUE(axis.isHomed());
    EXPECT_EQ(axis.getCurrentPosition(), 42.0);
    // Done in the cycle it is over, and only then shown in Standstill.
    kernel.cycle();
    EXPECT_EQ(job->getState(), JobState::done);
    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill);
    kernel.cycle();
    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill);
    EXPECT_EQ(axis.getCurrentPosition(), 42.0);
    EXPECT_EQ(kernel.allocations, 0U);
}

TEST(DriveBasedHomingTest, OnTheScriptedDriveTheAxisTakesOverTheDrivesHomedPosition)
{
    // Declared before the kernel and therefore destroyed after it: a job still running in the
    // kernel aborts its procedure on this drive when it goes.
    Fakes::ScriptedBusDrive drive;
    HomingKernel kernel;
    AxisIf& axis = kernel.createAxis(&drive);
    ASSERT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill);
    MotionJobIf* const job = kernel.createJob(MotionJobType::DriveBasedHoming, &kernel.driveRecord(axis, -7.5));
    axis.startJob(job, Axis::BufferMode::Aborting, 0.0);
    drive.busyPlacements = 1;
    // cycleUntil gives a positive result once the condition holds within the limit of 50 cycles,
    // so the assertion also catches a homing that hangs.
    ASSERT_GT(kernel.cycleUntil([&] { return job->getState() == JobState::done; }, 50), 0);
    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill);
    EXPECT_TRUE(axis.isHomed());
    EXPECT_DOUBLE_EQ(axis.getCurrentPosition(), -7.5);
    EXPECT_DOUBLE_EQ(drive.getScaledPositionFeedback(), -7.5);
    EXPECT_EQ(drive.refusedPlacements, 1U);
    EXPECT_EQ(kernel.allocations, 0U);

    // A second homing, and the axis deleted while its procedure runs.
    MotionJobIf* const again = kernel.createJob(MotionJobType::DriveBasedHoming, &kernel.driveRecord(axis, 1.0));
    axis.startJob(again, Axis::BufferMode::Aborting, 0.0);
    ASSERT_GT(kernel.cycleUntil([&] { return drive.procedureRunning; }, 20), 0);
    kernel.facade.deleteAxis(&axis);
    EXPECT_EQ(drive.abortedProcedures, 1U);
    EXPECT_FALSE(drive.procedureRunning);
}

// A PLC program polls the axis for Standstill and then starts its next move: the homing
// must be over by the cycle that shows Standstill, on a real drive and on a virtual one.
TEST(DriveBasedHomingTest, TheAxisShowsStandstillOnlyOnceTheHomingIsOverAndTakesTheNextMoveThen)
{
    for (const bool onDrive : {true, false}) {
        SCOPED_TRACE(onDrive ? "on a drive" : "on a virtual drive");
        Fakes::ScriptedBusDrive drive;
        HomingKernel kernel;
        AxisIf& axis = kernel.createAxis(onDrive ? &drive : nullptr);
        MotionJobIf* const job = kernel.createJob(MotionJobType::DriveBasedHoming, &kernel.driveRecord(axis, 5.0));
        axis.startJob(job, Axis::BufferMode::Aborting, 0.0);
        kernel.cycle();
        ASSERT_EQ(axis.getCurrentStateEnum(), PlcState::Homing);
        // Leaves at the first cycle that no longer shows Homing, so the checks after it look at
        // exactly that cycle: the state must be Standstill and the job must already be done.
        // Waiting for done instead would miss a Standstill shown too early.
        ASSERT_GT(kernel.cycleUntil([&] { return axis.getCurrentStateEnum() != PlcState::Homing; }, 50), 0);
        EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill);
        EXPECT_EQ(job->getState(), JobState::done) << "the homing is over when Standstill shows";
        EXPECT_TRUE(axis.isHomed());
        // 0 means that startJob raised no error. The move is started right after the cycle that
        // first shows Standstill, as a polling PLC program would.
        EXPECT_EQ(codeOf([&] { axis.startJob(kernel.createAbsoluteJob(6.0), Axis::BufferMode::Aborting, 0.0); }), 0);
        ASSERT_GT(kernel.cycleUntil([&] { return axis.getCurrentStateEnum() == PlcState::DiscreteMotion; }, 5), 0);
    }
}

TEST(DriveBasedHomingTest, AStopAbortsTheHomingAndItsProcedure)
{
    Fakes::ScriptedBusDrive drive;
    // Long enough that the procedure cannot finish by itself before the stop arrives.
    drive.procedureCycles = 1000;
    HomingKernel kernel;
    AxisIf& axis = kernel.createAxis(&drive);
    MotionJobIf* const job = kernel.createJob(MotionJobType::DriveBasedHoming, &kernel.driveRecord(axis, 3.0));
    axis.startJob(job, Axis::BufferMode::Aborting, 0.0);
    ASSERT_GT(kernel.cycleUntil([&] { return drive.procedureRunning; }, 20), 0);
    axis.startJob(kernel.createStopJob(MotionJobType::Stop), Axis::BufferMode::Aborting, 0.0);
    kernel.cycle();
    EXPECT_EQ(job->getState(), JobState::aborted);
    EXPECT_EQ(drive.abortedProcedures, 1U);
    EXPECT_FALSE(axis.isHomed());
    ASSERT_GT(kernel.cycleUntil([&] { return axis.getCurrentStateEnum() == PlcState::Standstill; }, 50), 0);
}

// The drive runs its homing procedure on its own: it moves at 20 units/s and does not
// follow the command values. A stop of the row aborts the homing; the cycle after it takes
// the axis over although the drive still does not follow, and the drive, having stood
// still, follows again some cycles later. Until then the stop waits, and the PLC sees the
// axis where the drive is, as in every cycle in which the drive does not follow: position
// and velocity of its feedback. Neither the axis (as the PLC reads it, and by the position
// difference a follower adds) nor the drive ever steps farther than the drive's 20 units/s
// take it in a cycle, the drive is never commanded farther away than that, and the stop
// ends where the drive stands. A stop job that ran before, stopping the axis at 8, must not
// bring back where it stood then.
TEST(DriveBasedHomingTest, AStopAbortingAHomingWhileTheDriveDoesNotFollowKeepsTheAxisOnTheFeedbackUntilTheDriveFollows)
{
    struct Row {
        const char* name;
        MotionJobType::Type type;
        unsigned int resumeSteps;
        // True starts the same stop job a second time, to find a stop position kept from its first
        // run.
        bool ranBefore;
    };
    const Row rows[] = {{"stop", MotionJobType::Stop, 1, false},
                        {"stop", MotionJobType::Stop, 4, false},
                        {"stop that ran before", MotionJobType::Stop, 1, true},
                        {"hold", MotionJobType::HoldOn, 1, false},
                        {"hold", MotionJobType::HoldOn, 4, false},
                        {"hold that ran before", MotionJobType::HoldOn, 2, true},
                        {"error stop", MotionJobType::ErrorStop, 1, false},
                        {"error stop", MotionJobType::ErrorStop, 4, false}};
    constexpr double Step = 0.02; // the drive's 20 units/s in a cycle of 1 ms
    constexpr double Tolerance = 1e-9;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.name << ", following again " << row.resumeSteps << " steps later");
        Fakes::ScriptedBusDrive drive;
        drive.procedureCycles = 1000;
        drive.procedureIgnoresCommands = true;
        // 20 increments a step at 1000 per unit are 0.02 units per cycle of 1 ms, which is the 20
        // units/s and the value of Step.
        drive.procedureIncrementsPerStep = 20;
        drive.resumeSteps = row.resumeSteps;
        HomingKernel kernel;
        AxisIf& axis = kernel.createAxis(&drive);
        axis.setAbsolutePosition(5.0, true);
        RefValueChain::HoldPositionParameters hold;
        MotionJobIf* const stop = row.type == MotionJobType::HoldOn ? kernel.createJob(row.type, &hold)
                                                                     : kernel.createStopJob(row.type);
        ASSERT_NE(stop, nullptr);
        if (row.ranBefore) {
            axis.startJob(kernel.createAbsoluteJob(8.0), Axis::BufferMode::Aborting, 0.0);
            ASSERT_GT(kernel.cycleUntil([&] { return axis.getCurrentPosition() >= 8.0 - Tolerance; }, 1000), 0);
            axis.startJob(stop, Axis::BufferMode::Aborting, 0.0);
            ASSERT_GT(kernel.cycleUntil([&] { return stop->getState() == JobState::done; }, 1000), 0);
            ASSERT_GT(kernel.cycleUntil([&] { return axis.getCurrentStateEnum() == PlcState::Standstill; }, 10), 0);
            // Puts the axis back to 5, so a stop position of 8 kept from the first run would show
            // up as a jump of about 3 units against an allowed 0.02.
            axis.setAbsolutePosition(5.0, true);
            kernel.cycle();
        }
        MotionJobIf* const homing = kernel.createJob(MotionJobType::DriveBasedHoming, &kernel.driveRecord(axis, 3.0));
        axis.startJob(homing, Axis::BufferMode::Aborting, 0.0);
        ASSERT_GT(kernel.cycleUntil([&] { return drive.ignoresCommands(); }, 20), 0);
        kernel.cycles(10);
        ASSERT_GT(axis.getCurrentVelocity(), 19.0) << "the axis follows the drive's own motion";

        axis.startJob(stop, Axis::BufferMode::Aborting, 0.0);
        // Reference values from before the stop's first cycle, so that the change of job itself is
        // measured as a step too.
        double position = axis.getCurrentPosition();
        double feedback = drive.getScaledPositionFeedback();
        double offFeedback = 0.0;
        double largestStep = 0.0;
        double largestFollowerStep = 0.0;
        double largestDriveStep = 0.0;
        double largestCommandGap = 0.0;
        int waitingCycles = 0;
        for (int i = 0; i < 300; ++i) {
            kernel.cycle();
            const bool follows = drive.isDriveStatusActive();
            const double now = axis.getCurrentPosition();
            const double feedbackNow = drive.getScaledPositionFeedback();
            if (!follows) {
                // While the drive does not follow, the axis has to match the feedback in position
                // and velocity; the largest deviation of either is kept.
                offFeedback = std::max({offFeedback, std::fabs(now - feedbackNow),
                                        std::fabs(axis.getCurrentVelocity() - drive.getScaledVelocityFeedback())});
                // Counts the waiting cycles. Were the count zero, the stop would not have been
                // active while the drive ignored commands, and the limits below would say little
                // about that phase.
                waitingCycles += axis.getActiveJob() == stop ? 1 : 0;
            } else {
                // With the drive following again the command matters: a gap above one cycle's
                // travel would make the drive jump.
                largestCommandGap = std::max(largestCommandGap, std::fabs(drive.commandPosition() - feedbackNow));
            }
            largestStep = std::max(largestStep, std::fabs(now - position));
            // Read from the axis in addition to the difference measured above, because a follower
            // adds this reported value and the two could differ.
            largestFollowerStep =
                std::max(largestFollowerStep, std::fabs(axis.getPositionDifferenceInLastRealTimeCycle()));
            largestDriveStep = std::max(largestDriveStep, std::fabs(feedbackNow - feedback));
            position = now;
            feedback = feedbackNow;
        }
        EXPECT_GT(waitingCycles, 0) << "the stop took the axis over while the drive did not follow";
        EXPECT_LT(offFeedback, Tolerance);
        EXPECT_LT(largestStep, Step + Tolerance);
        EXPECT_LT(largestFollowerStep, Step + Tolerance) << "what a follower adds in a cycle";
        EXPECT_LT(largestDriveStep, Step + Tolerance);
        EXPECT_LT(largestCommandGap, Step + Tolerance);
        EXPECT_EQ(homing->getState(), JobState::aborted);
        EXPECT_EQ(drive.abortedProcedures, 1U);
        EXPECT_FALSE(axis.isHomed());
        EXPECT_NE(stop->getState(), JobState::error);
        // An error stop keeps the axis in ErrorStop; after a stop or a hold it returns to
        // Standstill.
        EXPECT_EQ(axis.getCurrentStateEnum(),
                  row.type == MotionJobType::ErrorStop ? PlcState::ErrorStop : PlcState::Standstill);
        EXPECT_NEAR(axis.getCurrentPosition(), drive.getScaledPositionFeedback(), Tolerance);
        EXPECT_EQ(drive.getScaledVelocityFeedback(), 0.0);
        EXPECT_NEAR(drive.commandPosition(), drive.getScaledPositionFeedback(), Tolerance);
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
