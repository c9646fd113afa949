#pragma once

#include <cstdint>

namespace RefValueChain {

// The cyclic operation mode a drive reports in its status word.
class OperationModeStatus {
public:
    enum Type : std::uint32_t { Position = 0, Velocity = 1, Torque = 2, NotAvailable = 3, EnumCount = 4 };
};

} // namespace RefValueChain
