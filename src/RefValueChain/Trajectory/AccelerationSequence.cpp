/*
 * Builds the operations common to the velocity-change sequences from what a concrete sequence
 * supplies: its phase list and its path coefficients. setInitialValues comes first, because it has
 * the coefficients computed that the distance methods read. The phases are worked out anew from
 * the start values on each call.
 */
#include "RefValueChain/Trajectory/AccelerationSequence.hpp"

#include "RefValueChain/Trajectory/AccelerationControlledTrajectory.hpp"

namespace RefValueChain {

namespace {
const ComposerInitialValuesInfiniteJerkPLCO NoInitialValues{};
} // namespace

// A phase beyond the second is dropped silently. A negative or NaN duration is stored as 0 and
// still takes a slot.
void AccelerationSequence::Phases::add(double duration, double acceleration) noexcept
{
    if (count < MaxNumberOfPhases) {
        durations[count] = duration > 0.0 ? duration : 0.0;
        accelerations[count] = acceleration;
        ++count;
    }
}

AccelerationSequence::AccelerationSequence() noexcept : initialValues_(&NoInitialValues) {}

void AccelerationSequence::setInitialValues(const ComposerInitialValuesInfiniteJerkPLCO* initialValues)
{
    // Only the pointer is kept, so the values must outlive their use here, and a later change to
    // them needs another call to renew the coefficients.
    initialValues_ = initialValues != nullptr ? initialValues : &NoInitialValues;
    precomputeCoefficients();
}

void AccelerationSequence::addComposerPhasesForLastCalculation(double v, AccelerationControlledTrajectory& trajectory,
                                                               double s) const
{
    const Phases phases = calculateComposerPhases(v);
    for (std::uint32_t i = 0; i < phases.count; ++i) {
        trajectory.addAccelerationPhase(phases.durations[i], s * phases.accelerations[i]);
    }
}

void AccelerationSequence::addDecomposerPhasesForLastCalculation(double v,
                                                                 AccelerationControlledTrajectory& trajectory,
                                                                 double s) const
{
    const Phases phases = calculateComposerPhases(v);
    // The test comes before the decrement, so the unsigned index stops at 0: two phases are
    // visited as 1, then 0.
    for (std::uint32_t i = phases.count; i-- > 0;) {
        trajectory.addAccelerationPhase(phases.durations[i], -s * phases.accelerations[i]);
    }
}

double AccelerationSequence::calculateDurationOfComposing(double v) const
{
    const Phases phases = calculateComposerPhases(v);
    double duration = 0.0;
    for (std::uint32_t i = 0; i < phases.count; ++i) {
        duration += phases.durations[i];
    }
    return duration;
}

double AccelerationSequence::calculateLengthOfComposingDistance(double v) const
{
    return c0_ + c2_ * ((v - origin_) * (v + origin_));
}

void AccelerationSequence::extractPathCoefficients(ResidualPathInfiniteJerkCoefficients& coefficients,
                                                   bool movingBackward) const
{
    // The distance depends on v and the origin through their squares, so reversing the direction
    // negates c0 and c2 but not the origin.
    if (movingBackward) {
        coefficients.add(-c0_, -c2_, origin_);
    } else {
        coefficients.add(c0_, c2_, origin_);
    }
}

} // namespace RefValueChain
