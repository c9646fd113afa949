/*
 * Supplies the coefficients and the two phases of a reversal through standstill.
 */
#include "RefValueChain/Trajectory/AccelerationSequenceSDSU.hpp"

#include <cmath>

namespace RefValueChain {

void AccelerationSequenceSDSU::precomputeCoefficients()
{
    // V0^2 / (2 D) - v^2 / (2 A)
    c0_ = values().initialVelocityPow2 / (2.0 * values().decelerationLimit);
    c2_ = -1.0 / (2.0 * values().accelerationLimit);
    origin_ = 0.0;
}

AccelerationSequence::Phases AccelerationSequenceSDSU::calculateComposerPhases(double v) const
{
    const double A = values().accelerationLimit;
    const double D = values().decelerationLimit;
    Phases phases;
    phases.add(std::fabs(values().initialVelocity) / D, -D);
    // With V0 = 4, v = -2, D = 2 and A = 1, both phases last 2 and the net distance is 4 - 2 = 2.
    phases.add(std::fabs(v) / A, -A);
    return phases;
}

} // namespace RefValueChain
