#pragma once

#include "RefValueChain/Trajectory/AbstractJerkSequenceReversingWithPlateau.hpp"

namespace RefValueChain {

// Reversing when the deceleration at the zero crossing reaches the acceleration limit:
// up to the crossing, then +J up to -A (nothing where the crossing is already reached at
// -A), constant -A, +J back to 0.
class JerkSequencePZPS : public AbstractJerkSequenceReversingWithPlateau {
public:
    JerkSequencePZPS() noexcept : AbstractJerkSequenceReversingWithPlateau(PZPS) {}

    Phases calculateComposerPhases(double v) const override;
    double calculateDurationOfComposing(double v, double& lastPhase) const override;
};

} // namespace RefValueChain
