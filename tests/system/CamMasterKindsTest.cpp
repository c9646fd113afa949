// End to end: cams whose master is a logical encoder or a feedback axis, built by the
// kernel's own factory and cycled every 1 ms.

#include "KernelUnderTest.hpp"
#include "common/TestFileScope.hpp"
#include "fakes/ScriptedEncoder.hpp"

#include "RefValueChain/Algorithms/SlaveStartMode.hpp"
#include "RefValueChain/Axis/LogicalEncoder.hpp"
#include "RefValueChain/Cam/CamInParameters.hpp"
#include "RefValueChain/Jobs/CamInJob.hpp"
#include "RefValueChain/Jobs/JobState.hpp"

#include <gtest/gtest.h>

#include <array>
#include <deque>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using PlcState = Axis::PlcOpen::State;
using SystemTest::KernelUnderTest;

// Runs cams on masters other than a coordinate axis and compares the slave's travel with the
// master's, cycle by cycle. The fixture keeps the parameter records, lets the kernel turn them
// into jobs and starts the cams on the slave. In one test a velocity job moves the axis behind the
// master, in the other the test turns a scripted encoder before each cycle. A master has to exist
// and be connected before the cam that names it starts.
constexpr double Tolerance = 1e-9;

class CamMasterKindsTest : public ::testing::Test {
protected:
    MotionJobIf* createJob(MotionJobType::Type type, const MotionAlgorithmParameters* record)
    {
        MotionJobParameter parameter(type, record);
        return kernel.facade.createMotionJob(parameter);
    }

    // slave = 3 * master, started relative to where slave and master are.
    CamInJob* startLineCam(AxisIf& slave, AxisIf& master, std::uint32_t masterStartMode)
    {
        std::array<CamPoint, 33>& points = points_.emplace_back();
        // 6.0e4 over 2.0e4 gives the slope 3. The range is far wider than the few units the
        // masters travel here, so the non-periodic profile does not end during a test.
        points[0] = CamPoint(-1.0e4, -3.0e4, 0.0, 0.0, CamPoint::LawStraight);
        points[1] = CamPoint(1.0e4, 3.0e4);
        const CamInParametersSegmented& record = records_.emplace_back(
            BasicCamParameters(2, &master, BasicCamParameters::NonPeriodic, 1.0, 1.0, 0.0, 0.0), points.data(),
            MotionStartModes(masterStartMode, SlaveStartMode::Relative), MotionAlgorithmMovementParameters());
        auto* const job = dynamic_cast<CamInJob*>(createJob(MotionJobType::Cam, &record));
        slave.startJob(job, Axis::BufferMode::Aborting, 0.0);
        return job;
    }

    void expectFollowsThreeTimes(AxisIf& slave, AxisIf& master, const std::function<void()>& moveMaster, int cycles)
    {
        // Increments are compared, not positions, so the check holds wherever the relative start
        // placed the cam. A failed ASSERT leaves just this helper; the test body goes on.
        for (int i = 0; i < cycles; ++i) {
            const double slaveBefore = slave.getCurrentPosition();
            const double masterBefore = master.getCurrentPosition();
            moveMaster();
            kernel.cycle();
            ASSERT_NEAR(3.0 * (master.getCurrentPosition() - masterBefore), slave.getCurrentPosition() - slaveBefore,
                        Tolerance)
                << "cycle " << i;
        }
    }

    // Jobs are created from pointers to these records, and the cam records from pointers to the
    // points. A deque leaves references to its elements valid when it grows at the end, and being
    // declared before the kernel, this storage outlives it.
    std::deque<std::array<CamPoint, 33>> points_;
    std::deque<CamInParametersSegmented> records_;
    std::deque<ChangeVelocityParameters> velocityRecords_;

    // The encoder outlives the kernel, whose feedback axes let it go when they are deleted.
    Fakes::ScriptedEncoder encoder;
    KernelUnderTest kernel;
};

TEST_F(CamMasterKindsTest, CamOnALogicalEncoderFollowsItAndEndsWith25WhenItIsDeleted)
{
    AxisIf& moving = kernel.createPoweredAxis();
    const ChangeVelocityParameters& velocity =
        velocityRecords_.emplace_back(40.0, 1000.0, 1000.0, 0.0, OperationMode::Position);
    moving.startJob(createJob(MotionJobType::MoveVel, &velocity), Axis::BufferMode::Aborting, 0.0);
    auto& logical = dynamic_cast<LogicalEncoder&>(*kernel.facade.createAxis(Axes::LogicalEncoder));
    logical.connectToMaster(&moving, kernel.cycleNumber, 1.0, 0.0);
    AxisIf& slave = kernel.createPoweredAxis();

    CamInJob* const cam = startLineCam(slave, logical, 0);
    kernel.cycle();
    EXPECT_EQ(PlcState::SynchronizedMotion, slave.getCurrentStateEnum());
    EXPECT_EQ(1u, logical.getNumberOfRegisteredSynchronousMotion());
    // The logical encoder follows the moving axis by itself, so the test has nothing to move
    // between cycles.
    expectFollowsThreeTimes(slave, logical, [] {}, 200);
    EXPECT_GT(logical.getCurrentVelocity(), 0.0);

    kernel.facade.deleteAxis(&logical);
    EXPECT_EQ(JobState::error, cam->getState());
    EXPECT_EQ(Cds::MotionInterfaceResults::Type{25}, cam->getMotionInterfaceErrorId());
    // The job is in error as soon as deleteAxis returns; the axis gets up to ten cycles to follow
    // it into ErrorStop.
    kernel.cycleUntil([&] { return slave.getCurrentStateEnum() == PlcState::ErrorStop; }, 10);
    for (int i = 0; i < 20; ++i) {
        kernel.cycle();
    }
    kernel.facade.markJobForDeletion(cam);
}

TEST_F(CamMasterKindsTest, CamOnAFeedbackAxisFollowsItsEncoder)
{
    AxisIf& master = *kernel.facade.createAxis(Axes::FeedbackAxis);
    master.connectDevice(&encoder, 3);
    AxisIf& slave = kernel.createPoweredAxis();
    const auto turnEncoder = [&] { encoder.moveBy(0.02, 20.0); };
    // The feedback axis takes in a first movement of its encoder before a cam is put on it.
    turnEncoder();
    kernel.cycle();

    // The feedback axis is not homed: the cam starts at its start point, relative to the
    // master.
    CamInJob* const cam = startLineCam(slave, master, 1);
    turnEncoder();
    kernel.cycle();
    EXPECT_EQ(JobState::steady, cam->getState());
    EXPECT_EQ(1u, master.getNumberOfRegisteredSynchronousMotion());
    expectFollowsThreeTimes(slave, master, turnEncoder, 200);
    kernel.facade.markJobForDeletion(cam);
}

} // namespace ZV_TEST_FILE_NAMESPACE
