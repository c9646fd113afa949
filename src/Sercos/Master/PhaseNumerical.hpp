#pragma once

#include "Util/Exceptions.hpp"

#include <cstdint>

namespace Sercos::Master {

// The phases of the bus, compared numerically: "up" is towards a larger value. -4 and -3
// are not used.
class PhaseNumerical {
public:
    enum Type : std::int32_t {
        Error = -5,
        Init = -2,
        Nrt = -1,
        Cp0 = 0,
        Cp1 = 1,
        Cp2 = 2,
        Cp3 = 3,
        Cp4 = 4
    };

    // Any other value throws Util::EnumException_BadIntToEnumConversion.
    template <typename Int>
    static Type fromInt(Int value)
    {
        const long long v = static_cast<long long>(value);
        if (v == Error || v == Init || (v >= Nrt && v <= Cp4)) {
            return static_cast<Type>(v);
        }
        throw Util::EnumException_BadIntToEnumConversion("PhaseNumerical type could not be converted");
    }
};

} // namespace Sercos::Master
