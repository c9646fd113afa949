/*
 * Computes a reversing move without a plateau as the way to the zero crossing plus a negative and
 * a positive jerk ramp from there. setInitialValues must come before setValuesForZC, which reads
 * the jerk to turn the crossing into root-form coefficients. Distance and path extraction use
 * those, while phases and duration read the start values and the crossing afresh.
 */
#include "RefValueChain/Trajectory/JerkSequenceNPS.hpp"

#include <cmath>

namespace RefValueChain {

void JerkSequenceNPS::setValuesForZC(const ParametersOfZeroCrossing& zeroCrossingParameters)
{
    keepZeroCrossing(&zeroCrossingParameters);
    const ComposerInitialValuesPLCO& iv = values();
    const ParametersOfZeroCrossing& zc = zeroCrossing();
    const double ac = zc.accelerationAtZeroCrossing;
    // The radicand's origin stays 0, as v is counted from the crossing. With J = 2, ac = -2, v =
    // -7 and no distance before the crossing, c0 = -2/3, c1 = c2 = 0.5 and the root is 4: -2/3 +
    // (0.5 - 3.5) 4 = -12.67.
    c0_ = zc.distanceToZeroCrossing + ac * zc.accelerationAtZeroCrossingPow2 / 3.0 * iv.reciprocalJerkPow2;
    c1_ = zc.accelerationAtZeroCrossingPow2 * 0.5 * iv.reciprocalJerkPow2;
    c2_ = iv.reciprocalJerk;
    c3_ = 0.5 * zc.accelerationAtZeroCrossingPow2;
    c4_ = -iv.jerk;
}

double JerkSequenceNPS::calculateLengthOfComposingDistance(double v) const
{
    return rootLength(v);
}

void JerkSequenceNPS::extractPathCoefficients(ResidualPathFiniteJerkCoefficients& coefficients, bool mirrored) const
{
    extractRootCoefficients(coefficients, mirrored);
}

JerkSequence::Phases JerkSequenceNPS::calculateComposerPhases(double v) const
{
    const double J = values().jerk;
    const ParametersOfZeroCrossing& zc = zeroCrossing();
    const double ac = zc.accelerationAtZeroCrossing;
    const double radicand = 0.5 * zc.accelerationAtZeroCrossingPow2 - J * v;
    const double w = std::sqrt(radicand > 0.0 ? radicand : 0.0);
    Phases phases;
    addZeroCrossingPhases(phases);
    // With J = 2, ac = -2 and v = -7, w is 4: 1 s from -2 down to -4, then 2 s back to 0.
    phases.add((w + ac) / J, -J);
    phases.add(w / J, J);
    return phases;
}

double JerkSequenceNPS::calculateDurationOfComposing(double v, double& lastPhase) const
{
    // As the phases: the crossing part, (w + ac) / J, w / J.
    const double r = values().reciprocalJerk;
    const ParametersOfZeroCrossing& zc = zeroCrossing();
    const double radicand = 0.5 * zc.accelerationAtZeroCrossingPow2 - values().jerk * v;
    const double w = std::sqrt(radicand > 0.0 ? radicand : 0.0);
    lastPhase = kept(w * r);
    return durationOfZeroCrossingPhases() + kept((w + zc.accelerationAtZeroCrossing) * r) + lastPhase;
}

} // namespace RefValueChain
