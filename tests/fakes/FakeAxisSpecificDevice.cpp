/*
 * Installs the device fake's default answers through ON_CALL, so that a later ON_CALL, or an
 * EXPECT_CALL with its own action, still overrides them.
 */
#include "fakes/FakeAxisSpecificDevice.hpp"

namespace Fakes {

using ::testing::Return;

FakeAxisSpecificDevice::FakeAxisSpecificDevice()
{
    ON_CALL(*this, getType()).WillByDefault(Return(3));
    ON_CALL(*this, getCurrentWorkingMode()).WillByDefault(Return(DeviceAPI::WorkingMode::Activated));
    ON_CALL(*this, checkAndExecuteDeviceReset()).WillByDefault(Return(DeviceAPI::PlcLibDefined::DeviceResetState::Done));
}

FakeAxisSpecificDevice::~FakeAxisSpecificDevice() = default;

} // namespace Fakes
