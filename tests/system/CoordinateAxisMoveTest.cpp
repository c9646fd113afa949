// End to end: coordinate axes built by the kernel's own factory on their virtual drives,
// driven through the kernel facade cycle by cycle, the way the PLC and the motion task use
// them.

#include "KernelUnderTest.hpp"
#include "common/TestFileScope.hpp"

#include "RefValueChain/Axis/CoordinateAxis.hpp"
#include "RefValueChain/Axis/VirtualDrive.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Jobs/JobState.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using PlcState = Axis::PlcOpen::State;
using SystemTest::KernelUnderTest;
using SystemTest::MoveLimits;

constexpr double Tolerance = 1e-9;

// Duration of a rest-to-rest move with a cruising phase and full acceleration and
// deceleration phases, each with its two jerk phases.
double plannedDuration(double distance, const MoveLimits& m)
{
    return distance / m.velocity + (m.velocity / m.acceleration + m.acceleration / m.jerk) / 2.0 +
           (m.velocity / m.deceleration + m.deceleration / m.jerk) / 2.0;
}

int plannedCycles(double duration) { return static_cast<int>(std::ceil(duration / KernelUnderTest::CycleTime - 1e-9)); }

// The PLCopen states an axis passes, each once per stay.
class StateRecorder {
public:
    explicit StateRecorder(const AxisIf& axis) : axis_(axis) { record(); }
    void record()
    {
        const PlcState::Type state = axis_.getCurrentStateEnum();
        if (states.empty() || states.back() != state) {
            states.push_back(state);
        }
    }
    std::vector<PlcState::Type> states;

private:
    const AxisIf& axis_;
};

class CoordinateAxisMoveTest : public ::testing::Test {
protected:
    VirtualDrive& virtualDrive(AxisIf& axis) { return dynamic_cast<CoordinateAxis&>(axis).getVirtualDrive(); }

    KernelUnderTest kernel;
};

TEST_F(CoordinateAxisMoveTest, AbsoluteMoveIsDoneWithinThePlannedCyclesAtTheTarget)
{
    AxisIf& axis = kernel.createPoweredAxis();
    ASSERT_EQ(PlcState::Standstill, axis.getCurrentStateEnum());
    ASSERT_TRUE(virtualDrive(axis).isEnabled());

    const MoveLimits limits{50.0, 500.0, 400.0, 5000.0};
    MotionJobIf* const job = kernel.createAbsoluteJob(100.0, limits);
    axis.startJob(job, Axis::BufferMode::Aborting, 0.0);

    StateRecorder recorder(axis);
    double largestVelocity = 0.0;
    double largestAcceleration = 0.0;
    const int cycles = kernel.cycleUntil(
        [&] {
            recorder.record();
            largestVelocity = std::max(largestVelocity, std::fabs(axis.getCurrentVelocity()));
            largestAcceleration = std::max(largestAcceleration, std::fabs(axis.getCurrentAcceleration()));
            return job->getState() == JobState::done;
        },
        10000);

    const int planned = plannedCycles(plannedDuration(100.0, limits));
    ASSERT_GT(cycles, 0) << "the job did not end";
    EXPECT_LE(cycles, planned + 1);
    EXPECT_GE(cycles, planned - 1);
    EXPECT_NEAR(100.0, axis.getCurrentPosition(), Tolerance);
    EXPECT_NEAR(0.0, axis.getCurrentVelocity(), Tolerance);
    EXPECT_LE(largestVelocity, limits.velocity + Tolerance);
    EXPECT_LE(largestAcceleration, limits.acceleration + Tolerance);
    // The drive was moved along with the axis.
    EXPECT_NEAR(100.0, virtualDrive(axis).getScaledPositionFeedback(), Tolerance);

    kernel.cycle();
    recorder.record();
    EXPECT_EQ((std::vector<PlcState::Type>{PlcState::Standstill, PlcState::DiscreteMotion, PlcState::Standstill}),
              recorder.states);
}

TEST_F(CoordinateAxisMoveTest, StopDuringMotionReachesStandstillWithTheStopRamp)
{
    AxisIf& axis = kernel.createPoweredAxis();
    const MoveLimits limits{50.0, 500.0, 500.0, 5000.0};
    MotionJobIf* const move = kernel.createAbsoluteJob(1000.0, limits);
    axis.startJob(move, Axis::BufferMode::Aborting, 0.0);
    // Well into the cruising phase.
    double positionBefore = 0.0;
    for (int i = 0; i < 500; ++i) {
        positionBefore = axis.getCurrentPosition();
        kernel.cycle();
    }
    ASSERT_EQ(PlcState::DiscreteMotion, axis.getCurrentStateEnum());
    ASSERT_NEAR(limits.velocity, axis.getCurrentVelocity(), Tolerance);

    // The stop's command stays active (the PLC keeps Execute set) until the axis rests.
    constexpr double StopDeceleration = 250.0;
    const double positionAtStop = axis.getCurrentPosition();
    MotionJobIf* const stop = kernel.createStopJob(MotionJobType::Stop, StopDeceleration, 0.0);
    axis.addMovementLock();
    axis.startJob(stop, Axis::BufferMode::Aborting, 0.0);

    constexpr double LargestStepDown = StopDeceleration * KernelUnderTest::CycleTime + Tolerance;
    // The stop goes on from the velocity at which the move's positions move: the move is
    // stretched to whole cycles, so it hands out its profile's 50 while they move at 49.9975.
    double previousVelocity = (positionAtStop - positionBefore) / KernelUnderTest::CycleTime;
    bool slowedWithinTheRamp = true;
    const int cycles = kernel.cycleUntil(
        [&] {
            const double velocity = axis.getCurrentVelocity();
            slowedWithinTheRamp = slowedWithinTheRamp && velocity <= previousVelocity + Tolerance &&
                                  previousVelocity - velocity <= LargestStepDown;
            previousVelocity = velocity;
            return velocity == 0.0 && stop->getState() != JobState::executing;
        },
        1000);

    ASSERT_GT(cycles, 0) << "the axis did not come to rest";
    EXPECT_EQ(JobState::aborted, move->getState());
    EXPECT_TRUE(slowedWithinTheRamp);
    // v / d = 0.2 s at constant deceleration.
    EXPECT_LE(cycles, plannedCycles(limits.velocity / StopDeceleration) + 2);
    // v² / 2d = 5 units.
    EXPECT_NEAR(positionAtStop + 5.0, axis.getCurrentPosition(), limits.velocity * KernelUnderTest::CycleTime);
    EXPECT_EQ(PlcState::Stopping, axis.getCurrentStateEnum());

    // Execute released: Standstill.
    axis.removeMovementLock();
    kernel.cycleUntil([&] { return axis.getCurrentStateEnum() == PlcState::Standstill; }, 5);
    EXPECT_EQ(PlcState::Standstill, axis.getCurrentStateEnum());
    EXPECT_NEAR(0.0, axis.getCurrentVelocity(), Tolerance);
}

TEST_F(CoordinateAxisMoveTest, ErrorDuringMotionStopsWithTheErrorStopRampAndResetLeavesErrorStop)
{
    AxisIf& axis = kernel.createPoweredAxis();
    constexpr double ErrorStopDeceleration = 1000.0;
    axis.setErrorStopRamp(ErrorStopDeceleration, 0.0);
    MotionJobIf* const move = kernel.createAbsoluteJob(1000.0, MoveLimits{50.0, 500.0, 500.0, 5000.0});
    axis.startJob(move, Axis::BufferMode::Aborting, 0.0);
    for (int i = 0; i < 500; ++i) {
        kernel.cycle();
    }
    const double positionAtError = axis.getCurrentPosition();

    axis.triggerExternalError("drive reported a fault", Cds::MotionInterfaceResults::Type{35},
                              Cds::MotionInterfaceErrorSource::Drive);
    EXPECT_EQ(PlcState::ErrorStop, axis.getCurrentStateEnum());
    const int cycles = kernel.cycleUntil([&] { return axis.getCurrentVelocity() == 0.0; }, 1000);
    ASSERT_GT(cycles, 0) << "the axis did not come to rest";
    // 50 / 1000 = 0.05 s; 50² / 2000 = 1.25 units.
    EXPECT_LE(cycles, plannedCycles(50.0 / ErrorStopDeceleration) + 2);
    EXPECT_NEAR(positionAtError + 1.25, axis.getCurrentPosition(), 50.0 * KernelUnderTest::CycleTime);
    EXPECT_NE(JobState::executing, move->getState());
    kernel.cycle();
    EXPECT_EQ(PlcState::ErrorStop, axis.getCurrentStateEnum());
    EXPECT_EQ(Cds::MotionInterfaceResults::Type{35}, axis.getAxisErrorID());

    axis.startReset();
    kernel.cycleUntil([&] { return axis.getCurrentStateEnum() != PlcState::ErrorStop; }, 10);
    EXPECT_EQ(PlcState::Standstill, axis.getCurrentStateEnum());
    EXPECT_EQ(Cds::MotionInterfaceResults::Type{0}, axis.getAxisErrorID());

    // And it moves again.
    MotionJobIf* const back = kernel.createAbsoluteJob(0.0, MoveLimits{50.0, 500.0, 500.0, 5000.0});
    axis.startJob(back, Axis::BufferMode::Aborting, 0.0);
    ASSERT_GT(kernel.cycleUntil([&] { return back->getState() == JobState::done; }, 10000), 0);
    EXPECT_NEAR(0.0, axis.getCurrentPosition(), Tolerance);
}

TEST_F(CoordinateAxisMoveTest, ModuloAxisWrapsOnTheWayToItsTarget)
{
    AxisIf& axis = kernel.createPoweredAxis();
    axis.setPowerState(false);
    kernel.cycleUntil([&] { return axis.getCurrentStateEnum() == PlcState::Disabled; }, 10);
    axis.setMovementRangeWithModuloPeriod(360.0);
    axis.setPowerState(true);
    kernel.cycleUntil([&] { return axis.getCurrentStateEnum() == PlcState::Standstill; }, 10);
    axis.setHomed(350.0);

    const MoveLimits limits{100.0, 1000.0, 1000.0, 0.0};
    MotionJobIf* const job = kernel.createAbsoluteJob(10.0, limits);
    axis.startJob(job, Axis::BufferMode::Aborting, 0.0);
    double smallest = 360.0;
    double largest = 0.0;
    ASSERT_GT(kernel.cycleUntil(
                  [&] {
                      smallest = std::min(smallest, axis.getCurrentPosition());
                      largest = std::max(largest, axis.getCurrentPosition());
                      return job->getState() == JobState::done;
                  },
                  10000),
              0);
    // Forward across the wrap, never outside the period.
    EXPECT_NEAR(10.0, axis.getCurrentPosition(), Tolerance);
    EXPECT_GE(smallest, 0.0);
    EXPECT_LT(largest, 360.0);
    EXPECT_GT(largest, 350.0);
}

TEST_F(CoordinateAxisMoveTest, ASecondCalculationInTheSameCycleDoesNotMoveTheAxisAgain)
{
    // The motion kernel may calculate an axis twice in one cycle (a master calculated first
    // for its slave): the second call only refreshes the values.
    AxisIf& axis = kernel.createPoweredAxis();
    MotionJobIf* const job = kernel.createAbsoluteJob(100.0, MoveLimits{50.0, 500.0, 500.0, 5000.0});
    axis.startJob(job, Axis::BufferMode::Aborting, 0.0);
    for (int i = 0; i < 300; ++i) {
        kernel.cycle();
    }
    const double position = axis.getCurrentPosition();
    const double drivePosition = virtualDrive(axis).getScaledPositionFeedback();
    axis.performCyclicCalculation(KernelUnderTest::CycleTime, kernel.cycleNumber);
    EXPECT_EQ(position, axis.getCurrentPosition());
    EXPECT_EQ(drivePosition, virtualDrive(axis).getScaledPositionFeedback());
    kernel.cycle();
    EXPECT_GT(axis.getCurrentPosition(), position);
}

// A PLC task that sees the bus come up and asks for power at once may do so while the
// motion task's pass still works with the bus state it took before: the request is taken in
// the next pass, not refused.
TEST_F(CoordinateAxisMoveTest, PowerAskedForInThePassThatStillSawTheBusDownIsTakenInTheNext)
{
    kernel.bus.inOperation = false;
    AxisIf& axis = *kernel.facade.createAxis(Axes::CoordinateAxis);
    kernel.cycle();
    axis.setPowerState(true);
    kernel.cycle();
    EXPECT_EQ(Cds::MotionInterfaceResults::Type{0}, axis.getPowerError());

    kernel.bus.inOperation = true;
    kernel.cycleUntil([&] { return axis.getCurrentStateEnum() == PlcState::Standstill; }, 10);
    EXPECT_EQ(PlcState::Standstill, axis.getCurrentStateEnum());
    EXPECT_EQ(Cds::MotionInterfaceResults::Type{0}, axis.getPowerError());
}

TEST_F(CoordinateAxisMoveTest, PowerAndJobRefusalsOfARealAxis)
{
    // Power requested while the bus is not operating: power error 4.
    kernel.bus.inOperation = false;
    AxisIf& axis = *kernel.facade.createAxis(Axes::CoordinateAxis);
    axis.setPowerState(true);
    kernel.cycle();
    kernel.cycle();
    EXPECT_FALSE(axis.getPowerStatus());
    EXPECT_EQ(Cds::MotionInterfaceResults::Type{4}, axis.getPowerError());
    EXPECT_EQ(PlcState::Disabled, axis.getCurrentStateEnum());

    // The bus comes up: the power error stays until the request is taken back.
    kernel.bus.inOperation = true;
    kernel.cycle();
    EXPECT_EQ(Cds::MotionInterfaceResults::Type{4}, axis.getPowerError());
    axis.setPowerState(false);
    kernel.cycle();
    EXPECT_EQ(Cds::MotionInterfaceResults::Type{0}, axis.getPowerError());
    axis.setPowerState(true);
    kernel.cycleUntil([&] { return axis.getCurrentStateEnum() == PlcState::Standstill; }, 10);
    EXPECT_TRUE(axis.getPowerStatus());

    // Off, and on again in the next cycle, while the drive is still taking its enable back.
    axis.setPowerState(false);
    kernel.cycle();
    EXPECT_EQ(PlcState::Disabled, axis.getCurrentStateEnum());
    axis.setPowerState(true);
    kernel.cycleUntil([&] { return axis.getCurrentStateEnum() == PlcState::Standstill; }, 10);
    EXPECT_EQ(PlcState::Standstill, axis.getCurrentStateEnum());
    EXPECT_EQ(Cds::MotionInterfaceResults::Type{0}, axis.getPowerError());

    // An absolute move on an axis that was never homed: 14; on a Disabled axis: 12.
    MotionJobIf* const move = kernel.createAbsoluteJob(10.0, MoveLimits{50.0, 500.0, 500.0, 5000.0});
    try {
        axis.startJob(move, Axis::BufferMode::Aborting, 0.0);
        ADD_FAILURE() << "no exception";
    } catch (const AxisException& e) {
        EXPECT_EQ(14, e.getErrorNumber()) << e.what();
    }
    axis.setHomed(0.0);
    axis.setPowerState(false);
    kernel.cycleUntil([&] { return axis.getCurrentStateEnum() == PlcState::Disabled; }, 10);
    try {
        axis.startJob(move, Axis::BufferMode::Aborting, 0.0);
        ADD_FAILURE() << "no exception";
    } catch (const AxisException& e) {
        EXPECT_STREQ("Cannot start job when axis is disabled!", e.what());
        EXPECT_EQ(12, e.getErrorNumber());
    }
    kernel.facade.markJobForDeletion(move);
    kernel.cycle();
    EXPECT_EQ(0, kernel.facade.getNumberOfMotionJobs());
}

} // namespace
