#pragma once

#include "DeviceAPI/Drives/AxisSpecificDriveIf.hpp"

namespace RefValueChain {

// The stand-by drive of a coordinate axis while no real drive is connected. It follows its
// set-points at once (one position is both reference and feedback), reports no error,
// never reports ready or power applied, and answers the rest from a few fields, so that
// the axis, its jobs and its state machine run unchanged without hardware. Its device
// type is 0, so it can never be connected as a real drive.
class VirtualDrive final : public DeviceAPI::Drives::AxisSpecificDriveIf {
public:
    VirtualDrive() = default;
    VirtualDrive(const VirtualDrive&) = delete;
    VirtualDrive& operator=(const VirtualDrive&) = delete;
    ~VirtualDrive() override = default;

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
    void enable(bool on) override;
    bool hasToBeFollowed() const override;
    void moveRelative(double distance) override;
    void moveWithVelocityOrTorque(const Physics::MovementValues& movementValues) override;
    void setCsxOperationMode(unsigned int operationMode) override;
    std::uint8_t getMappedDatasForCyclicSynchronousDriveModes() const override;
    std::uint8_t getTriedMappedDatasForCyclicSynchronousDriveModes() const override;
    OperationMode::Type getOperationModeFromCommandWord() const override;
    OperationModeStatus::Type getOperationModeFromStatusWord() const override;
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
    DeviceAPI::Drives::AxisSpecificDriveStatus getCurrentAxisSpecificDriveStatus() const override;
    DeviceAPI::AsyncBusCommunicationIf* getSlaveAsyncBusCommunicationAspect() override;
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

    // AxisSpecificDeviceIf
    bool isEnabled() const override;
    bool getError() const override;
    bool isReadyToOperate() const override;
    void setRelativePosition(double distance) override;
    void initializeWithCurrentDeviceIncrements() override;
    void setAbsolutePositionInUserCoordinates(double position) override;
    std::int32_t getType() const override;
    void resetDeviceScalerMovementValues() override;
    double getScaledPositionFeedback() const override;
    double getScaledPositionFeedbackInLimits() const override;
    double getScaledPositionFeedbackLastCycle() const override;
    double getScaledVelocityFeedback() const override;
    double getScaledAccelerationFeedback() const override;
    DeviceAPI::WorkingMode::type getCurrentWorkingMode() const override;
    void setScalerParameterChangeBlock(bool block) override;
    void startReset() override;
    DeviceAPI::PlcLibDefined::DeviceResetState::Type checkAndExecuteDeviceReset() override;
    bool isConnectedToAxis() override;
    // The listener is not kept: a virtual drive is never deleted under its axis and its
    // scaling never changes.
    void connectToAxis(DeviceAPI::CallBackOfDeviceEventsIf* listener) override;
    void disconnectFromAxis() override;
    bool isCommunicationToDeviceLost() override;
    void throwExceptionOnDeviceError() override;
    void setModuloPeriod(double period) override;
    double getModuloPeriod() const override;

    // Takes over where its axis stands, at rest: the position it reports from now on, as
    // reference and as feedback, with no movement of the last cycle.
    void standAt(double position) noexcept;

private:
    bool connectedToAxis_ = true;
    bool enabled_ = false;
    // Reference and feedback position at once.
    double position_ = 0.0;
    // The position before the last relative move.
    double lastCyclePosition_ = 0.0;
    double velocity_ = 0.0;
    double acceleration_ = 0.0;
};

} // namespace RefValueChain
