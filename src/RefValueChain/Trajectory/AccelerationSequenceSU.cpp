/*
 * Supplies the coefficients and the single phase of a constant acceleration.
 */
#include "RefValueChain/Trajectory/AccelerationSequenceSU.hpp"

#include <cmath>

namespace RefValueChain {

void AccelerationSequenceSU::precomputeCoefficients()
{
    // (v^2 - V0^2) / (2 A)
    c0_ = 0.0;
    // From V0 = 1 to v = 3 with A = 2: 0.25 * (3 - 1) * (3 + 1) = 2.
    c2_ = 1.0 / (2.0 * values().accelerationLimit);
    origin_ = values().initialVelocity;
}

AccelerationSequence::Phases AccelerationSequenceSU::calculateComposerPhases(double v) const
{
    const double A = values().accelerationLimit;
    Phases phases;
    phases.add(std::fabs(v - values().initialVelocity) / A, A);
    return phases;
}

} // namespace RefValueChain
