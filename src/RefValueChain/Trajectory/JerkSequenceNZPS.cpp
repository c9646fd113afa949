#include "RefValueChain/Trajectory/JerkSequenceNZPS.hpp"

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
    phases.add((0.5 * zc.accelerationAtZeroCrossingPow2 - A * A - J * v) / (A * J), 0.0);
    phases.add(A / J, J);
    return phases;
}

} // namespace RefValueChain
