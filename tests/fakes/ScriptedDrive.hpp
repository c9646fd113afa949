#pragma once

#include "DeviceAPI/Drives/AxisSpecificDriveIf.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Fakes {

// A drive of the device layer as a coordinate axis sees it (type 2), in position mode: it
// takes the axis's set-points and stands where the last one put it one step later, as the
// device layer's walk before the cycle reports it (step()). Enabled, it follows them; not
// enabled, the axis follows it. Like a bus drive it is taken up by an axis as at the start
// of operation until an axis has done so. The test may stand it elsewhere (a drive moved
// by hand) and make the device layer delete it, which tells its axis first.
//
// Plain code with atomic fields: the motion cycle reads it and must not touch the heap, and
// a PLC task connects it while the motion task steps it.
class ScriptedDrive : public DeviceAPI::Drives::AxisSpecificDriveIf {
public:
    ScriptedDrive() = default;
    ScriptedDrive(const ScriptedDrive&) = delete;
    ScriptedDrive& operator=(const ScriptedDrive&) = delete;
    ~ScriptedDrive() override = default;

    // --- the test's side ---
    // One update of the device layer's walk: the feedback takes the command.
    void step(double cycleTime);
    // Stands it at that position (command and feedback), at rest.
    void standAt(double position);
    // The device layer is about to delete the drive.
    void announceDeletion();
    DeviceAPI::CallBackOfDeviceEventsIf* listener() const { return listener_.load(); }
    double commandPosition() const { return command_.load(); }

    // --- MotionJobSpecificDriveIf ---
    double getScaledPositionFeedbackDrive() const override { return feedback_.load(); }
    void halt() override {}
    bool isDriveInStandstill() const override { return feedback_.load() == lastFeedback_.load(); }
    bool isDriveStatusActive() const override { return enabled_.load(); }
    bool isDriveStatusHalt() const override { return false; }
    bool isHaltCommanded() const override { return false; }
    void restartAfterHalt() override {}
    void updateAccumulatedVelocities() override {}

    // --- AxisSpecificDriveIf ---
    void setFeedbackAsRefPosition() override { command_ = feedback_.load(); }
    void enable(bool on) override { enabled_ = on; }
    bool hasToBeFollowed() const override { return !enabled_.load(); }
    void moveRelative(double distance) override { command_ = command_.load() + distance; }
    void moveWithVelocityOrTorque(const RefValueChain::Physics::MovementValues& /*values*/) override {}
    void setCsxOperationMode(unsigned int /*operationMode*/) override {}
    std::uint8_t getMappedDatasForCyclicSynchronousDriveModes() const override { return 0; }
    std::uint8_t getTriedMappedDatasForCyclicSynchronousDriveModes() const override { return 0; }
    RefValueChain::OperationMode::Type getOperationModeFromCommandWord() const override;
    RefValueChain::OperationModeStatus::Type getOperationModeFromStatusWord() const override;
    void leaveOperationStateWithStop() override {}
    void setReferencePosition(double position) override { command_ = position; }
    void setReferenceVelocity(double /*velocity*/) override {}
    void setReferenceAcceleration(double /*acceleration*/) override {}
    void performFirstCycleInOperationStateInitialization() override { wasInOperation_ = true; }
    void resetWasInOperationStateInLastCycle() override { wasInOperation_ = false; }
    bool wasDriveInOperationStateInLastCycle() const override { return wasInOperation_.load(); }
    bool getTimeoutError() const override { return false; }
    void resetTimeoutError() override {}
    bool hasOperationModeSwitchTakenTooLong() const override { return false; }
    bool isDriveReadyAndPowerApplied() const override { return false; }
    DeviceAPI::Drives::AxisSpecificDriveStatus getCurrentAxisSpecificDriveStatus() const override;
    DeviceAPI::AsyncBusCommunicationIf* getSlaveAsyncBusCommunicationAspect() override { return nullptr; }
    std::int32_t readPositionFeedbackValue() const override { return 0; }
    std::int32_t readPositionCommandValue() const override { return 0; }
    void configureScaler(double /*position*/, std::int32_t /*increments*/) override {}
    std::int32_t calculateTargetIncrementsFromHomingTargetAxisPos(double /*position*/) const override { return 0; }
    double calculateHomingPositionOverflow(double /*axisPosition*/, std::int32_t /*increments*/) const override
    {
        return 0.0;
    }
    double convertIncrementsToUserUnitsWithoutScalerOffset(std::int32_t /*increments*/) const override { return 0.0; }
    double getContinuousStallTorqueInNm() const override { return 0.0; }
    void updatePositionCommandValue() override {}
    bool isActualTorqueMappedInCyclicCommunication() override { return false; }
    double getActualTorque() override { return 0.0; }

    // --- AxisSpecificDeviceIf ---
    bool isEnabled() const override { return enabled_.load(); }
    bool getError() const override { return false; }
    bool isReadyToOperate() const override { return enabled_.load(); }
    // The scaler's shift: feedback and command alike.
    void setRelativePosition(double distance) override;
    void initializeWithCurrentDeviceIncrements() override {}
    void setAbsolutePositionInUserCoordinates(double position) override;
    std::int32_t getType() const override { return 2; }
    void resetDeviceScalerMovementValues() override { lastFeedback_ = feedback_.load(); }
    double getScaledPositionFeedback() const override { return feedback_.load(); }
    double getScaledPositionFeedbackInLimits() const override { return feedback_.load(); }
    double getScaledPositionFeedbackLastCycle() const override { return lastFeedback_.load(); }
    double getScaledVelocityFeedback() const override { return velocity_.load(); }
    double getScaledAccelerationFeedback() const override { return 0.0; }
    DeviceAPI::WorkingMode::type getCurrentWorkingMode() const override { return DeviceAPI::WorkingMode::Activated; }
    void setScalerParameterChangeBlock(bool /*block*/) override {}
    void startReset() override {}
    DeviceAPI::PlcLibDefined::DeviceResetState::Type checkAndExecuteDeviceReset() override
    {
        return DeviceAPI::PlcLibDefined::DeviceResetState::Done;
    }
    bool isConnectedToAxis() override { return connected_.load(); }
    void connectToAxis(DeviceAPI::CallBackOfDeviceEventsIf* listener) override;
    void disconnectFromAxis() override;
    bool isCommunicationToDeviceLost() override { return false; }
    void throwExceptionOnDeviceError() override {}
    void setModuloPeriod(double period) override { moduloPeriod_ = period; }
    double getModuloPeriod() const override { return moduloPeriod_.load(); }

private:
    std::atomic<bool> enabled_{false};
    std::atomic<bool> wasInOperation_{false};
    std::atomic<bool> connected_{false};
    std::atomic<double> command_{0.0};
    std::atomic<double> feedback_{0.0};
    std::atomic<double> lastFeedback_{0.0};
    std::atomic<double> velocity_{0.0};
    std::atomic<double> moduloPeriod_{0.0};
    // As a device of the device layer does, the deletion notice marks the listener it calls
    // while it still holds it under this lock (DeviceEventCall).
    std::mutex listenerLock_;
    std::atomic<DeviceAPI::CallBackOfDeviceEventsIf*> listener_{nullptr};
};

} // namespace Fakes
