#include "RefValueChain/Axis/CoordinateAxisDriveEventListener.hpp"

#include "RefValueChain/Axis/AxisMotionCoordinatorIf.hpp"
#include "RefValueChain/Axis/CoordinateAxisDriveConnection.hpp"

namespace RefValueChain {

void CoordinateAxisDriveEventListener::noticeScalerParameterChanged()
{
    // Positions in the old scaling no longer say where the axis is.
    coordinator_->setHomedState(false);
}

void CoordinateAxisDriveEventListener::noticeDeviceWillBeDeleted(const DeviceAPI::AxisSpecificDeviceIf& device)
{
    connection_->letGoOfDeletedDrive(device);
}

} // namespace RefValueChain
