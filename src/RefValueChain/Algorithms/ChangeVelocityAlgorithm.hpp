#pragma once

// Brings an axis from its current velocity and acceleration to a desired velocity within
// acceleration and deceleration thresholds and a jerk (0: infinite jerk), then moves on at
// that velocity for as long as its job lasts. It never finishes by itself.
//
//   ChangeVelocityAlgorithm algorithm;
//   algorithm.setCycleTime(0.001);
//   algorithm.setParameters(&parameters);   // a ChangeVelocityParameters
//   algorithm.calculatePositionThreshold(); // jobs that run endlessly at the velocity
//   algorithm.prepare(start);
//   every cycle: algorithm.calculateMovement(cycle); algorithm.getMovementValues();
//
// While the velocity changes the profile is sampled at the elapsed time. Once it has
// changed, the position advances by a fixed increment per cycle whose low mantissa bits
// are cleared, so that the sum of f increments is exact; what that drops of the velocity
// (the remainder) is added once every f cycles. So rounding errors of the position cannot
// accumulate however long the axis runs. At a position so large that one increment would
// be less than 400 units in the last place, the algorithm refuses to run (result code 140).
//
// No allocation: the trajectories are members, the path calculator lives on the stack of
// prepare.

#include "RefValueChain/Algorithms/MotionAlgorithmAbstract.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/Trajectory/AccelerationControlledTrajectory.hpp"
#include "RefValueChain/Trajectory/JerkControlledTrajectory.hpp"

#include <cstdint>

namespace RefValueChain {

class ChangeVelocityAlgorithm : public MotionAlgorithmAbstract {
public:
    static constexpr double DefaultCycleRate = 1000.0;
    // 400 units in the last place of 1.0 (400 * DBL_EPSILON): the smallest increment per
    // cycle, relative to the position, that the algorithm accepts.
    static constexpr double PositionResolutionLimit = 8.881784197001252e-14;

    ChangeVelocityAlgorithm() = default;
    ChangeVelocityAlgorithm(const ChangeVelocityAlgorithm&) = delete;
    ChangeVelocityAlgorithm& operator=(const ChangeVelocityAlgorithm&) = delete;
    ~ChangeVelocityAlgorithm() override = default;

    // Section 2 while the velocity changes, 4 once it runs at the desired velocity, 5 after
    // handleStalledPrepare (nothing changes then). Any other section throws
    // RefPosGeneratorUnexpectedDefinitionRangeSection; a position beyond the position
    // threshold throws RefPosGeneratorException_FloatingPointResolutionError.
    void calculateMovement(unsigned int timeStamp) override;
    void handleStalledPrepare() override;
    // Plans the velocity change from start. A start position beyond the position threshold
    // throws RefPosGeneratorException_FloatingPointResolutionError and keeps the previous
    // plan; a start that is no number, a start velocity or (with a jerk) a start acceleration
    // beyond 1e75, as a positioning refuses them, and a plan that cannot end throw
    // RefPosGeneratorInvalidFloatingValue (48) and keep it too.
    void prepare(const Physics::MovementValues& start) override;
    // Whether prepare would plan the velocity change from start with the limits in force
    // rather than refuse it; nothing changes, and nothing is thrown for a start it refuses.
    bool canBePlannedFrom(const Physics::MovementValues& start) const;
    // The record must be a ChangeVelocityParameters, else RefPosGeneratorInvalideParameterType;
    // profile mode "leave at master position" is refused. Nothing changes when it throws.
    void setParameters(const MotionAlgorithmParameters* parameters) override;
    // Moves the planned profile (while the velocity changes) and the current position.
    void setPositionRelative(const double& distance) override;
    void setCycleTime(double cycleTime) override;

    // The speed up to which the ramp of a start acceleration beyond the limits may run the
    // velocity (never below the start speed); without it, the desired speed. A positioning
    // that asks where it reaches its target velocity passes its cruising velocity, up to
    // which its own ramp runs.
    void setSpeedCeiling(double speed) { speedCeiling_ = speed; }
    // Overwrites the three limits; the velocity is not taken.
    void setThresholds(double velocity, double acceleration, double deceleration, double jerk);
    // The position beyond which one increment per cycle would drown in the rounding of the
    // position; set only for a desired velocity other than 0.
    void calculatePositionThreshold();
    // The part of the remainder that the countdown still owes the position.
    double getMissingIncrements() const;

    double getDesiredVelocity() const { return desiredVelocity_; }
    double getAccelerationThreshold() const { return accelerationThreshold_; }
    double getDecelerationThreshold() const { return decelerationThreshold_; }
    double getJerk() const { return jerk_; }
    OperationMode::Type getOperationMode() const { return operationMode_; }
    // The planned velocity change; its end position is where the axis reaches the desired
    // velocity.
    const TrajectoryGeneralDescriptionIf& getActiveTrajectory() const { return *activeTrajectory_; }

    // For inspection: the per-cycle bookkeeping of the constant-velocity section.
    double getIncrementPerCycle() const { return incrementPerCycle_; }
    double getIncrementRemainder() const { return incrementRemainder_; }
    std::uint32_t getCycleCountdown() const { return cycleCountdown_; }
    bool isPositionThresholdSet() const { return positionThresholdSet_; }
    double getPositionThreshold() const { return positionThreshold_; }

private:
    bool isPositionThresholdReached(double position) const;
    // A start velocity, or with a jerk a start acceleration, beyond what any move is planned
    // from (PositioningAlgorithm::LargestPlannedMagnitude).
    bool isStartBeyondWhatAnyMoveIsPlannedFrom(const Physics::MovementValues& start) const;
    void prepareWithFiniteJerk(const Physics::MovementValues& start);
    void prepareWithInfiniteJerk(const Physics::MovementValues& start);
    JerkControlledTrajectory planWithFiniteJerk(const Physics::MovementValues& start) const;
    AccelerationControlledTrajectory planWithInfiniteJerk(const Physics::MovementValues& start) const;
    void stepVelocityChange(unsigned int timeStamp);
    void stepConstantVelocity(unsigned int timeStamp);

    bool positionThresholdSet_ = false;
    double positionThreshold_ = 0.0;
    JerkControlledTrajectory jerkControlledTrajectory_;
    AccelerationControlledTrajectory accelerationControlledTrajectory_;
    TrajectoryGeneralDescriptionIf* activeTrajectory_ = &jerkControlledTrajectory_;
    double desiredVelocity_ = 0.0;
    double accelerationThreshold_ = 1000.0;
    double decelerationThreshold_ = 1000.0;
    double jerk_ = 1000000.0;
    OperationMode::Type operationMode_ = OperationMode::Position;
    double timeInProfile_ = 0.0;
    double incrementPerCycle_ = 0.0;
    double incrementRemainder_ = 0.0;
    std::uint32_t cycleCountdown_ = 0;
    double cycleRate_ = DefaultCycleRate;
    double speedCeiling_ = -1.0; // none: the desired speed
};

} // namespace RefValueChain
