#pragma once

#include "DeviceAPI/CallBackOfDeviceEventsIf.hpp"

namespace RefValueChain {

class AxisIf;
class AxisMotionCoordinatorIf;

// What the encoder of a feedback axis calls back: a change of its scaling makes the axis
// lose its homed state; its coming deletion puts the axis back on its stand-by encoder, so
// that the axis never reads an encoder that no longer exists.
class FeedbackAxisEncoderEventListener final : public DeviceAPI::CallBackOfDeviceEventsIf {
public:
    // Neither is owned; the axis is the feedback axis the encoder is connected to.
    FeedbackAxisEncoderEventListener(AxisMotionCoordinatorIf* coordinator, AxisIf* axis) noexcept
        : coordinator_(coordinator), axis_(axis)
    {
    }
    FeedbackAxisEncoderEventListener(const FeedbackAxisEncoderEventListener&) = delete;
    FeedbackAxisEncoderEventListener& operator=(const FeedbackAxisEncoderEventListener&) = delete;
    ~FeedbackAxisEncoderEventListener() override = default;

    void noticeScalerParameterChanged() override;
    void noticeDeviceWillBeDeleted() override;

private:
    AxisMotionCoordinatorIf* coordinator_;
    AxisIf* axis_;
};

} // namespace RefValueChain
