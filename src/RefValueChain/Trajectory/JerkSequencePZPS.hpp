#pragma once

#include "RefValueChain/Trajectory/JerkSequence.hpp"

namespace RefValueChain {

// Reversing when the deceleration at the zero crossing exceeds the acceleration limit:
// up to the crossing, then +J up to -A, constant -A, +J back to 0.
class JerkSequencePZPS : public JerkSequence {
public:
    JerkSequencePZPS() noexcept : JerkSequence(PZPS) {}

    double calculateLengthOfComposingDistance(double v) const override;
    void extractPathCoefficients(ResidualPathFiniteJerkCoefficients& coefficients, bool mirrored) const override;
    Phases calculateComposerPhases(double v) const override;
    // Keeps the crossing (the composer's, read at every call) and precomputes.
    void setValuesForZC(const ParametersOfZeroCrossing& zeroCrossing);
};

} // namespace RefValueChain
