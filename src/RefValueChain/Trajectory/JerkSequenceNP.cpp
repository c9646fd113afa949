#include "RefValueChain/Trajectory/JerkSequenceNP.hpp"

#include <cmath>

namespace RefValueChain {

void JerkSequenceNP::setInitialValues(const ComposerInitialValuesPLCO* initialValues)
{
    JerkSequence::setInitialValues(initialValues);
    const ComposerInitialValuesPLCO& iv = values();
    const double V0 = iv.initialVelocity;
    const double a0 = iv.initialAcceleration;
    const double J = iv.jerk;
    c0_ = iv.initialAccelerationPow3 / 3.0 * iv.reciprocalJerkPow2 + a0 * V0 * iv.reciprocalJerk;
    c1_ = (2.0 * J * V0 + iv.initialAccelerationPow2) * 0.5 * iv.reciprocalJerkPow2;
    c2_ = iv.reciprocalJerk;
    // a0^2 / 2 + J (V0 - v), counted from where it is zero, V0 + a0^2 / (2 J): for a0 >= 0
    // that is the upper end of the range, computed to the bit as the range's threshold, so
    // that the trough there is 0 and not the root of a rounding (sqrt(a0^2 DBL_EPSILON),
    // which would put a tiny ramp into the plan and a residual off by v times its time).
    c3_ = 0.0;
    c4_ = -J;
    rootOrigin_ = V0 + iv.initialAccelerationPow2 * (0.5 * iv.reciprocalJerk);
}

double JerkSequenceNP::calculateLengthOfComposingDistance(double v) const
{
    return rootLength(v);
}

void JerkSequenceNP::extractPathCoefficients(ResidualPathFiniteJerkCoefficients& coefficients, bool mirrored) const
{
    extractRootCoefficients(coefficients, mirrored);
}

JerkSequence::Phases JerkSequenceNP::calculateComposerPhases(double v) const
{
    const ComposerInitialValuesPLCO& iv = values();
    const double J = iv.jerk;
    // As the distance takes it.
    const double radicand = c3_ + c4_ * (v - rootOrigin_);
    const double w = std::sqrt(radicand > 0.0 ? radicand : 0.0);
    Phases phases;
    phases.add((w + iv.initialAcceleration) / J, -J);
    phases.add(w / J, J);
    return phases;
}

double JerkSequenceNP::calculateDurationOfComposing(double v, double& lastPhase) const
{
    // As the phases: (w + a0) / J, w / J.
    const ComposerInitialValuesPLCO& iv = values();
    const double radicand = c3_ + c4_ * (v - rootOrigin_);
    const double w = std::sqrt(radicand > 0.0 ? radicand : 0.0);
    lastPhase = kept(w * iv.reciprocalJerk);
    return kept((w + iv.initialAcceleration) * iv.reciprocalJerk) + lastPhase;
}

} // namespace RefValueChain
