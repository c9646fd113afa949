#pragma once

#include "DeviceAPI/DeviceApiResult.hpp"

namespace Sercos::Master {

// Told by the service channel when a request it was handed with has ended. Called in the
// motion task (for a procedure command aborted while it waited, in the aborting task) while
// the lock of the object that calls it is held: it must not wait.
class ServiceChannelCallbackableIf {
public:
    virtual ~ServiceChannelCallbackableIf() = default;
    virtual void serviceChannelDone(DeviceAPI::DeviceApiResult::Type result, unsigned int id) = 0;
};

} // namespace Sercos::Master
