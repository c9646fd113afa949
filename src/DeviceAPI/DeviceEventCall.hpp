#pragma once

// A device calls the listener of the axis it is connected to from whichever task meets the
// event: the motion task about to delete the device, a PLC task changing its scaling. The
// axis may meanwhile be let go of the device and be deleted on another task. So a device
// marks its listener as called while it still holds it under its own lock, and keeps the
// mark for the length of the call; an axis that no device names any more waits until no
// call marks its listener before it is destroyed.

#include "DeviceAPI/CallBackOfDeviceEventsIf.hpp"

namespace DeviceAPI {

class DeviceEventCall {
public:
    // Marks the listener (null marks nothing). Allocates nothing: a fixed number of calls
    // may be marked at once, a further one waits for a place.
    explicit DeviceEventCall(CallBackOfDeviceEventsIf* listener) noexcept;
    ~DeviceEventCall();
    DeviceEventCall(const DeviceEventCall&) = delete;
    DeviceEventCall& operator=(const DeviceEventCall&) = delete;

    CallBackOfDeviceEventsIf* listener() const noexcept { return listener_; }

    // Returns once no call on another thread marks the listener: a call on this thread (a
    // notice that lets the axis go of the device) is the caller's own.
    static void waitUntilNotCalled(const CallBackOfDeviceEventsIf* listener) noexcept;

private:
    CallBackOfDeviceEventsIf* listener_;
    unsigned int place_ = 0;
};

} // namespace DeviceAPI
