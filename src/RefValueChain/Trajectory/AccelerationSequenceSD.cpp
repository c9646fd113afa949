#include "RefValueChain/Trajectory/AccelerationSequenceSD.hpp"

#include <cmath>

namespace RefValueChain {

void AccelerationSequenceSD::precomputeCoefficients()
{
    const double D = values().decelerationLimit;
    c0_ = values().initialVelocityPow2 / (2.0 * D);
    c2_ = -1.0 / (2.0 * D);
}

AccelerationSequence::Phases AccelerationSequenceSD::calculateComposerPhases(double v) const
{
    const double D = values().decelerationLimit;
    Phases phases;
    phases.add(std::fabs(values().initialVelocity - v) / D, -D);
    return phases;
}

} // namespace RefValueChain
