// A multi-axis group end to end through the kernel facade, cycled every 1 ms as the motion
// task does: one moving master, three slave coordinate axes, and PLC code (run inside the
// group's runtime event post) writing slave = 2 x the master channel.

#include "KernelUnderTest.hpp"

#include "Cds/MultiAxisGroupEventParameters.hpp"
#include "Cds/MultiAxisGroupPlcBypasserIf.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/MultiAxis/MasterChannel.hpp"
#include "RefValueChain/MultiAxis/MultiAxisGroup.hpp"
#include "RefValueChain/MultiAxis/SlaveChannel.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using RefValueChain::AxisIf;
using RefValueChain::JobState;
using RefValueChain::MultiAxisElement;
using PlcState = RefValueChain::Axis::PlcOpen::State;
using SystemTest::KernelUnderTest;

// SetUp gives this ramp to every slave, and the halt test takes its per-cycle bound from it. The
// 400 cycles expected there are a literal, so a new value here needs a new count there.
constexpr double SlaveErrorStopDeceleration = 500.0;

// Each test body starts with the group already running: the master moves at 100 units/s and the
// slaves follow at 200, because SetUp ends only after the run-up.
class MultiAxisGroupSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        master = &kernel.createPoweredAxis();
        for (AxisIf*& slave : slaves) {
            slave = &kernel.createPoweredAxis();
            slave->setErrorStopRamp(SlaveErrorStopDeceleration, 0.0);
        }
        // The group comes before its channels because both kinds of channel are created from an
        // axis handle and the group's handle.
        group = kernel.facade.createMultiAxisGroup(7);
        groupHandle = kernel.facade.getHandleOfMultiAxisElement(group);
        masterChannel = kernel.facade.createMasterChannel(kernel.facade.getHandleOfAxis(master), groupHandle);
        for (AxisIf* slave : slaves) {
            slaveChannels.push_back(kernel.facade.createSlaveChannel(kernel.facade.getHandleOfAxis(slave), groupHandle));
        }
        // The handler is in place before the group starts, so it also sees the events of the first
        // cycle.
        kernel.events().onPost = [this](void* parameter) {
            auto& record = *static_cast<tagST_MultiAxisGroupEventParameters*>(parameter);
            // A Prepare request clears done and then leaves at the next check, since only
            // CalculateMovement goes on to write set points.
            if (record.request == Cds::MultiAxisGroupPlcBypasserIf::Prepare) {
                record.done = 0;
            }
            if (record.request != Cds::MultiAxisGroupPlcBypasserIf::CalculateMovement) {
                return;
            }
            if (writeSetPoints.load()) {
                // Read once per event, so all three slaves get set points from the same master
                // sample.
                const RefValueChain::Physics::MovementValues values = masterChannel->getMovementValues();
                for (RefValueChain::SlaveChannel* const channel : slaveChannels) {
                    // The results are added up, so a sum of zero at the end means that no call
                    // returned anything but zero.
                    refused += kernel.facade.setMovementValuesOfSlaveChannel(
                        channel, {2.0 * values.position, 2.0 * values.velocity, 2.0 * values.acceleration});
                }
            }
            // Comes after the set points, so the event that reports done has still written them.
            if (done.load()) {
                record.done = 1;
            }
        };
        kernel.facade.startmultiaxisgroup(groupHandle);
        kernel.cycle();
        // At 100 units/s a target of 1.0e6 is about 10000 s away, so the master does not arrive
        // while a test runs.
        master->startJob(kernel.createAbsoluteJob(1.0e6, {100.0, 1000.0, 1000.0, 10000.0}),
                         RefValueChain::Axis::BufferMode::Aborting, 0.0);
        // 300 cycles of 1 ms give the master 0.3 s to reach its constant velocity, which the tests
        // take as their starting point.
        for (int i = 0; i < 300; ++i) {
            kernel.cycle();
        }
    }

    KernelUnderTest kernel;
    AxisIf* master = nullptr;
    AxisIf* slaves[3] = {};
    RefValueChain::MultiAxisGroup* group = nullptr;
    Util::Handle<MultiAxisElement> groupHandle;
    RefValueChain::MasterChannel* masterChannel = nullptr;
    std::vector<RefValueChain::SlaveChannel*> slaveChannels;
    std::atomic<bool> writeSetPoints{true};
    std::atomic<bool> done{false};
    std::uint32_t refused = 0;
};

TEST_F(MultiAxisGroupSystemTest, SlavesFollowTwiceTheMasterExactlyInSynchronizedMotion)
{
    ASSERT_EQ(JobState::executing, kernel.facade.getMultiAxisGroupState(group));
    for (int i = 0; i < 200; ++i) {
        kernel.cycle();
        for (AxisIf* slave : slaves) {
            ASSERT_EQ(PlcState::SynchronizedMotion, slave->getCurrentStateEnum());
            // Both positions are read after the same cycle. At 200 units/s a slave lagging by one
            // cycle would be 0.2 units off, far beyond the tolerance.
            ASSERT_NEAR(2.0 * master->getCurrentPosition(), slave->getCurrentPosition(), 1e-9);
            ASSERT_NEAR(2.0 * master->getCurrentVelocity(), slave->getCurrentVelocity(), 1e-9);
        }
    }
    EXPECT_NEAR(100.0, master->getCurrentVelocity(), 1e-9);
    EXPECT_EQ(0U, refused);
}

TEST_F(MultiAxisGroupSystemTest, DoneLeadsToStandstill)
{
    // The PLC code brings the slaves to rest before it reports done.
    master->startJob(kernel.createStopJob(RefValueChain::MotionJobType::Halt, 1000.0, 0.0),
                     RefValueChain::Axis::BufferMode::Aborting, 0.0);
    ASSERT_GT(kernel.cycleUntil([&] { return master->getCurrentVelocity() == 0.0; }, 1000), 0);
    kernel.cycle();
    // The handler passes this on in the next CalculateMovement event, so the group is done after
    // one cycle; the axis states are checked one cycle later.
    done = true;
    kernel.cycle();
    EXPECT_EQ(JobState::done, kernel.facade.getMultiAxisGroupState(group));
    kernel.cycle();
    for (AxisIf* slave : slaves) {
        EXPECT_EQ(PlcState::Standstill, slave->getCurrentStateEnum());
    }
}

TEST_F(MultiAxisGroupSystemTest, HaltBrakesEverySlaveOnItsHaltRamp)
{
    group->halt();
    // The group is idle at once, without a cycle, while the slaves still move at 200 units/s and
    // have yet to brake.
    EXPECT_EQ(JobState::idle, kernel.facade.getMultiAxisGroupState(group));
    double previous = slaves[0]->getCurrentVelocity();
    ASSERT_NEAR(200.0, previous, 1e-6);
    int cycles = 0;
    // The limit of 2000 cycles ends the loop if the slave never comes to rest.
    while (slaves[0]->getCurrentVelocity() > 0.0 && cycles < 2000) {
        kernel.cycle();
        ++cycles;
        const double velocity = slaves[0]->getCurrentVelocity();
        // One cycle may take off at most 500 * 0.001 = 0.5 units/s. This catches only braking that
        // is too hard; braking that is too soft shows in the cycle count below.
        EXPECT_LE(previous - velocity, SlaveErrorStopDeceleration * KernelUnderTest::CycleTime + 1e-6);
        previous = velocity;
    }
    // 200 units/s at 500 units/s^2: 0.4 s.
    EXPECT_NEAR(400, cycles, 3);
    kernel.cycle();
    for (AxisIf* slave : slaves) {
        EXPECT_EQ(0.0, slave->getCurrentVelocity());
        EXPECT_EQ(PlcState::Standstill, slave->getCurrentStateEnum());
    }
}

TEST_F(MultiAxisGroupSystemTest, EmergencyStopAsTheBindingCallsItErrorStopsEverySlave)
{
    // The error number and its source must reach each slave axis unchanged, and one cycle must be
    // enough for that.
    group->triggerExternalErrorOnAllSlaveChannels(Cds::MotionInterfaceResults::Type{114},
                                                  Cds::MotionInterfaceErrorSource::FbMultiAxisGroup);
    kernel.cycle();
    for (AxisIf* slave : slaves) {
        EXPECT_EQ(PlcState::ErrorStop, slave->getCurrentStateEnum());
        EXPECT_EQ(114U, slave->getAxisErrorID());
        EXPECT_EQ(Cds::MotionInterfaceErrorSource::FbMultiAxisGroup, slave->getAxisErrorSource());
    }
}

TEST_F(MultiAxisGroupSystemTest, SetPointsFromASecondThreadMeetTheCycleOnlyUnderTheGroupLock)
{
    // The event handler stops writing, so the second thread is the only one here that sets this
    // slave's values.
    writeSetPoints = false;
    RefValueChain::SlaveChannel* const channel = slaveChannels[0];
    const double start = slaves[0]->getCurrentPosition();
    std::atomic<bool> stop{false};
    // The loop runs without a pause, so its calls fall at varying points of the cycles below. Keep
    // fatal assertions out of the stretch up to the join: leaving the test with the thread still
    // joinable would terminate the program.
    std::thread plc([&] {
        double position = start;
        while (!stop.load()) {
            (void)kernel.facade.setMovementValuesOfSlaveChannel(channel, {position, 0.0, 0.0});
            (void)masterChannel->getMovementValues();
            (void)kernel.facade.isMovementValueOfMasterChannelValid(masterChannel);
            (void)kernel.facade.getMultiAxisGroupState(group);
            masterChannel->setPosition(true, 0.0);
            position += 1e-6;
        }
    });
    for (int i = 0; i < 200; ++i) {
        kernel.cycle();
    }
    // Must be set before the join, which otherwise never returns.
    stop = true;
    plc.join();
    EXPECT_EQ(PlcState::SynchronizedMotion, slaves[0]->getCurrentStateEnum());
    EXPECT_TRUE(std::isfinite(slaves[0]->getCurrentPosition()));
}

} // namespace ZV_TEST_FILE_NAMESPACE
