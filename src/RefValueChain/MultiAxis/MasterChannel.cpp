/*
 * Carries a master axis's motion into its channel of a multi-axis group. Synchronizing copies the
 * axis's values whole; each later update adds only the axis's last position difference, so a shift
 * made by setPosition lasts until the next synchronization. The group's step calculates the axis
 * first, then calls the functions for a calculated axis under the group's lock.
 */
#include "RefValueChain/MultiAxis/MasterChannel.hpp"

#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/MultiAxis/MultiAxisGroup.hpp"

namespace RefValueChain {

MasterChannel::MasterChannel(AxisIf& masterAxis, MultiAxisGroup& group,
                             Util::HandleManagerIf<MultiAxisElement>& handleManager)
    : MultiAxisElement(handleManager), masterAxis_(&masterAxis), group_(&group)
{
}

// Once registered, the channel belongs to the group, which deletes it.
void MasterChannel::registerMasterChannel() { group_->registerMasterChannel(this); }

void MasterChannel::synchronizeMovementValuesToConnectedAxis(double cycleTime, unsigned int cycleCounter)
{
    masterAxis_->performCyclicCalculation(cycleTime, cycleCounter);
    synchronizeToCalculatedAxis();
}

void MasterChannel::synchronizeToCalculatedAxis()
{
    masterMovementValues_ = masterAxis_->getCurrentMovementValues();
    // Only here can an invalid channel become valid again.
    valid_.store(masterAxis_->getCurrentStateEnum() != Axis::PlcOpen::State::Homing, std::memory_order_relaxed);
}

// Takes over validity alone: the axis's movement in this cycle is not added to the channel.
void MasterChannel::movementDataShouldBeUpdatedThisCycle(double cycleTime, unsigned int cycleCounter)
{
    masterAxis_->performCyclicCalculation(cycleTime, cycleCounter);
    takeValidityOfCalculatedAxis();
}

void MasterChannel::takeValidityOfCalculatedAxis()
{
    if (valid_.load(std::memory_order_relaxed)) {
        valid_.store(masterAxis_->areMovementValuesValid(), std::memory_order_relaxed);
    }
}

void MasterChannel::updateMasterMovementValues(double cycleTime, unsigned int cycleCounter)
{
    masterAxis_->performCyclicCalculation(cycleTime, cycleCounter);
    updateFromCalculatedAxis();
}

void MasterChannel::updateFromCalculatedAxis()
{
    // Checked first, so an invalid channel keeps its last values.
    takeValidityOfCalculatedAxis();
    if (valid_.load(std::memory_order_relaxed)) {
        // With the axis at 100 and the channel set to 0, a move to 102 gives 2.
        masterMovementValues_.position += masterAxis_->getPositionDifferenceInLastRealTimeCycle();
        masterMovementValues_.velocity = masterAxis_->getCurrentVelocity();
        masterMovementValues_.acceleration = masterAxis_->getCurrentAcceleration();
    }
}

// Throws with the position unchanged if the lock cannot be taken.
void MasterChannel::setPosition(bool relative, double value)
{
    // The PLC task must not meet the group's step halfway.
    group_->takeWorkOnChannelLock();
    if (relative) {
        masterMovementValues_.position += value;
    } else {
        masterMovementValues_.position = value;
    }
    group_->giveWorkOnChannelLock();
}

bool MasterChannel::isMasterChannelHoming() const
{
    return masterAxis_->getCurrentStateEnum() == Axis::PlcOpen::State::Homing;
}

Physics::MovementValues MasterChannel::getMovementValues() const
{
    group_->takeWorkOnChannelLock();
    const Physics::MovementValues copy = masterMovementValues_;
    group_->giveWorkOnChannelLock();
    return copy;
}

} // namespace RefValueChain
