/*
 * Builds the parameter record of a relative move in memory that the caller supplies: the record is
 * default-constructed there first, then filled with the distance and limits.
 */
#include "RefValueChain/Algorithms/AdditiveParameters.hpp"

#include <new>

namespace RefValueChain {

AdditiveParameters* AdditiveParameters::createInstance(void* memory, double distance,
                                                       const MotionAlgorithmMovementParameters& movement)
{
    auto* parameters = new (memory) AdditiveParameters();
    parameters->setParameters(TargetPositionDescription(true, distance, 0.0, 0.0), movement,
                              MovementDirection::Positive);
    return parameters;
}

} // namespace RefValueChain
