#pragma once

#include "DeviceAPI/CallBackOfDeviceEventsIf.hpp"

namespace RefValueChain {

class AxisIf;
class AxisMotionCoordinatorIf;

// What the drive of a coordinate axis calls back: a change of its scaling makes the axis
// lose its homed state; its coming deletion puts the axis back on its stand-by drive.
class CoordinateAxisDriveEventListener final : public DeviceAPI::CallBackOfDeviceEventsIf {
public:
    // Neither is owned; the axis is the coordinate axis the drive is connected to.
    CoordinateAxisDriveEventListener(AxisMotionCoordinatorIf* coordinator, AxisIf* axis) noexcept
        : coordinator_(coordinator), axis_(axis)
    {
    }
    CoordinateAxisDriveEventListener(const CoordinateAxisDriveEventListener&) = delete;
    CoordinateAxisDriveEventListener& operator=(const CoordinateAxisDriveEventListener&) = delete;
    ~CoordinateAxisDriveEventListener() override = default;

    void noticeScalerParameterChanged() override;
    void noticeDeviceWillBeDeleted() override;

private:
    AxisMotionCoordinatorIf* coordinator_;
    AxisIf* axis_;
};

} // namespace RefValueChain
