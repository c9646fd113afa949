#pragma once

#include "RefValueChain/Algorithms/HomingTorqueParameters.hpp"

namespace SystemTest {

// A torque homing at 180 units/s that finds no block within its 20 units and ends by its error,
// without a minimum travel.
inline RefValueChain::HomingTorqueMovementParameters torqueHomingAgainstNoBlock()
{
    RefValueChain::HomingTorqueMovementParameters movement;
    movement.maxTravelDistance = 20.0;
    movement.minTravelDistance = -1.0;
    movement.velocity = 180.0;
    movement.acceleration = 3600.0;
    movement.deceleration = 3600.0;
    movement.maxTorque = 1.0;
    movement.blockDetectionTime = 20;
    movement.detectionVelocityThreshold = 1.0;
    return movement;
}

} // namespace SystemTest
