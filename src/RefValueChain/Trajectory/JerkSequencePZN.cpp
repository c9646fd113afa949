#include "RefValueChain/Trajectory/JerkSequencePZN.hpp"

#include <cmath>

namespace RefValueChain {

void JerkSequencePZN::setInitialValues(const ComposerInitialValuesPLCO* initialValues)
{
    JerkSequence::setInitialValues(initialValues);
    const ComposerInitialValuesPLCO& iv = values();
    const double V0 = iv.initialVelocity;
    const double a0 = iv.initialAcceleration;
    const double J = iv.jerk;
    const double A = iv.accelerationLimit;
    c0_ = (12.0 * J * V0 * (2.0 * a0 * A + J * V0 - iv.initialAccelerationPow2 - A * A) +
           6.0 * iv.initialAccelerationPow2 * A * A - 8.0 * iv.initialAccelerationPow3 * A +
           3.0 * iv.initialAccelerationPow4) /
          (-24.0 * A * iv.jerkPow2);
    c1_ = A * 0.5 * iv.reciprocalJerk;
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
    phases.hold((J * (v - iv.initialVelocity) - A * A + 0.5 * iv.initialAccelerationPow2) / (A * J), A);
    phases.add(A / J, -J);
    return phases;
}

double JerkSequencePZN::calculateDurationOfComposing(double v, double& lastPhase) const
{
    // As the phases: (A - a0) / J, (J (v - V0) - A^2 + a0^2 / 2) / (A J), A / J; 1 / A is 2 c2.
    const ComposerInitialValuesPLCO& iv = values();
    const double A = iv.accelerationLimit;
    const double r = iv.reciprocalJerk;
    lastPhase = kept(A * r);
    return kept((A - iv.initialAcceleration) * r) +
           kept(((v - iv.initialVelocity) - (A * A - 0.5 * iv.initialAccelerationPow2) * r) * (2.0 * c2_)) + lastPhase;
}

} // namespace RefValueChain
