#pragma once

#include <cstdint>

namespace RefValueChain {

// Where the velocity of a reversing move crosses zero when the acceleration is ramped
// down with -J towards -D: during that ramp (kind 1) or on the constant-deceleration
// plateau after it (kind 2). Once the velocity has crossed zero the speed rises again and
// the acceleration limit A holds: where the deceleration reached before the crossing
// would exceed it (A < D), the acceleration is ramped back with +J so that it arrives at
// the crossing at -A (kind 3: -J, possibly the plateau at -D, then +J up to -A). Shared
// by the sequences that reverse (NPS, NZPS, PZPS).
struct ParametersOfZeroCrossing {
    static constexpr std::uint8_t CrossingInNegativeJerkPhase = 1;
    static constexpr std::uint8_t CrossingInConstantDecelerationPhase = 2;
    static constexpr std::uint8_t CrossingAfterRampingBackToAccelerationLimit = 3;

    double distanceToZeroCrossing = 0.0;
    double accelerationAtZeroCrossing = 0.0; // ac, negative
    double accelerationAtZeroCrossingPow2 = 0.0;
    double accelerationAtZeroCrossingPow4 = 0.0;
    double durationOfNegativeJerkPhase = 0.0;
    double durationOfZeroJerkPhase = 0.0; // 0 for kind 1
    double durationOfPositiveJerkPhase = 0.0; // kind 3 only
    std::uint8_t kind = CrossingInNegativeJerkPhase;
};

} // namespace RefValueChain
