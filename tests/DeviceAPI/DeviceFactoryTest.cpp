/*
 * Checks what the device factory builds from fake bus aspects: the concrete type, type number,
 * static mark and aspects of each new device, and what remains when a step fails. The fixture's
 * aspect factory works both ways: its flags steer the next creation and its lists and counters
 * record what was asked of it. A test therefore sets flags first, creates, then reads the records.
 * Create calls hand out raw pointers that the caller owns, so results go straight into a
 * unique_ptr or a delete. The last test overrides one virtual creation step to see that the static
 * variant builds on it.
 */
#include "DeviceAPI/BusDevice.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceFactory.hpp"
#include "DeviceAPI/Drives/BusDrive.hpp"
#include "DeviceAPI/Drives/DriveMotionAspect.hpp"
#include "DeviceAPI/Encoders/Encoder.hpp"
#include "DeviceAPI/Encoders/EncoderBusConnector.hpp"
#include "DeviceAPI/Encoders/EncoderHardwareIf.hpp"
#include "DeviceAPI/Encoders/EncoderMotionAspect.hpp"
#include "DeviceAPI/Encoders/EncoderPlcBypasser.hpp"
#include "DeviceAPI/OpenSafety/BusSafeLogicController.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Util/IdDistributor.hpp"
#include "fakes/FakeBusAspectFactory.hpp"
#include "fakes/FakeCdsEventManager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using DeviceAPI::Device;
using Fakes::FakeDeviceBusAspect;

// Turns a DeviceApiException into its text, so one comparison checks both that the call threw and
// with which message. Other exception types pass through and fail the test.
std::string failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const DeviceAPI::DeviceApiException& e) {
        return e.what();
    }
    return "nothing thrown";
}

class DeviceFactoryTest : public ::testing::Test {
protected:
    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    ::testing::NiceMock<Fakes::FakeCdsEventManager> eventManager;
    Util::IdDistributor ids{os, 1, 10};
    Fakes::FakeBusAspectFactory aspects;
    // Declared last because its initialiser uses the members above. Members are built in
    // declaration order and destroyed in reverse, so the factory also goes first.
    DeviceAPI::DeviceFactory factory{os, eventManager, ids, aspects};
};

TEST_F(DeviceFactoryTest, ABusDeviceIsAPlainDeviceOverANewAspect)
{
    const std::unique_ptr<Device> device(factory.createBusDevice());
    ASSERT_NE(dynamic_cast<DeviceAPI::BusDevice*>(device.get()), nullptr);
    EXPECT_EQ(device->getType(), 0);
    EXPECT_FALSE(device->isStatic());
    ASSERT_EQ(aspects.created.size(), 1u);
    // Compares identity, not content: the device must sit on the very aspect the factory
    // requested.
    EXPECT_EQ(device->getBusAspect(), static_cast<DeviceAPI::BusAspectIf*>(aspects.created[0]));
    EXPECT_EQ(device->getBusType(), DeviceAPI::DeviceBuses::Sercos);
}

TEST_F(DeviceFactoryTest, ARefusedAspectGivesNoDevice)
{
    // A baseline instead of an assumed 0, since the count is shared by all fakes in the process.
    const int live = FakeDeviceBusAspect::liveInstances();
    aspects.refuse = true;
    EXPECT_THROW(factory.createBusDevice(), DeviceAPI::DeviceApiException);
    EXPECT_EQ(FakeDeviceBusAspect::liveInstances(), live);
}

TEST_F(DeviceFactoryTest, TheSafetyLogicControllerIsABusDeviceOverANewSafeLogicalAspect)
{
    // Must be set before the creation; without it the same call throws, as the next test shows.
    aspects.withSafeLogical = true;
    const std::unique_ptr<Device> device(factory.createBusSafeLogicController());
    auto* const controller = dynamic_cast<OpenSafety::BusSafeLogicController*>(device.get());
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(aspects.createdSafeLogical.size(), 1u);
    EXPECT_EQ(device->getType(), 1);
    EXPECT_EQ(device->getSafeLogicDevice(), static_cast<OpenSafety::SafeLogicControllerIf*>(controller));
    EXPECT_EQ(device->getBusAspect(), static_cast<DeviceAPI::BusAspectIf*>(aspects.createdSafeLogical[0]));
    EXPECT_EQ(device->getOpenSafetyAspect(), nullptr) << "the controller keeps no safe nodes on its own slave";
}

// A factory without a safe-logical aspect gives no controller, naming what it missed.
TEST_F(DeviceFactoryTest, NoSafeLogicalAspectGivesNoSafetyLogicController)
{
    try {
        // The delete matters only if the call wrongly returns a device; the test then fails
        // without leaking it.
        delete factory.createBusSafeLogicController();
        ADD_FAILURE() << "no exception";
    } catch (const DeviceAPI::DeviceApiException_FatalException& e) {
        EXPECT_STREQ(e.what(), "createSafeLogicalBusAspect");
        EXPECT_EQ(e.getResultCode(), -67);
    }
    // One request shows that the factory did ask for the aspect, and the empty list below that it
    // did not fall back to a plain one.
    EXPECT_EQ(aspects.safeLogicalAspectRequests, 1u);
    EXPECT_TRUE(aspects.created.empty());
}

TEST_F(DeviceFactoryTest, ADriveIsABusDriveWithItsMotionAspectOverANewMappedDriveAspect)
{
    const std::unique_ptr<Device> device(factory.createBusDrive());
    auto* const drive = dynamic_cast<DeviceAPI::Drives::BusDrive*>(device.get());
    ASSERT_NE(drive, nullptr);
    ASSERT_EQ(aspects.createdDrives.size(), 1u);
    // Refers to the aspect itself and not to the list's slot, so creating the second drive below
    // cannot invalidate it.
    Fakes::FakeDriveBusAspect& aspect = *aspects.createdDrives[0];
    EXPECT_EQ(device->getType(), 2);
    EXPECT_FALSE(device->isStatic());
    EXPECT_TRUE(device->hasCyclicControl());
    EXPECT_EQ(drive->getDriveBusAspect(), &aspect);
    EXPECT_EQ(device->getBusAspect(), static_cast<DeviceAPI::BusAspectIf*>(&aspect));
    EXPECT_NE(dynamic_cast<DeviceAPI::Drives::DriveMotionAspect*>(device->getMotionAspect()), nullptr);
    EXPECT_EQ(device->getDrive(), static_cast<DeviceAPI::Drives::DriveIf*>(drive));
    EXPECT_EQ(aspect.mapDefaultBusParametersCalls.load(), 1u);
    // Asynchronous communication runs over the same aspect object as the cyclic side, not over a
    // second one.
    EXPECT_EQ(drive->getSlaveAsyncBusCommunicationAspect(), static_cast<DeviceAPI::AsyncBusCommunicationIf*>(&aspect));

    const std::unique_ptr<Device> fixed(factory.createStaticBusDrive());
    EXPECT_TRUE(fixed->isStatic());
    EXPECT_EQ(fixed->getType(), 2);
}

TEST_F(DeviceFactoryTest, AFailedDriveCreationLeavesNothingBehind)
{
    const int live = FakeDeviceBusAspect::liveInstances();
    aspects.nullDriveAspect = true;
    EXPECT_EQ(failureOf([&] { delete factory.createBusDrive(); }), "createDriveBusAspect");
    // Cleared so that the second failure comes from the refusal alone: first the aspect factory
    // yields null, then it throws.
    aspects.nullDriveAspect = false;
    aspects.refuse = true;
    EXPECT_THROW(delete factory.createBusDrive(), DeviceAPI::DeviceApiException);
    // One count after both failures is enough, as an aspect leaked by either would keep it above
    // the baseline.
    EXPECT_EQ(FakeDeviceBusAspect::liveInstances(), live);
}

TEST_F(DeviceFactoryTest, EncodersDifferOnlyInTheirDataSource)
{
    const std::unique_ptr<Device> byEvent(factory.createEncoderFedByEvent());
    const std::unique_ptr<Device> byBusDevice(factory.createEncoderFedByBusDevice());
    for (const Device* device : {byEvent.get(), byBusDevice.get()}) {
        ASSERT_NE(dynamic_cast<const DeviceAPI::Encoders::Encoder*>(device), nullptr);
        EXPECT_EQ(device->getType(), 3);
        EXPECT_NE(dynamic_cast<DeviceAPI::Encoders::EncoderMotionAspect*>(device->getMotionAspect()), nullptr);
        EXPECT_NE(device->getAxisSpecificDevice(), nullptr);
        EXPECT_EQ(device->getBusAspect(), nullptr);
        EXPECT_EQ(device->getDrive(), nullptr);
        EXPECT_FALSE(device->hasCyclicControl());
    }
    // The hardware interface behind the encoder is the one place where the two kinds differ.
    EXPECT_NE(dynamic_cast<DeviceAPI::Encoders::EncoderPlcBypasser*>(byEvent->getEncoder()->getEncoderHardwareIf()),
              nullptr);
    EXPECT_NE(
        dynamic_cast<DeviceAPI::Encoders::EncoderBusConnector*>(byBusDevice->getEncoder()->getEncoderHardwareIf()),
        nullptr);
    // Neither encoder asks for a bus aspect, not even the one fed by a bus device.
    EXPECT_TRUE(aspects.created.empty());
    EXPECT_EQ(aspects.driveAspectRequests, 0u);
}

// The static drive is whatever createBusDrive gives, marked static.
class FactoryWithDrives : public DeviceAPI::DeviceFactory {
public:
    using DeviceFactory::DeviceFactory;
    // A plain bus device over its own fake suffices here, because the test looks only at the
    // static mark.
    Device* createBusDrive() override { return new DeviceAPI::BusDevice(new FakeDeviceBusAspect()); }
};

TEST_F(DeviceFactoryTest, AStaticDriveIsTheDriveOfCreateBusDriveMarkedStatic)
{
    FactoryWithDrives withDrives(os, eventManager, ids, aspects);
    const std::unique_ptr<Device> ordinary(withDrives.createBusDrive());
    const std::unique_ptr<Device> fixed(withDrives.createStaticBusDrive());
    EXPECT_FALSE(ordinary->isStatic());
    EXPECT_TRUE(fixed->isStatic());
    // A static device refuses the ordinary mark by throwing, so it cannot enter the normal
    // deletion path.
    EXPECT_THROW(fixed->markForDeletion(), DeviceAPI::DeviceApiException);
}

} // namespace
