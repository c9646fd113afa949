#include "RefValueChain/Axis/FeedbackAxisEncoderEventListener.hpp"

#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Axis/AxisMotionCoordinatorIf.hpp"

namespace RefValueChain {

void FeedbackAxisEncoderEventListener::noticeScalerParameterChanged()
{
    // Positions in the old scaling no longer say where the axis is.
    coordinator_->setHomedState(false);
}

void FeedbackAxisEncoderEventListener::noticeDeviceWillBeDeleted()
{
    if (axis_ != nullptr) {
        axis_->disconnectDevice();
    }
}

} // namespace RefValueChain
