#pragma once

#include "DeviceAPI/BusDevice.hpp"
#include "DeviceAPI/Drives/AxisSpecificDriveIf.hpp"
#include "DeviceAPI/Drives/DriveIf.hpp"

#include <atomic>
#include <cstdint>

namespace Os {
class OsFacadeIf;
}

namespace DeviceAPI::Drives {

class DriveBusAspectIf;
class DriveMotionAspect;

// One servo drive on the bus. An axis drives it as AxisSpecificDriveIf, jobs query it as
// MotionJobSpecificDriveIf, the PLC reaches it as DriveIf. The bus aspect does everything
// that concerns the telegrams, the motion aspect everything that concerns units.
//
// Working mode 1 (a real drive) sends its set-points into the cyclic data; working mode 0
// (simulated) keeps its reference values in the motion aspect alone.
//
// Requests (enable, disable, operation mode) are stored and take effect in the next cycle's
// controlDevice, which writes the control word. The PLC's tasks and the motion task share
// the request and state flags, which are atomic. Every access to the cyclic data goes under
// the bus aspect's "Drive data pointer lock", whichever task makes it; controlDevice holds
// it for the whole cyclic control, and an axis's cyclic pass for the whole pass (its calls
// then take nothing more). Lock order: the axis's lock, this lock (with the connections'
// cyclic data lock it holds), the motion aspect's lock.
class BusDrive : public BusDevice, public AxisSpecificDriveIf, public DriveIf {
public:
    static constexpr double DefaultPowerEnableTimeout = 3.0;       // seconds
    static constexpr std::uint32_t MaximumPowerEnableTimeout = 5000; // milliseconds
    static constexpr std::uint16_t OperationModeSwitchCycleLimit = 35;
    // Below this summed velocity feedback (user units per second) the drive stands still,
    // once the feedback's filter and dead-time compensation show it standing as well.
    static constexpr double StandstillVelocity = 10.0;

    // Takes ownership of the aspect, which must not be null.
    BusDrive(Os::OsFacadeIf& os, DriveBusAspectIf* aspect);
    ~BusDrive() override;

    // Takes ownership of the motion aspect.
    virtual void init(DriveMotionAspect* motion);

    // DeviceIf
    void controlDevice(ReadingSpan span, std::uint32_t cycleNumber) override;
    // As a bus device, then keeps what the PLC's tasks are shown of the drive's status.
    void updateDeviceStatus(ReadingSpan span, std::uint32_t cycleNumber) override;
    std::int32_t getType() const override;
    WorkingMode::type getCurrentWorkingMode() const override;
    void resetCurrentWorkingMode() override;
    void resetDeviceControl() override;

    // MotionJobSpecificDriveIf
    double getScaledPositionFeedbackDrive() const override;
    void halt() override;
    bool isDriveInStandstill() const override;
    bool isDriveStatusActive() const override;
    bool isDriveStatusHalt() const override;
    bool isHaltCommanded() const override;
    void restartAfterHalt() override;
    void updateAccumulatedVelocities() override;

    // AxisSpecificDriveIf
    void setFeedbackAsRefPosition() override;
    // Refused with NotInPhase4 while the drive cannot be enabled; nothing changes then.
    void enable(bool on) override;
    bool hasToBeFollowed() const override;
    void moveRelative(double distance) override;
    void moveWithVelocityOrTorque(const RefValueChain::Physics::MovementValues& movementValues) override;
    void setCsxOperationMode(unsigned int operationMode) override;
    std::uint8_t getMappedDatasForCyclicSynchronousDriveModes() const override;
    std::uint8_t getTriedMappedDatasForCyclicSynchronousDriveModes() const override;
    RefValueChain::OperationMode::Type getOperationModeFromCommandWord() const override;
    RefValueChain::OperationModeStatus::Type getOperationModeFromStatusWord() const override;
    void leaveOperationStateWithStop() override;
    void setReferencePosition(double position) override;
    void setReferenceVelocity(double velocity) override;
    void setReferenceAcceleration(double acceleration) override;
    void performFirstCycleInOperationStateInitialization() override;
    void resetWasInOperationStateInLastCycle() override;
    bool wasDriveInOperationStateInLastCycle() const override;
    bool getTimeoutError() const override;
    void resetTimeoutError() override;
    bool hasOperationModeSwitchTakenTooLong() const override;
    bool isDriveReadyAndPowerApplied() const override;
    AxisSpecificDriveStatus getCurrentAxisSpecificDriveStatus() const override;
    AsyncBusCommunicationIf* getSlaveAsyncBusCommunicationAspect() override;
    // NotInPhase4 outside the operational phase.
    std::int32_t readPositionFeedbackValue() const override;
    std::int32_t readPositionCommandValue() const override;
    void configureScaler(double position, std::int32_t increments) override;
    std::int32_t calculateTargetIncrementsFromHomingTargetAxisPos(double position) const override;
    double calculateHomingPositionOverflow(double axisPosition, std::int32_t increments) const override;
    double convertIncrementsToUserUnitsWithoutScalerOffset(std::int32_t increments) const override;
    double getContinuousStallTorqueInNm() const override;
    void updatePositionCommandValue() override;
    bool isActualTorqueMappedInCyclicCommunication() override;
    double getActualTorque() override;
    // Takes "Drive data pointer lock" for the pass, then the motion aspect's lock; false
    // when the first cannot be taken, or when this thread's pass over a drive is open
    // already.
    bool beginCyclicPass() override;
    void endCyclicPass() noexcept override;

    // AxisSpecificDeviceIf
    bool isEnabled() const override;
    bool getError() const override;
    bool isReadyToOperate() const override;
    void setRelativePosition(double distance) override;
    void initializeWithCurrentDeviceIncrements() override;
    void setAbsolutePositionInUserCoordinates(double position) override;
    void resetDeviceScalerMovementValues() override;
    double getScaledPositionFeedback() const override;
    double getScaledPositionFeedbackInLimits() const override;
    double getScaledPositionFeedbackLastCycle() const override;
    double getScaledVelocityFeedback() const override;
    double getScaledAccelerationFeedback() const override;
    void setScalerParameterChangeBlock(bool block) override;
    void startReset() override;
    PlcLibDefined::DeviceResetState::Type checkAndExecuteDeviceReset() override;
    bool isConnectedToAxis() override;
    void connectToAxis(CallBackOfDeviceEventsIf* listener) override;
    void disconnectFromAxis() override;
    bool isCommunicationToDeviceLost() override;
    void bringToRestAfterLostTouch() override;
    void throwExceptionOnDeviceError() override;
    void setModuloPeriod(double period) override;
    double getModuloPeriod() const override;

    // DriveIf
    void mapCyclicDataForCSV(unsigned int idn) override;
    void mapCyclicDataForCST(unsigned int idn) override;
    // A factor that is not a positive number (a stall torque of 0 was read) is refused
    // with InvalidStallTorque and the old one kept.
    void readContinuousStallTorque(unsigned int idn) override;
    bool checkEnabled() const override;
    bool checkError() override;
    std::uint16_t getControlWord() const override;
    std::uint16_t getStatusWord() const override;
    std::uint32_t getModuloValue() override;
    void writePositionCommandValue(std::int32_t increments) override;
    double convertTorqueFromDecipercentageToNm(std::int16_t torque) override;
    std::uint32_t getPowerEnableTimeoutInMilliseconds() const override;
    void setPowerEnableTimeoutInMilliseconds(std::uint32_t milliseconds) override;
    void enableDriveOnlyIfNoAxisIsConnected(bool on) override;
    RefValueChain::OperationModeStatus::Type getCsxModeFromStatusWord() const override;
    bool isReadyForPowerOn() const override;
    bool isDiagnosticNumberMappedInCyclicCommunication() const override;
    DeviceApiResult::Type getErrorCodeFromDiagnosticNumber() const override;
    bool isDriveWarningActive() const override;

    // The drive's own.
    // In drive increments; refused while an axis holds the drive.
    virtual void writeVelocityCommandValue(std::int32_t velocity);
    virtual void moveReferencePosition(double distance);
    virtual std::int32_t getScaledVelocityFeedbackInRevolutionsPerMinute() const;
    virtual std::int32_t performRelativeMovement(double distance);
    virtual void setCSPMode();
    virtual void setCSVMode();
    virtual void setCSTMode();
    // The drive ignores its command values while nothing makes it follow them.
    virtual bool shouldFeedbackValuesBeMirroredAndOpModeSetToCSP() const;

    DriveBusAspectIf* getDriveBusAspect() const noexcept { return driveBusAspect; }

private:
    class CyclicDataLock;

    bool isReal() const;
    DriveMotionAspect& motion() const;
    // The operations below run with "Drive data pointer lock" held.
    void controlDrive(ReadingSpan span, std::uint32_t cycleNumber);
    bool isEnabledLocked() const;
    bool isDriveStatusActiveLocked() const;
    RefValueChain::OperationModeStatus::Type getOperationModeFromStatusWordLocked() const;
    bool shouldFeedbackValuesBeMirroredLocked() const;
    // Drive on and enabled, told to halt: it brakes by itself and ignores its set-points.
    bool isHaltCommandedLocked() const;
    void writeOperationModeLocked();
    // A drive its axis let go of while enabled halts by itself, and is disabled once it stands.
    void stopDriveLeftEnabledLocked();
    void bringToRestAfterLostTouchLocked();
    // The drive has stopped by itself (an error of its own: the status word's, not the
    // master's lost touch), is not operating, or stands in its halt.
    bool isStoppedOrStandingInItsHaltLocked() const;
    void throwIfConnectedToAxis() const;
    void throwIfBusNotOperational() const;

    DriveBusAspectIf* driveBusAspect;
    DriveMotionAspect* driveMotionAspect = nullptr;
    // Only the motion task's cyclic control uses it.
    bool feedbackMirroredThisCycle = false;
    // The motion aspect's lock is held for the open cyclic pass as well.
    bool motionPassOpen = false;
    std::atomic<bool> enableRequested{false};
    std::atomic<bool> enableCommanded{false};
    std::atomic<double> powerEnableTimeout{DefaultPowerEnableTimeout};
    std::atomic<double> timeSinceEnableCommand{0.0};
    std::atomic<bool> enableInProgress{false};
    std::atomic<bool> enableTimeoutError{false};
    std::atomic<bool> driveErrorLatched{false};
    const std::uint32_t moduloValue = 0;
    std::atomic<bool> resetCommandIssued{false};
    std::atomic<std::uint32_t> resetState{PlcLibDefined::DeviceResetState::Done};
    std::atomic<bool> connectedToAxis{false};
    // Its axis let it go while it asked for the drive's enable.
    std::atomic<bool> leftEnabledByAxis{false};
    // Halting until it stands, then disabled: the master lost touch with it.
    std::atomic<bool> restingAfterLostTouch{false};
    std::atomic<bool> wasInOperationStateInLastCycle{false};
    std::atomic<std::uint32_t> commandedOperationMode{RefValueChain::OperationMode::Position};
    std::atomic<double> torquePerMilleFactor{0.0};
    std::atomic<double> accumulatedVelocity{0.0};
    std::atomic<double> lastVelocity{0.0};
    std::atomic<double> previousVelocity{0.0};
    std::atomic<std::uint16_t> operationModeSwitchCycles{0};
    std::atomic<double> moduloPeriod{0.0};
    // The drive's status as the motion task saw it in its last cycle. The hardware fills
    // the drive's telegram in the motion task, beside the PLC's tasks: these read this copy.
    std::atomic<std::uint16_t> statusWordSeen{0};
    std::atomic<bool> errorSeen{false};
    std::atomic<RefValueChain::OperationModeStatus::Type> operationModeSeen{
        RefValueChain::OperationModeStatus::NotAvailable};
    [[maybe_unused]] Os::OsFacadeIf& os;
};

} // namespace DeviceAPI::Drives
