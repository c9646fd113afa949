/*
 * Hands out a standstill at a stored position. prepare stores that position and starts the hold; a
 * stall freezes the values until the next prepare.
 */
#include "RefValueChain/Algorithms/HoldPositionAlgorithm.hpp"

namespace RefValueChain {

void HoldPositionAlgorithm::calculateMovement(unsigned int timeStamp)
{
    // Returns before the time stamp is written, so that stays as it was too.
    if (getCurrentDefinitionRangeSection() == DefinitionRangeSection::PrepareStalled) {
        return;
    }
    currentMovementValues_.position = holdPosition_;
    currentMovementValues_.velocity = 0.0;
    currentMovementValues_.acceleration = 0.0;
    currentMovementValues_.timeStamp = timeStamp;
}

void HoldPositionAlgorithm::prepare(const Physics::MovementValues& start)
{
    holdPosition_ = start.position;
    setCurrentDefinitionRangeSection(DefinitionRangeSection::InDefinitionRange);
    currentMovementValues_.torque = 0.0;
}

void HoldPositionAlgorithm::handleStalledPrepare()
{
    setCurrentDefinitionRangeSection(DefinitionRangeSection::PrepareStalled);
}

void HoldPositionAlgorithm::setParameters(const MotionAlgorithmParameters* /*parameters*/) {}

void HoldPositionAlgorithm::setPositionRelative(const double& distance)
{
    holdPosition_ += distance;
    // Stalled, calculateMovement does not copy holdPosition_ out, so the shift is applied here
    // directly: 10 moved by 2.5 shows 12.5 at once.
    if (getCurrentDefinitionRangeSection() == DefinitionRangeSection::PrepareStalled) {
        currentMovementValues_.position += distance;
    }
}

} // namespace RefValueChain
