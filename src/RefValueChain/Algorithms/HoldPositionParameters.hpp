#pragma once

#include "RefValueChain/Algorithms/MotionAlgorithmParameters.hpp"

namespace RefValueChain {

// The parameters of a hold: nothing beyond the common record. The hold-position algorithm
// takes its position from the movement values it is prepared with.
class HoldPositionParameters : public MotionAlgorithmParameters {
public:
    HoldPositionParameters() = default;
};

} // namespace RefValueChain
