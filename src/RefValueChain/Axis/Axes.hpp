#pragma once

#include "Util/EnumConversion.hpp"

#include <cstdint>

namespace RefValueChain {

// The kinds of axis; also what an axis reports as its motion interface type.
class Axes {
public:
    enum Type : std::uint32_t { FeedbackAxis = 0, CoordinateAxis = 1, LogicalEncoder = 2 };

    template <typename Int>
    static Type fromInt(Int value)
    {
        return Util::checkedEnum<Type>(value, FeedbackAxis, LogicalEncoder, "Axes type could not be converted");
    }
};

} // namespace RefValueChain
