#pragma once

#include "Util/EnumConversion.hpp"

#include <cstdint>

namespace RefValueChain {

// The cyclic operation mode (CSx) a job commands of its drive.
class OperationMode {
public:
    enum Type : std::uint32_t {
        Position = 0, // CSP
        Velocity = 1, // CSV
        Torque = 2,   // CST
        EnumCount = 3 // also what an undecodable control word yields
    };

    template <typename Int>
    static Type fromInt(Int value)
    {
        return Util::checkedEnum<Type>(value, Position, Torque, "OperationMode type could not be converted");
    }
};

} // namespace RefValueChain
