/*
 * Computes a velocity change as two ramps, +J then -J, with no plateau between them.
 * setInitialValues turns the start state into root-form coefficients for the distance and the path
 * extraction. Phases and duration evaluate the same radicand directly from the start values, so
 * the formula has to stay equal in all three places.
 */
#include "RefValueChain/Trajectory/JerkSequencePN.hpp"

#include <cmath>

namespace RefValueChain {

void JerkSequencePN::setInitialValues(const ComposerInitialValuesPLCO* initialValues)
{
    // Comes first, since values() below reads the pointer stored here.
    JerkSequence::setInitialValues(initialValues);
    const ComposerInitialValuesPLCO& iv = values();
    const double V0 = iv.initialVelocity;
    const double a0 = iv.initialAcceleration;
    const double J = iv.jerk;
    // From rest c0, c1 and c3 vanish and v / J sqrt(J v) remains: J = 1 and v = 4 give 4 * 2 = 8,
    // which is 4 s at a mean velocity of 2.
    c0_ = iv.initialAccelerationPow3 / 3.0 * iv.reciprocalJerkPow2 - a0 * V0 * iv.reciprocalJerk;
    c1_ = (2.0 * J * V0 - iv.initialAccelerationPow2) * 0.5 * iv.reciprocalJerkPow2;
    c2_ = iv.reciprocalJerk;
    // a0^2 / 2 + J (v - V0), as the phases take it.
    c3_ = 0.5 * iv.initialAccelerationPow2;
    c4_ = J;
    rootOrigin_ = V0;
}

double JerkSequencePN::calculateLengthOfComposingDistance(double v) const
{
    return rootLength(v);
}

void JerkSequencePN::extractPathCoefficients(ResidualPathFiniteJerkCoefficients& coefficients, bool mirrored) const
{
    extractRootCoefficients(coefficients, mirrored);
}

JerkSequence::Phases JerkSequencePN::calculateComposerPhases(double v) const
{
    const ComposerInitialValuesPLCO& iv = values();
    const double J = iv.jerk;
    const double radicand = 0.5 * iv.initialAccelerationPow2 + J * (v - iv.initialVelocity);
    const double w = std::sqrt(radicand > 0.0 ? radicand : 0.0);
    Phases phases;
    // For a positive a0 this turns negative when v lies below V0 + a0^2 / (2 J), and add() clamps
    // it to 0.
    phases.add((w - iv.initialAcceleration) / J, J);
    phases.add(w / J, -J);
    return phases;
}

double JerkSequencePN::calculateDurationOfComposing(double v, double& lastPhase) const
{
    // As the phases: (w - a0) / J, w / J.
    const ComposerInitialValuesPLCO& iv = values();
    const double radicand = 0.5 * iv.initialAccelerationPow2 + iv.jerk * (v - iv.initialVelocity);
    const double w = std::sqrt(radicand > 0.0 ? radicand : 0.0);
    lastPhase = kept(w * iv.reciprocalJerk);
    return kept((w - iv.initialAcceleration) * iv.reciprocalJerk) + lastPhase;
}

} // namespace RefValueChain
