#pragma once

#include <cstdint>

namespace RefValueChain::Physics {

// One set of movement values of one axis at one motion cycle, copied freely between
// axes, jobs, algorithms and drives. A plain record without a virtual table: the motion
// cycle copies it many times per axis, and it fills exactly one cache line.
class MovementValues {
public:
    MovementValues() = default;
    MovementValues(double position, double velocity, double acceleration, double torque = 0.0,
                   std::uint32_t timeStamp = 0, double extra1 = 0.0, double extra2 = 0.0, double extra3 = 0.0)
        : position(position), velocity(velocity), acceleration(acceleration), torque(torque), timeStamp(timeStamp),
          extra1(extra1), extra2(extra2), extra3(extra3)
    {
    }
    MovementValues(const MovementValues&) = default;
    MovementValues& operator=(const MovementValues&) = default;

    double position = 0.0;
    double velocity = 0.0;
    double acceleration = 0.0;
    double torque = 0.0;
    // The motion cycle counter of the cycle that produced the values.
    std::uint32_t timeStamp = 0;
    // Only the cam algorithms write these; every copy carries them along.
    double extra1 = 0.0;
    double extra2 = 0.0;
    double extra3 = 0.0;
};

} // namespace RefValueChain::Physics
