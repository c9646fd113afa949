// End to end: feedback axes on a scripted encoder and logical encoders on a moving
// coordinate axis, built by the kernel's own factory and driven through the kernel facade
// cycle by cycle, with coordinate axes geared to them.

#include "KernelUnderTest.hpp"
#include "common/TestFileScope.hpp"

#include "RefValueChain/Algorithms/BasicGearRatioParameters.hpp"
#include "RefValueChain/Algorithms/LinearFollowingMotionParameters.hpp"
#include "RefValueChain/Axis/FeedbackAxis.hpp"
#include "RefValueChain/Axis/LogicalEncoder.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "common/AllocationCounter.hpp"
#include "fakes/ScriptedEncoder.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using PlcState = Axis::PlcOpen::State;
using Result = Cds::MotionInterfaceResults::Type;
using SystemTest::KernelUnderTest;
using SystemTest::MoveLimits;

constexpr double Tolerance = 1e-9;
constexpr double Ratio = 1.5;

class FeedbackAxisAndLogicalEncoderTest : public ::testing::Test {
protected:
    MotionJobIf* gearJob(AxisIf& master)
    {
        const LinearFollowingMotionParameters& record =
            gearRecords_.emplace_back(&master, BasicGearRatioParameters(3, 2), 100000.0, 100000.0, 0.0);
        MotionJobParameter parameter(MotionJobType::Gear, &record);
        return kernel.facade.createMotionJob(parameter);
    }

    MotionJobIf* velocityJob(double velocity)
    {
        const ChangeVelocityParameters& record =
            velocityRecords_.emplace_back(velocity, 1000.0, 1000.0, 0.0, OperationMode::Position);
        MotionJobParameter parameter(MotionJobType::MoveVel, &record);
        return kernel.facade.createMotionJob(parameter);
    }

    // Gears the slave in and runs until the gear is in (steady).
    MotionJobIf* gearIn(AxisIf& slave, AxisIf& master, const std::function<void()>& beforeEachCycle)
    {
        MotionJobIf* const job = gearJob(master);
        slave.startJob(job, Axis::BufferMode::Aborting, 0.0);
        const int cycles = kernel.cycleUntil(
            [&] {
                beforeEachCycle();
                return job->getState() == JobState::steady;
            },
            2000);
        EXPECT_GT(cycles, 0) << "the gear never came in";
        return job;
    }

    // The slave moves by exactly the ratio times the master's movement, cycle by cycle.
    void expectFollowsExactly(AxisIf& slave, AxisIf& master, const std::function<void()>& moveMaster, int cycles)
    {
        for (int i = 0; i < cycles; ++i) {
            const double slaveBefore = slave.getCurrentPosition();
            const double masterBefore = master.getCurrentPosition();
            moveMaster();
            kernel.cycle();
            const double masterStep = master.getCurrentPosition() - masterBefore;
            ASSERT_NEAR(Ratio * masterStep, slave.getCurrentPosition() - slaveBefore, Tolerance) << "cycle " << i;
            ASSERT_NEAR(Ratio * master.getCurrentVelocity(), slave.getCurrentVelocity(), Tolerance) << "cycle " << i;
        }
    }

private:
    // The records live as long as the jobs built from them.
    std::deque<LinearFollowingMotionParameters> gearRecords_;
    std::deque<ChangeVelocityParameters> velocityRecords_;

protected:
    // The encoder outlives the kernel, whose feedback axes let it go when they are deleted.
    Fakes::ScriptedEncoder encoder;
    KernelUnderTest kernel;
};

TEST_F(FeedbackAxisAndLogicalEncoderTest, BothKindsAreCreatedAndDeleted)
{
    AxisIf* const feedback = kernel.facade.createAxis(Axes::FeedbackAxis);
    AxisIf* const logical = kernel.facade.createAxis(Axes::LogicalEncoder);
    EXPECT_EQ(Axes::FeedbackAxis, feedback->getMotionInterfaceType());
    EXPECT_EQ(Axes::LogicalEncoder, logical->getMotionInterfaceType());
    EXPECT_EQ(2u, kernel.facade.getNumberOfAxes());
    EXPECT_EQ(feedback, kernel.facade.getAxisByHandle(kernel.facade.getHandleOfAxis(feedback)));
    feedback->connectDevice(&encoder, 3);
    encoder.moveTo(4.0);
    kernel.cycle();
    kernel.cycle();
    EXPECT_EQ(4.0, feedback->getCurrentPosition());
    EXPECT_EQ(PlcState::Standstill, logical->getCurrentStateEnum());

    kernel.facade.deleteAxis(feedback);
    EXPECT_FALSE(encoder.isConnectedToAxis());
    kernel.facade.deleteAxis(logical);
    EXPECT_EQ(0u, kernel.facade.getNumberOfAxes());
    kernel.cycle();
}

TEST_F(FeedbackAxisAndLogicalEncoderTest, GearedToAFeedbackAxisOnTheEncoder)
{
    AxisIf& master = *kernel.facade.createAxis(Axes::FeedbackAxis);
    master.connectDevice(&encoder, 3);
    AxisIf& slave = kernel.createPoweredAxis();
    const double step = 0.02;
    const auto turnEncoder = [&] { encoder.moveBy(step, step / KernelUnderTest::CycleTime); };

    MotionJobIf* const gear = gearIn(slave, master, turnEncoder);
    EXPECT_EQ(PlcState::SynchronizedMotion, slave.getCurrentStateEnum());
    EXPECT_EQ(1u, master.getNumberOfRegisteredSynchronousMotion());
    EXPECT_TRUE(encoder.scalerBlocked());
    expectFollowsExactly(slave, master, turnEncoder, 200);

    // Once the slave leaves the gear, the encoder's scaling may change again.
    slave.startJob(velocityJob(0.0), Axis::BufferMode::Aborting, 0.0);
    kernel.cycleUntil([&] { return master.getNumberOfRegisteredSynchronousMotion() == 0; }, 100);
    kernel.cycle();
    EXPECT_FALSE(encoder.scalerBlocked());
    kernel.facade.markJobForDeletion(gear);
}

TEST_F(FeedbackAxisAndLogicalEncoderTest, GearedToALogicalEncoderOnAMovingAxis)
{
    AxisIf& moving = kernel.createPoweredAxis();
    moving.startJob(velocityJob(40.0), Axis::BufferMode::Aborting, 0.0);
    kernel.cycleUntil([&] { return moving.getCurrentVelocity() == 40.0; }, 1000);
    auto& logical = dynamic_cast<LogicalEncoder&>(*kernel.facade.createAxis(Axes::LogicalEncoder));
    // Between two cycles, as no PLC call does it.
    logical.connectToMaster(&moving, kernel.cycleNumber, 1.0, 0.0);
    AxisIf& slave = kernel.createPoweredAxis();

    gearIn(slave, logical, [] {});
    expectFollowsExactly(slave, logical, [] {}, 200);
    EXPECT_NEAR(0.04, logical.getPositionDifferenceInLastRealTimeCycle(), Tolerance);
}

TEST_F(FeedbackAxisAndLogicalEncoderTest, LostEncoderCommunicationStopsTheGearSlaveWith88)
{
    AxisIf& master = *kernel.facade.createAxis(Axes::FeedbackAxis);
    master.connectDevice(&encoder, 3);
    AxisIf& slave = kernel.createPoweredAxis();
    const auto turnEncoder = [&] { encoder.moveBy(0.01, 10.0); };
    MotionJobIf* const gear = gearIn(slave, master, turnEncoder);

    encoder.loseCommunication(true);
    EXPECT_FALSE(master.areMovementValuesValid());
    kernel.cycle();
    EXPECT_EQ(PlcState::ErrorStop, slave.getCurrentStateEnum());
    EXPECT_EQ(Result{88}, slave.getAxisErrorID());
    EXPECT_EQ(JobState::error, gear->getState());
    kernel.facade.markJobForDeletion(gear);
}

TEST_F(FeedbackAxisAndLogicalEncoderTest, DeletingTheLogicalEncoderEndsItsFollowerWith25)
{
    AxisIf& moving = kernel.createPoweredAxis();
    moving.startJob(velocityJob(10.0), Axis::BufferMode::Aborting, 0.0);
    auto& logical = dynamic_cast<LogicalEncoder&>(*kernel.facade.createAxis(Axes::LogicalEncoder));
    logical.connectToMaster(&moving, kernel.cycleNumber, 1.0, 0.0);
    AxisIf& slave = kernel.createPoweredAxis();
    MotionJobIf* const gear = gearIn(slave, logical, [] {});

    kernel.facade.deleteAxis(&logical);
    EXPECT_EQ(PlcState::ErrorStop, slave.getCurrentStateEnum());
    EXPECT_EQ(Result{25}, slave.getAxisErrorID());
    EXPECT_EQ(Result{25}, gear->getMotionInterfaceErrorId());
    for (int i = 0; i < 20; ++i) {
        kernel.cycle();
    }
    kernel.facade.markJobForDeletion(gear);
}

TEST_F(FeedbackAxisAndLogicalEncoderTest, DeletingTheMasterOfALogicalEncoderLetsItRest)
{
    AxisIf* const moving = &kernel.createPoweredAxis();
    moving->startJob(velocityJob(10.0), Axis::BufferMode::Aborting, 0.0);
    auto& logical = dynamic_cast<LogicalEncoder&>(*kernel.facade.createAxis(Axes::LogicalEncoder));
    logical.connectToMaster(moving, kernel.cycleNumber, 1.0, 0.0);
    for (int i = 0; i < 5; ++i) {
        kernel.cycle();
    }
    kernel.facade.deleteAxis(moving);
    EXPECT_EQ(nullptr, logical.getMasterAxis());
    const double position = logical.getCurrentPosition();
    kernel.cycle();
    EXPECT_EQ(position, logical.getCurrentPosition());
    EXPECT_EQ(PlcState::Standstill, logical.getCurrentStateEnum());
}

TEST_F(FeedbackAxisAndLogicalEncoderTest, NeitherKindsCycleTouchesTheHeap)
{
    AxisIf& feedback = *kernel.facade.createAxis(Axes::FeedbackAxis);
    feedback.connectDevice(&encoder, 3);
    AxisIf& moving = kernel.createPoweredAxis();
    moving.startJob(velocityJob(10.0), Axis::BufferMode::Aborting, 0.0);
    auto& logical = dynamic_cast<LogicalEncoder&>(*kernel.facade.createAxis(Axes::LogicalEncoder));
    logical.connectToMaster(&moving, kernel.cycleNumber, 1.0, 0.0);
    AxisIf& onFeedback = kernel.createPoweredAxis();
    AxisIf& onLogical = kernel.createPoweredAxis();
    const auto turnEncoder = [&] { encoder.moveBy(0.01, 10.0); };
    gearIn(onFeedback, feedback, turnEncoder);
    gearIn(onLogical, logical, turnEncoder);

    TestSupport::AllocationCounter allocations;
    for (int i = 0; i < 100; ++i) {
        turnEncoder();
        kernel.cycle();
    }
    EXPECT_EQ(0u, allocations.count());
}

} // namespace ZV_TEST_FILE_NAMESPACE
