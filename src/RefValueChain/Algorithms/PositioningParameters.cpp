/*
 * Holds the target and limits of a point-to-point move and turns an absolute target on a modulo
 * axis into a linear one. createInstance checks limits and target before it builds the record,
 * while setParameters copies what it is given. For the modulo conversion a temporary velocity
 * change is planned from the start state; where it ends is the earliest position at which the axis
 * can have the target velocity, and the verifier rewrites the target counting from there. The
 * limits must therefore be set before a conversion.
 */
#include "RefValueChain/Algorithms/PositioningParameters.hpp"

#include "Math/BasicMathConstants.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/Algorithms/ParameterRecordChecks.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <cmath>
#include <new>

namespace RefValueChain {

PositioningParameters* PositioningParameters::createInstance(void* memory, const TargetPositionDescription& target,
                                                             const MotionAlgorithmMovementParameters& movement,
                                                             MovementDirection::Type direction)
{
    // Both checks run before memory is touched, so a refused record leaves whatever lies there as
    // it was.
    checkMovementParameters(movement);
    // The target is no limit, so any finite value will do; one that is no number would
    // become every set-point of the job.
    if (!std::isfinite(target.targetPosition) || !std::isfinite(target.targetVelocity) ||
        !std::isfinite(target.targetAcceleration)) {
        throw RefPosGeneratorInvalidFloatingValue("Target of the positioning is no numeric value!");
    }
    // Placement new: the caller provides and keeps the storage, which must be large enough and
    // aligned for a PositioningParameters.
    auto* parameters = new (memory) PositioningParameters();
    parameters->setParameters(target, movement, direction);
    return parameters;
}

void PositioningParameters::checkMovementParameters(const MotionAlgorithmMovementParameters& movement)
{
    using namespace ParameterRecordChecks;
    // A jerk of 0 passes, as it stands for infinite jerk; the other three limits must be above 0,
    // since a move could not start, stop or travel without them.
    if (isNegativeOrNotFinite(movement.jerk)) {
        throw RefPosGeneratorNegativeJerk("Nonpositive jerk value in PositioningAlgorithm!");
    }
    if (isNotPositiveOrNotFinite(movement.acceleration)) {
        throw RefPosGeneratorNonpositveAccThreshold(
            "Nonpositive acceleration threshold for acceleration phase in PositioningAlgorithm");
    }
    if (isNotPositiveOrNotFinite(movement.deceleration)) {
        throw RefPosGeneratorNonpositveDecThreshold(
            "Nonpositive acceleration threshold for deceleration phase in PositioningAlgorithm");
    }
    if (isNotPositiveOrNotFinite(movement.velocity)) {
        throw RefPosGeneratorNonpositveCruisingVelocity("Nonpositive cruising velocity in PositioningAlgorithm!");
    }
}

void PositioningParameters::setParameters(const TargetPositionDescription& target,
                                          const MotionAlgorithmMovementParameters& movement,
                                          MovementDirection::Type direction)
{
    target_.relative = target.relative;
    target_.targetPosition = target.targetPosition;
    target_.targetVelocity = target.targetVelocity;
    target_.targetAcceleration = target.targetAcceleration;
    cruisingVelocity_ = movement.velocity;
    accelerationThreshold_ = movement.acceleration;
    decelerationThreshold_ = movement.deceleration;
    jerk_ = movement.jerk;
    // Taken from its own argument: a direction carried in movement is not read here.
    direction_ = direction;
}

void PositioningParameters::setAbsoluteModuloWithDirectionAsRelative(
    const PositionInMovementRangeVerifierAdapter& verifier, const Physics::MovementValues& start)
{
    // Not a number is refused with the rest: it would reach every planned position.
    if (!(std::fabs(target_.targetAcceleration) <= Math::BasicMathConstants<double>::Epsilon)) {
        throw RefPosGeneratorGeneralPositioning(
            "Currently the positioning and the change of velocity are bound to end without acceleration");
    }
    // A position on the linear axis, not a length: at speed 100, with a deceleration of 1000,
    // infinite jerk and a target velocity of 0, stopping takes 100 * 100 / (2 * 1000) = 5 units,
    // so from 350 the count begins at 355.
    const double from = getMinimalPositioningDistance(start);
    // Overwrites the target in place. After this the record holds a linear position, so a further
    // conversion would start from that and not from the position within the period.
    verifier.determinePositioningInformationForModuloWithDirection(target_, direction_, from);
}

void PositioningParameters::setAbsoluteModuloWithDirectionAsRelative(
    const PositionInMovementRangeVerifierAdapter& verifier, double position)
{
    Physics::MovementValues start = verifier.getVerifiedMovementValuesForAxis();
    start.position = position;
    setAbsoluteModuloWithDirectionAsRelative(verifier, start);
}

double PositioningParameters::getMinimalPositioningDistance(const Physics::MovementValues& start) const
{
    // The target acceleration is not handed on: the velocity change is planned without one, which
    // fits the conversion because it refuses any other than 0 beforehand.
    const ChangeVelocityParameters velocityChange(target_.targetVelocity, accelerationThreshold_,
                                                  decelerationThreshold_, jerk_, OperationMode::Position);
    // A local planner keeps the query free of side effects on the record. Its parameters and speed
    // ceiling have to be set before prepare, which plans with them.
    ChangeVelocityAlgorithm algorithm;
    algorithm.setParameters(&velocityChange);
    // Counted from where a gentler ramp would have stopped, the target would lie where the
    // positioning's own ramp (up to the cruising velocity) has carried the axis past it: the
    // move would come back against its direction, by turns.
    algorithm.setSpeedCeiling(cruisingVelocity_);
    algorithm.prepare(start);
    // No cycle has to be run: the end position is known as soon as the plan exists.
    return algorithm.getActiveTrajectory().getEndPosition();
}

double PositioningParameters::getMinimalPositioningDistance(const PositionInMovementRangeVerifierAdapter& verifier,
                                                            double position) const
{
    Physics::MovementValues start = verifier.getVerifiedMovementValuesForAxis();
    start.position = position;
    return getMinimalPositioningDistance(start);
}

} // namespace RefValueChain
