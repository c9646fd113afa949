#pragma once

#include "RefValueChain/Axis/MovementDirection.hpp"

namespace RefValueChain {

// The movement settings of a controller-based homing, copied into its record.
class HomingMovementParameters {
public:
    // Above 0 the search stops with an error beyond it; below 0 it is not watched.
    double maxTravelDistance = 0.0;
    // Near the switch.
    double creepVelocity = 0.0;
    // While searching the signal, and of the final positioning.
    double searchVelocity = 0.0;
    double acceleration = 0.0;
    double deceleration = 0.0;
    double jerk = 0.0;
    // Positive or Negative.
    MovementDirection::Type direction = MovementDirection::Negative;
    // After homing, position to absolute 0 instead of stopping.
    bool endWithPositioning = false;
};

} // namespace RefValueChain
