#pragma once

#include "DeviceAPI/AsyncBusCommunicationResult.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "Sercos/Master/RequestRelease.hpp"
#include "Sercos/IDN.hpp"

#include <cstdint>

namespace Sercos::Master {

class ServiceChannelCallbackableIf;

// One procedure command of the procedure command manager.
struct ProcedureCommandItem {
    // The current step is queued on the service channel and its result not yet taken.
    bool atomicPending = false;
    bool abortRequested = false;
    Sercos::IDN commandIdn;
    ServiceChannelCallbackableIf* callback = nullptr;
    // The current step's id on the service channel; 0xFFFF before any step was queued.
    DeviceAPI::AsyncBusComHandle atomicId = 0xFFFFu;
    DeviceAPI::DeviceApiResult::Type result = DeviceAPI::DeviceApiResult::RequestPending;
    // 0 attribute check, 1 clear, 2 set, 3 status, 4 clear (end).
    std::uint32_t state = 0;
    RequestRelease release;
};

} // namespace Sercos::Master
