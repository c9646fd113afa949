#pragma once

#include "RefValueChain/Trajectory/JerkSequence.hpp"

namespace RefValueChain {

// Reversing: up to the zero crossing, then -J from the crossing acceleration ac down to
// -w and +J back to 0, with w = sqrt(ac^2/2 - J v) (NP from the crossing).
class JerkSequenceNPS : public JerkSequence {
public:
    JerkSequenceNPS() noexcept : JerkSequence(NPS) {}

    double calculateLengthOfComposingDistance(double v) const override;
    void extractPathCoefficients(ResidualPathFiniteJerkCoefficients& coefficients, bool mirrored) const override;
    Phases calculateComposerPhases(double v) const override;
    double calculateDurationOfComposing(double v, double& lastPhase) const override;
    // Keeps the crossing (the composer's, read at every call) and precomputes.
    void setValuesForZC(const ParametersOfZeroCrossing& zeroCrossing);
};

} // namespace RefValueChain
