#include "RefValueChain/Algorithms/PositioningParameters.hpp"

#include "RefValueChain/Algorithms/ParameterRecordChecks.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <new>

namespace RefValueChain {

PositioningParameters* PositioningParameters::createInstance(void* memory, const TargetPositionDescription& target,
                                                             const MotionAlgorithmMovementParameters& movement,
                                                             MovementDirection::Type direction)
{
    checkMovementParameters(movement);
    auto* parameters = new (memory) PositioningParameters();
    parameters->setParameters(target, movement, direction);
    return parameters;
}

void PositioningParameters::checkMovementParameters(const MotionAlgorithmMovementParameters& movement)
{
    using namespace ParameterRecordChecks;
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
    direction_ = direction;
}

} // namespace RefValueChain
