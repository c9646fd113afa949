/*
 * Builds the phases and the duration of a reversing move that holds -A after the zero crossing.
 * Both append the same three parts to the crossing phases, so a change to one needs the other.
 */
#include "RefValueChain/Trajectory/JerkSequenceNZPS.hpp"

#include <cmath>

namespace RefValueChain {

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
    // The velocity change the two ramps leave over, divided by A: J = 2, A = 3, ac = -2 and v =
    // -9.5 give 12 / 6 = 2 s, between ramps of 0.5 s and 1.5 s.
    phases.hold((0.5 * zc.accelerationAtZeroCrossingPow2 - A * A - J * v) / (A * J), -A);
    phases.add(A / J, J);
    return phases;
}

double JerkSequenceNZPS::calculateDurationOfComposing(double v, double& lastPhase) const
{
    // As the phases: the crossing part, (A + ac) / J, (ac^2 / 2 - A^2 - J v) / (A J), A / J;
    // 1 / A is -2 c2.
    const ComposerInitialValuesPLCO& iv = values();
    const double A = iv.accelerationLimit;
    const double r = iv.reciprocalJerk;
    const ParametersOfZeroCrossing& zc = zeroCrossing();
    lastPhase = kept(A * r);
    // Needs c2_ set beforehand: at its initial 0 the plateau would count as 0 s.
    return durationOfZeroCrossingPhases() + kept((A + zc.accelerationAtZeroCrossing) * r) +
           kept(((0.5 * zc.accelerationAtZeroCrossingPow2 - A * A) * r - v) * (-2.0 * c2_)) + lastPhase;
}

} // namespace RefValueChain
