#pragma once

#include "RefValueChain/Trajectory/JerkSequence.hpp"

namespace RefValueChain {

// Speeding up to the acceleration limit: +J up to A, constant A, -J down to 0. From
// rest the distance is v^2/(2A) + A v/(2J).
class JerkSequencePZN : public JerkSequence {
public:
    JerkSequencePZN() noexcept : JerkSequence(PZN) {}

    double calculateLengthOfComposingDistance(double v) const override;
    void extractPathCoefficients(ResidualPathFiniteJerkCoefficients& coefficients, bool mirrored) const override;
    Phases calculateComposerPhases(double v) const override;
    double calculateDurationOfComposing(double v, double& lastPhase) const override;
    void setInitialValues(const ComposerInitialValuesPLCO* initialValues) override;
};

} // namespace RefValueChain
