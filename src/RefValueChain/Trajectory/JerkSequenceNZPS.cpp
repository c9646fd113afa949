#include "RefValueChain/Trajectory/JerkSequenceNZPS.hpp"

namespace RefValueChain {

void JerkSequenceNZPS::setValuesForZC(const ParametersOfZeroCrossing& zeroCrossingParameters)
{
    keepZeroCrossing(&zeroCrossingParameters);
    const ComposerInitialValuesPLCO& iv = values();
    const ParametersOfZeroCrossing& zc = zeroCrossing();
    const double ac = zc.accelerationAtZeroCrossing;
    const double A = iv.accelerationLimit;
    c0_ = zc.distanceToZeroCrossing + zc.accelerationAtZeroCrossingPow2 *
                                          (3.0 * zc.accelerationAtZeroCrossingPow2 + 6.0 * A * A + 8.0 * A * ac) /
                                          (24.0 * A * iv.jerkPow2);
    c1_ = A * 0.5 * iv.reciprocalJerk;
    c2_ = -0.5 / A;
}

double JerkSequenceNZPS::calculateLengthOfComposingDistance(double v) const
{
    return polynomialLength(v);
}

void JerkSequenceNZPS::extractPathCoefficients(ResidualPathFiniteJerkCoefficients& coefficients, bool mirrored) const
{
    extractPolynomialCoefficients(coefficients, mirrored);
}

JerkSequence::Phases JerkSequenceNZPS::calculateComposerPhases(double v) const
{
    const ComposerInitialValuesPLCO& iv = values();
    const double J = iv.jerk;
    const double A = iv.accelerationLimit;
    const ParametersOfZeroCrossing& zc = zeroCrossing();
    const double ac = zc.accelerationAtZeroCrossing;
    Phases phases;
    addZeroCrossingPhases(phases);
    phases.add((A + ac) / J, -J);
    phases.add((0.5 * zc.accelerationAtZeroCrossingPow2 - A * A - J * v) / (A * J), 0.0);
    phases.add(A / J, J);
    return phases;
}

} // namespace RefValueChain
