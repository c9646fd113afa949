/*
 * Lets callers wait for a slave's service channel through an abstract type; ServiceChannelSync
 * implements it, sleeping the caller until its request ends or times out.
 */
#pragma once

#include "DeviceAPI/BusParameterElement.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "Sercos/IDN.hpp"
#include "Util/Timeout.hpp"

#include <cstdint>

namespace Sercos::Master {

// Blocking service channel calls of one slave. Never called from the motion task, which
// completes them.
class ServiceChannelSyncIf {
public:
    virtual ~ServiceChannelSyncIf() = default;
    // `length` counts bytes although the buffer is typed as 16-bit words: four words are a length
    // of 8.
    virtual DeviceAPI::DeviceApiResult::Type readDataSync(const Sercos::IDN& idn,
                                                          DeviceAPI::BusParameterElement::Type element,
                                                          std::uint16_t* data, std::uint32_t length) = 0;
    virtual DeviceAPI::DeviceApiResult::Type writeDataSync(const Sercos::IDN& idn,
                                                           DeviceAPI::BusParameterElement::Type element,
                                                           std::uint16_t* data, std::uint32_t length) = 0;
    // Here the caller chooses the time-out; the reads and writes take none, so their wait is sized
    // by the implementation.
    virtual DeviceAPI::DeviceApiResult::Type executeProcedureCommandSync(const Sercos::IDN& idn,
                                                                         Util::Timeout<unsigned int> timeout) = 0;
};

} // namespace Sercos::Master
