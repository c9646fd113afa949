#include "RefValueChain/Algorithms/LinearFollowingMotionAlgorithm.hpp"

#include "Cds/MotionInterfaceErrorSource.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Trace.hpp"

#include <cmath>
#include <typeinfo>

namespace RefValueChain {

namespace {

constexpr int TraceInstance = 8;

} // namespace

void LinearFollowingMotionAlgorithm::setCycleTime(double cycleTime)
{
    MotionAlgorithmAbstract::setCycleTime(cycleTime);
    cycleRate_ = 1.0 / cycleTime;
}

void LinearFollowingMotionAlgorithm::setParameters(const MotionAlgorithmParameters* parameters)
{
    if (parameters == nullptr || typeid(*parameters) != typeid(LinearFollowingMotionParameters)) {
        throw RefPosGeneratorInvalideParameterType(
            "In setParameter the parameter types doesn't fit to LinearFollowingMotionParameters");
    }
    const auto& record = static_cast<const LinearFollowingMotionParameters&>(*parameters);
    refuseLeaveAtMasterPosition(record);
    // The PLC binding refuses it too; a record built elsewhere must not make the ratio
    // infinite.
    if (record.getRatioDenominator() == 0U) {
        throw RefPosGeneratorInvalidGearInRatioDenominator("Invalid ratio denominator");
    }
    if (&record != &parameters_) {
        parameters_ = record;
    }
    gearRatio_ = static_cast<double>(parameters_.getRatioNumerator()) /
                 static_cast<double>(parameters_.getRatioDenominator());
}

AxisIf& LinearFollowingMotionAlgorithm::masterOrThrow(const char* message) const
{
    AxisIf* master = parameters_.getMasterAxis();
    if (master == nullptr) {
        throw RefPosGeneratorInvalideParameterType(message);
    }
    return *master;
}

void LinearFollowingMotionAlgorithm::readMasterMovementValues()
{
    masterMovementValues_ = masterOrThrow("In the prepare, the master instance was null").getCurrentMovementValues();
}

double LinearFollowingMotionAlgorithm::getCurrentMasterVelocity()
{
    readMasterMovementValues();
    return masterMovementValues_.velocity;
}

// ---------------------------------------------------------------------------------------
// Catch-up planning

void LinearFollowingMotionAlgorithm::prepare(const Physics::MovementValues& start)
{
    forceMovementValues(start);
    timeInProfile_ = 0.0;
    master_ = &masterOrThrow("In the prepare, the master instance was null");
    readMasterMovementValues();
    rememberedMasterVelocity_ = masterMovementValues_.velocity;
    planCatchUp();
    setCurrentDefinitionRangeSection(trajectory_.getEndTime() < 1.0 / cycleRate_
                                         ? DefinitionRangeSection::SteadyStateInDefinitionRange
                                         : DefinitionRangeSection::InDefinitionRange);
    currentMovementValues_.torque = 0.0;
}

void LinearFollowingMotionAlgorithm::planCatchUp()
{
    const double ratio = gearRatio_;
    const double targetVelocity = ratio * masterMovementValues_.velocity;
    const double scaledMasterAcceleration = ratio * masterMovementValues_.acceleration;
    const double accelerationThreshold = parameters_.getAccelerationThreshold();
    const double decelerationThreshold = parameters_.getDecelerationThreshold();

    trajectory_.reset();
    trajectory_.setInitialPositions(currentMovementValues_.position, currentMovementValues_.velocity,
                                    currentMovementValues_.acceleration);
    const double initialVelocity = trajectory_.getInitialVelocity();
    double velocityDifference = targetVelocity - initialVelocity;
    // Slowing down in the direction of travel uses the deceleration threshold; a slave at
    // rest only speeds up.
    const bool slowingDown = (initialVelocity > 0.0 && velocityDifference <= 0.0) ||
                             (initialVelocity < 0.0 && velocityDifference > 0.0);
    double threshold = slowingDown ? decelerationThreshold : accelerationThreshold;
    const double s = velocityDifference < 0.0 ? -1.0 : 1.0;

    const bool oppositeDirections = (targetVelocity >= 0.0 && initialVelocity < 0.0) ||
                                    (targetVelocity < 0.0 && initialVelocity >= 0.0);
    if (oppositeDirections) {
        // The slave first comes to rest, then speeds up in the master's direction.
        const double braking = s * decelerationThreshold;
        if (initialVelocity != 0.0) {
            double duration = -initialVelocity / (braking - scaledMasterAcceleration);
            // A master accelerating exactly as the slave brakes leaves no finite duration.
            if (!std::isfinite(duration)) {
                duration = FallbackCatchUpDuration;
            }
            trajectory_.addAccelerationPhase(duration, braking);
        }
        velocityDifference = targetVelocity;
        threshold = accelerationThreshold;
    }

    const double acceleration = s * threshold;
    double duration = FallbackCatchUpDuration;
    const bool masterOutrunsSlave = (acceleration > 0.0 && scaledMasterAcceleration >= acceleration) ||
                                    (acceleration <= 0.0 && scaledMasterAcceleration <= acceleration);
    if (!masterOutrunsSlave) {
        duration = velocityDifference / (acceleration - scaledMasterAcceleration);
    }
    trajectory_.addAccelerationPhase(duration, acceleration);
    catchUpAcceleration_ = acceleration;
    remainingVelocityDifference_ = velocityDifference;
    ZV_TRACE_DEBUG(TraceInstance) << "Gear catch-up from " << initialVelocity << " to " << targetVelocity
                                  << " lasts " << trajectory_.getEndTime() << " s";
}

void LinearFollowingMotionAlgorithm::reprepare()
{
    // The record is applied again, as if the job had just been started from here.
    const LinearFollowingMotionParameters record = parameters_;
    setParameters(&record);
    const Physics::MovementValues start = currentMovementValues_;
    prepare(start);
}

// ---------------------------------------------------------------------------------------
// Cycle

void LinearFollowingMotionAlgorithm::calculateMovement(unsigned int timeStamp)
{
    AxisIf& master =
        masterOrThrow("In calculateMovement the parameter types doesn't fit to LinearFollowingMotionParameters");
    master_ = &master;
    master.performCyclicCalculation(getCycleTime(), timeStamp);
    if (!master.areMovementValuesValid()) {
        throw RefPosGeneratorMasterMovementDataInvalid("Master provides no valid position",
                                                       Cds::MotionInterfaceErrorSource::McGearIn);
    }
    readMasterMovementValues();
    const double masterVelocity = masterMovementValues_.velocity;
    const double masterAcceleration = masterMovementValues_.acceleration;

    switch (getCurrentDefinitionRangeSection()) {
    case DefinitionRangeSection::InDefinitionRange: {
        if (std::fabs(masterVelocity - rememberedMasterVelocity_) > VelocityTolerance) {
            reprepare();
        }
        timeInProfile_ += getCycleTime();
        const double extrapolatedTarget = gearRatio_ * masterVelocity + gearRatio_ * masterAcceleration / cycleRate_;
        if (std::fabs(extrapolatedTarget - currentMovementValues_.velocity) <=
            std::fabs(catchUpAcceleration_) / cycleRate_) {
            setCurrentDefinitionRangeSection(DefinitionRangeSection::SteadyStateInDefinitionRange);
            moveCoupled();
            break;
        }
        if (timeInProfile_ >= trajectory_.getEndTime()) {
            reprepare();
            // The new plan starts where the old one ended; this cycle is its first.
            timeInProfile_ += getCycleTime();
        }
        Physics::MovementValues& values = currentMovementValues_;
        trajectory_.getMovementState(timeInProfile_, values.position, values.velocity, values.acceleration);
        break;
    }
    case DefinitionRangeSection::SteadyStateInDefinitionRange:
        moveCoupled();
        break;
    default:
        throw RefPosGeneratorUnexpectedDefinitionRangeSection(
            "LinearFollowingMotionAlgorithm::calculateMovement does not expect "
            "Undefined,AboveDefinitionRange,BelowDefinitionRange");
    }

    currentMovementValues_.timeStamp = timeStamp;
    rememberedMasterVelocity_ = masterVelocity;
    currentMovementValues_.extra2 = masterVelocity;
    currentMovementValues_.extra3 = masterAcceleration;
}

void LinearFollowingMotionAlgorithm::moveCoupled()
{
    Physics::MovementValues& values = currentMovementValues_;
    values.velocity = gearRatio_ * masterMovementValues_.velocity;
    values.acceleration = gearRatio_ * masterMovementValues_.acceleration;
    values.position += gearRatio_ * master_->getPositionChangeSeenByAxis();
}

void LinearFollowingMotionAlgorithm::setPositionRelative(const double& distance)
{
    if (getCurrentDefinitionRangeSection() == DefinitionRangeSection::InDefinitionRange) {
        trajectory_.move(distance);
    }
    currentMovementValues_.position += distance;
}

} // namespace RefValueChain
