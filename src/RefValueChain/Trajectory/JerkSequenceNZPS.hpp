#pragma once

#include "RefValueChain/Trajectory/JerkSequence.hpp"

namespace RefValueChain {

// Reversing with an acceleration plateau: up to the zero crossing, then -J down to -A,
// constant -A, +J back to 0.
class JerkSequenceNZPS : public JerkSequence {
public:
    JerkSequenceNZPS() noexcept : JerkSequence(NZPS) {}

    double calculateLengthOfComposingDistance(double v) const override;
    void extractPathCoefficients(ResidualPathFiniteJerkCoefficients& coefficients, bool mirrored) const override;
    Phases calculateComposerPhases(double v) const override;
    // Keeps the crossing (the composer's, read at every call) and precomputes.
    void setValuesForZC(const ParametersOfZeroCrossing& zeroCrossing);
};

} // namespace RefValueChain
