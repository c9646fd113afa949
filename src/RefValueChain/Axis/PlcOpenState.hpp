#pragma once

#include "Util/EnumConversion.hpp"

#include <cstdint>

namespace RefValueChain::Axis::PlcOpen {

// The PLCopen state of an axis. The numbers are what the PLC reads and writes.
class State {
public:
    enum Type : std::uint32_t {
        ErrorStop = 0,
        Disabled = 1,
        Standstill = 2,
        Stopping = 3,
        Homing = 4,
        DiscreteMotion = 5,
        ContinuousMotion = 6,
        SynchronizedMotion = 7
    };

    template <typename Int>
    static Type fromInt(Int value)
    {
        return Util::checkedEnum<Type>(value, ErrorStop, SynchronizedMotion,
                                       "Axis::PlcOpen::State type could not be converted");
    }
};

} // namespace RefValueChain::Axis::PlcOpen
