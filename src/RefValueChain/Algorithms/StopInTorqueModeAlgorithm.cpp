#include "RefValueChain/Algorithms/StopInTorqueModeAlgorithm.hpp"

#include "DeviceAPI/Drives/MotionJobSpecificDriveIf.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

namespace RefValueChain {

void StopInTorqueModeAlgorithm::setMotionJobSpecificDriveIf(DeviceAPI::Drives::MotionJobSpecificDriveIf* drive)
{
    drive_ = drive;
}

void StopInTorqueModeAlgorithm::setParameters(const MotionAlgorithmParameters* /*parameters*/) {}

void StopInTorqueModeAlgorithm::prepare(const Physics::MovementValues& start)
{
    currentMovementValues_.position = start.position;
    currentMovementValues_.torque = start.torque;
    positionOffset_ = 0.0;
    haltedAtRestLastCycle_ = false;
    setCurrentDefinitionRangeSection(DefinitionRangeSection::InDefinitionRange);
}

// The speed the axis had when it followed the drive before the drive showed its halt is
// long gone once the drive stands: the stop ends at rest, and what comes after it starts
// from there.
void StopInTorqueModeAlgorithm::standStill() noexcept
{
    currentMovementValues_.velocity = 0.0;
    currentMovementValues_.acceleration = 0.0;
}

void StopInTorqueModeAlgorithm::calculateMovement(unsigned int timeStamp)
{
    switch (getCurrentDefinitionRangeSection()) {
    case DefinitionRangeSection::SteadyStateInDefinitionRange:
        break;
    case DefinitionRangeSection::InDefinitionRange:
        // Only the drive can stop a torque-controlled axis; without one there is nothing to
        // halt and no position to follow.
        if (drive_ == nullptr) {
            throw RefPosGeneratorException_DriveInvalid("No drive to stop in torque mode");
        }
        drive_->updateAccumulatedVelocities();
        if (haltsTheDrive_) {
            drive_->halt();
            // The status word reports the halt a cycle before the axis sees the position the
            // drive stopped at, while the drive's command already stands there; a last
            // braking step below the standstill velocity (in units of a coarse scaling any
            // step is) would reach the drive on its release as the axis's step on top of
            // that command. Released once the drive has stood halted for two cycles: the
            // axis has then seen where it stands and hands it no step.
            const bool standing = drive_->isDriveInStandstill();
            const bool haltedAtRest = standing && drive_->isDriveStatusHalt();
            if (haltedAtRest && haltedAtRestLastCycle_) {
                drive_->restartAfterHalt();
                setCurrentDefinitionRangeSection(DefinitionRangeSection::SteadyStateInDefinitionRange);
            }
            haltedAtRestLastCycle_ = haltedAtRest;
            if (standing) {
                standStill();
            }
        } else if (!drive_->isHaltCommanded()) {
            // Released by the other, which need not wait until the axis sees the drive stand:
            // from now on the axis's position is the drive's command. Following the drive's
            // filtered and compensated feedback with it would hand the drive its own
            // movement as its command and let it run on: the axis holds where it last saw
            // the drive and ends once the drive stands.
            if (drive_->isDriveInStandstill()) {
                standStill();
                setCurrentDefinitionRangeSection(DefinitionRangeSection::SteadyStateInDefinitionRange);
            }
            break;
        }
        // The drive's position is where the axis is. A shift of the axis's coordinates (a
        // modulo wrap, a position set) moves the drive's feedback with it: no offset of its
        // own is kept on top.
        currentMovementValues_.position = drive_->getScaledPositionFeedbackDrive();
        positionOffset_ = 0.0;
        break;
    default:
        currentMovementValues_.torque = 0.0;
        throw RefPosGeneratorUnexpectedDefinitionRangeSection(
            "TorqueControlAlgorithm::calculateMovement do not expect Undefined,AboveDefinitionRange,BelowDefinitionRange");
    }
    currentMovementValues_.timeStamp = timeStamp;
}

} // namespace RefValueChain
