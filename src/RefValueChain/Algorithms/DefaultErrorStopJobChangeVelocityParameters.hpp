#pragma once

#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"

namespace RefValueChain {

// The ramp of an axis's built-in error-stop job; always in position mode.
class DefaultErrorStopJobChangeVelocityParameters : public ChangeVelocityParameters {
public:
    DefaultErrorStopJobChangeVelocityParameters(double velocity, double acceleration, double deceleration,
                                                double jerk)
        : ChangeVelocityParameters(velocity, acceleration, deceleration, jerk, OperationMode::Position)
    {
    }
};

} // namespace RefValueChain
