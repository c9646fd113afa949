#include "RefValueChain/Trajectory/JerkSequencePZN.hpp"

#include <cmath>

namespace RefValueChain {

void JerkSequencePZN::setInitialValues(const ComposerInitialValuesPLCO* initialValues)
{
    JerkSequence::setInitialValues(initialValues);
    const ComposerInitialValuesPLCO& iv = values();
    const double V0 = iv.initialVelocity;
    const double a0 = iv.initialAcceleration;
    const double A = iv.accelerationLimit;
    // v^2 / (2 A) + A v / (2 J) + ..., counted from the velocity at which the plateau has no
    // length, the lower end of the range, computed to the bit as the range's threshold (see
    // polynomialLength): there the distance is that of the two ramps alone, and above it
    // every term adds to it.
    const double r = iv.reciprocalJerk;
    polynomialOrigin_ = V0 + (2.0 * A * A - iv.initialAccelerationPow2) * (0.5 * r);
    const double rampUp = (A - a0) * r;
    const double rampDown = A * r;
    c0_ = rampDistance(V0, a0, A, rampUp) + rampDistance(V0 + 0.5 * (a0 + A) * rampUp, A, 0.0, rampDown);
    c1_ = (polynomialOrigin_ + A * A * (0.5 * r)) / A;
    c2_ = 0.5 / A;
}

double JerkSequencePZN::calculateLengthOfComposingDistance(double v) const
{
    return polynomialLength(v);
}

void JerkSequencePZN::extractPathCoefficients(ResidualPathFiniteJerkCoefficients& coefficients, bool mirrored) const
{
    extractPolynomialCoefficients(coefficients, mirrored);
}

JerkSequence::Phases JerkSequencePZN::calculateComposerPhases(double v) const
{
    const ComposerInitialValuesPLCO& iv = values();
    const double J = iv.jerk;
    const double A = iv.accelerationLimit;
    Phases phases;
    phases.add((A - iv.initialAcceleration) / J, J);
    // Counted from where it has no length, as the distance counts it.
    phases.hold((v - polynomialOrigin_) * (2.0 * c2_), A);
    phases.add(A / J, -J);
    return phases;
}

double JerkSequencePZN::calculateDurationOfComposing(double v, double& lastPhase) const
{
    // As the phases: (A - a0) / J, (v - origin) / A, A / J; 1 / A is 2 c2.
    const ComposerInitialValuesPLCO& iv = values();
    const double A = iv.accelerationLimit;
    const double r = iv.reciprocalJerk;
    lastPhase = kept(A * r);
    return kept((A - iv.initialAcceleration) * r) + kept((v - polynomialOrigin_) * (2.0 * c2_)) + lastPhase;
}

} // namespace RefValueChain
