#pragma once

#include "RefValueChain/Axis/MovementDirection.hpp"

#include <cstdint>

namespace RefValueChain {

// The movement settings of a homing against a block, copied into its record.
class HomingTorqueMovementParameters {
public:
    // Below 0 the travel is not watched.
    double maxTravelDistance = 0.0;
    // Below 0 the minimum travel is not watched.
    double minTravelDistance = 0.0;
    // Percent of the commanded distance that the actual distance may lag behind.
    std::uint16_t minTravelDistanceTolerance = 10;
    // Percent above the set velocity that the actual velocity may reach.
    std::uint16_t overspeedTolerance = 50;
    // Moved off the block after homing.
    double offsetDistance = 0.0;
    double velocity = 0.0;
    double acceleration = 0.0;
    double deceleration = 0.0;
    double jerk = 0.0;
    // Positive or Negative.
    MovementDirection::Type direction = MovementDirection::Positive;
    // Nm.
    double maxTorque = 0.0;
    // Milliseconds of high torque at low speed that make a block.
    std::uint32_t blockDetectionTime = 0;
    double detectionVelocityThreshold = 0.0;
    // Increments the drive may move while it should stand still.
    std::uint16_t standstillTolerance = 50;
};

} // namespace RefValueChain
