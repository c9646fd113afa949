#pragma once

#include <cstdint>

namespace DeviceAPI {

// The device layer's signed result code: 0 is success, failures are negative. Most values
// are named by the exception class that carries them; the service channel adds the values
// below for requests that are still in work or that it refused.
class DeviceApiResult {
public:
    enum Type : std::int32_t {
        Success = 0,
        RequestPending = 298,         // accepted and queued, or still being processed
        HardwareManagerBusy = 299,    // the hardware manager still works on it
        RequestTimedOut = -301,
        DeviceIndexInvalid = -305,
        RequestAbortedByPhaseDown = -306,
        RequestStillRunning = -307,   // pollers treat it like RequestPending
        ServiceChannelQueueFull = -308,
        RequestNotFound = -309,
        ResultNotSet = -900,
        InvalidIdn = -1001
    };
};

} // namespace DeviceAPI
