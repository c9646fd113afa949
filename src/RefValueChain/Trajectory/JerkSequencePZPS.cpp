/*
 * Builds the phases and the duration of a reversing move that passes zero velocity decelerating at
 * A or harder, eases to -A and holds it. Both follow the crossing phases with the same parts.
 */
#include "RefValueChain/Trajectory/JerkSequencePZPS.hpp"

#include <cmath>

namespace RefValueChain {

JerkSequence::Phases JerkSequencePZPS::calculateComposerPhases(double v) const
{
    const ComposerInitialValuesPLCO& iv = values();
    const double J = iv.jerk;
    const double A = iv.accelerationLimit;
    const ParametersOfZeroCrossing& zc = zeroCrossing();
    const double ac = zc.accelerationAtZeroCrossing;
    Phases phases;
    addZeroCrossingPhases(phases);
    // After a ramp back, three phases are listed already; another ramp would make six and push the
    // final one out of the list.
    if (zc.kind != ParametersOfZeroCrossing::CrossingAfterRampingBackToAccelerationLimit) {
        phases.add((-A - ac) / J, J);
    }
    // With J = 2, A = 2, ac = -4 and v = -10 the ramps take 1 s each and change the velocity by
    // -4; the other -6 takes 3 s at -2.
    phases.hold(-(J * v + 0.5 * zc.accelerationAtZeroCrossingPow2) / (J * A), -A);
    phases.add(A / J, J);
    return phases;
}

double JerkSequencePZPS::calculateDurationOfComposing(double v, double& lastPhase) const
{
    // As the phases: the crossing part, (-A - ac) / J, -(J v + ac^2 / 2) / (J A), A / J;
    // 1 / A is -2 c2.
    const ComposerInitialValuesPLCO& iv = values();
    const double A = iv.accelerationLimit;
    const double r = iv.reciprocalJerk;
    const ParametersOfZeroCrossing& zc = zeroCrossing();
    lastPhase = kept(A * r);
    // The ramp term is added for every kind; it is 0 where the crossing acceleration is -A, which
    // matches the skipped phase.
    return durationOfZeroCrossingPhases() + kept((-A - zc.accelerationAtZeroCrossing) * r) +
           kept((v + 0.5 * zc.accelerationAtZeroCrossingPow2 * r) * (2.0 * c2_)) + lastPhase;
}

} // namespace RefValueChain
