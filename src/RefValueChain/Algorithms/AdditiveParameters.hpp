#pragma once

#include "RefValueChain/Algorithms/PositioningParameters.hpp"

namespace RefValueChain {

// Parameters of an additive move: a relative positioning over a distance.
class AdditiveParameters : public PositioningParameters {
public:
    AdditiveParameters() = default;

    // Builds the record in memory; the limits are taken as given.
    static AdditiveParameters* createInstance(void* memory, double distance,
                                              const MotionAlgorithmMovementParameters& movement);
};

} // namespace RefValueChain
