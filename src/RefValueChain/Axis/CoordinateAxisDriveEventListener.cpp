#include "RefValueChain/Axis/CoordinateAxisDriveEventListener.hpp"

#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Axis/AxisMotionCoordinatorIf.hpp"

namespace RefValueChain {

void CoordinateAxisDriveEventListener::noticeScalerParameterChanged()
{
    // Positions in the old scaling no longer say where the axis is.
    coordinator_->setHomedState(false);
}

void CoordinateAxisDriveEventListener::noticeDeviceWillBeDeleted()
{
    axis_->disconnectDevice();
}

} // namespace RefValueChain
