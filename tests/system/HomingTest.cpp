// End to end: each kind of homing on coordinate axes built by the kernel's own factory,
// driven through the kernel facade at 1 ms cycles the way the PLC and the motion task
// drive them: from Standstill through Homing back to Standstill, homed at the home
// position, and a positioning job afterwards reaches its target. The bus drives are the
// scripted drive, stepped before each cycle as the device layer's update walk would.

#include "KernelUnderTest.hpp"
#include "common/TestFileScope.hpp"

#include "RefValueChain/Algorithms/ControllerBasedHomingParameters.hpp"
#include "RefValueChain/Algorithms/DriveBasedHomingParameters.hpp"
#include "RefValueChain/Algorithms/HomingTorqueParameters.hpp"
#include "RefValueChain/Jobs/ControllerBasedHomingJob.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "fakes/ScriptedBusDrive.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using PlcState = Axis::PlcOpen::State;
using SystemTest::KernelUnderTest;
using SystemTest::MoveLimits;

// The fixture owns a kernel, one scripted drive and the parameter records of the jobs, and gives
// the tests below a shared way to run them. A test gets an axis either from the kernel on its
// virtual drive or from createAxisOnDrive, builds a record and a job from it, starts the job and
// hands the axis to runToStandstill. That loop plays the sensor through a callback, steps the
// drive, then runs the kernel, and returns the states passed. A positioning job at the end shows
// that the axis still moves in its new coordinates.
class HomingSystemTest : public ::testing::Test {
protected:
    // Raw storage for one record: it has to fit in 512 bytes and need no more than 16-byte
    // alignment.
    struct alignas(16) RecordMemory {
        unsigned char bytes[512];
    };

    ~HomingSystemTest() override
    {
        for (MotionAlgorithmParameters* record : records_) {
            // The records stand in raw bytes that memory_ frees without knowing what was built
            // there, so their destructors have to be called by hand.
            record->~MotionAlgorithmParameters();
        }
    }

    void cycle(const std::function<void()>& beforeCycle = {})
    {
        if (beforeCycle) {
            beforeCycle();
        }
        // The drive steps before the kernel, so the kernel calculates on feedback of the same
        // cycle; the callback comes first and sees the axis as the previous cycle left it.
        drive.step();
        kernel.cycle();
    }
    // The PLCopen states passed until the axis rests in Standstill again.
    std::vector<PlcState::Type> runToStandstill(AxisIf& axis, int maxCycles,
                                                const std::function<void()>& beforeCycle = {})
    {
        std::vector<PlcState::Type> states{axis.getCurrentStateEnum()};
        for (int i = 0; i < maxCycles; ++i) {
            cycle(beforeCycle);
            if (states.back() != axis.getCurrentStateEnum()) {
                states.push_back(axis.getCurrentStateEnum());
            }
            // Standstill, and the homing job has handed over to the axis's idle job.
            const MotionJobIf* const active = axis.getActiveJob();
            // The first cycle never ends the loop, since the axis may still show the Standstill it
            // was started from.
            if (i > 0 && axis.getCurrentStateEnum() == PlcState::Standstill &&
                (active == nullptr || !active->checkIfJobTypeIsHoming())) {
                break;
            }
        }
        return states;
    }
    AxisIf& createAxisOnDrive()
    {
        AxisIf& axis = *kernel.facade.createAxis(Axes::CoordinateAxis);
        axis.connectDevice(&drive, 1);
        axis.setPowerState(true);
        // Gives up silently after 10 cycles; a test that depends on Standstill has to check it.
        for (int i = 0; i < 10 && axis.getCurrentStateEnum() != PlcState::Standstill; ++i) {
            cycle();
        }
        return axis;
    }
    template <typename Record, typename... Arguments>
    Record* record(Arguments&&... arguments)
    {
        // The deque keeps references to its elements valid when it grows at the end, so earlier
        // records stay where the jobs expect them.
        Record* const built = Record::createInstance(memory_.emplace_back().bytes, std::forward<Arguments>(arguments)...);
        records_.push_back(built);
        return built;
    }
    MotionJobIf* createJob(MotionJobType::Type type, const MotionAlgorithmParameters* parameters)
    {
        // The job parameter takes the record by address, so the record must come from storage that
        // lasts, such as record(), and not from a local.
        MotionJobParameter parameter(type, parameters);
        return kernel.facade.createMotionJob(parameter);
    }
    // A positioning job afterwards reaches its target.
    void expectPositioningReaches(AxisIf& axis, double target)
    {
        // The longest of these moves, from -9.95 to 0, takes 9.95/20 + 20/500 s, about 540 cycles,
        // so 5000 leave ample room.
        MotionJobIf* const job = kernel.createAbsoluteJob(target, MoveLimits{20.0, 500.0, 500.0, 0.0});
        axis.startJob(job, Axis::BufferMode::Aborting, 0.0);
        for (int i = 0; i < 5000 && job->getState() != JobState::done; ++i) {
            cycle();
        }
        EXPECT_EQ(job->getState(), JobState::done);
        EXPECT_NEAR(axis.getCurrentPosition(), target, 1e-9);
    }

    // At 10 units/s the axis covers 0.01 units a cycle, and it stops from there within 10 ms and
    // 0.05 units. The 50 units of travel reach past the switch at 4 and the probe at 2.
    static HomingMovementParameters searchMovement()
    {
        HomingMovementParameters m;
        m.maxTravelDistance = 50.0;
        m.creepVelocity = 1.0;
        m.searchVelocity = 10.0;
        m.acceleration = 1000.0;
        m.deceleration = 1000.0;
        m.direction = MovementDirection::Positive;
        return m;
    }

    const std::vector<PlcState::Type> homingPassage{PlcState::Standstill, PlcState::Homing, PlcState::Standstill};
    Fakes::ScriptedBusDrive drive;
    std::deque<RecordMemory> memory_;
    std::vector<MotionAlgorithmParameters*> records_;
    // Declared last and so destroyed first, while the drive its axes point to still exists.
    KernelUnderTest kernel;
};

TEST_F(HomingSystemTest, HomingOnAReferenceSwitch)
{
    AxisIf& axis = kernel.createPoweredAxis();
    auto* const job = dynamic_cast<ControllerBasedHomingJob*>(
        createJob(MotionJobType::ControllerBasedHomingDigitalInput,
                  record<ControllerBasedHomingParameters>(&axis, 30.0, searchMovement(), HomingMode::ReverseAtSwitch)));
    ASSERT_NE(job, nullptr);
    axis.startJob(job, Axis::BufferMode::Aborting, 0.0);
    // The switch is on between 4 and 5 of the axis as it stood before homing.
    double shift = 0.0;
    const auto states = runToStandstill(axis, 5000, [&] {
        // Undoes the jump of the coordinates: with a shift of 26 the switch edge at 4 reads 30,
        // and an axis at 30.5 is at 4.5, where the switch is still on.
        const double physical = axis.getCurrentPosition() - shift;
        job->setReferenceSwitch(physical >= 4.0 && physical <= 5.0);
        if (axis.isHomed() && shift == 0.0) {
            shift = 30.0 - 4.0;
        }
    });
    EXPECT_EQ(states, homingPassage);
    EXPECT_EQ(job->getState(), JobState::done);
    EXPECT_TRUE(axis.isHomed());
    // The tolerance is one cycle's travel at the search velocity.
    EXPECT_NEAR(axis.getCurrentPosition(), 30.0, 0.01);
    expectPositioningReaches(axis, 35.0);
}

// The capture is reported once, at the first position at or past 2. The stop afterwards adds 10 *
// 10 / (2 * 1000) = 0.05 units, so the axis rests near -9.95 and not at the home position itself.
TEST_F(HomingSystemTest, HomingOnATouchProbe)
{
    AxisIf& axis = kernel.createPoweredAxis();
    auto* const job = dynamic_cast<ControllerBasedHomingJob*>(
        createJob(MotionJobType::ControllerBasedHomingTouchProbe,
                  record<ControllerBasedHomingParameters>(&axis, -10.0, searchMovement(), HomingMode::ReverseAtSwitch)));
    ASSERT_NE(job, nullptr);
    job->setCapturePositionInProgress(true);
    axis.startJob(job, Axis::BufferMode::Aborting, 0.0);
    bool captured = false;
    const auto states = runToStandstill(axis, 5000, [&] {
        if (!captured && axis.getCurrentPosition() >= 2.0) {
            job->setCapturedPosition(axis.getCurrentPosition());
            captured = true;
        }
    });
    EXPECT_EQ(states, homingPassage);
    EXPECT_EQ(job->getState(), JobState::done);
    EXPECT_TRUE(axis.isHomed());
    // Homed where the capture was reported, then stopped from the search velocity.
    EXPECT_NEAR(axis.getCurrentPosition(), -10.0 + 10.0 * 10.0 / (2.0 * 1000.0), 0.02);
    expectPositioningReaches(axis, 0.0);
}

TEST_F(HomingSystemTest, HomingByTheDrivesOwnProcedure)
{
    AxisIf& axis = createAxisOnDrive();
    ASSERT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill);
    MotionJobIf* const job =
        createJob(MotionJobType::DriveBasedHoming, record<DriveBasedHomingParameters>(&axis, 12.5));
    axis.startJob(job, Axis::BufferMode::Aborting, 0.0);
    const auto states = runToStandstill(axis, 200);
    EXPECT_EQ(states, homingPassage);
    EXPECT_EQ(job->getState(), JobState::done);
    EXPECT_TRUE(axis.isHomed());
    EXPECT_DOUBLE_EQ(axis.getCurrentPosition(), 12.5);
    expectPositioningReaches(axis, 14.0);
    // Read from the drive and not from the axis, which shows that both agree on the position after
    // homing.
    EXPECT_NEAR(drive.getScaledPositionFeedback(), 14.0, 0.001);
}

// The block at 3 less the offset of 0.25 leaves the drive at 2.75 units, or 2750 increments at
// 1000 a unit, and that resting place reads 100 on the axis.
TEST_F(HomingSystemTest, HomingAgainstABlockWithReducedTorque)
{
    drive.blockActive = true;
    drive.blockPosition = 3.0;
    AxisIf& axis = createAxisOnDrive();
    HomingTorqueMovementParameters m;
    // The limits fit the block at 3: the search may go 20 units, has passed the minimum of 0.5
    // before the block, and runs at ten times the detection threshold.
    m.maxTravelDistance = 20.0;
    m.minTravelDistance = 0.5;
    m.offsetDistance = 0.25;
    m.velocity = 5.0;
    m.acceleration = 500.0;
    m.deceleration = 500.0;
    m.maxTorque = 1.0;
    m.blockDetectionTime = 20;
    m.detectionVelocityThreshold = 0.5;
    MotionJobIf* const job = createJob(MotionJobType::TorqueHoming, record<HomingTorqueParameters>(&axis, 100.0, m));
    axis.startJob(job, Axis::BufferMode::Aborting, 0.0);
    const auto states = runToStandstill(axis, 5000);
    EXPECT_EQ(states, homingPassage);
    EXPECT_EQ(job->getState(), JobState::done);
    EXPECT_TRUE(axis.isHomed());
    EXPECT_NEAR(axis.getCurrentPosition(), 100.0, 1e-6);
    // Checked once homing is over, so what counts is the limits the drive is left with, not those
    // during the search.
    EXPECT_EQ(drive.currentLimit, 1000);
    EXPECT_EQ(drive.positionDiffLoad, 1000U);
    // Off the block by the offset distance.
    EXPECT_NEAR(drive.commandIncrements(), 2750.0, 1.0);
    // The target lies away from the block, which now stands at 100.25; a target of 101 would drive
    // into it.
    expectPositioningReaches(axis, 99.0);
}

} // namespace ZV_TEST_FILE_NAMESPACE
