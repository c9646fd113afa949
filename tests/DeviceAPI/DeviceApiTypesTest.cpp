#include "DeviceAPI/BusParameterElement.hpp"
#include "DeviceAPI/WorkingMode.hpp"
#include "common/TestFileScope.hpp"
#include "fakes/FakeAxisSpecificDrive.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ZV_TEST_FILE_NAMESPACE {

using ::testing::NiceMock;

TEST(DeviceApiTypes, ConversionsFromIntegersAreGuarded)
{
    EXPECT_EQ(DeviceAPI::BusParameterElement::fromInt(7), DeviceAPI::BusParameterElement::OperationData);
    EXPECT_EQ(DeviceAPI::WorkingMode::fromInt(1), DeviceAPI::WorkingMode::Activated);
    try {
        DeviceAPI::BusParameterElement::fromInt(8);
        ADD_FAILURE() << "no exception";
    } catch (const Util::EnumException_BadIntToEnumConversion& e) {
        EXPECT_STREQ(e.what(), "BusParameterElement type could not be converted");
    }
    try {
        DeviceAPI::WorkingMode::fromInt(2);
        ADD_FAILURE() << "no exception";
    } catch (const Util::EnumException_BadIntToEnumConversion& e) {
        EXPECT_STREQ(e.what(), "WorkingMode type could not be converted");
    }
}

// A drive is one device whichever of its interfaces reaches it: an axis that holds it as
// a device can take it as its drive and hand it to its jobs.
TEST(DeviceApiTypes, DriveIsOneDeviceThroughEveryInterface)
{
    NiceMock<Fakes::FakeAxisSpecificDrive> drive;
    DeviceAPI::AxisSpecificDeviceIf* device = &drive;
    EXPECT_EQ(device->getType(), 2);

    auto* asDrive = dynamic_cast<DeviceAPI::Drives::AxisSpecificDriveIf*>(device);
    ASSERT_EQ(asDrive, &drive);
    DeviceAPI::Drives::MotionJobSpecificDriveIf& forJobs = *asDrive;
    EXPECT_EQ(dynamic_cast<DeviceAPI::AxisSpecificDeviceIf*>(&forJobs), device);
}

} // namespace
