#pragma once

// A finite-jerk profile: up to 12 phases of constant jerk. Each appended phase is
// integrated once, so the state at every phase boundary is stored and an evaluation is a
// search over at most 13 boundaries and one closed formula. A plain value: copying copies
// every phase, nothing is allocated.
//
//   JerkControlledTrajectory t;
//   t.setInitialPositions(0.0, 0.0, 0.0);
//   t.addJerkPhase(0.1, 100.0);     // ramp the acceleration up to 10
//   t.addJerkPhase(0.1, -100.0);    // and down again: v = 1 at t = 0.2
//   double p, v, a;
//   t.getMovementState(0.15, p, v, a);

#include "RefValueChain/Trajectory/TrajectoryGeneralDescriptionIf.hpp"

#include <array>
#include <cstdint>

namespace RefValueChain {

class JerkControlledTrajectory final : public TrajectoryGeneralDescriptionIf {
public:
    // A move reversing at both ends needs five phases at each and a cruise between; a start
    // acceleration ramped to 0 just as the speed reaches its ceiling takes a phase of its
    // own jerk, which joins no neighbour.
    static constexpr std::uint32_t MaxNumberOfPhases = 12;

    JerkControlledTrajectory() = default;
    JerkControlledTrajectory(const JerkControlledTrajectory&) = default;
    JerkControlledTrajectory& operator=(const JerkControlledTrajectory&) = default;
    ~JerkControlledTrajectory() override = default;

    // The other profile must be a JerkControlledTrajectory, else RefPosGeneratorInvalidHandle
    // "invalid JerkControlledTrajectory handle!". Its phases continue from this end state;
    // the end position becomes this end position plus the other's travel. When the phases
    // would not fit, RefPosGeneratorInvalidNumberOfJerkPhases is thrown before anything
    // is appended.
    void addTrajectory(const TrajectoryGeneralDescriptionIf& other) override;

    double getDurationOfPhase(std::uint32_t phase) const override;
    double getEndAcceleration() const override { return acceleration_[numberOfPhases_]; }
    double getEndPosition() const override { return position_[numberOfPhases_]; }
    double getEndTime() const override { return time_[numberOfPhases_]; }
    double getEndVelocity() const override { return velocity_[numberOfPhases_]; }
    double getInitialAcceleration() const override { return acceleration_[0]; }
    double getInitialPosition() const override { return position_[0]; }
    double getInitialVelocity() const override { return velocity_[0]; }

    void getMovementState(double t, double& position, double& velocity, double& acceleration) override;
    void getMovementState(double t, double& position, double& velocity, double& acceleration,
                          double& jerk) override;

    std::uint32_t getNumberOfPhases() const override { return numberOfPhases_; }
    PhaseNumberAndTimeInPhase calculatePhaseNumberAndTimeInPhase(double t) override;

    void move(const double& delta) override;
    // Every position, velocity, acceleration and jerk times factor, the times kept: the same
    // profile in other units (exactly so for a power of two).
    void scale(double factor);
    void reset() override;
    void setInitialPositions(double position, double velocity, double acceleration) override;

    void forceEndPosition(double position) override { position_[numberOfPhases_] = position; }
    void forceEndVelocity(double velocity) override { velocity_[numberOfPhases_] = velocity; }
    void forceEndAcceleration(double acceleration) override { acceleration_[numberOfPhases_] = acceleration; }

    // Appends a phase of constant jerk. A duration that is not positive appends nothing;
    // a twelfth phase throws RefPosGeneratorInvalidNumberOfJerkPhases "Cannot add another
    // jerk phase!" and leaves the profile unchanged.
    void addJerkPhase(double duration, double jerk);

    // Appends the first count pairs in order through addJerkPhase.
    void setJerkPhases(std::uint32_t count, const double (&durations)[MaxNumberOfPhases],
                       const double (&jerks)[MaxNumberOfPhases]);

    // 0.0 for an index not below the number of phases.
    double getJerkOfPhase(std::uint32_t phase) const;

    // The state after a phase of constant jerk over the time tau from (p, v, a). Below
    // the zero tolerance the jerk, and then the acceleration, count as zero; the
    // acceleration of a phase without both is exactly 0.0.
    static void calculateMovementState(double jerk, double tau, double& position, double& velocity,
                                       double& acceleration);

private:
    std::uint32_t numberOfPhases_ = 0;
    // The phase the last time was found in: a move asks for its times in order.
    std::uint32_t lastPhase_ = 0;
    std::array<double, MaxNumberOfPhases> jerk_{};
    std::array<double, MaxNumberOfPhases> duration_{};
    std::array<double, MaxNumberOfPhases + 1> time_{};
    std::array<double, MaxNumberOfPhases + 1> position_{};
    std::array<double, MaxNumberOfPhases + 1> velocity_{};
    std::array<double, MaxNumberOfPhases + 1> acceleration_{};
};

} // namespace RefValueChain
