/*
 * Supplies the coefficients and the single phase of a constant deceleration.
 */
#include "RefValueChain/Trajectory/AccelerationSequenceSD.hpp"

#include <cmath>

namespace RefValueChain {

void AccelerationSequenceSD::precomputeCoefficients()
{
    // (V0^2 - v^2) / (2 D)
    c0_ = 0.0;
    // From V0 = 3 to v = 1 with D = 2: -0.25 * (1 - 3) * (1 + 3) = 2.
    c2_ = -1.0 / (2.0 * values().decelerationLimit);
    origin_ = values().initialVelocity;
}

AccelerationSequence::Phases AccelerationSequenceSD::calculateComposerPhases(double v) const
{
    const double D = values().decelerationLimit;
    Phases phases;
    phases.add(std::fabs(values().initialVelocity - v) / D, -D);
    return phases;
}

} // namespace RefValueChain
