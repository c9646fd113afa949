#pragma once

#include "RefValueChain/Trajectory/JerkSequence.hpp"

namespace RefValueChain {

// Slowing down without reaching the deceleration limit: -J down to -w, then +J back
// to 0, with w = sqrt(a0^2/2 + J (V0 - v)).
class JerkSequenceNP : public JerkSequence {
public:
    JerkSequenceNP() noexcept : JerkSequence(NP) {}

    double calculateLengthOfComposingDistance(double v) const override;
    void extractPathCoefficients(ResidualPathFiniteJerkCoefficients& coefficients, bool mirrored) const override;
    Phases calculateComposerPhases(double v) const override;
    double calculateDurationOfComposing(double v, double& lastPhase) const override;
    void setInitialValues(const ComposerInitialValuesPLCO* initialValues) override;
};

} // namespace RefValueChain
