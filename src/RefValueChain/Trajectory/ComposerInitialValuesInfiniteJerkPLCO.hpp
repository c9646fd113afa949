#pragma once

namespace RefValueChain {

// The start velocity and limits of an infinite-jerk velocity change.
struct ComposerInitialValuesInfiniteJerkPLCO {
    double initialVelocity = 0.0;     // V0
    double accelerationLimit = 0.0;   // A, speeding up
    double decelerationLimit = 0.0;   // D, slowing down
    double initialVelocityPow2 = 0.0; // V0^2
};

} // namespace RefValueChain
