/*
 * Exercises the real device manager over a fake factory: handing out handles, lookups by role,
 * deletion, lock failures, cold reset and teardown. A test steers the factory through its flags
 * and provokes lock trouble by injecting failures into the mutex named "DeviceLock". Lookups
 * refuse marked devices, so the fixture walks the manager's positions to reach a device in any
 * state, and deletion takes such a position too. Expected errors are compared as a pair of code
 * and text, into which both exception families are converted. The usual order is create, mark,
 * then delete; leaving out a step or holding on to a device is what several tests probe.
 */
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceLockGuard.hpp"
#include "DeviceAPI/DeviceManager.hpp"
#include "DeviceAPI/OpenSafety/OpenSafetyAspectIf.hpp"
#include "DeviceAPI/OpenSafety/SafeLogicControllerIf.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "Util/HandleManagerException.hpp"
#include "Util/TraceCapture.hpp"
#include "fakes/FakeDeviceBusAspect.hpp"
#include "fakes/FakeDeviceFactory.hpp"
#include "fakes/FakeSafeLogicController.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using DeviceAPI::DeviceApiException;
using DeviceAPI::DeviceManager;
using Fakes::FakeDeviceBusAspect;

struct Failure {
    // Also 0 for exceptions without a result code and when nothing was thrown, so in those cases
    // only the text tells them apart.
    std::int32_t code;
    std::string text;
    bool operator==(const Failure&) const = default;
};

// Lets a failed comparison print code and text in readable form.
std::ostream& operator<<(std::ostream& os, const Failure& f) { return os << f.code << " \"" << f.text << "\""; }

// The DeviceApiException handler stands first so that the result code is kept even where such an
// exception is a Util::Exception as well.
Failure failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const DeviceApiException& e) {
        return {e.getResultCode(), e.what()};
    } catch (const Util::Exception& e) {
        return {0, e.what()};
    }
    return {0, "nothing thrown"};
}

class DeviceManagerTest : public ::testing::Test {
protected:
    // An injected failure that was not used up must not hit the next test. This body also runs
    // before the members are destroyed, so the manager's own teardown meets no leftover failure
    // either.
    ~DeviceManagerTest() override { Os::testing::clearMutexFailures(); }

    // Entries in the map, marked devices included.
    std::size_t registered()
    {
        DeviceAPI::DeviceLockGuard lock(*manager);
        const auto count = static_cast<std::size_t>(std::distance(manager->beginDevice(), manager->endDevice()));
        lock.release();
        return count;
    }

    // Walks all entries without taking the lock, which is fine while only the test's thread uses
    // the manager. It finds marked devices too, unlike the lookups, and returns the end position
    // for an unknown handle.
    DeviceAPI::DeviceManagerIf::Position positionOf(std::uint32_t handle)
    {
        for (auto position = manager->beginDevice(); position != manager->endDevice(); ++position) {
            if (position->first == handle) {
                return position;
            }
        }
        return manager->endDevice();
    }

    // The handle must be registered, since the end position would be dereferenced unchecked.
    DeviceAPI::Device& deviceOf(std::uint32_t handle) { return *positionOf(handle)->second; }

    // Only for devices that have a bus aspect; an encoder has none to dereference.
    FakeDeviceBusAspect& aspectOf(std::uint32_t handle)
    {
        return dynamic_cast<FakeDeviceBusAspect&>(*deviceOf(handle).getBusAspect());
    }

    Fakes::FakeDeviceFactory factory;
    // Declared after the factory it uses, so it is destroyed before it. The pointer lets a test
    // destroy the manager early.
    std::unique_ptr<DeviceManager> manager = std::make_unique<DeviceManager>(factory, Os::OsFacade::getOsInterface());
};

TEST_F(DeviceManagerTest, HandlesCountUpFromOneAndAreNeverReused)
{
    EXPECT_EQ(manager->createBusDeviceAndReturnHandle(), 1u);
    EXPECT_EQ(manager->createBusDriveAndReturnHandle(), 2u);
    EXPECT_EQ(manager->createEncoderFedByEventAndReturnHandle(), 3u);
    // The guard is a temporary that ends with this statement; kept in a variable, it would make
    // the deletion below fail because the device is still in use.
    manager->getDeviceByHandle(2)->markForDeletion();
    manager->deleteDevice(positionOf(2));
    EXPECT_EQ(registered(), 2u);
    EXPECT_EQ(manager->createBusDeviceAndReturnHandle(), 4u);
    EXPECT_EQ(failureOf([&] { manager->getDeviceByHandle(2); }), (Failure{-1, "Invalid Handle"}));
    // Walks run in creation order.
    std::vector<std::uint32_t> order;
    for (auto position = manager->beginDevice(); position != manager->endDevice(); ++position) {
        order.push_back(position->first);
    }
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 3, 4}));
}

// After 4294967295 devices the 32-bit count of handles wraps: a new device never gets 0, which
// names no device, nor the handle of a device still registered, and each handle goes on
// naming its own device.
TEST_F(DeviceManagerTest, PastTheWrapOfTheHandleCountANewDeviceTakesNeither0NorAHandleInUse)
{
    const std::uint32_t bus = manager->createBusDeviceAndReturnHandle();
    const DeviceAPI::Device* const busDevice = positionOf(bus)->second;
    const std::uint32_t drive = manager->createBusDriveAndReturnHandle();
    // Marked but not deleted, so handle 2 still counts as in use when the numbers come round
    // again.
    manager->getDeviceByHandle(drive)->markForDeletion();
    // Two creations use up the last two numbers before the wrap; the third has to step over 0, 1
    // and 2.
    manager->setNextHandleForTest(0xFFFFFFFEu);
    std::vector<std::uint32_t> handles;
    for (int i = 0; i < 4; ++i) {
        handles.push_back(manager->createEncoderFedByEventAndReturnHandle());
    }
    EXPECT_EQ(handles, (std::vector<std::uint32_t>{0xFFFFFFFEu, 0xFFFFFFFFu, 3, 4}))
        << "0, the bus device's 1 and the marked drive's 2 passed over";
    // The two devices from before the wrap, one of them marked, plus four encoders.
    EXPECT_EQ(registered(), 6u);
    // Comparing addresses shows that the old handle still leads to its first device and that no
    // later registration replaced the entry.
    EXPECT_EQ(&*manager->getDeviceByHandle(bus), busDevice);
    EXPECT_EQ(failureOf([&] { manager->getDeviceByHandle(drive); }), (Failure{-1, "Invalid Handle"}));
    for (const std::uint32_t handle : handles) {
        EXPECT_EQ(&*manager->getDeviceByHandle(handle), positionOf(handle)->second) << handle;
    }
    // Walks still run in creation order: an encoder made after the wrap comes after the
    // devices made before it, whatever its handle.
    std::vector<std::uint32_t> order;
    for (auto position = manager->beginDevice(); position != manager->endDevice(); ++position) {
        order.push_back(position->first);
    }
    EXPECT_EQ(order, (std::vector<std::uint32_t>{bus, drive, 0xFFFFFFFEu, 0xFFFFFFFFu, 3, 4}));
    // A device deleted from the middle leaves the others' order as it was.
    manager->deleteDevice(positionOf(drive));
    manager->deleteDevice(positionOf(0xFFFFFFFFu));
    // Created after two deletions, it must still come last in the walk, whichever number it
    // receives.
    const std::uint32_t last = manager->createBusDeviceAndReturnHandle();
    order.clear();
    for (auto position = manager->beginDevice(); position != manager->endDevice(); ++position) {
        order.push_back(position->first);
    }
    EXPECT_EQ(order, (std::vector<std::uint32_t>{bus, 0xFFFFFFFEu, 3, 4, last}));
}

TEST_F(DeviceManagerTest, AMarkedDeviceFailsEveryLookupYetStaysRegistered)
{
    const std::uint32_t handle = manager->createBusDriveAndReturnHandle();
    manager->getDeviceByHandle(handle)->markForDeletion();
    // The fake drive also lacks a drive interface, which would give "Invalid DriveByHandle".
    // Getting the plain text instead shows that the mark is checked before the role.
    const Failure invalid{-1, "Invalid Handle"};
    EXPECT_EQ(failureOf([&] { manager->getDeviceByHandle(handle); }), invalid);
    EXPECT_EQ(failureOf([&] { manager->getBusAspectByHandle(handle); }), invalid);
    EXPECT_EQ(failureOf([&] { manager->getAsyncBusCommunicationAspectByHandle(handle); }), invalid);
    EXPECT_EQ(failureOf([&] { manager->getMotionAspectByHandle(handle); }), invalid);
    EXPECT_EQ(failureOf([&] { manager->getDriveByHandle(handle); }), invalid);
    EXPECT_EQ(failureOf([&] { manager->getEncoderByHandle(handle); }), invalid);
    EXPECT_EQ(failureOf([&] { manager->getAxisSpecificDeviceByHandle(handle); }), invalid);
    EXPECT_EQ(failureOf([&] { manager->getOpenSafetyAspectByHandle(handle); }), invalid);
    EXPECT_EQ(failureOf([&] { manager->getSafeLogicDeviceByHandle(handle); }),
              (Failure{-27, "Invalid SafeLogicHandle"}));
    // Even the lookup that yields a position refuses a marked device, which is why the fixture has
    // its own search.
    EXPECT_EQ(failureOf([&] { (void)manager->getIteratorForHandle(handle); }), invalid);
    EXPECT_EQ(registered(), 1u);
}

TEST_F(DeviceManagerTest, EachRoleLookupNamesTheRoleTheDeviceLacks)
{
    // Switched on for this one creation only, so that the drive below lacks the role.
    factory.withOpenSafety = true;
    const std::uint32_t safeBusDevice = manager->createBusDeviceAndReturnHandle();
    factory.withOpenSafety = false;
    const std::uint32_t drive = manager->createBusDriveAndReturnHandle();
    const std::uint32_t encoder = manager->createEncoderFedByBusDeviceAndReturnHandle();
    const std::uint32_t controller = manager->createBusSafeLogicControllerAndReturnHandle();

    const Failure unknown{-1, "Invalid Handle"};
    // 0 names no device and 99 was never handed out; both fail alike.
    for (const std::uint32_t handle : {0u, 99u}) {
        EXPECT_EQ(failureOf([&] { manager->getDeviceByHandle(handle); }), unknown);
        EXPECT_EQ(failureOf([&] { manager->getSafeLogicDeviceByHandle(handle); }),
                  (Failure{-27, "Invalid SafeLogicHandle"}));
    }
    // From here the devices exist but lack the role. The code mostly stays -1, so the text is what
    // tells a missing role from an unknown handle.
    EXPECT_EQ(failureOf([&] { manager->getBusAspectByHandle(encoder); }), (Failure{-1, "Invalid BusAspectHandle"}));
    EXPECT_EQ(failureOf([&] { manager->getAsyncBusCommunicationAspectByHandle(encoder); }),
              (Failure{-1, "Invalid AsyncBusCommunicationAspect handle"}));
    EXPECT_EQ(failureOf([&] { manager->getMotionAspectByHandle(safeBusDevice); }),
              (Failure{-1, "Invalid MotionAspectHandle"}));
    EXPECT_EQ(failureOf([&] { manager->getDriveByHandle(drive); }), (Failure{-1, "Invalid DriveByHandle"}))
        << "the fake drive has no drive interface";
    EXPECT_EQ(failureOf([&] { manager->getEncoderByHandle(drive); }), (Failure{-1, "Invalid EncoderHandle"}));
    EXPECT_EQ(failureOf([&] { manager->getAxisSpecificDeviceByHandle(drive); }),
              (Failure{-1, "Invalid AxisSpecificDeviceHandle"}));
    EXPECT_EQ(failureOf([&] { manager->getOpenSafetyAspectByHandle(drive); }),
              (Failure{-1, "Invalid OpenSafetyAspect Handle"}));
    EXPECT_EQ(failureOf([&] { manager->getSafeLogicDeviceByHandle(drive); }),
              (Failure{-27, "Invalid SafeLogicHandle"}));

    // The successful lookups: each guard must lead to the device's own object and not to a copy or
    // a wrapper.
    EXPECT_EQ(manager->getDeviceByHandle(drive).get(), static_cast<DeviceAPI::DeviceIf*>(&deviceOf(drive)));
    EXPECT_EQ(manager->getBusAspectByHandle(drive).get(), deviceOf(drive).getBusAspect());
    EXPECT_EQ(manager->getAsyncBusCommunicationAspectByHandle(drive).get(),
              deviceOf(drive).getAsyncBusCommunicationAspect());
    EXPECT_EQ(manager->getMotionAspectByHandle(drive).get(),
              &dynamic_cast<Fakes::FakeDriveDevice&>(deviceOf(drive)).motion());
    EXPECT_EQ(manager->getMotionAspectByHandle(encoder).get(), deviceOf(encoder).getMotionAspect());
    EXPECT_NE(manager->getOpenSafetyAspectByHandle(safeBusDevice).get(), nullptr);
    EXPECT_EQ(manager->getSafeLogicDeviceByHandle(controller).get(),
              dynamic_cast<OpenSafety::SafeLogicControllerIf*>(&deviceOf(controller)));
    EXPECT_EQ(manager->getSafeLogicDeviceHandle(), controller);
}

TEST_F(DeviceManagerTest, OnlyOneSafetyLogicControllerExistsAtATime)
{
    // 0 is the answer while no controller is registered, which works because 0 is not given to a
    // device.
    EXPECT_EQ(manager->getSafeLogicDeviceHandle(), 0u);
    const std::uint32_t first = manager->createBusSafeLogicControllerAndReturnHandle();
    // Compared after the refused attempt, to show that the check comes before the factory is
    // called and no device has to be thrown away.
    const unsigned int creations = factory.creations;
    EXPECT_EQ(failureOf([&] { manager->createBusSafeLogicControllerAndReturnHandle(); }),
              (Failure{-18, "createBusSafeLogicController"}));
    EXPECT_EQ(factory.creations.load(), creations) << "nothing is built";
    EXPECT_EQ(registered(), 1u);

    manager->getDeviceByHandle(first)->markForDeletion();
    // The mark alone does not make room for another controller; only the deletion does.
    EXPECT_EQ(manager->getSafeLogicDeviceHandle(), first) << "still there until it is deleted";
    manager->deleteDevice(positionOf(first));
    EXPECT_EQ(manager->getSafeLogicDeviceHandle(), 0u);
    const std::uint32_t second = manager->createBusSafeLogicControllerAndReturnHandle();
    // The refused attempt used up no number: the first controller has 1, the second gets 2.
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(manager->getSafeLogicDeviceHandle(), second);
}

TEST_F(DeviceManagerTest, AConnectedOrStillUsedDeviceRefusesDeletion)
{
    const std::uint32_t handle = manager->createBusDriveAndReturnHandle();
    DeviceAPI::Device& device = deviceOf(handle);
    // The working mode is adapted before connecting, in the same order as the phase control does
    // it; the assertion below makes sure that the device really is connected.
    device.adaptWorkingMode();
    ASSERT_TRUE(aspectOf(handle).connectWithPhysicalSlave());
    device.markForDeletion();
    EXPECT_EQ(failureOf([&] { manager->deleteDevice(positionOf(handle)); }), (Failure{-4, "deleteDevice"}));
    EXPECT_EQ(registered(), 1u);
    // Clears the reason for the refusal; the mark remains, so the deletion at the end goes
    // through.
    aspectOf(handle).disconnectFromPhysicalSlave();

    // Held by a caller from before the mark: not destroyed under it.
    const std::uint32_t held = manager->createBusDeviceAndReturnHandle();
    // Taken before the mark, as no lookup would return the device afterwards. The guard stays
    // usable and counts as a use of the device.
    auto guard = manager->getDeviceByHandle(held);
    guard->markForDeletion();
    EXPECT_EQ(failureOf([&] { manager->deleteDevice(positionOf(held)); }), (Failure{-4, "deleteDevice"}));
    // Ends the use; the same deletion that was just refused now succeeds.
    guard.release();
    manager->deleteDevice(positionOf(held));
    manager->deleteDevice(positionOf(handle));
    EXPECT_EQ(registered(), 0u);
}

TEST_F(DeviceManagerTest, TheAxisIsToldBeforeItsDeviceGoes)
{
    const std::uint32_t handle = manager->createBusDriveAndReturnHandle();
    auto& drive = dynamic_cast<Fakes::FakeDriveDevice&>(deviceOf(handle));
    // Starts at 0, so the test also fails if the axis is never told.
    std::size_t registeredWhenTold = 0;
    // Counts the entries at the moment of the call, which shows that the axis is informed before
    // the device is removed.
    drive.motion().onInformAxis = [&] { registeredWhenTold = registered(); };
    drive.markForDeletion();
    manager->deleteDevice(positionOf(handle));
    EXPECT_EQ(registeredWhenTold, 1u) << "told while the device still existed";
    EXPECT_EQ(registered(), 0u);
}

TEST_F(DeviceManagerTest, StaticDevicesAreDeletedOnlyAsStatic)
{
    const std::uint32_t handle = manager->createStaticBusDriveAndReturnHandle();
    // Static devices refuse markForDeletion, so this call takes its place before a deletion.
    deviceOf(handle).prepareStaticDeviceForDelete();
    EXPECT_EQ(failureOf([&] { manager->deleteDevice(positionOf(handle)); }),
              (Failure{-38, "cannot delete static device"}));
    // Returns the position after the deleted one, so a walk can go on from there; with a single
    // device that is the end.
    const auto next = manager->deleteStaticDevice(positionOf(handle));
    EXPECT_EQ(next, manager->endDevice());
    // The end position names no device. The error has no result code, hence the 0.
    EXPECT_EQ(failureOf([&] { manager->deleteDevice(manager->endDevice()); }),
              (Failure{0, "Handle could not been removed (Not found)"}));
    EXPECT_EQ(failureOf([&] { manager->deleteAnyDevice(manager->endDevice()); }),
              (Failure{0, "Handle could not been removed (Not found)"}));
}

TEST_F(DeviceManagerTest, AFailedCreationRegistersNothingAndUsesNoHandle)
{
    const int aspects = FakeDeviceBusAspect::liveInstances();
    factory.throwOnCreate = true;
    EXPECT_EQ(failureOf([&] { manager->createBusDeviceAndReturnHandle(); }).code, -67);
    factory.throwOnCreate = false;
    factory.returnNull = true;
    EXPECT_EQ(failureOf([&] { manager->createBusDriveAndReturnHandle(); }),
              (Failure{0, "To be added element is NULL"}));
    factory.returnNull = false;
    // The factory has already built the device when registering it fails on the lock, so the
    // manager has to destroy it again; the count below checks that.
    Os::testing::injectMutexFailure("DeviceLock", Os::testing::MutexOperation::lock);
    EXPECT_EQ(failureOf([&] { manager->createBusDeviceAndReturnHandle(); }), (Failure{0, "takeLock"}));
    EXPECT_EQ(FakeDeviceBusAspect::liveInstances(), aspects) << "the device that could not be registered is gone";
    // Three attempts failed, yet the first success gets handle 1, since a number is taken only for
    // a device that is registered. It also shows that the injected failure struck just once.
    EXPECT_EQ(manager->createBusDeviceAndReturnHandle(), 1u);
    EXPECT_EQ(registered(), 1u);
}

TEST_F(DeviceManagerTest, LockFailuresNameTheOperation)
{
    const std::uint32_t handle = manager->createBusDeviceAndReturnHandle();
    Os::testing::injectMutexFailure("DeviceLock", Os::testing::MutexOperation::lock);
    EXPECT_EQ(failureOf([&] { manager->getDeviceByHandle(handle); }), (Failure{0, "takeLock"}));
    // This time the lookup itself gets the lock and the failure comes when it is given back; the
    // text tells the two apart.
    Os::testing::injectMutexFailure("DeviceLock", Os::testing::MutexOperation::unlock);
    EXPECT_EQ(failureOf([&] { manager->getBusAspectByHandle(handle); }), (Failure{0, "giveLock"}));
    // Caught by hand because failureOf would reduce the exception to its text, and here the
    // concrete type matters to the caller.
    try {
        manager->takeDeviceLock();
        // Injected only after the lock was taken, so that the failure belongs to the explicit give
        // below.
        Os::testing::injectMutexFailure("DeviceLock", Os::testing::MutexOperation::unlock);
        manager->giveDeviceLock();
        ADD_FAILURE() << "no exception";
    } catch (const Util::HandleManagerException_ContainerChangeLock& e) {
        EXPECT_STREQ(e.what(), "giveLock");
    }
    EXPECT_FALSE(manager->getDeviceByHandle(handle)->isDeviceMarkedForDelete()) << "the lock is free again";
}

TEST_F(DeviceManagerTest, ColdResetReachesEveryDeviceUntilOneThrows)
{
    const std::uint32_t first = manager->createBusDriveAndReturnHandle();
    const std::uint32_t second = manager->createBusDriveAndReturnHandle();
    const std::uint32_t third = manager->createBusDriveAndReturnHandle();
    auto& a = dynamic_cast<Fakes::FakeDriveDevice&>(deviceOf(first));
    auto& b = dynamic_cast<Fakes::FakeDriveDevice&>(deviceOf(second));
    auto& c = dynamic_cast<Fakes::FakeDriveDevice&>(deviceOf(third));
    // A mark hides the device from lookups but must not exclude it from the reset.
    a.markForDeletion();
    manager->reactOnPlcResetCold();
    EXPECT_EQ(a.resetColdCalls.load() + b.resetColdCalls.load() + c.resetColdCalls.load(), 3u)
        << "marked devices included";

    // The reset follows creation order, so the first drive is reached before the failing one and
    // the third is not: they end at 2 and 1 calls.
    b.throwOnResetCold = true;
    Util::Trace::Capture capture(4, Util::Trace::Severity::error);
    // The exception is traced and still reaches the caller with its own code.
    EXPECT_EQ(failureOf([&] { manager->reactOnPlcResetCold(); }).code, -67);
    EXPECT_EQ(a.resetColdCalls.load(), 2u);
    EXPECT_EQ(c.resetColdCalls.load(), 1u) << "the devices after the failing one are not reset";
    EXPECT_TRUE(capture.contains("Unexpected exception at reactOnPlcResetCold()"));
    EXPECT_NO_THROW(manager->getDeviceByHandle(second)) << "the lock was given back";
}

TEST_F(DeviceManagerTest, DestroyingTheManagerTellsTheAxesAndDestroysTheDevices)
{
    const int aspects = FakeDeviceBusAspect::liveInstances();
    unsigned int told = 0;
    const std::uint32_t drive = manager->createBusDriveAndReturnHandle();
    const std::uint32_t encoder = manager->createEncoderFedByEventAndReturnHandle();
    // Has no motion aspect, so the teardown also meets a device with no axis to tell.
    manager->createBusDeviceAndReturnHandle();
    dynamic_cast<Fakes::FakeDriveDevice&>(deviceOf(drive)).motion().onInformAxis = [&] { ++told; };
    // Counts before it throws, so 2 means that both axes were told. The exception must stay
    // inside, since the manager's destructor is running and letting it escape would end the
    // program.
    dynamic_cast<Fakes::FakeEncoderDevice&>(deviceOf(encoder)).motion().onInformAxis = [&] {
        ++told;
        throw DeviceAPI::DeviceApiException_FatalException("takeAxisLock");
    };
    // Destroys the manager here, while the counter used by the callbacks is still alive and can be
    // checked.
    manager.reset();
    EXPECT_EQ(told, 2u);
    EXPECT_EQ(FakeDeviceBusAspect::liveInstances(), aspects);
}

} // namespace
