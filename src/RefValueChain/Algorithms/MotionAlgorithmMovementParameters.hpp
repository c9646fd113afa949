#pragma once

#include <cstdint>

namespace RefValueChain {

// The movement limits as the PLC gives them. The leading word is the movement direction
// for the cam jobs; the positioning, additive and phasing jobs put 1 there.
class MotionAlgorithmMovementParameters {
public:
    MotionAlgorithmMovementParameters() = default;
    MotionAlgorithmMovementParameters(std::uint32_t direction, double velocity, double acceleration,
                                      double deceleration, double jerk)
        : direction(direction), velocity(velocity), acceleration(acceleration), deceleration(deceleration),
          jerk(jerk)
    {
    }

    std::uint32_t direction = 1;
    double velocity = 0.0;
    double acceleration = 0.0;
    double deceleration = 0.0;
    double jerk = 0.0;
};

} // namespace RefValueChain
