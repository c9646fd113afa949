#pragma once

#include "Util/EnumConversion.hpp"

#include <cstdint>

namespace RefValueChain {

// The state of a motion job; multi-axis groups report theirs in the same numbers.
class JobState {
public:
    enum Type : std::uint32_t {
        idle = 0,
        scheduledToBeExecuted = 1,
        executing = 2,
        steady = 3,
        done = 4,
        aborted = 5,
        error = 6,
        scheduledToBeAborted = 7,
        scheduledToBeDone = 8
    };

    template <typename Int>
    static Type fromInt(Int value)
    {
        return Util::checkedEnum<Type>(value, idle, scheduledToBeDone, "JobState::Type type could not be converted");
    }
};

} // namespace RefValueChain
