#pragma once

#include "RefValueChain/Algorithms/MotionAlgorithmAbstract.hpp"

namespace DeviceAPI::Drives {
class MotionJobSpecificDriveIf;
}

namespace RefValueChain {

// Stops an axis whose drive runs in torque mode: the drive halts by itself, and the
// algorithm follows the drive's actual position until the drive reports standstill in its
// halt state, then lets the drive leave the halt state.
//
// It also stops an axis whose drive another has told to halt (the restore of a torque
// homing's limits, which releases the drive once they are back): then it follows the drive
// without halting or releasing it, and ends once the drive stands released. Ramping down
// along set-points instead would move the axis's position away from a drive that takes none.
class StopInTorqueModeAlgorithm : public MotionAlgorithmAbstract {
public:
    StopInTorqueModeAlgorithm() = default;
    ~StopInTorqueModeAlgorithm() override = default;

    void calculateMovement(unsigned int timeStamp) override;
    void prepare(const Physics::MovementValues& start) override;
    // The drive does the stopping; no parameters are needed.
    void setParameters(const MotionAlgorithmParameters* parameters) override;

    virtual void setMotionJobSpecificDriveIf(DeviceAPI::Drives::MotionJobSpecificDriveIf* drive);
    // Before the preparation: whether the algorithm halts the drive and releases it (the
    // default), or follows a halt that another releases.
    void setHaltsTheDrive(bool halts) noexcept { haltsTheDrive_ = halts; }
    bool haltsTheDrive() const noexcept { return haltsTheDrive_; }

private:
    void standStill() noexcept;

    DeviceAPI::Drives::MotionJobSpecificDriveIf* drive_ = nullptr;
    bool haltsTheDrive_ = true;
    // The drive stood halted in the cycle before as well.
    bool haltedAtRestLastCycle_ = false;
};

} // namespace RefValueChain
