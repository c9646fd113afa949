#pragma once

#include "DeviceAPI/CallBackOfDeviceEventsIf.hpp"

namespace RefValueChain {

class AxisMotionCoordinatorIf;
class FeedbackAxis;

// What the encoder of a feedback axis calls back: a change of its scaling makes the axis
// lose its homed state; its coming deletion puts the axis back on its stand-by encoder, so
// that the axis never reads an encoder that no longer exists. The axis hands this one
// listener to every encoder it is given in turn: a deletion notice lets the axis go of the
// encoder it names only if the axis still reads that one.
class FeedbackAxisEncoderEventListener final : public DeviceAPI::CallBackOfDeviceEventsIf {
public:
    // Neither is owned; the axis is the feedback axis the encoder is connected to.
    FeedbackAxisEncoderEventListener(AxisMotionCoordinatorIf* coordinator, FeedbackAxis* axis) noexcept
        : coordinator_(coordinator), axis_(axis)
    {
    }
    FeedbackAxisEncoderEventListener(const FeedbackAxisEncoderEventListener&) = delete;
    FeedbackAxisEncoderEventListener& operator=(const FeedbackAxisEncoderEventListener&) = delete;
    ~FeedbackAxisEncoderEventListener() override = default;

    void noticeScalerParameterChanged() override;
    void noticeDeviceWillBeDeleted(const DeviceAPI::AxisSpecificDeviceIf& device) override;

private:
    AxisMotionCoordinatorIf* coordinator_;
    FeedbackAxis* axis_;
};

} // namespace RefValueChain
