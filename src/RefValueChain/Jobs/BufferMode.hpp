#pragma once

#include "Util/EnumConversion.hpp"

#include <cstdint>

namespace RefValueChain::Axis {

// How a started job joins the job chain of its axis.
class BufferMode {
public:
    enum Type : std::uint32_t {
        Aborting = 0,
        Buffered = 1,
        BlendingLow = 2,      // joint velocity: the lower of the two jobs'
        BlendingPrevious = 3, // the first job's
        BlendingNext = 4,     // the second job's
        BlendingHigh = 5,     // the higher of the two
        StartAtMasterPosition = 6,
        AbortingWithoutTerminating = 7
    };

    template <typename Int>
    static Type fromInt(Int value)
    {
        return Util::checkedEnum<Type>(value, Aborting, AbortingWithoutTerminating,
                                       "BufferMode type could not be converted");
    }
};

} // namespace RefValueChain::Axis
