#pragma once

// A one-dimensional motion profile made of consecutive phases, each with a constant
// highest derivative: jerk for the finite-jerk profiles, acceleration for the
// infinite-jerk ones. The path calculators build a profile phase by phase, the motion
// algorithms evaluate it once per motion cycle at the elapsed time.
//
// Units are the axis's user units: position, velocity per second, acceleration per
// second squared, jerk per second cubed; times and durations in seconds.

#include "RefValueChain/Trajectory/PhaseNumberAndTimeInPhase.hpp"

#include <cstdint>

namespace RefValueChain {

class TrajectoryGeneralDescriptionIf {
public:
    virtual ~TrajectoryGeneralDescriptionIf() = default;

    // Appends the phases of another profile of the same kind; the velocity and
    // acceleration continue from this profile's end state.
    virtual void addTrajectory(const TrajectoryGeneralDescriptionIf& other) = 0;

    // 0.0 for an index not below the number of phases.
    virtual double getDurationOfPhase(std::uint32_t phase) const = 0;

    virtual double getEndAcceleration() const = 0;
    virtual double getEndPosition() const = 0;
    virtual double getEndTime() const = 0;
    virtual double getEndVelocity() const = 0;
    virtual double getInitialAcceleration() const = 0;
    virtual double getInitialPosition() const = 0;
    virtual double getInitialVelocity() const = 0;

    // The state at time t: the initial state at or before the start, the end state at or
    // after the end.
    virtual void getMovementState(double t, double& position, double& velocity, double& acceleration) = 0;
    // As above, with the jerk of the phase t lies in (0.0 outside the profile).
    virtual void getMovementState(double t, double& position, double& velocity, double& acceleration,
                                  double& jerk) = 0;

    virtual std::uint32_t getNumberOfPhases() const = 0;
    virtual PhaseNumberAndTimeInPhase calculatePhaseNumberAndTimeInPhase(double t) = 0;

    // Shifts the whole profile in position.
    virtual void move(const double& delta) = 0;
    // No phases; the start state is all zero.
    virtual void reset() = 0;
    virtual void setInitialPositions(double position, double velocity, double acceleration) = 0;

    // Overwrite the end state with exact targets (the integrated phases keep their own).
    virtual void forceEndPosition(double position) = 0;
    virtual void forceEndVelocity(double velocity) = 0;
    virtual void forceEndAcceleration(double acceleration) = 0;

protected:
    TrajectoryGeneralDescriptionIf() = default;
    TrajectoryGeneralDescriptionIf(const TrajectoryGeneralDescriptionIf&) = default;
    TrajectoryGeneralDescriptionIf& operator=(const TrajectoryGeneralDescriptionIf&) = default;
};

} // namespace RefValueChain
