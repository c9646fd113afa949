#pragma once

#include <cstdint>

namespace Sercos::Master::CoSeMa {

// What a service channel request does: read or write an element of an IDN, or set, read
// the status of or clear a procedure command.
class ServiceChannelOperation {
public:
    enum Type : std::uint32_t {
        Read = 0,
        Write = 1,
        SetProcedureCommand = 2,
        ReadProcedureCommandStatus = 3,
        ClearProcedureCommand = 4,
        // No operation (an unused request).
        None = 5
    };
};

} // namespace Sercos::Master::CoSeMa
