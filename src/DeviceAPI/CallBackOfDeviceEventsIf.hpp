#pragma once

namespace DeviceAPI {

// What a device tells the axis it is connected to.
class CallBackOfDeviceEventsIf {
public:
    virtual ~CallBackOfDeviceEventsIf() = default;

    // The device's scaling parameters changed.
    virtual void noticeScalerParameterChanged() = 0;
    // The device manager is about to delete the device.
    virtual void noticeDeviceWillBeDeleted() = 0;
};

} // namespace DeviceAPI
