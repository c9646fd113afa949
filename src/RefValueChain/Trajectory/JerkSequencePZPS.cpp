#include "RefValueChain/Trajectory/JerkSequencePZPS.hpp"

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
    phases.add((-A - ac) / J, J);
    phases.add(-(J * v + 0.5 * zc.accelerationAtZeroCrossingPow2) / (J * A), 0.0);
    phases.add(A / J, J);
    return phases;
}

} // namespace RefValueChain
