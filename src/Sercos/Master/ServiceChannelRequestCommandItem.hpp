#pragma once

#include "DeviceAPI/AsyncBusRequester.hpp"
#include "DeviceAPI/BusParameterElement.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "Sercos/Master/RequestRelease.hpp"
#include "Sercos/IDN.hpp"
#include "SercosHw/ServiceChannelOperation.hpp"

#include <cstdint>

namespace Sercos::Master {

class ServiceChannelCallbackableIf;

// One request of the atomic service channel.
struct ServiceChannelRequestCommandItem {
    // Handed to the hardware manager.
    bool started = false;
    CoSeMa::ServiceChannelOperation::Type operation = CoSeMa::ServiceChannelOperation::None;
    Sercos::IDN idn;
    // 8 in an unused item: no element.
    DeviceAPI::BusParameterElement::Type element = static_cast<DeviceAPI::BusParameterElement::Type>(8);
    // The requester's buffer; never handed to the hardware itself.
    std::uint16_t* data = nullptr;
    std::uint32_t length = 0;
    // A non-blocking request's own copy of the requester's words (the channel's, for as
    // long as the channel lives), and how many bytes it holds at most. Null for a request
    // whose requester waits for it and so keeps its words.
    std::uint16_t* staged = nullptr;
    std::uint32_t stagedCapacity = 0;
    ServiceChannelCallbackableIf* callback = nullptr;
    DeviceAPI::DeviceApiResult::Type result = DeviceAPI::DeviceApiResult::ResultNotSet;
    RequestRelease release;
    // Who may reach it by its id.
    DeviceAPI::AsyncBusRequester requester;
};

} // namespace Sercos::Master
