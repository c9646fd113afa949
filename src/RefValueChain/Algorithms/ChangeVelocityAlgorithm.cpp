#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"

#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/PlanDuration.hpp"
#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/AccelerationSequenceSD.hpp"
#include "RefValueChain/Trajectory/AccelerationSequenceSDSU.hpp"
#include "RefValueChain/Trajectory/AccelerationSequenceSU.hpp"
#include "RefValueChain/Trajectory/ComposerInitialValuesInfiniteJerkPLCO.hpp"
#include "RefValueChain/Trajectory/ComposingPathCalculatorFiniteJerkPLCO.hpp"

#include <cmath>
#include <cstring>

namespace RefValueChain {

namespace {

// Clears the lower 16 of the 52 fraction bits: the sum of up to 2^16 such values stays
// exact as long as the position does not outgrow them by more than the cleared bits.
double withCoarseMantissa(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    bits &= ~std::uint64_t{0xFFFF};
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The number of cycles per second as a countdown start. A cycle rate below 1 (or not a
// number) gives 0: the remainder is then added every cycle.
std::uint32_t cyclesPerSecond(double cycleRate)
{
    if (!(cycleRate >= 1.0)) {
        return 0;
    }
    if (cycleRate >= 4294967295.0) {
        return 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(cycleRate);
}

} // namespace

void ChangeVelocityAlgorithm::setCycleTime(double cycleTime)
{
    MotionAlgorithmAbstract::setCycleTime(cycleTime);
    cycleRate_ = 1.0 / cycleTime;
}

void ChangeVelocityAlgorithm::setParameters(const MotionAlgorithmParameters* parameters)
{
    const auto* record = dynamic_cast<const ChangeVelocityParameters*>(parameters);
    if (record == nullptr) {
        throw RefPosGeneratorInvalideParameterType(
            "In setParameter the parameter types doen't fit to ChangeVelocityAlgorithm");
    }
    refuseLeaveAtMasterPosition(*record);
    // The record's checks leave the velocity to the algorithm; one that is no finite
    // number would become every set-point.
    if (!std::isfinite(record->getDesiredVelocity())) {
        throw RefPosGeneratorInvalidFloatingValue("Velocity of the velocity change is no numeric value!");
    }
    desiredVelocity_ = record->getDesiredVelocity();
    accelerationThreshold_ = record->getAccelerationThreshold();
    decelerationThreshold_ = record->getDecelerationThreshold();
    jerk_ = record->getJerk();
    operationMode_ = record->getOperationMode();
}

void ChangeVelocityAlgorithm::setThresholds(double /*velocity*/, double acceleration, double deceleration,
                                            double jerk)
{
    accelerationThreshold_ = acceleration;
    decelerationThreshold_ = deceleration;
    jerk_ = jerk;
}

void ChangeVelocityAlgorithm::calculatePositionThreshold()
{
    positionThresholdSet_ = false;
    if (std::fabs(desiredVelocity_) > 0.0) {
        positionThreshold_ = desiredVelocity_ * getCycleTime() / PositionResolutionLimit;
        positionThresholdSet_ = std::fabs(positionThreshold_) > 0.0;
    }
}

bool ChangeVelocityAlgorithm::isPositionThresholdReached(double position) const
{
    return std::fabs(desiredVelocity_) > 0.0 && positionThresholdSet_ &&
           std::fabs(position) > std::fabs(positionThreshold_);
}

bool ChangeVelocityAlgorithm::isStartBeyondWhatAnyMoveIsPlannedFrom(const Physics::MovementValues& start) const
{
    // As a positioning refuses it: the products of such values leave the doubles, and a plan
    // ramping such an acceleration down at a jerk sped up where it should have braked. Without
    // a jerk the start acceleration plays no part in the plan.
    return !(std::fabs(start.velocity) <= PositioningAlgorithm::LargestPlannedMagnitude) ||
           (jerk_ != 0.0 && !(std::fabs(start.acceleration) <= PositioningAlgorithm::LargestPlannedMagnitude));
}

double ChangeVelocityAlgorithm::getMissingIncrements() const
{
    return incrementRemainder_ * (cycleRate_ - static_cast<double>(cycleCountdown_)) / cycleRate_;
}

void ChangeVelocityAlgorithm::prepare(const Physics::MovementValues& start)
{
    // A start that is no number would become every set-point of the profile.
    if (!std::isfinite(start.position) || !std::isfinite(start.velocity) || !std::isfinite(start.acceleration)) {
        throw RefPosGeneratorInvalidFloatingValue("Start of the velocity change is no numeric value!");
    }
    if (isStartBeyondWhatAnyMoveIsPlannedFrom(start)) {
        throw RefPosGeneratorInvalidFloatingValue(
            "Start of the velocity change is too large to be planned in floating-point numbers!");
    }
    if (isPositionThresholdReached(start.position)) {
        throw RefPosGeneratorException_FloatingPointResolutionError(
            "Too big difference between position and desired velocity!");
    }

    const double increment = withCoarseMantissa(desiredVelocity_ / cycleRate_);
    const double remainder = desiredVelocity_ - increment * cycleRate_;

    if (jerk_ != 0.0) {
        prepareWithFiniteJerk(start);
    } else {
        prepareWithInfiniteJerk(start);
    }

    incrementPerCycle_ = increment;
    incrementRemainder_ = remainder;
    cycleCountdown_ = cyclesPerSecond(cycleRate_);
    activeTrajectory_->forceEndVelocity(desiredVelocity_);
    timeInProfile_ = 0.0;
    setCurrentDefinitionRangeSection(DefinitionRangeSection::InDefinitionRange);
    // The first cycle tests the position it starts from against the threshold: that is the
    // start position, not whatever a previous run of this algorithm left behind.
    currentMovementValues_.position = start.position;
    currentMovementValues_.velocity = start.velocity;
    currentMovementValues_.acceleration = start.acceleration;
    currentMovementValues_.torque = 0.0;
}

bool ChangeVelocityAlgorithm::canBePlannedFrom(const Physics::MovementValues& start) const
{
    if (!std::isfinite(start.position) || !std::isfinite(start.velocity) || !std::isfinite(start.acceleration) ||
        isStartBeyondWhatAnyMoveIsPlannedFrom(start) || isPositionThresholdReached(start.position)) {
        return false;
    }
    if (jerk_ != 0.0) {
        const JerkControlledTrajectory trajectory = planWithFiniteJerk(start);
        return PlanDuration::canEnd(trajectory, trajectory.getEndPosition(), getCycleTime());
    }
    const AccelerationControlledTrajectory trajectory = planWithInfiniteJerk(start);
    return PlanDuration::canEnd(trajectory, trajectory.getEndPosition(), getCycleTime());
}

void ChangeVelocityAlgorithm::prepareWithFiniteJerk(const Physics::MovementValues& start)
{
    // Everything that can throw happens before the member trajectory is touched, so a
    // refused preparation keeps the previous plan.
    const JerkControlledTrajectory trajectory = planWithFiniteJerk(start);
    PlanDuration::refusePlanThatCannotEnd(trajectory, trajectory.getEndPosition(), getCycleTime(),
                                          "Velocity change would last longer than the cycles can count!");
    jerkControlledTrajectory_ = trajectory;
    activeTrajectory_ = &jerkControlledTrajectory_;
}

JerkControlledTrajectory ChangeVelocityAlgorithm::planWithFiniteJerk(const Physics::MovementValues& start) const
{
    ComposingPathCalculatorFiniteJerkPLCO calculator;
    // No forced ramp runs the speed beyond the larger of the desired (or the given ceiling)
    // and the start speed.
    const double ceiling = speedCeiling_ >= 0.0 ? speedCeiling_ : std::fabs(desiredVelocity_);
    calculator.initializeAsComposer(start.velocity, start.acceleration, accelerationThreshold_,
                                    decelerationThreshold_, jerk_, ceiling);
    calculator.setConfigurationWithVelocity(desiredVelocity_);
    calculator.setVelocityForLastCalculation(desiredVelocity_);

    JerkControlledTrajectory trajectory;
    trajectory.setInitialPositions(start.position, start.velocity, calculator.getStartAcceleration());
    // At the desired velocity already there is nothing to change. (With limits so small
    // that their squares vanish, the composer would ramp the acceleration to its limit and
    // back: a stop of an axis at rest lasting seconds, in which it could not be reset.)
    if (start.velocity != desiredVelocity_ || start.acceleration != 0.0) {
        // A velocity change needs at most a forced phase and five sequence phases: it fits.
        calculator.addPhasesForLastCalculation(trajectory);
    }
    return trajectory;
}

void ChangeVelocityAlgorithm::prepareWithInfiniteJerk(const Physics::MovementValues& start)
{
    const AccelerationControlledTrajectory trajectory = planWithInfiniteJerk(start);
    PlanDuration::refusePlanThatCannotEnd(trajectory, trajectory.getEndPosition(), getCycleTime(),
                                          "Velocity change would last longer than the cycles can count!");
    accelerationControlledTrajectory_ = trajectory;
    activeTrajectory_ = &accelerationControlledTrajectory_;
}

AccelerationControlledTrajectory ChangeVelocityAlgorithm::planWithInfiniteJerk(const Physics::MovementValues& start) const
{
    AccelerationControlledTrajectory trajectory;
    trajectory.setInitialPositions(start.position, start.velocity, start.acceleration);

    const double initialVelocity = trajectory.getInitialVelocity();
    const double s = initialVelocity < 0.0 ? -1.0 : 1.0;
    const ComposerInitialValuesInfiniteJerkPLCO values{initialVelocity, accelerationThreshold_,
                                                       decelerationThreshold_, initialVelocity * initialVelocity};
    AccelerationSequenceSDSU slowDownSpeedUp;
    AccelerationSequenceSU speedUp;
    AccelerationSequenceSD slowDown;
    AccelerationSequence* sequence = &slowDown;
    if (desiredVelocity_ * s < 0.0) {
        sequence = &slowDownSpeedUp;
    } else if (desiredVelocity_ * s > initialVelocity * s) {
        sequence = &speedUp;
    }
    sequence->setInitialValues(&values);
    sequence->addComposerPhasesForLastCalculation(desiredVelocity_, trajectory, s);
    return trajectory;
}

void ChangeVelocityAlgorithm::calculateMovement(unsigned int timeStamp)
{
    switch (getCurrentDefinitionRangeSection()) {
    case DefinitionRangeSection::InDefinitionRange:
        stepVelocityChange(timeStamp);
        break;
    case DefinitionRangeSection::SteadyStateInDefinitionRange:
        stepConstantVelocity(timeStamp);
        break;
    case DefinitionRangeSection::PrepareStalled:
        break;
    default:
        throw RefPosGeneratorUnexpectedDefinitionRangeSection(
            "ChangeVelocityAlgorithm::calculateMovement do not expect "
            "Undefined,AboveDefinitionRange,BelowDefinitionRange");
    }
}

void ChangeVelocityAlgorithm::stepVelocityChange(unsigned int timeStamp)
{
    if (isPositionThresholdReached(currentMovementValues_.position)) {
        throw RefPosGeneratorException_FloatingPointResolutionError(
            "The difference between position and desired velocity is to big!");
    }
    timeInProfile_ += getCycleTime();
    Physics::MovementValues& values = currentMovementValues_;
    const double endTime = activeTrajectory_->getEndTime();
    if (timeInProfile_ < endTime) {
        activeTrajectory_->getMovementState(timeInProfile_, values.position, values.velocity, values.acceleration);
    } else {
        setCurrentDefinitionRangeSection(DefinitionRangeSection::SteadyStateInDefinitionRange);
        values.position = activeTrajectory_->getEndPosition() + (timeInProfile_ - endTime) * desiredVelocity_;
        values.velocity = activeTrajectory_->getEndVelocity();
        values.acceleration = 0.0;
    }
    values.timeStamp = timeStamp;
}

void ChangeVelocityAlgorithm::stepConstantVelocity(unsigned int timeStamp)
{
    if (isPositionThresholdReached(currentMovementValues_.position)) {
        throw RefPosGeneratorException_FloatingPointResolutionError(
            "The difference between position and desired velocity is to big!");
    }
    Physics::MovementValues& values = currentMovementValues_;
    values.position += incrementPerCycle_;
    values.velocity = desiredVelocity_;
    values.acceleration = 0.0;
    values.timeStamp = timeStamp;
    if (cycleCountdown_ > 0) {
        --cycleCountdown_;
    }
    if (cycleCountdown_ == 0) {
        values.position += incrementRemainder_;
        cycleCountdown_ = cyclesPerSecond(cycleRate_);
    }
}

void ChangeVelocityAlgorithm::handleStalledPrepare()
{
    setCurrentDefinitionRangeSection(DefinitionRangeSection::PrepareStalled);
}

void ChangeVelocityAlgorithm::setPositionRelative(const double& distance)
{
    if (getCurrentDefinitionRangeSection() != DefinitionRangeSection::SteadyStateInDefinitionRange) {
        activeTrajectory_->move(distance);
    }
    currentMovementValues_.position += distance;
}

} // namespace RefValueChain
