#pragma once

#include "DeviceAPI/CallBackOfDeviceEventsIf.hpp"

namespace RefValueChain {

class AxisMotionCoordinatorIf;
class CoordinateAxisDriveConnection;

// What the drive of a coordinate axis calls back: a change of its scaling makes the axis
// lose its homed state; its coming deletion puts the axis back on its stand-by drive. The
// axis hands this one listener to every drive it is given in turn: a deletion notice lets
// the axis go of the drive it names only if the axis still works with that one.
class CoordinateAxisDriveEventListener final : public DeviceAPI::CallBackOfDeviceEventsIf {
public:
    // Neither is owned; the connection is the drive side of the coordinate axis the drive
    // is connected to.
    CoordinateAxisDriveEventListener(AxisMotionCoordinatorIf* coordinator,
                                     CoordinateAxisDriveConnection* connection) noexcept
        : coordinator_(coordinator), connection_(connection)
    {
    }
    CoordinateAxisDriveEventListener(const CoordinateAxisDriveEventListener&) = delete;
    CoordinateAxisDriveEventListener& operator=(const CoordinateAxisDriveEventListener&) = delete;
    ~CoordinateAxisDriveEventListener() override = default;

    void noticeScalerParameterChanged() override;
    void noticeDeviceWillBeDeleted(const DeviceAPI::AxisSpecificDeviceIf& device) override;

private:
    AxisMotionCoordinatorIf* coordinator_;
    CoordinateAxisDriveConnection* connection_;
};

} // namespace RefValueChain
