// End to end: a coordinate axis built by the kernel's own factory on a bus drive of the
// device layer (the real factory over the fake drive bus aspect, whose plant answers the
// control word and follows the position command), cycled the way the motion cycle cycles
// them: the device layer's update walk, the kernel's calculation, the control walk.

#include "KernelUnderTest.hpp"

#include "DeviceAPI/DeviceFacadeTestSupport.hpp"
#include "DeviceAPI/DeviceFactory.hpp"
#include "DeviceAPI/Drives/BusDrive.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "common/TestWaits.hpp"
#include "fakes/FakeBusAspectFactory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;
using PlcState = Axis::PlcOpen::State;
using SystemTest::KernelUnderTest;
using SystemTest::MoveLimits;

constexpr DeviceAPI::ReadingSpan OneCycle = DeviceAPI::ReadingSpan::ofCycles(1, KernelUnderTest::CycleTime);

// Whether a PLC task gets an answer that needs the axis lock: the lock is recursive, so the
// test's own task would always get it.
bool isAxisLockFreeForOtherTasks(AxisIf& axis)
{
    auto answered = std::make_shared<std::promise<void>>();
    std::future<void> done = answered->get_future();
    std::thread plc([&axis, answered] {
        (void)axis.getPowerStatus();
        answered->set_value();
    });
    // The PLC task gets there when the host lets it.
    if (done.wait_for(TestCommon::StandingLimit) != std::future_status::ready) {
        plc.detach();
        return false;
    }
    plc.join();
    return true;
}

class DriveAxisTest : public ::testing::Test {
protected:
    DriveAxisTest()
    {
        driveHandle = devices.facade.createBusDriveAndReturnHandle();
        devices.facade.adaptWorkingModeForAllDevices();
        devices.facade.connectPhysicalSlaves();
        axis.connectDevice(devices.facade.getAxisSpecificDeviceByHandle(driveHandle).get(), driveHandle);
    }
    ~DriveAxisTest() override { axis.disconnectDevice(); }

    // One motion cycle.
    void cycle()
    {
        const std::uint32_t number = ++kernel.cycleNumber;
        devices.facade.updateOrDeleteDeviceObjects(OneCycle, number, OneCycle);
        kernel.facade.performCyclicCalculation(KernelUnderTest::CycleTime, number);
        kernel.facade.deleteMotionJobsMarkedForDeletion();
        devices.facade.controlDeviceObjects(OneCycle, number);
    }
    int cycleUntil(const std::function<bool()>& done, int maxCycles)
    {
        for (int i = 1; i <= maxCycles; ++i) {
            cycle();
            if (done()) {
                return i;
            }
        }
        return -1;
    }
    Fakes::FakeDriveBusAspect& aspect() { return *aspects.createdDrives.at(0); }
    DeviceAPI::Drives::BusDrive& drive()
    {
        return dynamic_cast<DeviceAPI::Drives::BusDrive&>(devices.device(driveHandle));
    }
    void powerUp()
    {
        axis.setPowerState(true);
        cycle();
        ASSERT_EQ(aspect().controlWordNow(), 0xE000) << "the enable is sent in the next cycle";
        ASSERT_GT(cycleUntil([&] { return axis.getCurrentStateEnum() == PlcState::Standstill; }, 10), 0);
        axis.setHomed(0.0);
    }

    KernelUnderTest kernel;
    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    ::testing::NiceMock<Fakes::FakeCdsEventManager> events;
    Util::IdDistributor ids{os, 1, 1000};
    Fakes::FakeBusAspectFactory aspects;
    DeviceAPI::DeviceFactory factory{os, events, ids, aspects};
    DeviceFacadeTest::FacadeUnderTest devices{factory};
    AxisIf& axis = *kernel.facade.createAxis(Axes::CoordinateAxis);
    std::uint32_t driveHandle = 0;
};

TEST_F(DriveAxisTest, APositioningJobMovesTheDriveAndPowerOffDisablesIt)
{
    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Disabled);
    powerUp();
    EXPECT_EQ(aspect().statusWordNow(), 0xC008);
    EXPECT_TRUE(drive().isEnabled());

    const MoveLimits limits{180.0, 1800.0, 1800.0, 36000.0};
    MotionJobIf* const job = kernel.createAbsoluteJob(90.0, limits);
    axis.startJob(job, Axis::BufferMode::Aborting, 0.0);

    std::int32_t largestCommand = 0;
    bool feedbackFollowed = true;
    std::int32_t lastCommand = aspect().positionCommandNow();
    const int cycles = cycleUntil(
        [&] {
            // The plant reports in this cycle what was commanded in the last one.
            feedbackFollowed = feedbackFollowed && aspect().positionFeedbackNow() == lastCommand;
            lastCommand = aspect().positionCommandNow();
            largestCommand = std::max(largestCommand, lastCommand);
            return job->getState() == JobState::done;
        },
        5000);
    ASSERT_GT(cycles, 0) << "the job did not end";
    EXPECT_EQ(largestCommand, 32768) << "90 units are a quarter of 131072 increments";
    EXPECT_TRUE(feedbackFollowed);
    cycle();
    cycle();
    EXPECT_EQ(aspect().positionFeedbackNow(), 32768);
    EXPECT_NEAR(drive().getScaledPositionFeedback(), 90.0, 1e-6);
    EXPECT_NEAR(axis.getCurrentPosition(), 90.0, 1e-6);
    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill);

    axis.setPowerState(false);
    cycle();
    EXPECT_EQ(aspect().controlWordNow(), 0x0000);
    cycle();
    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Disabled);
    EXPECT_FALSE(drive().isEnabled());
}

// A set-point the drive refuses ends the axis's cycle quietly, with its lock free.
TEST_F(DriveAxisTest, ADriveExceptionLeavesTheAxisLockFree)
{
    powerUp();
    aspect().refuseSetPoints = true;
    EXPECT_NO_THROW(cycle());
    EXPECT_NO_THROW(cycle());
    EXPECT_GE(aspect().refusedSetPoints.load(), 2u);
    EXPECT_TRUE(isAxisLockFreeForOtherTasks(axis));
    EXPECT_EQ(axis.getCurrentStateEnum(), PlcState::Standstill);

    aspect().refuseSetPoints = false;
    MotionJobIf* const job = kernel.createAbsoluteJob(10.0, MoveLimits{180.0, 1800.0, 1800.0, 36000.0});
    axis.startJob(job, Axis::BufferMode::Aborting, 0.0);
    EXPECT_GT(cycleUntil([&] { return job->getState() == JobState::done; }, 5000), 0);
    cycle();
    EXPECT_NEAR(drive().getScaledPositionFeedback(), 10.0, 360.0 / 131072.0);
}

} // namespace
