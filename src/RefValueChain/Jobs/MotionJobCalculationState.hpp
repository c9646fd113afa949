#pragma once

#include <cstdint>

namespace RefValueChain {

// The result of one pass of a job chain: whether the active job calculated the cycle's
// movement values, or handed over to its subsequent job, which must then calculate the
// same cycle in another pass.
class MotionJobCalculationState {
public:
    enum Type : std::uint32_t { HandedOverToSubsequentJob = 0, MovementValuesCalculated = 1 };
};

} // namespace RefValueChain
