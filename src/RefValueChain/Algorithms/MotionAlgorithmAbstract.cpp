/*
 * Keeps the generated movement values and the accumulated position offset apart and joins them
 * only when the values are read. The remaining methods are defaults that throw until a derived
 * algorithm overrides them.
 */
#include "RefValueChain/Algorithms/MotionAlgorithmAbstract.hpp"

#include "RefValueChain/Algorithms/MotionAlgorithmParameters.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

namespace RefValueChain {

const Physics::MovementValues& MotionAlgorithmAbstract::getMovementValues() const
{
    // Starting from a fresh copy keeps repeated reads from adding the offset twice: position 10
    // with offset 5 reads 15 each time. The returned reference is to a member that the next call
    // overwrites.
    returnedMovementValues_ = currentMovementValues_;
    returnedMovementValues_.position += positionOffset_;
    return returnedMovementValues_;
}

void MotionAlgorithmAbstract::forceMovementValues(const Physics::MovementValues& values)
{
    currentMovementValues_ = values;
    // Without this reset, a position forced to 50 with an old offset of 5 would read back as 55.
    positionOffset_ = 0.0;
}

void MotionAlgorithmAbstract::setPositionRelative(const double& distance) { positionOffset_ += distance; }

double MotionAlgorithmAbstract::getTargetPosition() const
{
    throw RefPosGeneratorMethodNotCallable("Method isn't callable on abstract algorithm!");
}

void MotionAlgorithmAbstract::handleStalledPrepare()
{
    throw RefPosGeneratorMethodNotCallable("Method isn't callable on abstract algorithm!");
}

void MotionAlgorithmAbstract::prepare(const Physics::MovementValues& /*start*/)
{
    throw RefPosGeneratorInvalidFunctionCall("prepare cannot be called with parameters");
}

void MotionAlgorithmAbstract::refuseLeaveAtMasterPosition(const MotionAlgorithmParameters& parameters)
{
    if (parameters.getBasicCamParameters().profileMode == BasicCamParameters::LeaveAtMasterPosition) {
        throw RefPosGeneratorException("Leave at master position only allowed to be set by successor!");
    }
}

} // namespace RefValueChain
