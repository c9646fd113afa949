#pragma once

#include "RefValueChain/Axis/AdditionalAction.hpp"
#include "RefValueChain/Axis/AxisInternalContext.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"

#include <atomic>

namespace RefValueChain {

// The per-cycle control of an axis that drives a servo drive. Once per motion cycle it
// takes the drive's status and feedback and chooses one of five controls: drive in
// error, first cycle in operation, drive being enabled, drive to be followed, drive
// active. Around that it sequences power (enable and disable of the drive, Disabled to
// Standstill and back), runs the axis reset against the drive, turns failures of the cycle
// into ErrorStop with a result code and an error source, and checks a job against the
// drive's operation modes before the coordinator starts it.
//
// The cycle runs under the axis lock, held by a scope guard so that nothing thrown can
// leave it held. PLC queries of the power state take the same lock.
class CoordinateAxisInternalContext final : public AxisInternalContext {
public:
    CoordinateAxisInternalContext(Os::OsFacadeIf& os, MotionBus::BusIf* bus, Axis::AxisStateMachine* stateMachine,
                                  PositionInMovementRangeVerifierAdapter* verifier);
    ~CoordinateAxisInternalContext() override;

    // Called once by the factory, after the coordinator and the mode control exist; takes
    // ownership of the mode control.
    void init(AxisMotionCoordinatorIf* coordinator, AxisModeControl* modeControl) noexcept;

    void performCyclicCalculation(double cycleTime, unsigned int cycleCounter) override;
    // Checks the job against the drive and hands it to the coordinator.
    void startJob(MotionJobIf* job, Axis::BufferMode::Type bufferMode, double masterStartPosition) override;
    void triggerExternalError(const char* message, Cds::MotionInterfaceResults::Type result,
                              Cds::MotionInterfaceErrorSource::Type source) override;
    // An error inside the active-communication calculation: error stop, then the cycle is
    // calculated again from the values before it. The message is not shown.
    void triggerErrorAndStartRecalculation(double cycleTime, unsigned int cycleCounter, const char* message,
                                           Cds::MotionInterfaceResults::Type result,
                                           Cds::MotionInterfaceErrorSource::Type source);
    void checkAndExecuteAxisReset() override;
    bool getPowerStatus() override;
    // The power control's error; otherwise 137 for a drive time-out.
    Cds::MotionInterfaceResults::Type getPowerError() override;
    void setPowerState(bool on) override;
    void updateDeviceAndAxisStates() override;
    // A coordinate axis follows the bus it was built with: always refused.
    void setBus(MotionBus::BusIf* bus) override;
    void setIecId(unsigned int iecId) override;
    void startAdditionalAction(AdditionalActionParameters* parameters) override;

    void startResetOnDevice() override;
    void resetTimeoutOnDevice() override;
    void setRelativePositionOnDevice(double distance) override;
    bool getEnabledFromDevice() override;
    // Under the axis lock, from the drive connection: the chain's jobs are handed the drive.
    void setConnectedDrive(DeviceAPI::Drives::AxisSpecificDriveIf* drive) override;

    virtual void performFirstCycleInOperationStateInitialization(unsigned int cycleCounter);
    virtual void adaptFeedbackPositionFromDrive(unsigned int cycleCounter);
    // Only while the bus is in operation or about to end it.
    virtual void setDriveEnable(bool enable);

    void initAbsolutePositionToCurrentDrivePosition();
    bool axisRefPositionHasToBeFrozen(bool frozen);
    void adaptFeedbackMovementValuesFromDisabledDrive(unsigned int cycleCounter);

    DeviceAPI::Drives::AxisSpecificDriveIf* getConnectedDrive() const noexcept { return drive_.load(); }
    AdditionalAction& getAdditionalAction() noexcept { return additionalAction_; }
    const Physics::MovementValues& getCurrentMovementValues() const noexcept { return currentMovementValues_; }

private:
    void controlAxisAccordingToDriveStatus(double cycleTime, unsigned int cycleCounter);
    void controlAxisForDriveInError(double cycleTime, unsigned int cycleCounter);
    // The axis's answer to its drive's error: ErrorStop, the job chain ended.
    void stopForDriveError(std::uint32_t powerState);
    void controlAxisWhileEnablingTheDrive(unsigned int cycleCounter);
    void controlAxisForDriveHasToBeFollowed(double cycleTime, unsigned int cycleCounter);
    // What the reference/actual value switches were last set from in this cycle.
    struct SwitchInput {
        bool commandActive;
        bool driveEnabled;
        unsigned int jobMode;
        std::uint32_t powerState;
    };
    void controlAxisForActiveDrive(double cycleTime, unsigned int cycleCounter, unsigned int statusWordMode,
                                   const SwitchInput& switchesBefore);
    void performCyclicCalculationByActiveCommunication(double cycleTime, unsigned int cycleCounter);
    void performCyclicCalculationByNoActiveCommunication();
    // The active job's operation mode, as the cycle found it after the calculation.
    void controlDrive(unsigned int jobMode);
    void disableAxis();
    void enableAxis();
    void updateDeviceAndAxisStatesForErrorState(std::uint32_t powerStateOfLastCycle);
    void executeAxisReset();
    void throwExceptionIfStartVelocityModeJobButNotPossible(const MotionJobIf& job) const;
    void throwExceptionIfStartTorqueModeJobButNotPossible(const MotionJobIf& job) const;
    void restorePosition();
    void resetStoredPosition() noexcept;
    void checkForModuloAndRecalculateScaler();
    void adaptFeedbackMovementValuesFromEnabledDrive(unsigned int cycleCounter);
    // The drive follows its feedback; the axis takes it and the drive makes the axis's
    // modulo jump.
    void followDriveFeedback(unsigned int cycleCounter);
    Physics::MovementValues feedbackMovementValues(unsigned int cycleCounter) const;
    unsigned int getActiveJobOperationMode() const;
    void copyVerifiedIntoCurrentMovementValues();
    // What a failure of the cycle makes the axis's error: the text of the trace, the result
    // code and the error source; and whether the error stop starts from the values verified
    // in the failing cycle (rather than those handed out before it).
    struct CycleFailure {
        const char* message;
        Cds::MotionInterfaceResults::Type result;
        Cds::MotionInterfaceErrorSource::Type source;
        bool startsFromTheNewValues;
    };
    // Called while a failure is being handled: the answer to it by its class.
    CycleFailure failureOfTheCycle() const;
    // A failure that no handler expects: the failure's code and the error source of the
    // active job.
    CycleFailure unexpectedFailure(const char* message, int errorNumber) const;
    // A failure inside the active job's calculation: error stop, and the cycle calculated
    // again by the error stop.
    void stopWithinTheCycle(double cycleTime, unsigned int cycleCounter, const CycleFailure& failure);
    // The axis's own error stop is not started through startJob: it is given the drive
    // here, before it starts, for the drive's own halt.
    void handDriveToDefaultErrorStop();

    std::atomic<DeviceAPI::Drives::AxisSpecificDriveIf*> drive_{nullptr};
    AdditionalAction additionalAction_;
    Physics::MovementValues currentMovementValues_;
    double storedPosition_ = 0.0;
    bool driveErrorHandled_ = false;
    bool positionStored_ = false;
    bool positionRestored_ = false;
    // Set from a PLC call that aborts a drive-based homing; read by the cycle.
    std::atomic<bool> activeControlForced_{false};
};

} // namespace RefValueChain
