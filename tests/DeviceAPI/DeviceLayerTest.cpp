// The device layer as the motion cycle, the phase control and the PLC's tasks use it at
// once: the real manager and facade, the real factory over fake bus aspects where the
// factory builds the kind, fake devices where it does not yet.

#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceFactory.hpp"
#include "DeviceAPI/OpenSafety/SafeLogicControllerIf.hpp"
#include "DeviceFacadeTestSupport.hpp"
#include "Util/IdDistributor.hpp"
#include "common/AllocationCounter.hpp"
#include "common/TestWaits.hpp"
#include "fakes/FakeBusAspectFactory.hpp"
#include "fakes/FakeCdsEventManager.hpp"
#include "fakes/FakeSafeLogicController.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <thread>
#include <vector>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace DeviceFacadeTest;
using DeviceAPI::WorkingMode;
using Fakes::FakeDeviceBusAspect;

// A wait for the motion task's cycles ends only where the task stands still (a PLC call that
// holds what the cycle needs).
constexpr auto WaitLimit = TestCommon::StandingLimit;

TEST(DeviceLayer, AMarkedDeviceIsUpdatedButUnreachableUntilTheFirstOfflineCycleDeletesIt)
{
    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    ::testing::NiceMock<Fakes::FakeCdsEventManager> eventManager;
    Util::IdDistributor ids(os, 1, 1000);
    Fakes::FakeBusAspectFactory aspects;
    DeviceAPI::DeviceFactory factory(os, eventManager, ids, aspects);
    FacadeUnderTest layer(factory);
    DeviceAPI::DeviceFacade& facade = layer.facade;
    // Taken before any device exists, so the later comparison counts only the aspects of this
    // test.
    const int liveAspects = FakeDeviceBusAspect::liveInstances();

    const std::uint32_t first = facade.createBusDeviceAndReturnHandle();
    const std::uint32_t marked = facade.createBusDeviceAndReturnHandle();
    const std::uint32_t third = facade.createBusDeviceAndReturnHandle();
    ASSERT_EQ((std::vector<std::uint32_t>{first, marked, third}), (std::vector<std::uint32_t>{1, 2, 3}));
    ASSERT_EQ(aspects.created.size(), 3u);
    // Good only until the offline cycle below, which destroys this aspect together with its
    // device; it is not read after that.
    FakeDeviceBusAspect* const markedAspect = aspects.created[1];
    facade.adaptWorkingModeForAllDevices();
    facade.connectPhysicalSlaves();
    // The devices are connected and then disconnected before the mark, because the manager refuses
    // to delete a device that is still connected.
    facade.disconnectPhysicalSlaves();

    facade.getDeviceByHandle(marked)->markForDeletion();
    for (int i = 0; i < 3; ++i) {
        layer.cycle();
    }
    EXPECT_EQ(markedAspect->updateDeviceStatusCalls.load(), 3u) << "updated each cycle while the bus operates";
    EXPECT_EQ(failureOf([&] { facade.getBusAspectByHandle(marked); }), (Failure{-1, "Invalid Handle"}));
    EXPECT_EQ(facade.getNumberOfAllAvailableDevices(), 3u);

    // Going offline is what permits the deletion; the three cycles before left the marked device
    // registered.
    layer.busMaster.offline = true;
    layer.cycle();
    EXPECT_EQ(facade.getNumberOfAllAvailableDevices(), 2u) << "deleted in the first offline cycle";
    // Three aspects were created and one went with its device, which leaves the baseline plus 2.
    EXPECT_EQ(FakeDeviceBusAspect::liveInstances(), liveAspects + 2) << "with its aspect";
    // Three online cycles and the offline one make 4, so removing the middle device made the walk
    // skip neither neighbour.
    EXPECT_EQ(aspects.created[0]->updateDeviceStatusCalls.load(), 4u);
    EXPECT_EQ(aspects.created[2]->updateDeviceStatusCalls.load(), 4u);

    layer.busMaster.offline = false;
    // The next handle is 4 although 2 has become free, since handles are not reused.
    EXPECT_EQ(facade.createBusDeviceAndReturnHandle(), 4u);
    EXPECT_EQ(failureOf([&] { facade.getDeviceByHandle(marked); }), (Failure{-1, "Invalid Handle"}))
        << "the handle stays invalid for good";
    EXPECT_EQ(facade.getDeviceByHandle(third)->getType(), 0);
}

TEST(DeviceLayer, TheCyclicWalksAllocateNothingWithSixtyFourDevices)
{
    Fakes::FakeDeviceFactory factory;
    FacadeUnderTest layer(factory);
    for (int i = 0; i < 64; ++i) {
        // Every fourth device is a drive, giving 16 drives and 48 plain bus devices, so the walks
        // meet both kinds.
        const std::uint32_t handle = (i % 4 == 0) ? layer.facade.createBusDriveAndReturnHandle()
                                                  : layer.facade.createBusDeviceAndReturnHandle();
        // Gives each device its own address, 1 to 64.
        layer.aspect(handle).slaveTopologicalAddress = static_cast<std::uint32_t>(i + 1);
    }
    layer.facade.adaptWorkingModeForAllDevices();
    layer.facade.connectPhysicalSlaves();
    // One cycle runs before counting starts, so that anything allocated once on first use stays
    // out of the measurement.
    layer.cycle();

    TestSupport::AllocationCounter allocations;
    for (int i = 0; i < 100; ++i) {
        layer.cycle();
    }
    EXPECT_EQ(allocations.count(), 0u);
    // Handle 64 is the last device created. Its 101 updates, one from the warm-up and 100 counted,
    // show that each walk reached the end and that the zero above was not won by skipping devices.
    EXPECT_EQ(layer.aspect(64).updateDeviceStatusCalls.load(), 101u);
}

// Waits until the motion task has run a cycle after the call, as a service-channel
// request waits for the motion task to serve it.
class MotionTask {
public:
    // Starts cycling at once on its own thread. The layer is held by reference and must outlive
    // this object, so declare the task after the layer.
    explicit MotionTask(FacadeUnderTest& layer)
        : thread_([this, &layer] {
              while (!stop_.load()) {
                  layer.cycle();
                  // Counted after the cycle has returned, so a waiter sees only finished cycles.
                  ++cycles_;
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          })
    {
    }
    ~MotionTask()
    {
        // The flag must be set before the join, or the loop would never end. Once the destructor
        // returns, no cycle is running any more.
        stop_ = true;
        thread_.join();
    }

    // Waits for the given number of further finished cycles, or returns false at the deadline.
    // With 10 cycles done and a count of 3 it waits for 13. The first of them may have begun
    // before the call, so ask for at least 2 to be sure that a whole cycle ran afterwards.
    bool waitForCycles(unsigned int count) const
    {
        const unsigned int target = cycles_.load() + count;
        const auto deadline = std::chrono::steady_clock::now() + WaitLimit;
        while (cycles_.load() < target) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return true;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<unsigned int> cycles_{0};
    // Declared last, because the thread reads the two atomics as soon as it starts and they must
    // be initialised by then.
    std::thread thread_;
};

// The motion task serves the service channels, after taking "DeviceLock" at the start of
// its cycle: a PLC task waiting on the service channel must not hold that lock.
TEST(DeviceLayer, ServiceChannelWaitsOfThePlcHoldNoDeviceLock)
{
    Fakes::FakeDeviceFactory factory;
    FacadeUnderTest layer(factory);
    const std::uint32_t device = layer.facade.createBusDeviceAndReturnHandle();
    const std::uint32_t controllerHandle = layer.facade.createBusSafeLogicControllerAndReturnHandle();
    auto& controller = dynamic_cast<Fakes::FakeSafeLogicController&>(layer.device(controllerHandle));
    MotionTask motionTask(layer);

    // Stands in for a read that the motion task has to serve. If the caller held the device lock,
    // the cycles would stop, the wait would run out and the result would be RequestTimedOut
    // instead of Success.
    layer.aspect(device).onReadAsyncDataBlocking = [&] {
        return motionTask.waitForCycles(3) ? DeviceAPI::DeviceApiResult::Success
                                           : DeviceAPI::DeviceApiResult::RequestTimedOut;
    };
    // The guard stays alive throughout the blocking read, so the test covers a caller that keeps
    // its access to the device while it waits.
    const auto channel = layer.facade.getAsyncBusCommunicationAspectByHandle(device);
    EXPECT_EQ(channel->readAsyncDataBlocking(0x8000u, DeviceAPI::BusParameterElement::OperationData, nullptr, 0),
              DeviceAPI::DeviceApiResult::Success);

    bool served = true;
    // Accumulates over several calls, and after a first failed wait the short circuit spares the
    // later calls the full time limit.
    controller.onConfigure = [&](const std::string&) { served = served && motionTask.waitForCycles(2); };
    layer.facade.configureSafeCommunicationForSlc();
    EXPECT_TRUE(served) << "the controller's configuration writes wait for the motion task";
}

// The PLC's worst day: two PLC tasks create, look up, use and mark devices at random while
// the motion task cycles and the phase control brings the bus up and down and walks the
// devices. Fixed seeds, a bounded number of steps.
TEST(DeviceLayer, PlcTasksMotionTaskAndPhaseControlAtOnce)
{
    Fakes::FakeDeviceFactory factory;
    FacadeUnderTest layer(factory);
    DeviceAPI::DeviceFacade& facade = layer.facade;
    std::atomic<std::uint32_t> highestHandle{0};
    std::atomic<bool> stopPhases{false};
    // The threads only count problems; the test's own thread checks the total after they have been
    // joined.
    std::atomic<unsigned int> problems{0};

    // Each task fills its own two lists, so these need no lock; they may be read elsewhere only
    // after the join.
    auto plcTask = [&](unsigned int seed, std::vector<std::uint32_t>& created, std::vector<std::uint32_t>& marked) {
        std::mt19937 random(seed);
        for (int step = 0; step < 1500; ++step) {
            // Reaches two past the highest recorded handle and never gives 0: with 5 recorded it
            // picks 1 to 7. Lookups thus also hit handles that may not exist yet, and early on,
            // with 0 recorded, the picks are 1 and 2.
            const std::uint32_t someHandle = 1 + random() % (highestHandle.load() + 2);
            try {
                switch (random() % 8) {
                case 0: {
                    const std::uint32_t handle = (random() % 2 == 0) ? facade.createBusDriveAndReturnHandle()
                                                                     : facade.createBusDeviceAndReturnHandle();
                    created.push_back(handle);
                    std::uint32_t seen = highestHandle.load();
                    // Raises the shared maximum without a lock. A failed exchange reloads the seen
                    // value, so if it was 7, this handle is 9 and the other task has stored 10,
                    // the loop ends and 10 stays.
                    while (seen < handle && !highestHandle.compare_exchange_weak(seen, handle)) {
                    }
                    break;
                }
                case 1:
                    // Encoder handles go neither into the list nor into the maximum, so the
                    // duplicate check at the end covers only the devices of case 0.
                    facade.createEncoderFedByEventAndReturnHandle();
                    break;
                case 2: {
                    auto device = facade.getDeviceByHandle(someHandle);
                    device->markForDeletion();
                    // Recorded only after the mark has succeeded; a lookup that throws skips this
                    // line. Both tasks can still record the same handle if each got its guard
                    // before the other's mark.
                    marked.push_back(someHandle);
                    break;
                }
                case 3: {
                    auto aspect = facade.getBusAspectByHandle(someHandle);
                    (void)aspect->getPhysicalSlaveConnectionState();
                    (void)aspect->getCurrentWorkingMode();
                    // Gives the other threads a chance to mark the device or sweep while this
                    // guard still holds it; the aspect must remain usable for the next call.
                    std::this_thread::yield();
                    (void)aspect->getDeviceCommunicationState();
                    break;
                }
                case 4: {
                    auto device = facade.getDeviceByHandle(someHandle);
                    device->setDesiredWorkingMode(random() % 2 == 0 ? WorkingMode::Activated : WorkingMode::Simulated);
                    (void)device->getInstanceIdForLogging();
                    break;
                }
                // Often hits a device without a motion aspect, which fails with the same code as
                // an unknown handle and so is no problem.
                case 5:
                    (void)facade.getMotionAspectByHandle(someHandle)->getScaledVelocityFeedback();
                    break;
                case 6:
                    (void)facade.getNumberOfAllAvailableDevices();
                    break;
                default:
                    for (const std::uint32_t handle : marked) {
                        // A handle this task has marked must fail from then on, whether its device
                        // is still registered or already deleted.
                        if (failureOf([&] { facade.getDeviceByHandle(handle); }).code != -1) {
                            ++problems;
                        }
                    }
                    break;
                }
            } catch (const DeviceAPI::DeviceApiException& e) {
                // Random picks make invalid handles normal here; any other result code counts as a
                // problem.
                if (e.getResultCode() != DeviceAPI::DeviceApiResult::InvalidDeviceHandle) {
                    ++problems;
                }
            }
        }
    };

    std::thread phaseControl([&] {
        std::mt19937 random(7);
        while (!stopPhases.load()) {
            layer.busMaster.offline = false;
            facade.adaptWorkingModeForAllDevices();
            facade.connectPhysicalSlaves();
            facade.updateDeviceConnections();
            (void)facade.getNumberOfDesiredActivatedBusDevices();
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + random() % 3));
            // Disconnecting comes before the bus goes offline, because offline cycles delete
            // marked devices and a connected one refuses that.
            facade.disconnectPhysicalSlaves();
            facade.discardIpAddressOfAllBusDevices();
            facade.resetCurrentWorkingModeForAllDevices();
            layer.busMaster.offline = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + random() % 3));
        }
        // Leaves the bus offline even if the loop never ran, so that the final cycles can sweep.
        layer.busMaster.offline = true;
    });
    std::vector<std::uint32_t> createdA, createdB, markedA, markedB;
    {
        MotionTask motionTask(layer);
        std::thread plcA([&] { plcTask(11, createdA, markedA); });
        std::thread plcB([&] { plcTask(23, createdB, markedB); });
        plcA.join();
        plcB.join();
        // The order matters: first the PLC tasks end and nothing more is marked, then the phase
        // control ends with the bus offline, and only then do the last cycles run. The block's end
        // stops the motion task before the results are read.
        stopPhases = true;
        phaseControl.join();
        ASSERT_TRUE(motionTask.waitForCycles(3));
    }

    EXPECT_EQ(problems.load(), 0u);
    std::vector<std::uint32_t> all(createdA);
    all.insert(all.end(), createdB.begin(), createdB.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "no handle twice";
    // The set merges handles that both tasks recorded.
    std::set<std::uint32_t> marked(markedA.begin(), markedA.end());
    marked.insert(markedB.begin(), markedB.end());
    // Without a single mark the loop below would pass while checking nothing.
    EXPECT_FALSE(marked.empty());
    for (const std::uint32_t handle : marked) {
        EXPECT_FALSE(layer.isRegistered(handle)) << "swept once offline and let go: " << handle;
    }
}

} // namespace
