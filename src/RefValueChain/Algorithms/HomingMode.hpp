#pragma once

#include "Util/EnumConversion.hpp"

#include <cstdint>

namespace RefValueChain {

// How a controller-based homing approaches the reference switch: 0 reverses at the switch
// and homes on its falling edge backwards; 1 and 2 do not reverse and home on the falling
// edge in the homing direction.
class HomingMode {
public:
    enum Type : std::uint32_t { ReverseAtSwitch = 0, NoReverse = 1, NoReverseAlternative = 2 };

    template <typename Int>
    static Type fromInt(Int value)
    {
        return Util::checkedEnum<Type>(value, ReverseAtSwitch, NoReverseAlternative,
                                       "HomingMode type could not be converted");
    }
};

} // namespace RefValueChain
