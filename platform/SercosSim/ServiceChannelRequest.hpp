#pragma once

// One service channel request as it travels to a slave, and the slave's answer.

#include "Sercos/IDN.hpp"

#include <cstdint>

namespace SercosSim {

// The operations of the service channel: read and write an element, and set, read the
// status of and clear a procedure command.
enum ServiceChannelOperationCode : std::uint32_t {
    SvcRead = 0,
    SvcWrite = 1,
    SvcSetCommand = 2,
    SvcReadCommandStatus = 3,
    SvcClearCommand = 4
};

struct ServiceChannelRequest {
    std::uint32_t operation = SvcRead;
    Sercos::IDN idn;
    std::uint16_t element = 7;
    // The caller's length; 0 when the caller's buffer is in the list layout.
    std::uint32_t length = 0;
};

} // namespace SercosSim
