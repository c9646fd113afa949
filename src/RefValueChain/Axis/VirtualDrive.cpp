/*
 * Answers the drive interface from six fields and fixed values, so an axis can run its cycle with
 * no hardware behind it. The reference setters and the relative moves write the same fields that
 * the feedback getters read, so a set-point counts as reached at the next read. The enable switch
 * feeds the status answers, and the combined status is built from the single getters. Where there
 * is nothing to scale, reset or halt, a method is empty or returns a constant. The fields are
 * plain and unlocked, so calls from several threads need ordering from outside.
 */
#include "RefValueChain/Axis/VirtualDrive.hpp"

namespace RefValueChain {

// MotionJobSpecificDriveIf

double VirtualDrive::getScaledPositionFeedbackDrive() const
{
    return position_;
}

// Empty because the drive has no motion of its own to stop: its position changes only when a
// caller writes or shifts it.
void VirtualDrive::halt() {}

bool VirtualDrive::isDriveInStandstill() const
{
    return false;
}

bool VirtualDrive::isDriveStatusActive() const
{
    return enabled_;
}

bool VirtualDrive::isDriveStatusHalt() const
{
    return false;
}

bool VirtualDrive::isHaltCommanded() const
{
    return false;
}

void VirtualDrive::restartAfterHalt() {}

void VirtualDrive::updateAccumulatedVelocities() {}

// AxisSpecificDriveIf

void VirtualDrive::setFeedbackAsRefPosition() {}

void VirtualDrive::enable(bool on)
{
    enabled_ = on;
}

// The exact opposite of isEnabled, so one call of enable flips both answers together.
bool VirtualDrive::hasToBeFollowed() const
{
    return !enabled_;
}

void VirtualDrive::moveRelative(double distance)
{
    // The old position is saved before the distance is added. From 10 with a distance of 2, the
    // last-cycle getter then gives 10 and the feedback getters 12.
    lastCyclePosition_ = position_;
    position_ += distance;
}

// A velocity or torque command leaves the position where it is; only position commands move this
// drive.
void VirtualDrive::moveWithVelocityOrTorque(const Physics::MovementValues& /*movementValues*/) {}

void VirtualDrive::setCsxOperationMode(unsigned int /*operationMode*/) {}

std::uint8_t VirtualDrive::getMappedDatasForCyclicSynchronousDriveModes() const
{
    return 0;
}

std::uint8_t VirtualDrive::getTriedMappedDatasForCyclicSynchronousDriveModes() const
{
    return 0;
}

OperationMode::Type VirtualDrive::getOperationModeFromCommandWord() const
{
    // Fixed, like the status-side answer below, so the commanded and the reported mode agree
    // whatever setCsxOperationMode was given.
    return OperationMode::Position;
}

OperationModeStatus::Type VirtualDrive::getOperationModeFromStatusWord() const
{
    return OperationModeStatus::Position;
}

void VirtualDrive::leaveOperationStateWithStop() {}

void VirtualDrive::setReferencePosition(double position)
{
    // Reference and feedback are one field, so no following error can arise between them.
    position_ = position;
}

void VirtualDrive::standAt(double position) noexcept
{
    // Both positions get the same value, so a takeover does not look like a jump, and velocity and
    // acceleration left from earlier use are cleared for the same reason.
    position_ = position;
    lastCyclePosition_ = position;
    velocity_ = 0.0;
    acceleration_ = 0.0;
}

void VirtualDrive::setReferenceVelocity(double velocity)
{
    velocity_ = velocity;
}

void VirtualDrive::setReferenceAcceleration(double acceleration)
{
    acceleration_ = acceleration;
}

void VirtualDrive::performFirstCycleInOperationStateInitialization() {}

void VirtualDrive::resetWasInOperationStateInLastCycle() {}

bool VirtualDrive::wasDriveInOperationStateInLastCycle() const
{
    // A constant, so the two methods above have no state to set or reset.
    return true;
}

bool VirtualDrive::getTimeoutError() const
{
    return false;
}

void VirtualDrive::resetTimeoutError() {}

bool VirtualDrive::hasOperationModeSwitchTakenTooLong() const
{
    return false;
}

bool VirtualDrive::isDriveReadyAndPowerApplied() const
{
    return false;
}

DeviceAPI::Drives::AxisSpecificDriveStatus VirtualDrive::getCurrentAxisSpecificDriveStatus() const
{
    DeviceAPI::Drives::AxisSpecificDriveStatus status;
    // Filled through the getters, so the combined status cannot disagree with the single answers.
    // When enabled it holds statusActive and enabled as true, and hasToBeFollowed and
    // readyAndPowerApplied as false.
    status.error = getError();
    status.wasInOperationStateInLastCycle = wasDriveInOperationStateInLastCycle();
    status.readyAndPowerApplied = isDriveReadyAndPowerApplied();
    status.hasToBeFollowed = hasToBeFollowed();
    status.statusActive = isDriveStatusActive();
    status.enabled = isEnabled();
    return status;
}

DeviceAPI::AsyncBusCommunicationIf* VirtualDrive::getSlaveAsyncBusCommunicationAspect()
{
    // There is no bus behind this drive, so a caller has to test the pointer before using it.
    return nullptr;
}

std::int32_t VirtualDrive::readPositionFeedbackValue() const
{
    // There are no raw increments here. The increment conversions answer 0 as well, so a position
    // has to be read through the scaled getters.
    return 0;
}

std::int32_t VirtualDrive::readPositionCommandValue() const
{
    return 0;
}

void VirtualDrive::configureScaler(double /*position*/, std::int32_t /*increments*/) {}

std::int32_t VirtualDrive::calculateTargetIncrementsFromHomingTargetAxisPos(double /*position*/) const
{
    return 0;
}

double VirtualDrive::calculateHomingPositionOverflow(double /*axisPosition*/, std::int32_t /*increments*/) const
{
    return 0.0;
}

double VirtualDrive::convertIncrementsToUserUnitsWithoutScalerOffset(std::int32_t /*increments*/) const
{
    return 0.0;
}

double VirtualDrive::getContinuousStallTorqueInNm() const
{
    return 0.0;
}

void VirtualDrive::updatePositionCommandValue() {}

bool VirtualDrive::isActualTorqueMappedInCyclicCommunication()
{
    return false;
}

double VirtualDrive::getActualTorque()
{
    return 0.0;
}

// AxisSpecificDeviceIf

bool VirtualDrive::isEnabled() const
{
    return enabled_;
}

bool VirtualDrive::getError() const
{
    return false;
}

bool VirtualDrive::isReadyToOperate() const
{
    return enabled_;
}

void VirtualDrive::setRelativePosition(double distance)
{
    position_ += distance;
}

void VirtualDrive::initializeWithCurrentDeviceIncrements() {}

void VirtualDrive::setAbsolutePositionInUserCoordinates(double /*position*/) {}

std::int32_t VirtualDrive::getType() const
{
    return 0;
}

void VirtualDrive::resetDeviceScalerMovementValues() {}

double VirtualDrive::getScaledPositionFeedback() const
{
    return position_;
}

double VirtualDrive::getScaledPositionFeedbackInLimits() const
{
    return position_;
}

double VirtualDrive::getScaledPositionFeedbackLastCycle() const
{
    return lastCyclePosition_;
}

double VirtualDrive::getScaledVelocityFeedback() const
{
    return velocity_;
}

double VirtualDrive::getScaledAccelerationFeedback() const
{
    return acceleration_;
}

DeviceAPI::WorkingMode::type VirtualDrive::getCurrentWorkingMode() const
{
    return DeviceAPI::WorkingMode::Simulated;
}

void VirtualDrive::setScalerParameterChangeBlock(bool /*block*/) {}

void VirtualDrive::startReset() {}

DeviceAPI::PlcLibDefined::DeviceResetState::Type VirtualDrive::checkAndExecuteDeviceReset()
{
    // Done at the first call, so a caller that polls for the end of a reset never waits.
    return DeviceAPI::PlcLibDefined::DeviceResetState::Done;
}

bool VirtualDrive::isConnectedToAxis()
{
    return connectedToAxis_;
}

void VirtualDrive::connectToAxis(DeviceAPI::CallBackOfDeviceEventsIf* /*listener*/)
{
    // The flag starts out true, so a new drive counts as connected even before the first call.
    connectedToAxis_ = true;
}

void VirtualDrive::disconnectFromAxis()
{
    connectedToAxis_ = false;
}

bool VirtualDrive::isCommunicationToDeviceLost()
{
    return false;
}

void VirtualDrive::throwExceptionOnDeviceError() {}

void VirtualDrive::setModuloPeriod(double /*period*/) {}

double VirtualDrive::getModuloPeriod() const
{
    return 0.0;
}

} // namespace RefValueChain
