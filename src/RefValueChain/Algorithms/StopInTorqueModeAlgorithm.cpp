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
    setCurrentDefinitionRangeSection(DefinitionRangeSection::InDefinitionRange);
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
        drive_->halt();
        if (drive_->isDriveInStandstill() && drive_->isDriveStatusHalt()) {
            drive_->restartAfterHalt();
            setCurrentDefinitionRangeSection(DefinitionRangeSection::SteadyStateInDefinitionRange);
        }
        currentMovementValues_.position = drive_->getScaledPositionFeedbackDrive();
        break;
    default:
        currentMovementValues_.torque = 0.0;
        throw RefPosGeneratorUnexpectedDefinitionRangeSection(
            "TorqueControlAlgorithm::calculateMovement do not expect Undefined,AboveDefinitionRange,BelowDefinitionRange");
    }
    currentMovementValues_.timeStamp = timeStamp;
}

} // namespace RefValueChain
