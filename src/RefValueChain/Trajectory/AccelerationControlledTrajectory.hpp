#pragma once

// An infinite-jerk profile: up to 20 phases of constant acceleration. It keeps no
// acceleration state: the profile starts and ends with acceleration 0. A plain value,
// nothing is allocated.

#include "RefValueChain/Trajectory/TrajectoryGeneralDescriptionIf.hpp"

#include <array>
#include <cstdint>

namespace RefValueChain {

class AccelerationControlledTrajectory final : public TrajectoryGeneralDescriptionIf {
public:
    static constexpr std::uint32_t MaxNumberOfPhases = 20;

    AccelerationControlledTrajectory() = default;
    AccelerationControlledTrajectory(const AccelerationControlledTrajectory&) = default;
    AccelerationControlledTrajectory& operator=(const AccelerationControlledTrajectory&) = default;
    ~AccelerationControlledTrajectory() override = default;

    // The other profile must be an AccelerationControlledTrajectory, else
    // RefPosGeneratorInvalidHandle "invalid AccelerationControlledTrajectory handle!". Its
    // phases are appended as they are; when they would not fit,
    // RefPosGeneratorInvalidNumberOfAccelerationPhases is thrown before anything is appended.
    void addTrajectory(const TrajectoryGeneralDescriptionIf& other) override;

    double getDurationOfPhase(std::uint32_t phase) const override;
    double getEndAcceleration() const override { return 0.0; }
    double getEndPosition() const override { return position_[numberOfPhases_]; }
    double getEndTime() const override { return time_[numberOfPhases_]; }
    double getEndVelocity() const override { return velocity_[numberOfPhases_]; }
    double getInitialAcceleration() const override { return 0.0; }
    double getInitialPosition() const override { return position_[0]; }
    double getInitialVelocity() const override { return velocity_[0]; }

    void getMovementState(double t, double& position, double& velocity, double& acceleration) override;
    // The jerk is always 0.0.
    void getMovementState(double t, double& position, double& velocity, double& acceleration,
                          double& jerk) override;

    std::uint32_t getNumberOfPhases() const override { return numberOfPhases_; }
    PhaseNumberAndTimeInPhase calculatePhaseNumberAndTimeInPhase(double t) override;

    void move(const double& delta) override;
    // Every position, velocity and acceleration times factor, the times kept: the same
    // profile in other units (exactly so for a power of two).
    void scale(double factor);
    void reset() override;
    // The acceleration is kept only until the first phase is appended.
    void setInitialPositions(double position, double velocity, double acceleration) override;

    void forceEndPosition(double position) override { position_[numberOfPhases_] = position; }
    void forceEndVelocity(double velocity) override { velocity_[numberOfPhases_] = velocity; }
    // The profile always ends without acceleration.
    void forceEndAcceleration(double) override {}

    // Appends a phase of constant acceleration. A duration that is not positive appends
    // nothing; a twenty-first phase throws RefPosGeneratorInvalidNumberOfAccelerationPhases
    // "Cannot add another acceleration phase!" and leaves the profile unchanged.
    void addAccelerationPhase(double duration, double acceleration);

    // Appends the first min(count, 20) pairs in order.
    void setAccelerationPhases(std::uint32_t count, const double (&durations)[MaxNumberOfPhases],
                               const double (&accelerations)[MaxNumberOfPhases]);

    // 0.0 for an index not below the number of phases.
    double getAccelerationOfPhase(std::uint32_t phase) const;

    // The state after a phase of constant acceleration over the time tau from (p, v);
    // an acceleration below the zero tolerance counts as zero.
    static void calculateMovementState(double acceleration, double tau, double& position, double& velocity);

private:
    std::uint32_t numberOfPhases_ = 0;
    std::array<double, MaxNumberOfPhases> acceleration_{};
    std::array<double, MaxNumberOfPhases + 1> time_{};
    std::array<double, MaxNumberOfPhases + 1> position_{};
    std::array<double, MaxNumberOfPhases + 1> velocity_{};
};

} // namespace RefValueChain
