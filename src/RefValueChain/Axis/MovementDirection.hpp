#pragma once

#include "Util/EnumConversion.hpp"

#include <cstdint>

namespace RefValueChain {

// The direction of an absolute move on a modulo axis.
class MovementDirection {
public:
    enum Type : std::uint32_t { Positive = 0, Negative = 1, ShortestWay = 2 };

    template <typename Int>
    static Type fromInt(Int value)
    {
        return Util::checkedEnum<Type>(value, Positive, ShortestWay, "MovementDirection type could not be converted");
    }
};

} // namespace RefValueChain
