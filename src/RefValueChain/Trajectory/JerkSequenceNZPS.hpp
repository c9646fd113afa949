#pragma once

#include "RefValueChain/Trajectory/AbstractJerkSequenceReversingWithPlateau.hpp"

namespace RefValueChain {

// Reversing with an acceleration plateau: up to the zero crossing, then -J down to -A,
// constant -A, +J back to 0.
class JerkSequenceNZPS : public AbstractJerkSequenceReversingWithPlateau {
public:
    JerkSequenceNZPS() noexcept : AbstractJerkSequenceReversingWithPlateau(NZPS) {}

    Phases calculateComposerPhases(double v) const override;
    double calculateDurationOfComposing(double v, double& lastPhase) const override;
};

} // namespace RefValueChain
