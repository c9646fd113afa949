/*
 * Narrows the general motion aspect to what one bus drive permits. Feedback comes from the drive
 * itself; the scaler and delay checks run here first and then pass to the base, which does the
 * actual work.
 */
#include "DeviceAPI/Drives/DriveMotionAspect.hpp"

#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/Drives/BusDrive.hpp"
#include "DeviceAPI/Drives/DriveException.hpp"

namespace DeviceAPI::Drives {

DriveMotionAspect::DriveMotionAspect(BusDrive& ownDrive, Os::OsFacadeIf& os)
    : AbstractMotionAspect(static_cast<AxisSpecificDeviceIf&>(ownDrive), os), drive(&ownDrive)
{
}

std::int32_t DriveMotionAspect::readPositionFeedbackValue() const { return drive->readPositionFeedbackValue(); }

// Written so that a NaN fails the first test.
void DriveMotionAspect::setDeadTimeCompensationDelay(double delay)
{
    // For example, 0.025 passes both tests, while 0.026 is refused by the second and leaves the
    // stored delay unchanged.
    if (!(delay >= -MaximumDeadTimeCompensationDelay)) {
        throw DeviceApiException_InvalidDeadTimeValue("Dead time compensation delay is to low");
    }
    if (!(delay <= MaximumDeadTimeCompensationDelay)) {
        throw DeviceApiException_InvalidDeadTimeValue("Dead time compensation delay is to high");
    }
    AbstractMotionAspect::setDeadTimeCompensationDelay(delay);
}

void DriveMotionAspect::throwExceptionIfScalerParametersAreNotAllowedToBeChanged() const
{
    // Tested ahead of the base, so an enabled drive is reported as DriveEnabled even where the
    // base would refuse as well.
    if (device().isEnabled()) {
        throw DriveException(DeviceApiResult::DriveEnabled, "Drive is enabled");
    }
    AbstractMotionAspect::throwExceptionIfScalerParametersAreNotAllowedToBeChanged();
}

void DriveMotionAspect::resetDeviceScalerMovementValues()
{
    if (device().isConnectedToAxis()) {
        AbstractMotionAspect::resetDeviceScalerMovementValues();
    }
}

} // namespace DeviceAPI::Drives
