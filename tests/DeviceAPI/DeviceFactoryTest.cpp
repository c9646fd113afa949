#include "DeviceAPI/BusDevice.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceFactory.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Util/IdDistributor.hpp"
#include "fakes/FakeBusAspectFactory.hpp"
#include "fakes/FakeCdsEventManager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using DeviceAPI::Device;
using Fakes::FakeDeviceBusAspect;

class DeviceFactoryTest : public ::testing::Test {
protected:
    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    ::testing::NiceMock<Fakes::FakeCdsEventManager> eventManager;
    Util::IdDistributor ids{os, 1, 10};
    Fakes::FakeBusAspectFactory aspects;
    DeviceAPI::DeviceFactory factory{os, eventManager, ids, aspects};
};

TEST_F(DeviceFactoryTest, ABusDeviceIsAPlainDeviceOverANewAspect)
{
    const std::unique_ptr<Device> device(factory.createBusDevice());
    ASSERT_NE(dynamic_cast<DeviceAPI::BusDevice*>(device.get()), nullptr);
    EXPECT_EQ(device->getType(), 0);
    EXPECT_FALSE(device->isStatic());
    ASSERT_EQ(aspects.created.size(), 1u);
    EXPECT_EQ(device->getBusAspect(), static_cast<DeviceAPI::BusAspectIf*>(aspects.created[0]));
    EXPECT_EQ(device->getBusType(), DeviceAPI::DeviceBuses::Sercos);
}

TEST_F(DeviceFactoryTest, ARefusedAspectGivesNoDevice)
{
    const int live = FakeDeviceBusAspect::liveInstances();
    aspects.refuse = true;
    EXPECT_THROW(factory.createBusDevice(), DeviceAPI::DeviceApiException);
    EXPECT_EQ(FakeDeviceBusAspect::liveInstances(), live);
}

// Until their device classes exist these kinds are refused, naming the creation, before
// anything is asked of the aspect factory: nothing is left over.
TEST_F(DeviceFactoryTest, KindsWithoutTheirClassesAreRefusedBeforeAnythingIsBuilt)
{
    const std::pair<std::function<Device*()>, std::string> kinds[] = {
        {[&] { return factory.createBusSafeLogicController(); }, "createBusSafeLogicController"},
        {[&] { return factory.createBusDrive(); }, "createBusDrive"},
        {[&] { return factory.createStaticBusDrive(); }, "createBusDrive"},
        {[&] { return factory.createEncoderFedByEvent(); }, "createEncoderFedByEvent"},
        {[&] { return factory.createEncoderFedByBusDevice(); }, "createEncoderFedByBusDevice"},
    };
    for (const auto& [create, text] : kinds) {
        try {
            delete create();
            ADD_FAILURE() << text << ": no exception";
        } catch (const DeviceAPI::DeviceApiException_FatalException& e) {
            EXPECT_EQ(e.what(), text);
            EXPECT_EQ(e.getResultCode(), -67);
        }
    }
    EXPECT_EQ(aspects.driveAspectRequests, 0u);
    EXPECT_EQ(aspects.safeLogicalAspectRequests, 0u);
    EXPECT_TRUE(aspects.created.empty());
}

// The static drive is whatever createBusDrive gives, marked static.
class FactoryWithDrives : public DeviceAPI::DeviceFactory {
public:
    using DeviceFactory::DeviceFactory;
    Device* createBusDrive() override { return new DeviceAPI::BusDevice(new FakeDeviceBusAspect()); }
};

TEST_F(DeviceFactoryTest, AStaticDriveIsTheDriveOfCreateBusDriveMarkedStatic)
{
    FactoryWithDrives withDrives(os, eventManager, ids, aspects);
    const std::unique_ptr<Device> ordinary(withDrives.createBusDrive());
    const std::unique_ptr<Device> fixed(withDrives.createStaticBusDrive());
    EXPECT_FALSE(ordinary->isStatic());
    EXPECT_TRUE(fixed->isStatic());
    EXPECT_THROW(fixed->markForDeletion(), DeviceAPI::DeviceApiException);
}

} // namespace
