#pragma once

#include "RefValueChain/MultiAxis/MultiAxisElement.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"

#include <atomic>

namespace RefValueChain {

class AxisIf;
class MultiAxisGroup;

// One master axis of a multi-axis group as the group's PLC code sees it. The channel's
// position starts at the axis position when the group synchronizes, then follows the
// axis's movement (not its absolute position), and the PLC may shift it without moving the
// axis; velocity and acceleration are the axis's. Once invalid, the channel stays invalid
// until the next synchronization.
//
// The values are changed by the group's step (under the group's lock) and by the PLC's
// setPosition, which takes the group's lock; getMovementValues reads them as one copy
// under it.
class MasterChannel : public MultiAxisElement {
public:
    MasterChannel(AxisIf& masterAxis, MultiAxisGroup& group, Util::HandleManagerIf<MultiAxisElement>& handleManager);
    ~MasterChannel() override = default;

    Type getType() const override { return TypeMasterChannel; }

    // Registers the channel in its group; the group's refusals reach the caller.
    void registerMasterChannel();
    // Each has the axis calculate its cycle, then takes the axis's values as the one below.
    void synchronizeMovementValuesToConnectedAxis(double cycleTime, unsigned int cycleCounter);
    void updateMasterMovementValues(double cycleTime, unsigned int cycleCounter);
    void movementDataShouldBeUpdatedThisCycle(double cycleTime, unsigned int cycleCounter);
    // The same with the axis's cycle calculated before, as the group's step does it: the
    // axis's lock is never taken under the group's.
    void synchronizeToCalculatedAxis();
    void updateFromCalculatedAxis();
    // relative: the value is added to the channel position. The axis is not touched.
    void setPosition(bool relative, double value);

    AxisIf* getMasterAxis() const noexcept { return masterAxis_; }
    MultiAxisGroup* getGroup() const noexcept { return group_; }
    bool isMovementValueOfMasterChannelValid() const noexcept { return valid_.load(std::memory_order_relaxed); }
    // Under the group's lock: the axis stopped at once, its values are no longer followed.
    void invalidate() noexcept { valid_.store(false, std::memory_order_relaxed); }
    bool isMasterChannelHoming() const;
    // One consistent copy of the channel's values.
    Physics::MovementValues getMovementValues() const;

private:
    void takeValidityOfCalculatedAxis();

    AxisIf* masterAxis_;
    MultiAxisGroup* group_;
    Physics::MovementValues masterMovementValues_;
    // Read by PLC tasks without the lock.
    std::atomic<bool> valid_{false};
};

} // namespace RefValueChain
