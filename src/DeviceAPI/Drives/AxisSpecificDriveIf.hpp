#pragma once

#include "DeviceAPI/AxisSpecificDeviceIf.hpp"
#include "DeviceAPI/Drives/AxisSpecificDriveStatus.hpp"
#include "DeviceAPI/Drives/MotionJobSpecificDriveIf.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/Jobs/OperationModeStatus.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"

#include <cstdint>

namespace DeviceAPI {
class AsyncBusCommunicationIf;
}

namespace DeviceAPI::Drives {

// What an axis needs of its drive beyond what a job needs. Positions are in user units;
// the increment operations work on the drive's raw position counter.
class AxisSpecificDriveIf : public MotionJobSpecificDriveIf, public virtual AxisSpecificDeviceIf {
public:
    // The drive's reference position follows its feedback.
    virtual void setFeedbackAsRefPosition() = 0;
    virtual void enable(bool on) = 0;
    virtual bool hasToBeFollowed() const = 0;
    // Moves the position set-point by the distance.
    virtual void moveRelative(double distance) = 0;
    // Hands over the cycle's velocity and torque set-points.
    virtual void moveWithVelocityOrTorque(const RefValueChain::Physics::MovementValues& movementValues) = 0;
    // Selects the cyclic operation mode (an OperationMode value) for the next telegram.
    virtual void setCsxOperationMode(unsigned int operationMode) = 0;
    // Bit 0 the velocity-mode data, bit 1 the torque-mode data: configured in the cyclic
    // connection, and a mapping attempted.
    virtual std::uint8_t getMappedDatasForCyclicSynchronousDriveModes() const = 0;
    virtual std::uint8_t getTriedMappedDatasForCyclicSynchronousDriveModes() const = 0;
    virtual RefValueChain::OperationMode::Type getOperationModeFromCommandWord() const = 0;
    virtual RefValueChain::OperationModeStatus::Type getOperationModeFromStatusWord() const = 0;
    virtual void leaveOperationStateWithStop() = 0;
    virtual void setReferencePosition(double position) = 0;
    virtual void setReferenceVelocity(double velocity) = 0;
    virtual void setReferenceAcceleration(double acceleration) = 0;
    virtual void performFirstCycleInOperationStateInitialization() = 0;
    virtual void resetWasInOperationStateInLastCycle() = 0;
    virtual bool wasDriveInOperationStateInLastCycle() const = 0;
    virtual bool getTimeoutError() const = 0;
    virtual void resetTimeoutError() = 0;
    virtual bool hasOperationModeSwitchTakenTooLong() const = 0;
    virtual bool isDriveReadyAndPowerApplied() const = 0;
    virtual AxisSpecificDriveStatus getCurrentAxisSpecificDriveStatus() const = 0;
    // Null when the drive has no bus.
    virtual AsyncBusCommunicationIf* getSlaveAsyncBusCommunicationAspect() = 0;
    virtual std::int32_t readPositionFeedbackValue() const = 0;
    virtual std::int32_t readPositionCommandValue() const = 0;
    // From now on the given increments correspond to the given position.
    virtual void configureScaler(double position, std::int32_t increments) = 0;
    virtual std::int32_t calculateTargetIncrementsFromHomingTargetAxisPos(double position) const = 0;
    virtual double calculateHomingPositionOverflow(double axisPosition, std::int32_t increments) const = 0;
    virtual double convertIncrementsToUserUnitsWithoutScalerOffset(std::int32_t increments) const = 0;
    virtual double getContinuousStallTorqueInNm() const = 0;
    // Takes the drive's current position command value as the position set-point.
    virtual void updatePositionCommandValue() = 0;
    virtual bool isActualTorqueMappedInCyclicCommunication() = 0;
    // In Nm, in the axis's direction (negated when the direction is inverted).
    virtual double getActualTorque() = 0;

    // The motion task's pass of an axis over its drive: between a begin that returned true
    // and its end, the calls the pass makes find the drive's cyclic data already guarded,
    // so the drive is locked once per pass rather than once per call. False when nothing
    // was taken (the calls then guard themselves). The lock order is the axis's lock, then
    // the drive's cyclic data lock, then its motion aspect's lock; a pass opens under the
    // axis's lock. A drive without shared cyclic data takes nothing.
    virtual bool beginCyclicPass() { return false; }
    virtual void endCyclicPass() noexcept {}

    // The master no longer hears from the drive while the axis has it enabled: the drive runs
    // on with what it was last sent. It halts by itself instead, braking at its own
    // deceleration in whatever mode it runs, and is disabled once it stands; until then it
    // reports an error. Nothing for a drive without an enable, or without a bus to lose.
    virtual void bringToRestAfterLostTouch() {}

    ~AxisSpecificDriveIf() override = default;
};

} // namespace DeviceAPI::Drives
