#include "RefValueChain/Axis/FeedbackAxisEncoderEventListener.hpp"

#include "RefValueChain/Axis/AxisMotionCoordinatorIf.hpp"
#include "RefValueChain/Axis/FeedbackAxis.hpp"

namespace RefValueChain {

void FeedbackAxisEncoderEventListener::noticeScalerParameterChanged()
{
    // Positions in the old scaling no longer say where the axis is.
    coordinator_->setHomedState(false);
}

void FeedbackAxisEncoderEventListener::noticeDeviceWillBeDeleted(const DeviceAPI::AxisSpecificDeviceIf& device)
{
    if (axis_ != nullptr) {
        axis_->letGoOfDeletedEncoder(device);
    }
}

} // namespace RefValueChain
