/*
 * Derives, from one zero crossing and the composer's initial values, the coefficients of the
 * composing distance over the velocity, so setValuesForZC has to run before the length or the path
 * coefficients are asked for.
 */
#include "RefValueChain/Trajectory/AbstractJerkSequenceReversingWithPlateau.hpp"

namespace RefValueChain {

void AbstractJerkSequenceReversingWithPlateau::setValuesForZC(const ParametersOfZeroCrossing& zeroCrossingParameters)
{
    // Comes first, since zeroCrossing() below reads back what is kept here.
    keepZeroCrossing(&zeroCrossingParameters);
    const ComposerInitialValuesPLCO& iv = values();
    const ParametersOfZeroCrossing& zc = zeroCrossing();
    const double ac = zc.accelerationAtZeroCrossing;
    const double A = iv.accelerationLimit;
    c0_ = zc.distanceToZeroCrossing + zc.accelerationAtZeroCrossingPow2 *
                                          (3.0 * zc.accelerationAtZeroCrossingPow2 + 6.0 * A * A + 8.0 * A * ac) /
                                          (24.0 * A * iv.jerkPow2);
    // With an acceleration limit of 2 and a reciprocal jerk of 0.25, c1_ is 0.25 and c2_ is -0.25;
    // the limit must not be zero.
    c1_ = A * 0.5 * iv.reciprocalJerk;
    c2_ = -0.5 / A;
}

double AbstractJerkSequenceReversingWithPlateau::calculateLengthOfComposingDistance(double v) const
{
    return polynomialLength(v);
}

void AbstractJerkSequenceReversingWithPlateau::extractPathCoefficients(ResidualPathFiniteJerkCoefficients& coefficients,
                                                                       bool mirrored) const
{
    extractPolynomialCoefficients(coefficients, mirrored);
}

} // namespace RefValueChain
