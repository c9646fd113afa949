#pragma once

#include "DeviceAPI/DeviceApiResult.hpp"

#include <cstdint>
#include <utility>

namespace DeviceAPI {

// The id of a request queued on a device's service channel.
using AsyncBusComHandle = std::uint32_t;

// What a queuing call returns: its result and the id of the queued request (0 when the
// request was refused or served at once from the cyclic data).
using AsyncBusCommunicationResult = std::pair<DeviceApiResult::Type, AsyncBusComHandle>;

// A request served at once from the cyclic data has no id to ask about again: it is done.
inline bool isServedAtOnce(const AsyncBusCommunicationResult& placed) noexcept
{
    return placed.first == DeviceApiResult::Success && placed.second == 0;
}

} // namespace DeviceAPI
