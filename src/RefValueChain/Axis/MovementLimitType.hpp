#pragma once

#include <cstdint>

namespace RefValueChain {

// The movement range of an axis.
class MovementLimitType {
public:
    enum Type : std::uint32_t { LinearWithoutLimits = 0, LinearWithLimits = 1, Modulo = 2 };
};

} // namespace RefValueChain
