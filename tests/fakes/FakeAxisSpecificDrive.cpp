/*
 * Sets the default answers of the drive fake. The mocks it shares with the device fake come from a
 * template that has no defaults, so the shared answers are set again here rather than inherited.
 */
#include "fakes/FakeAxisSpecificDrive.hpp"

namespace Fakes {

using ::testing::Return;

FakeAxisSpecificDrive::FakeAxisSpecificDrive()
{
    ON_CALL(*this, getType()).WillByDefault(Return(2));
    ON_CALL(*this, getCurrentWorkingMode()).WillByDefault(Return(DeviceAPI::WorkingMode::Activated));
    ON_CALL(*this, checkAndExecuteDeviceReset()).WillByDefault(Return(DeviceAPI::PlcLibDefined::DeviceResetState::Done));
    ON_CALL(*this, getOperationModeFromCommandWord()).WillByDefault(Return(RefValueChain::OperationMode::Position));
    ON_CALL(*this, getOperationModeFromStatusWord())
        .WillByDefault(Return(RefValueChain::OperationModeStatus::Position));
}

FakeAxisSpecificDrive::~FakeAxisSpecificDrive() = default;

} // namespace Fakes
