#pragma once

namespace RefValueChain {

// The start state and limits of a finite-jerk velocity change with the powers the
// sequences need, computed once per initialisation. Always in the working frame: after
// the initial acceleration was forced into the limits and after mirroring, so V0 >= 0.
struct ComposerInitialValuesPLCO {
    double initialVelocity = 0.0;         // V0
    double initialAcceleration = 0.0;     // a0
    double jerk = 0.0;                    // J
    double accelerationLimit = 0.0;       // A, speeding up
    double decelerationLimit = 0.0;       // D, slowing down
    double initialAccelerationPow2 = 0.0; // a0^2
    double initialAccelerationPow3 = 0.0; // a0^3
    double initialAccelerationPow4 = 0.0; // a0^4
    double jerkPow2 = 0.0;                // J^2
    double reciprocalJerk = 0.0;          // 1/J
    double reciprocalJerkPow2 = 0.0;      // 1/J^2
    double initialVelocityPow2 = 0.0;     // V0^2
    double initialAccelerationMinusAccelerationLimit = 0.0; // a0 - A
};

} // namespace RefValueChain
