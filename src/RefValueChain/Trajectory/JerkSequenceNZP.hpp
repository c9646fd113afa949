#pragma once

#include "RefValueChain/Trajectory/JerkSequence.hpp"

namespace RefValueChain {

// Slowing down on a deceleration plateau -P: -J down to -P, constant -P, +J back to 0.
// The plateau is D, or A when the axis starts from standstill (then the move is one of
// speeding up backwards).
class JerkSequenceNZP : public JerkSequence {
public:
    JerkSequenceNZP() noexcept : JerkSequence(NZP) {}

    double calculateLengthOfComposingDistance(double v) const override;
    void extractPathCoefficients(ResidualPathFiniteJerkCoefficients& coefficients, bool mirrored) const override;
    Phases calculateComposerPhases(double v) const override;
    double calculateDurationOfComposing(double v, double& lastPhase) const override;
    // Keeps the plateau and precomputes the coefficients with it (once for each plateau
    // and start: every configuration of its composer sets it).
    void setAccThresholdNZP(double plateau) override;
    void setInitialValues(const ComposerInitialValuesPLCO* initialValues) override;
    double getPlateau() const noexcept { return plateau_; }

private:
    double plateau_ = 0.0;
    bool precomputed_ = false;
};

} // namespace RefValueChain
