#include "RefValueChain/Trajectory/AccelerationSequenceSU.hpp"

#include <cmath>

namespace RefValueChain {

void AccelerationSequenceSU::precomputeCoefficients()
{
    const double A = values().accelerationLimit;
    c0_ = -values().initialVelocityPow2 / (2.0 * A);
    c2_ = 1.0 / (2.0 * A);
}

AccelerationSequence::Phases AccelerationSequenceSU::calculateComposerPhases(double v) const
{
    const double A = values().accelerationLimit;
    Phases phases;
    phases.add(std::fabs(v - values().initialVelocity) / A, A);
    return phases;
}

} // namespace RefValueChain
