#pragma once

namespace DeviceAPI {

class AxisSpecificDeviceIf;

// What a device tells the axis it is connected to.
class CallBackOfDeviceEventsIf {
public:
    virtual ~CallBackOfDeviceEventsIf() = default;

    // The device's scaling parameters changed.
    virtual void noticeScalerParameterChanged() = 0;
    // The device manager is about to delete the device, the one that calls. An axis hands
    // the same listener to every device it is given in turn, and a notice that took the
    // listener may reach it only after the axis was given another device: it lets go of the
    // device named, never of another.
    virtual void noticeDeviceWillBeDeleted(const AxisSpecificDeviceIf& device) = 0;
};

} // namespace DeviceAPI
