#include "RefValueChain/Trajectory/JerkSequenceNZP.hpp"

#include <cmath>

namespace RefValueChain {

void JerkSequenceNZP::setInitialValues(const ComposerInitialValuesPLCO* initialValues)
{
    JerkSequence::setInitialValues(initialValues);
    precomputed_ = false;
}

void JerkSequenceNZP::setAccThresholdNZP(double plateau)
{
    if (precomputed_ && plateau == plateau_) {
        return;
    }
    precomputed_ = true;
    plateau_ = plateau;
    const ComposerInitialValuesPLCO& iv = values();
    const double V0 = iv.initialVelocity;
    const double a0 = iv.initialAcceleration;
    const double J = iv.jerk;
    const double P = plateau;
    c0_ = (12.0 * J * V0 * (P * P + 2.0 * a0 * P + J * V0 + iv.initialAccelerationPow2) +
           6.0 * iv.initialAccelerationPow2 * P * P + 8.0 * iv.initialAccelerationPow3 * P +
           3.0 * iv.initialAccelerationPow4) /
          (24.0 * P * iv.jerkPow2);
    c1_ = P * 0.5 * iv.reciprocalJerk;
    c2_ = -0.5 / P;
}

double JerkSequenceNZP::calculateLengthOfComposingDistance(double v) const
{
    return polynomialLength(v);
}

void JerkSequenceNZP::extractPathCoefficients(ResidualPathFiniteJerkCoefficients& coefficients, bool mirrored) const
{
    extractPolynomialCoefficients(coefficients, mirrored);
}

JerkSequence::Phases JerkSequenceNZP::calculateComposerPhases(double v) const
{
    const ComposerInitialValuesPLCO& iv = values();
    const double J = iv.jerk;
    const double P = plateau_;
    Phases phases;
    phases.add((P + iv.initialAcceleration) / J, -J);
    phases.hold((J * (iv.initialVelocity - v) + 0.5 * iv.initialAccelerationPow2 - P * P) / (P * J), -P);
    phases.add(P / J, J);
    return phases;
}

double JerkSequenceNZP::calculateDurationOfComposing(double v, double& lastPhase) const
{
    // As the phases: (P + a0) / J, (J (V0 - v) + a0^2 / 2 - P^2) / (P J), P / J; 1 / P is -2 c2.
    const ComposerInitialValuesPLCO& iv = values();
    const double P = plateau_;
    const double r = iv.reciprocalJerk;
    lastPhase = kept(P * r);
    return kept((P + iv.initialAcceleration) * r) +
           kept(((iv.initialVelocity - v) + (0.5 * iv.initialAccelerationPow2 - P * P) * r) * (-2.0 * c2_)) + lastPhase;
}

} // namespace RefValueChain
