#pragma once

#include "RefValueChain/Trajectory/JerkSequence.hpp"

namespace RefValueChain {

// Speeding up without reaching the acceleration limit: +J up to the peak w, then -J
// down to 0, with w = sqrt(a0^2/2 + J (v - V0)). From rest the distance is
// v sqrt(v/J).
class JerkSequencePN : public JerkSequence {
public:
    JerkSequencePN() noexcept : JerkSequence(PN) {}

    double calculateLengthOfComposingDistance(double v) const override;
    void extractPathCoefficients(ResidualPathFiniteJerkCoefficients& coefficients, bool mirrored) const override;
    Phases calculateComposerPhases(double v) const override;
    double calculateDurationOfComposing(double v, double& lastPhase) const override;
    void setInitialValues(const ComposerInitialValuesPLCO* initialValues) override;
};

} // namespace RefValueChain
