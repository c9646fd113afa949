/*
 * Builds a motion profile by integrating constant-jerk phases one after another and answers
 * queries for the state at a time. Appending stores the state at the new boundary, which is the
 * start state of the next phase, so the initial state has to be set before the first phase. A
 * query finds the phase holding the time and integrates from that phase's stored start with the
 * same formula that built the profile.
 */
#include "RefValueChain/Trajectory/JerkControlledTrajectory.hpp"

#include "Math/BasicMathConstants.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <cmath>

namespace RefValueChain {

namespace {
constexpr double ZeroTolerance = Math::BasicMathConstants<double>::ZeroTolerance;
constexpr double OneSixth = Math::BasicMathConstants<double>::ReciprocalOf6;
} // namespace

// Position is updated first, then velocity, then acceleration, because each formula needs the old
// values of those after it. From rest, jerk 100 over 0.1 gives a = 10, v = 0.5 and p = 0.01667;
// jerk -100 over another 0.1 then gives a = 0, v = 1 and p = 0.1.
void JerkControlledTrajectory::calculateMovementState(double jerk, double tau, double& position, double& velocity,
                                                      double& acceleration)
{
    if (std::fabs(jerk) >= ZeroTolerance) {
        position = position + (velocity + (acceleration * 0.5 + jerk * tau * OneSixth) * tau) * tau;
        velocity = velocity + (acceleration + jerk * tau * 0.5) * tau;
        acceleration = acceleration + jerk * tau;
    } else if (std::fabs(acceleration) >= ZeroTolerance) {
        position = position + (velocity + acceleration * tau * 0.5) * tau;
        velocity = velocity + acceleration * tau;
    } else {
        // Clearing the tiny acceleration keeps it from being carried into the following phases.
        position = position + velocity * tau;
        acceleration = 0.0;
    }
}

void JerkControlledTrajectory::addJerkPhase(double duration, double jerk)
{
    // The negated comparison also rejects a NaN duration, which would otherwise spoil every later
    // boundary time.
    if (!(duration > 0.0)) {
        return;
    }
    if (numberOfPhases_ >= MaxNumberOfPhases) {
        throw RefPosGeneratorInvalidNumberOfJerkPhases("Cannot add another jerk phase!");
    }
    const std::uint32_t n = numberOfPhases_;
    duration_[n] = duration;
    jerk_[n] = jerk;
    time_[n + 1] = time_[n] + duration;
    double p = position_[n];
    double v = velocity_[n];
    double a = acceleration_[n];
    calculateMovementState(jerk, duration, p, v, a);
    position_[n + 1] = p;
    velocity_[n + 1] = v;
    acceleration_[n + 1] = a;
    numberOfPhases_ = n + 1;
}

void JerkControlledTrajectory::setJerkPhases(std::uint32_t count, const double (&durations)[MaxNumberOfPhases],
                                             const double (&jerks)[MaxNumberOfPhases])
{
    // Beyond the arrays there is nothing to append; a phase beyond them throws anyway.
    const std::uint32_t n = count < MaxNumberOfPhases ? count : MaxNumberOfPhases;
    for (std::uint32_t i = 0; i < n; ++i) {
        addJerkPhase(durations[i], jerks[i]);
    }
}

void JerkControlledTrajectory::addTrajectory(const TrajectoryGeneralDescriptionIf& other)
{
    const auto* jerkOther = dynamic_cast<const JerkControlledTrajectory*>(&other);
    if (jerkOther == nullptr) {
        throw RefPosGeneratorInvalidHandle("invalid JerkControlledTrajectory handle!");
    }
    // Read everything first: other may be this very profile.
    const std::uint32_t count = jerkOther->numberOfPhases_;
    // Checked for the whole sum up front, so a profile that does not fit leaves this one as it was
    // instead of half extended.
    if (numberOfPhases_ + count > MaxNumberOfPhases) {
        throw RefPosGeneratorInvalidNumberOfJerkPhases("Cannot add another jerk phase!");
    }
    const double endPosition = getEndPosition();
    const double otherTravel = jerkOther->getEndPosition() - jerkOther->getInitialPosition();
    const std::array<double, MaxNumberOfPhases> durations = jerkOther->duration_;
    const std::array<double, MaxNumberOfPhases> jerks = jerkOther->jerk_;
    for (std::uint32_t i = 0; i < count; ++i) {
        addJerkPhase(durations[i], jerks[i]);
    }
    // Pins the end to the sum of both travels, since integrating again from another start can
    // round differently and would miss an end position forced on the other profile.
    forceEndPosition(endPosition + otherTravel);
}

double JerkControlledTrajectory::getDurationOfPhase(std::uint32_t phase) const
{
    return phase < numberOfPhases_ ? duration_[phase] : 0.0;
}

double JerkControlledTrajectory::getJerkOfPhase(std::uint32_t phase) const
{
    return phase < numberOfPhases_ ? jerk_[phase] : 0.0;
}

PhaseNumberAndTimeInPhase JerkControlledTrajectory::calculatePhaseNumberAndTimeInPhase(double t)
{
    // Every phase has a positive duration, so the boundary times never fall: a phase that
    // starts before t and does not end before it, with t before the profile's end, is the
    // one the search from the last phase down finds.
    const std::uint32_t k = lastPhase_;
    // The remembered phase is only a hint, tested against the current count and times, so it may
    // be stale after a reset. With boundaries 0, 0.1 and 0.2, t = 0.15 hits phase 1 with 0.05
    // elapsed, while t = 0.1 still belongs to phase 0.
    if (k < numberOfPhases_ && time_[k] < t && !(time_[k + 1] < t) && t < time_[numberOfPhases_]) {
        return {k, t - time_[k]};
    }
    const PhaseNumberAndTimeInPhase where = PhaseNumberAndTimeInPhase::locate(time_, numberOfPhases_, t);
    if (where.phaseNumber < numberOfPhases_) {
        lastPhase_ = where.phaseNumber;
    }
    return where;
}

void JerkControlledTrajectory::getMovementState(double t, double& position, double& velocity, double& acceleration)
{
    double jerk = 0.0;
    getMovementState(t, position, velocity, acceleration, jerk);
}

void JerkControlledTrajectory::getMovementState(double t, double& position, double& velocity, double& acceleration,
                                                double& jerk)
{
    const PhaseNumberAndTimeInPhase where = calculatePhaseNumberAndTimeInPhase(t);
    std::uint32_t boundary = 0;
    if (where.phaseNumber == PhaseNumberAndTimeInPhase::BeforeStart) {
        boundary = 0;
    } else if (where.phaseNumber == PhaseNumberAndTimeInPhase::AfterEnd) {
        boundary = numberOfPhases_;
    } else {
        const std::uint32_t k = where.phaseNumber;
        position = position_[k];
        velocity = velocity_[k];
        acceleration = acceleration_[k];
        jerk = jerk_[k];
        calculateMovementState(jerk, where.timeInPhase, position, velocity, acceleration);
        return;
    }
    // Outside the profile the stored boundary state is held with zero jerk; it is not
    // extrapolated, even if its velocity is not zero.
    position = position_[boundary];
    velocity = velocity_[boundary];
    acceleration = acceleration_[boundary];
    jerk = 0.0;
}

void JerkControlledTrajectory::scale(double factor)
{
    // There is one more boundary than phases, so the last pass scales a state but no jerk.
    for (std::uint32_t i = 0; i <= numberOfPhases_; ++i) {
        position_[i] *= factor;
        velocity_[i] *= factor;
        acceleration_[i] *= factor;
        if (i < numberOfPhases_) {
            jerk_[i] *= factor;
        }
    }
}

void JerkControlledTrajectory::move(const double& delta)
{
    // delta may refer into this profile; keep its value.
    const double d = delta;
    for (std::uint32_t i = 0; i <= numberOfPhases_; ++i) {
        position_[i] += d;
    }
}

// Clearing boundary 0 is enough: later entries are rewritten by addJerkPhase before the phase
// count makes them reachable.
void JerkControlledTrajectory::reset()
{
    numberOfPhases_ = 0;
    time_[0] = 0.0;
    position_[0] = 0.0;
    velocity_[0] = 0.0;
    acceleration_[0] = 0.0;
}

// Changes boundary 0 only; phases already appended keep their stored states.
void JerkControlledTrajectory::setInitialPositions(double position, double velocity, double acceleration)
{
    position_[0] = position;
    velocity_[0] = velocity;
    acceleration_[0] = acceleration;
}

} // namespace RefValueChain
