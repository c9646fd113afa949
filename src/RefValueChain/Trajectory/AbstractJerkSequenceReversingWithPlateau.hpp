#pragma once

#include "RefValueChain/Trajectory/JerkSequence.hpp"

namespace RefValueChain {

// The two reversing sequences that hold the acceleration limit on a plateau after the zero
// crossing (NZPS, PZPS). Their composing distance is the same polynomial in v, set up from
// the crossing; only the phases that lead onto the plateau differ.
class AbstractJerkSequenceReversingWithPlateau : public JerkSequence {
public:
    double calculateLengthOfComposingDistance(double v) const override;
    void extractPathCoefficients(ResidualPathFiniteJerkCoefficients& coefficients, bool mirrored) const override;
    // Keeps the crossing (the composer's, read at every call) and precomputes.
    void setValuesForZC(const ParametersOfZeroCrossing& zeroCrossing);

protected:
    explicit AbstractJerkSequenceReversingWithPlateau(SequenceType type) noexcept : JerkSequence(type) {}
};

} // namespace RefValueChain
