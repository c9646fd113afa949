#pragma once

// STAND-IN: replaced by the device IP address of the device bus aspects (dotted-text
// parsing and printing), which deletes this file. Until then it only carries the three
// numbers, so that bus aspects can hand one out by value.

#include <cstdint>

namespace DeviceAPI {

class IpAddress {
public:
    virtual ~IpAddress() = default;

    // The first dotted component in the most significant byte; 0 means no address.
    std::uint32_t ipAddress = 0;
    std::uint32_t netmask = 0;
    std::uint32_t gateway = 0;
};

} // namespace DeviceAPI
