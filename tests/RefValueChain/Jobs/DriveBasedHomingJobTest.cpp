#include "RefValueChain/Jobs/DriveBasedHomingJob.hpp"

#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"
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
        ON_CALL(axis, convertLinearPositionToCurrentLimitType(_)).WillByDefault([](double p) { return p; });
        stateMachine.changeStateByEnum(PlcState::Standstill);
        record = DriveBasedHomingParameters::createInstance(recordMemory, &axis, 25.0);
        job = std::make_unique<DriveBasedHomingJob>(*record);
        drive.homingSetPosition = 0;
    }
    ~DriveBasedHomingJobUnitTest() override
    {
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
    EXPECT_CALL(axis, setHomedState(false));
    start();
    EXPECT_EQ(job->getStep(), DriveBasedHomingJob::GetBusCommunication);
    EXPECT_EQ(job->getState(), JobState::executing);
    step();
    EXPECT_EQ(job->getTargetIncrements(), 25000);
    step();
    EXPECT_EQ(job->getStep(), DriveBasedHomingJob::WaitForWrite);
    EXPECT_EQ(drive.homingSetPosition, 25000);
    step(2);
    EXPECT_EQ(job->getStep(), DriveBasedHomingJob::ProcedureRunning);
    EXPECT_TRUE(drive.procedureRunning);

    EXPECT_CALL(axis, setAbsolutePosition(25.0, false));
    EXPECT_CALL(axis, setHomedState(true));
    step(drive.procedureCycles + 1);
    EXPECT_EQ(job->getStep(), DriveBasedHomingJob::Finished);
    EXPECT_EQ(drive.getScaledPositionFeedback(), 25.0);
    step();
    EXPECT_EQ(job->getState(), JobState::scheduledToBeDone);
    EXPECT_EQ(drive.abortedProcedures, 0U);
}

TEST_F(DriveBasedHomingJobUnitTest, ABusyChannelRepeatsTheRequestInTheNextCycle)
{
    start();
    step();
    drive.busyPlacements = 2;
    step(3);
    EXPECT_EQ(drive.refusedPlacements, 2U);
    EXPECT_EQ(job->getStep(), DriveBasedHomingJob::WaitForWrite);
    step();
    ASSERT_EQ(job->getStep(), DriveBasedHomingJob::StartProcedure);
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
        Fakes::ScriptedBusDrive failing;
        ON_CALL(axis, getConnectedDevice()).WillByDefault(Return(&failing));
        alignas(16) unsigned char memory[sizeof(DriveBasedHomingParameters)];
        auto* const failingRecord = DriveBasedHomingParameters::createInstance(memory, &axis, 1.0);
        DriveBasedHomingJob failingJob(*failingRecord);
        failingJob.setConnectionToExecutingAxis(&verifier, nullptr, &followers, &stateMachine);
        failingJob.prepare(Physics::MovementValues{}, verifier, 1, nullptr);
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
    job->forceTermination(false, Cds::MotionInterfaceResults::NoError, true);
    EXPECT_EQ(drive.abortedProcedures, 2U);
    // Once: the job no longer touches the procedure.
    job.reset();
    EXPECT_EQ(drive.abortedProcedures, 2U);
}

TEST_F(DriveBasedHomingJobUnitTest, TheMasterOfFollowersCannotBeHomedByItsDrive)
{
    followers.registerSynchronousMotion(Axis::FollowType::Absolute);
    EXPECT_EQ(codeOf([&] { job->setConnectionToExecutingAxis(&verifier, nullptr, &followers, &stateMachine); }), 95);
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
    Fakes::ScriptedBusDrive drive;
    HomingKernel kernel;
    AxisIf& axis = kernel.createAxis(&drive);
    ASSERT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill);
    MotionJobIf* const job = kernel.createJob(MotionJobType::DriveBasedHoming, &kernel.driveRecord(axis, -7.5));
    axis.startJob(job, Axis::BufferMode::Aborting, 0.0);
    drive.busyPlacements = 1;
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
        ASSERT_GT(kernel.cycleUntil([&] { return axis.getCurrentStateEnum() != PlcState::Homing; }, 50), 0);
        EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill);
        EXPECT_EQ(job->getState(), JobState::done) << "the homing is over when Standstill shows";
        EXPECT_TRUE(axis.isHomed());
        EXPECT_EQ(codeOf([&] { axis.startJob(kernel.createAbsoluteJob(6.0), Axis::BufferMode::Aborting, 0.0); }), 0);
        ASSERT_GT(kernel.cycleUntil([&] { return axis.getCurrentStateEnum() == PlcState::DiscreteMotion; }, 5), 0);
    }
}

TEST(DriveBasedHomingTest, AStopAbortsTheHomingAndItsProcedure)
{
    Fakes::ScriptedBusDrive drive;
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

} // namespace ZV_TEST_FILE_NAMESPACE
