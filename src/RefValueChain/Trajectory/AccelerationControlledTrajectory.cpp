/*
 * Stores a motion profile as phases of constant acceleration and evaluates it at a given time.
 * Time, position and velocity are kept at the phase borders, one entry more than there are phases,
 * and border k is the start state of phase k. Appending a phase integrates from the last border to
 * the next, so the start values must be set before the first phase; a query looks up the phase and
 * integrates from its border only.
 */
#include "RefValueChain/Trajectory/AccelerationControlledTrajectory.hpp"

#include "Math/BasicMathConstants.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <cmath>

namespace RefValueChain {

namespace {
constexpr double ZeroTolerance = Math::BasicMathConstants<double>::ZeroTolerance;
} // namespace

// Advances position and velocity in place by tau. From velocity 2 with acceleration 1 over 4, the
// position grows by (2 + 2) * 4 = 16 and the velocity becomes 6.
void AccelerationControlledTrajectory::calculateMovementState(double acceleration, double tau, double& position,
                                                              double& velocity)
{
    if (std::fabs(acceleration) < ZeroTolerance) {
        position = position + velocity * tau;
    } else {
        // The position comes first because it needs the velocity from before the step.
        position = position + (velocity + acceleration * tau * 0.5) * tau;
        velocity = velocity + acceleration * tau;
    }
}

void AccelerationControlledTrajectory::addAccelerationPhase(double duration, double acceleration)
{
    // Written as a negation so that a duration that is not a number is skipped too. A skipped
    // phase uses no slot and does not throw even when the profile is full.
    if (!(duration > 0.0)) {
        return;
    }
    if (numberOfPhases_ >= MaxNumberOfPhases) {
        throw RefPosGeneratorInvalidNumberOfAccelerationPhases("Cannot add another acceleration phase!");
    }
    const std::uint32_t n = numberOfPhases_;
    acceleration_[n] = acceleration;
    // Writes border n + 1, so the border arrays need MaxNumberOfPhases + 1 entries.
    time_[n + 1] = time_[n] + duration;
    double p = position_[n];
    double v = velocity_[n];
    calculateMovementState(acceleration, duration, p, v);
    position_[n + 1] = p;
    velocity_[n + 1] = v;
    numberOfPhases_ = n + 1;
}

// Appends to the phases already present instead of replacing them. A count above the array size is
// cut to it, but the phases together may still exceed the limit; the exception then leaves those
// already appended in place.
void AccelerationControlledTrajectory::setAccelerationPhases(std::uint32_t count,
                                                             const double (&durations)[MaxNumberOfPhases],
                                                             const double (&accelerations)[MaxNumberOfPhases])
{
    const std::uint32_t n = count < MaxNumberOfPhases ? count : MaxNumberOfPhases;
    for (std::uint32_t i = 0; i < n; ++i) {
        addAccelerationPhase(durations[i], accelerations[i]);
    }
}

// Takes over only durations and accelerations: the appended phases continue from this profile's
// end position and velocity, whatever state the other one starts from.
void AccelerationControlledTrajectory::addTrajectory(const TrajectoryGeneralDescriptionIf& other)
{
    const auto* accelerationOther = dynamic_cast<const AccelerationControlledTrajectory*>(&other);
    if (accelerationOther == nullptr) {
        throw RefPosGeneratorInvalidHandle("invalid AccelerationControlledTrajectory handle!");
    }
    // Read everything first: other may be this very profile.
    const std::uint32_t count = accelerationOther->numberOfPhases_;
    // Checked for the whole sum up front, so a profile that does not fit is refused before any of
    // its phases is appended.
    if (numberOfPhases_ + count > MaxNumberOfPhases) {
        throw RefPosGeneratorInvalidNumberOfAccelerationPhases("Cannot add another acceleration phase!");
    }
    std::array<double, MaxNumberOfPhases> durations{};
    for (std::uint32_t i = 0; i < count; ++i) {
        durations[i] = accelerationOther->getDurationOfPhase(i);
    }
    const std::array<double, MaxNumberOfPhases> accelerations = accelerationOther->acceleration_;
    for (std::uint32_t i = 0; i < count; ++i) {
        addAccelerationPhase(durations[i], accelerations[i]);
    }
}

double AccelerationControlledTrajectory::getDurationOfPhase(std::uint32_t phase) const
{
    // Borders at 0, 2 and 5 give phase 1 a duration of 3; a phase that does not exist lasts 0.
    return phase < numberOfPhases_ ? time_[phase + 1] - time_[phase] : 0.0;
}

double AccelerationControlledTrajectory::getAccelerationOfPhase(std::uint32_t phase) const
{
    return phase < numberOfPhases_ ? acceleration_[phase] : 0.0;
}

PhaseNumberAndTimeInPhase AccelerationControlledTrajectory::calculatePhaseNumberAndTimeInPhase(double t)
{
    return PhaseNumberAndTimeInPhase::locate(time_, numberOfPhases_, t);
}

void AccelerationControlledTrajectory::getMovementState(double t, double& position, double& velocity,
                                                        double& acceleration)
{
    const PhaseNumberAndTimeInPhase where = calculatePhaseNumberAndTimeInPhase(t);
    // Outside the profile the border state is held: the position does not run on, even if the
    // velocity there is not zero. Both markers are tested before the phase number is used as an
    // index.
    if (where.phaseNumber == PhaseNumberAndTimeInPhase::BeforeStart) {
        position = position_[0];
        velocity = velocity_[0];
        acceleration = 0.0;
    } else if (where.phaseNumber == PhaseNumberAndTimeInPhase::AfterEnd) {
        position = position_[numberOfPhases_];
        velocity = velocity_[numberOfPhases_];
        acceleration = 0.0;
    } else {
        const std::uint32_t k = where.phaseNumber;
        position = position_[k];
        velocity = velocity_[k];
        acceleration = acceleration_[k];
        calculateMovementState(acceleration, where.timeInPhase, position, velocity);
    }
}

void AccelerationControlledTrajectory::getMovementState(double t, double& position, double& velocity,
                                                        double& acceleration, double& jerk)
{
    getMovementState(t, position, velocity, acceleration);
    // Acceleration is constant within a phase, and its steps at the borders are not reported as
    // jerk.
    jerk = 0.0;
}

void AccelerationControlledTrajectory::move(const double& delta)
{
    // Copied because delta is a reference: if it named an entry of position_, the loop would
    // change it on the way.
    const double d = delta;
    for (std::uint32_t i = 0; i <= numberOfPhases_; ++i) {
        position_[i] += d;
    }
}

// Times stay as they are; position, velocity and acceleration depend linearly on each other at
// fixed times, so one common factor keeps the borders consistent with the phases. A factor of -1
// mirrors the motion.
void AccelerationControlledTrajectory::scale(double factor)
{
    for (std::uint32_t i = 0; i <= numberOfPhases_; ++i) {
        position_[i] *= factor;
        velocity_[i] *= factor;
        if (i < numberOfPhases_) {
            acceleration_[i] *= factor;
        }
    }
}

void AccelerationControlledTrajectory::reset()
{
    // Clearing border 0 is enough, since later borders are rewritten as phases are appended.
    numberOfPhases_ = 0;
    time_[0] = 0.0;
    position_[0] = 0.0;
    velocity_[0] = 0.0;
}

// Borders already calculated are not updated, so this belongs before the first phase. That phase
// then overwrites the acceleration stored here with its own.
void AccelerationControlledTrajectory::setInitialPositions(double position, double velocity, double acceleration)
{
    position_[0] = position;
    velocity_[0] = velocity;
    acceleration_[0] = acceleration;
}

} // namespace RefValueChain
