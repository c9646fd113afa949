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
    const double P = plateau;
    // Counted from the velocity at which the plateau has no length, the upper end of its
    // range (as the threshold NP starts at where the plateau is D), as PZN's.
    const double r = iv.reciprocalJerk;
    polynomialOrigin_ = V0 + (iv.initialAccelerationPow2 - 2.0 * P * P) * (0.5 * r);
    const double rampDown = (P + a0) * r;
    const double rampUp = P * r;
    c0_ = rampDistance(V0, a0, -P, rampDown) + rampDistance(V0 + 0.5 * (a0 - P) * rampDown, -P, 0.0, rampUp);
    c1_ = P * (0.5 * r) - polynomialOrigin_ / P;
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
    // Counted from where it has no length, as the distance counts it.
    phases.hold((polynomialOrigin_ - v) * (-2.0 * c2_), -P);
    phases.add(P / J, J);
    return phases;
}

double JerkSequenceNZP::calculateDurationOfComposing(double v, double& lastPhase) const
{
    // As the phases: (P + a0) / J, (origin - v) / P, P / J; 1 / P is -2 c2.
    const ComposerInitialValuesPLCO& iv = values();
    const double P = plateau_;
    const double r = iv.reciprocalJerk;
    lastPhase = kept(P * r);
    return kept((P + iv.initialAcceleration) * r) + kept((polynomialOrigin_ - v) * (-2.0 * c2_)) + lastPhase;
}

} // namespace RefValueChain
