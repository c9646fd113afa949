#include "RefValueChain/Axis/CoordinateAxisInternalContext.hpp"

#include "DeviceAPI/Drives/AxisSpecificDriveIf.hpp"
#include "DeviceAPI/Drives/DriveException.hpp"
#include "RefValueChain/Axis/AxisInternalContextLockGuard.hpp"
#include "RefValueChain/Axis/AxisModeControl.hpp"
#include "RefValueChain/Axis/AxisMotionCoordinatorIf.hpp"
#include "RefValueChain/Axis/CoordinateAxisMotionCoordinator.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/Jobs/OperationModeStatus.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Trace.hpp"

namespace RefValueChain {

namespace {

using State = Axis::PlcOpen::State;
using ResetState = Axis::PlcLibDefined::ResetState;
using Result = Cds::MotionInterfaceResults::Type;
using Results = Cds::MotionInterfaceResults;
using Source = Cds::MotionInterfaceErrorSource;

constexpr int AxisTrace = 7;
constexpr int CalculationTrace = 8;

constexpr std::uint8_t VelocityModeData = 0x01;
constexpr std::uint8_t TorqueModeData = 0x02;

} // namespace

CoordinateAxisInternalContext::CoordinateAxisInternalContext(Os::OsFacadeIf& os, MotionBus::BusIf* bus,
                                                             Axis::AxisStateMachine* stateMachine,
                                                             PositionInMovementRangeVerifierAdapter* verifier)
    : AxisInternalContext(os, bus, stateMachine, verifier)
{
}

CoordinateAxisInternalContext::~CoordinateAxisInternalContext() = default;

void CoordinateAxisInternalContext::init(AxisMotionCoordinatorIf* coordinator, AxisModeControl* modeControl) noexcept
{
    baseClassInit(coordinator, modeControl);
}

void CoordinateAxisInternalContext::setConnectedDrive(DeviceAPI::Drives::AxisSpecificDriveIf* drive)
{
    DeviceAPI::Drives::AxisSpecificDriveIf* const previous = drive_.exchange(drive);
    auto* const coordinator = dynamic_cast<CoordinateAxisMotionCoordinator*>(coordinator_);
    if (previous == drive || drive == nullptr || coordinator == nullptr) {
        return;
    }
    // A job keeps the drive it was given at its start: every job still in the chain goes on
    // with this one, so that none reaches a drive the device layer deletes once the axis has
    // let go of it. What the restore after a torque homing still had to do on the former
    // drive goes with it.
    coordinator->handDriveToJobs(*drive);
    additionalAction_.letGoOfDrive();
}

// ---------------------------------------------------------------------------------------
// The cycle

namespace {

// Holds the drive's cyclic pass open for a scope.
class DrivePass {
public:
    explicit DrivePass(DeviceAPI::Drives::AxisSpecificDriveIf* drive)
        : drive_(drive), open_(drive != nullptr && drive->beginCyclicPass())
    {
    }
    ~DrivePass() { end(); }
    void end() noexcept
    {
        if (open_) {
            open_ = false;
            drive_->endCyclicPass();
        }
    }
    DrivePass(const DrivePass&) = delete;
    DrivePass& operator=(const DrivePass&) = delete;

private:
    DeviceAPI::Drives::AxisSpecificDriveIf* drive_;
    bool open_;
};

} // namespace

void CoordinateAxisInternalContext::performCyclicCalculation(double cycleTime, unsigned int cycleCounter)
{
    if (lastCycleCounter_ != cycleCounter) {
        AxisInternalContextLockGuard lock(*this);
        keepVelocityBeforeCycle(cycleCounter);
        // The drive's cyclic data stays guarded across the pass (after the axis's lock): its
        // calls below take no lock of their own.
        DrivePass pass(drive_.load());
        try {
            DeviceAPI::Drives::AxisSpecificDriveIf& drive = *drive_.load();
            // The bus state once for the pass: the power sequencing and the branch below see
            // the same.
            const bool inOperation = isInOperationState();
            // The bus state is the one the pass took at its start, so a request made during
            // the pass (a PLC task that saw the bus come up) may be newer than it: a fresh
            // request against a bus not in operation waits for the next pass, which sees the
            // bus in operation or refuses the request with the power error.
            const bool requested = powerRequested_.load();
            const bool powerRequest = requested && (inOperation || powerRequestOfLastPass_);
            powerRequestOfLastPass_ = requested;
            modeControl_->updatePowerState(powerRequest, inOperation, drive.isEnabled(), drive.getError());
            updateDeviceAndAxisStates();
            if (inOperation) {
                controlAxisAccordingToDriveStatus(cycleTime, cycleCounter);
                additionalAction_.process();
            } else {
                driveErrorHandled_ = false;
                drive_.load()->resetWasInOperationStateInLastCycle();
                performCyclicCalculationByNoActiveCommunication();
            }
            if (resetRequested_ == 1 && getCurrentStateEnum() != State::ErrorStop) {
                resetRequested_ = 0;
            }
        } catch (const AxisException_AxisResetInExecutingState&) {
            // Nothing to do but to let the lock go.
        } catch (const DeviceAPI::Drives::DriveException&) {
            // A set-point the drive refused this cycle; the next cycle goes on.
        } catch (const std::exception&) {
            // What fails in the calculation of one axis stops this axis, not the motion cycle
            // of every axis after it.
            const CycleFailure failure = failureOfTheCycle();
            if (failure.startsFromTheNewValues) {
                copyVerifiedIntoCurrentMovementValues();
            }
            triggerExternalError(failure.message, failure.result, failure.source);
        }
        // Under the lock: PLC calls such as setHomed write the verified values under it.
        copyVerifiedIntoCurrentMovementValues();
        markCycleCalculated(cycleCounter);
        pass.end();
        lock.give();
        return;
    }
    AxisInternalContextLockGuard lock(*this);
    copyVerifiedIntoCurrentMovementValues();
    lock.give();
}

void CoordinateAxisInternalContext::controlAxisAccordingToDriveStatus(double cycleTime, unsigned int cycleCounter)
{
    DeviceAPI::Drives::AxisSpecificDriveIf& drive = *drive_.load();
    const unsigned int statusWordMode = drive.getOperationModeFromStatusWord();
    const DeviceAPI::Drives::AxisSpecificDriveStatus status = drive.getCurrentAxisSpecificDriveStatus();

    const SwitchInput switches{!status.hasToBeFollowed, status.enabled, getActiveJobOperationMode(),
                               modeControl_->getPowerState()};
    modeControl_->updateRefActValueSwitches(switches.commandActive, switches.driveEnabled, status.error,
                                            statusWordMode, switches.jobMode, cycleCounter);

    if (status.error) {
        controlAxisForDriveInError(cycleTime, cycleCounter);
        return;
    }
    if (!status.wasInOperationStateInLastCycle) {
        driveErrorHandled_ = false;
        drive.setFeedbackAsRefPosition();
        performFirstCycleInOperationStateInitialization(cycleCounter);
        return;
    }
    if (status.readyAndPowerApplied && powerRequested_.load() && getPowerError() == Cds::MotionInterfaceResults::NoError) {
        driveErrorHandled_ = false;
        controlAxisWhileEnablingTheDrive(cycleCounter);
        return;
    }
    driveErrorHandled_ = false;
    if (!status.statusActive && !activeControlForced_.load()) {
        controlAxisForDriveHasToBeFollowed(cycleTime, cycleCounter);
        return;
    }
    restorePosition();
    controlAxisForActiveDrive(cycleTime, cycleCounter, statusWordMode, switches);
    activeControlForced_ = false;
}

void CoordinateAxisInternalContext::followDriveFeedback(unsigned int cycleCounter)
{
    DeviceAPI::Drives::AxisSpecificDriveIf& drive = *drive_.load();
    drive.setFeedbackAsRefPosition();
    lastCycleCounter_ = cycleCounter;
    coordinator_->takeNewDeviceMovementValues(feedbackMovementValues(cycleCounter));
    drive.setRelativePosition(coordinator_->getModuloOverflowHeight());
    coordinator_->resetSetposMarker();
}

void CoordinateAxisInternalContext::controlAxisForDriveInError(double /*cycleTime*/, unsigned int cycleCounter)
{
    DeviceAPI::Drives::AxisSpecificDriveIf& drive = *drive_.load();
    if (drive.isCommunicationToDeviceLost()) {
        // A drive in error has stopped itself; one whose telegrams no longer reach the master
        // has not, and runs on under its last command while the axis follows what it last
        // reported. It halts by itself and is disabled once it stands, as the power
        // sequencing disables a drive without an error of its own.
        drive.bringToRestAfterLostTouch();
    }
    followDriveFeedback(cycleCounter);
    if (positionStored_) {
        resetStoredPosition();
    }
    if (!driveErrorHandled_) {
        // The power sequencing of this cycle has already recorded this cycle's power state
        // (a drive error makes it 0 or 2), and the reaction is decided on it: so a drive
        // error always puts a powered axis into ErrorStop, once, unless a reset is running.
        const std::uint32_t powerState = powerStateOfLastCycle_;
        const bool errorExpected = (powerState == AxisModeControl::PowerOn || powerState == NoPowerStateYet) &&
                                   drive_.load()->wasDriveInOperationStateInLastCycle();
        if (!errorExpected && resetState_.load() != ResetState::ResetRequested) {
            stopForDriveError(powerState);
        }
    }
    checkAndExecuteAxisReset();
    driveErrorHandled_ = true;
}

void CoordinateAxisInternalContext::stopForDriveError(std::uint32_t powerState)
{
    changeStateByEnum(State::ErrorStop);
    coordinator_->terminateJobChain(currentMovementValues_, true, modeControl_->getPowerError(), Source::McPower);
    // No stop takes the axis over from a velocity or torque job (a stop would end in
    // position control where the drive stands): the idle job would keep that job's mode, and
    // the drive, once reset, would be left in velocity or torque control at rest. The axis
    // takes it up in position control where it stands.
    coordinator_->setIdleJobToCsp();
    setAxisErrorIdAndSource(Results::DriveError,
                            powerState == AxisModeControl::PowerOff ? Source::Drive : Source::McPower);
}

void CoordinateAxisInternalContext::performFirstCycleInOperationStateInitialization(unsigned int cycleCounter)
{
    const State::Type state = getCurrentStateEnum();
    if (state != State::Disabled && state != State::ErrorStop) {
        throw AxisException_PowerStateError("In the first operational cycle, the axis is in error state or disabled!",
                                            getIecId());
    }
    coordinator_->setIdleJobToCsp();
    initAbsolutePositionToCurrentDrivePosition();
    drive_.load()->performFirstCycleInOperationStateInitialization();
    checkForModuloAndRecalculateScaler();
    adaptFeedbackPositionFromDrive(cycleCounter);
    additionalAction_.abortCurrentRun();
}

void CoordinateAxisInternalContext::checkForModuloAndRecalculateScaler()
{
    if (coordinator_->getMovementLimitType() == MovementLimitType::Modulo) {
        DeviceAPI::Drives::AxisSpecificDriveIf& drive = *drive_.load();
        drive.setAbsolutePositionInUserCoordinates(
            coordinator_->getEquivalentPositionInModuloRange(drive.getScaledPositionFeedback()));
        coordinator_->resetModuloOverflowOccuredInThisCycleFlag();
    }
}

void CoordinateAxisInternalContext::controlAxisWhileEnablingTheDrive(unsigned int cycleCounter)
{
    if (positionStored_) {
        coordinator_->takeNewDeviceMovementValues(feedbackMovementValues(cycleCounter));
    } else {
        followDriveFeedback(cycleCounter);
        storedPosition_ = drive_.load()->getScaledPositionFeedback();
        positionRestored_ = false;
        positionStored_ = true;
    }
    checkAndExecuteAxisReset();
}

void CoordinateAxisInternalContext::controlAxisForDriveHasToBeFollowed(double /*cycleTime*/, unsigned int cycleCounter)
{
    followDriveFeedback(cycleCounter);
    if (getPowerStatus()) {
        drive_.load()->moveRelative(coordinator_->getPositionChangeSeenByDrive());
    }
    checkAndExecuteAxisReset();
}

void CoordinateAxisInternalContext::controlAxisForActiveDrive(double cycleTime, unsigned int cycleCounter,
                                                              unsigned int statusWordMode,
                                                              const SwitchInput& switchesBefore)
{
    DeviceAPI::Drives::AxisSpecificDriveIf& drive = *drive_.load();
    adaptFeedbackMovementValuesFromEnabledDrive(cycleCounter);
    // A wrap of the feedback shifts the axis's coordinates before the job calculates: the
    // drive's shift with them, so that a job that takes its position from the drive (a stop
    // following the drive's own halt, a torque homing) reads it where the axis is. Read a
    // period apart, it would come back as a step of a period in the next cycle, and reach the
    // drive as movement once released from its halt.
    const double shiftedWithFeedback = coordinator_->getModuloOverflowHeight();
    drive.setRelativePosition(shiftedWithFeedback);
    performCyclicCalculationByActiveCommunication(cycleTime, cycleCounter);
    const unsigned int jobMode = getActiveJobOperationMode();
    const bool enabled = drive.isEnabled();
    const bool error = drive.getError();
    // The switches depend on nothing but these inputs, and only the mode control sets them:
    // the same inputs as before the calculation in the same cycle would set them to what
    // they already are.
    if (!switchesBefore.commandActive || enabled != switchesBefore.driveEnabled || error ||
        jobMode != switchesBefore.jobMode || modeControl_->getPowerState() != switchesBefore.powerState) {
        modeControl_->updateRefActValueSwitches(true, enabled, error, statusWordMode, jobMode, cycleCounter);
    }
    if (statusWordMode == OperationModeStatus::Velocity && jobMode == OperationMode::Position) {
        // The drive has not switched from velocity to position control yet. The position job
        // started where the drive stands (from the verified values) and has made its step
        // from there: taking the drive's position again would take that step back, and the
        // job would end short of its target. Its position was taken while the axis still
        // saw the drive's, so it may lie past the modulo range's end, which only a take of
        // the reference values wraps.
        const double reference = coordinator_->getVerifiedMovementValuesForAxis().position;
        if (!coordinator_->isAxisLinearOrPositionInsideModuloRange(reference)) {
            coordinator_->checkAndTakeNewPosition(reference);
        }
    }
    // The rest of the cycle's shift: none unless the calculation wrapped the reference values
    // instead (or a recalculation took the wrap back).
    drive.setRelativePosition(coordinator_->getModuloOverflowHeight() - shiftedWithFeedback);
    controlDrive(jobMode);
    coordinator_->resetSetposMarker();
}

void CoordinateAxisInternalContext::performCyclicCalculationByActiveCommunication(double cycleTime,
                                                                                  unsigned int cycleCounter)
{
    if (lastCycleCounter_ == cycleCounter) {
        return;
    }
    lastCycleCounter_ = cycleCounter;
    try {
        if (resetMovementOnNextActiveCycle_.load()) {
            coordinator_->resetVelocityAndAcceleration();
        }
        coordinator_->performCyclicCalculationByActiveCommunication(cycleTime, cycleCounter);
        resetMovementOnNextActiveCycle_ = false;
        checkAndExecuteAxisReset();
    } catch (const RefPosGeneratorLimitsBroken& e) {
        triggerErrorAndStartRecalculation(cycleTime, cycleCounter, e.what(), e.getResultCode(), Source::AxisLimits);
    } catch (const RefPosGeneratorMasterMovementDataInvalid& e) {
        triggerErrorAndStartRecalculation(cycleTime, cycleCounter, e.what(), Results::MasterMovementDataInvalid,
                                          e.getErrorSource());
    } catch (const RefPosGeneratorInvalidFloatingValue& e) {
        triggerErrorAndStartRecalculation(cycleTime, cycleCounter, e.what(), e.getResultCode(), Source::McCustomJob);
    } catch (const RefPosGeneratorException_XValuesNotStrictlyMonotonic& e) {
        triggerErrorAndStartRecalculation(cycleTime, cycleCounter, e.what(), e.getResultCode(), Source::McCamIn);
    } catch (const RefPosGeneratorException_OperationModeChangeNotAllowedForAxisNotInStandstill& e) {
        triggerErrorAndStartRecalculation(cycleTime, cycleCounter, e.what(), e.getResultCode(), Source::McCamIn);
    } catch (const AxisException_AxisResetInExecutingState&) {
        throw;
    } catch (const DeviceAPI::Drives::DriveException&) {
        throw;
    } catch (const std::exception&) {
        // Every other failure of the calculation stops the axis as the cycle's handlers
        // would, but within this cycle.
        stopWithinTheCycle(cycleTime, cycleCounter, failureOfTheCycle());
    }
}

void CoordinateAxisInternalContext::controlDrive(unsigned int jobMode)
{
    // The active job cannot change while the cycle holds the axis lock: its mode is the
    // one the caller read.
    DeviceAPI::Drives::AxisSpecificDriveIf& drive = *drive_.load();
    const auto reportedMode = static_cast<unsigned int>(drive.getOperationModeFromStatusWord());
    if (jobMode == OperationMode::Velocity && reportedMode == jobMode) {
        drive.setFeedbackAsRefPosition();
        drive.updatePositionCommandValue();
    } else if (jobMode == OperationMode::Position && reportedMode == OperationModeStatus::Velocity) {
        // In velocity control the drive's position command followed its feedback; the
        // position job goes on from there. The command takes the axis's reference position,
        // so that the drive, once in position control, runs the job's path from its first
        // step on.
        drive.setFeedbackAsRefPosition();
        drive.moveRelative(coordinator_->getVerifiedMovementValuesForAxis().position -
                           drive.getScaledPositionFeedback());
    } else {
        drive.moveRelative(coordinator_->getPositionChangeSeenByDrive());
    }
    drive.moveWithVelocityOrTorque(coordinator_->getVerifiedMovementValuesForAxis());
    drive.setCsxOperationMode(jobMode);
}

void CoordinateAxisInternalContext::performCyclicCalculationByNoActiveCommunication()
{
    const State::Type state = getCurrentStateEnum();
    if (state != State::Disabled) {
        if (state == State::ErrorStop) {
            if (isAboutToEndOperation()) {
                drive_.load()->leaveOperationStateWithStop();
            } else {
                ZV_TRACE_ERROR(CalculationTrace) << "Cannot perform in state " << static_cast<unsigned int>(state);
                triggerExternalError("State not possible", Results::StateNotPossible, Source::InternalFirmware);
            }
        }
        coordinator_->reactToUnintendedNoActiveCommunication();
        resetMovementOnNextActiveCycle_ = true;
        checkAndExecuteAxisReset();
    }
    if (coordinator_->isMasterAsSeenBySlaveGeneratorActive()) {
        coordinator_->disconnectMasterAsSeenBySlaveGeneratorFromMaster();
    }
    coordinator_->freezePositionWhenNoActiveCommunication();
}

// ---------------------------------------------------------------------------------------
// Power

void CoordinateAxisInternalContext::updateDeviceAndAxisStates()
{
    const std::uint32_t powerState = modeControl_->getPowerState();
    const std::uint32_t powerStateOfLastCycle = powerStateOfLastCycle_;
    switch (powerState) {
    case AxisModeControl::PowerError:
        if (powerStateOfLastCycle != AxisModeControl::PowerError) {
            updateDeviceAndAxisStatesForErrorState(powerStateOfLastCycle);
        }
        break;
    case AxisModeControl::PowerOn:
        enableAxis();
        // The request is served on the power state's edge, and a drive is connected only
        // between two cycles: one connected while the request stood (the PLC may have switched
        // power off and on around the connect, which the cycle never sees) is not yet taken up,
        // and is enabled as on the edge.
        if (powerStateOfLastCycle == AxisModeControl::PowerOn &&
            drive_.load()->wasDriveInOperationStateInLastCycle()) {
            if (drive_.load()->hasOperationModeSwitchTakenTooLong()) {
                triggerExternalError("operation mode switch has taken too long",
                                     Results::OperationModeSwitchTakenTooLong, Source::InternalFirmware);
            }
        } else {
            setDriveEnable(true);
        }
        break;
    case AxisModeControl::PowerOff:
        if (powerStateOfLastCycle != AxisModeControl::PowerOff) {
            disableAxis();
            setDriveEnable(false);
        }
        break;
    default:
        break;
    }
    powerStateOfLastCycle_ = powerState;
}

void CoordinateAxisInternalContext::updateDeviceAndAxisStatesForErrorState(std::uint32_t powerStateOfLastCycle)
{
    const bool stopDue =
        resetState_.load() != ResetState::ResetRequested && powerStateOfLastCycle == AxisModeControl::PowerOn;
    if (drive_.load()->getError()) {
        // The drive-in-error control of this cycle answers the drive's error, but it runs
        // only with the bus in operation: a bus that leaves operation in the very cycle in
        // which the drive reports its error would leave the axis moving, without an error,
        // until the bus is back. The axis stops here for the drive's error, as it does when
        // the drive reports it a cycle before the bus goes (the power error gives the drive's
        // error precedence too). The bus leaving clears the drive's control word, and the
        // cycle without communication stops the drive's operation: it comes to rest.
        if (stopDue && !isInOperationState()) {
            stopForDriveError(AxisModeControl::PowerError);
        }
        return;
    }
    if (stopDue) {
        if (isInOperationState()) {
            triggerExternalError("reset not executed: ", modeControl_->getPowerError(), Source::McPower);
        } else {
            triggerExternalError("reset not executed: no bus com: ", Results::BusIsNotOperational, Source::McPower);
        }
    }
    setDriveEnable(false);
}

void CoordinateAxisInternalContext::enableAxis()
{
    DeviceAPI::Drives::AxisSpecificDriveIf& drive = *drive_.load();
    if (getCurrentStateEnum() == State::Disabled && drive.isEnabled() && drive.wasDriveInOperationStateInLastCycle()) {
        changeStateByEnum(State::Standstill);
        coordinator_->setStateOfIdleJob(State::Standstill);
        coordinator_->updateCycleTime();
    }
}

void CoordinateAxisInternalContext::disableAxis()
{
    const State::Type state = getCurrentStateEnum();
    if (state == State::Disabled) {
        return;
    }
    if (state == State::ErrorStop) {
        coordinator_->terminateJobChain(currentMovementValues_, false, Results::AxisDisabled, Source::RealTimeTask);
        coordinator_->resetStopJobFbExecuteFlagCounter();
        return;
    }
    changeStateByEnum(State::Disabled);
    coordinator_->terminateJobChain(currentMovementValues_, false, Results::AxisDisabled, Source::NoErrorSource);
    coordinator_->resetStopJobFbExecuteFlagCounter();
    coordinator_->setIdleJobToCsp();
}

void CoordinateAxisInternalContext::setDriveEnable(bool enable)
{
    if (isInOperationState() || isAboutToEndOperation()) {
        drive_.load()->enable(enable);
    }
}

bool CoordinateAxisInternalContext::getPowerStatus()
{
    // The cycle changes the power control; a PLC task must not read it halfway.
    AxisInternalContextLockGuard lock(*this);
    const bool powered = modeControl_->axisIsPowered();
    lock.give();
    return powered;
}

Result CoordinateAxisInternalContext::getPowerError()
{
    AxisInternalContextLockGuard lock(*this);
    Result error = modeControl_->getPowerError();
    if (error == Cds::MotionInterfaceResults::NoError && drive_.load()->getTimeoutError()) {
        error = Results::DriveTimeout;
    }
    lock.give();
    return error;
}

void CoordinateAxisInternalContext::setPowerState(bool on)
{
    ZV_TRACE_VERBOSE(AxisTrace) << ">>> Set power state call";
    powerRequested_ = on;
    ZV_TRACE_VERBOSE(AxisTrace) << "<<< Set power state call";
}

// ---------------------------------------------------------------------------------------
// Reset

void CoordinateAxisInternalContext::checkAndExecuteAxisReset()
{
    if (resetState_.load() == ResetState::ResetRequested) {
        if (coordinator_->jobOnAxisIsActive()) {
            ZV_TRACE_DEBUG(AxisTrace) << "--- Reset failed because job is active on axis";
            resetState_ = ResetState::ResetRefusedOrFailed;
            return;
        }
        switch (drive_.load()->checkAndExecuteDeviceReset()) {
        case DeviceAPI::PlcLibDefined::DeviceResetState::Done:
            executeAxisReset();
            break;
        case DeviceAPI::PlcLibDefined::DeviceResetState::Failed:
            ZV_TRACE_DEBUG(AxisTrace) << "--- Unexpected result from Drive ServiceChannel, Axis Reset not done";
            resetState_ = ResetState::ResetRefusedOrFailed;
            break;
        default:
            break;
        }
    } else if (resetRequested_ == 1) {
        resetRequested_ = 0;
        modeControl_->resetPowerError();
    }
}

void CoordinateAxisInternalContext::executeAxisReset()
{
    modeControl_->resetPowerError();
    if (isInOperationState() && drive_.load()->getError()) {
        resetState_ = ResetState::ResetRefusedOrFailed;
        if (getCurrentStateEnum() != State::ErrorStop) {
            throw AxisException_DriveError("Drive is in error", getIecId());
        }
        return;
    }
    ZV_TRACE_DEBUG(AxisTrace) << "<<< Reset successful";
    resetState_ = ResetState::NoResetPending;
    leaveErrorStopState();
}

void CoordinateAxisInternalContext::startResetOnDevice()
{
    drive_.load()->startReset();
}

void CoordinateAxisInternalContext::resetTimeoutOnDevice()
{
    drive_.load()->resetTimeoutError();
}

void CoordinateAxisInternalContext::setRelativePositionOnDevice(double distance)
{
    drive_.load()->setRelativePosition(distance);
    // What an error, a disable or the loss of the drive before the next cycle ends the chain
    // at: the values handed out last, in the coordinates the setting has just shifted. Left
    // where they were, the axis would fall back by the setting, and report it as a step.
    currentMovementValues_.position =
        coordinator_->convertLinearPositionToCurrentLimitType(currentMovementValues_.position + distance);
}

bool CoordinateAxisInternalContext::getEnabledFromDevice()
{
    const State::Type state = getCurrentStateEnum();
    DeviceAPI::Drives::AxisSpecificDriveIf& drive = *drive_.load();
    if (state == State::Homing || state == State::ErrorStop) {
        return drive.isReadyToOperate();
    }
    return drive.isEnabled();
}

// ---------------------------------------------------------------------------------------
// Errors

void CoordinateAxisInternalContext::triggerExternalError(const char* message, Result result,
                                                         Cds::MotionInterfaceErrorSource::Type source)
{
    AxisInternalContextLockGuard lock(*this);
    const State::Type state = getCurrentStateEnum();
    if (state != State::ErrorStop) {
        setAxisErrorIdAndSource(result, source);
        ZV_TRACE_ERROR(CalculationTrace) << "--> triggerExternalError() " << message << " / "
                                         << static_cast<unsigned int>(result) << " / "
                                         << static_cast<unsigned int>(source);
        changeStateByEnum(State::ErrorStop);
        if (state != State::Disabled) {
            handDriveToDefaultErrorStop();
            coordinator_->terminateJobChainAndAddErrorJob(currentMovementValues_, result, source);
        }
    }
    lock.give();
}

CoordinateAxisInternalContext::CycleFailure CoordinateAxisInternalContext::failureOfTheCycle() const
{
    try {
        throw;
    } catch (const AxisException_NotSupportedWithDrive& e) {
        ZV_TRACE_FATAL(CalculationTrace) << "ExceptionMessage : " << e.what();
        return {"Not supported with drive", e.getResultCode(), Source::InternalFirmware, false};
    } catch (const AxisException_BlendingOvershootsFirstJob& e) {
        return {"Blending overshoot exception", e.getResultCode(), e.getErrorSource(), false};
    } catch (const AxisException& e) {
        return {"Common AxisException", e.getResultCode(), e.getErrorSource(), false};
    } catch (const RefPosGeneratorMasterIsNotHomed& e) {
        return {"Master axis was not homed during cam start", e.getResultCode(), Source::McCamIn, false};
    } catch (const RefPosGeneratorException_MasterIsCurrentlyHoming& e) {
        return {"Master axis is currently homing during cam start", e.getResultCode(), Source::McCamIn, false};
    } catch (const RefPosGeneratorInvalidCustomJobStateTransition& e) {
        return {"Custom job state changed with invalid transition", e.getResultCode(), Source::McCustomJob, false};
    } catch (const RefPosGeneratorException_FloatingPointResolutionError& e) {
        return {"Floating point issue accured, calculation can't be resolved correct anymore.", e.getResultCode(),
                Source::CommonChangeVelocityCalculation, true};
    } catch (const Util::Exception& e) {
        return unexpectedFailure(e.what(), e.getErrorNumber());
    } catch (const std::exception& e) {
        return unexpectedFailure(e.what(), 0);
    }
}

CoordinateAxisInternalContext::CycleFailure CoordinateAxisInternalContext::unexpectedFailure(const char* message,
                                                                                             int errorNumber) const
{
    ZV_TRACE_ERROR(CalculationTrace) << "Unexpected failure in the cyclic calculation: " << message;
    // The failure's own code; one without a code of its own, or outside the codes the PLC
    // knows, reports the generic code.
    const Result result = errorNumber > 0 && errorNumber <= static_cast<int>(Cds::MotionInterfaceResults::HighestResult)
                              ? static_cast<Result>(errorNumber)
                              : Results::Failed;
    const MotionJobIf* const activeJob = coordinator_->getActiveJob();
    const Source::Type source = activeJob != nullptr && coordinator_->isActiveJobDifferentToIdleJob()
                                    ? Source::convertMotionJobToErrorSourceEnum(activeJob->getMotionJobType())
                                    : Source::InternalFirmware;
    return {"Unexpected failure in the cyclic calculation", result, source, true};
}

void CoordinateAxisInternalContext::stopWithinTheCycle(double cycleTime, unsigned int cycleCounter,
                                                       const CycleFailure& failure)
{
    AxisInternalContextLockGuard lock(*this);
    const State::Type state = getCurrentStateEnum();
    // The error stop takes over from the values handed out last and calculates this very
    // cycle: the drive is given no cycle twice and no catch-up step after it.
    triggerExternalError(failure.message, failure.result, failure.source);
    if (state != State::ErrorStop && state != State::Disabled) {
        coordinator_->recalculateLastCycleByActiveCommunication(cycleTime, cycleCounter);
    }
    lock.give();
}

void CoordinateAxisInternalContext::handDriveToDefaultErrorStop()
{
    DeviceAPI::Drives::AxisSpecificDriveIf* const drive = drive_.load();
    auto* const coordinator = dynamic_cast<CoordinateAxisMotionCoordinator*>(coordinator_);
    if (drive != nullptr && coordinator != nullptr) {
        coordinator->getDefaultErrorStopJob().setMotionJobSpecificDriveIf(*drive);
    }
}

void CoordinateAxisInternalContext::triggerErrorAndStartRecalculation(double cycleTime, unsigned int cycleCounter,
                                                                      const char* /*message*/, Result result,
                                                                      Cds::MotionInterfaceErrorSource::Type source)
{
    AxisInternalContextLockGuard lock(*this);
    if (getCurrentStateEnum() != State::ErrorStop) {
        setAxisErrorIdAndSource(result, source);
        // The main chain's jobs end with the error's own code; superimposed and phasing jobs
        // with 15.
        handDriveToDefaultErrorStop();
        coordinator_->terminateJobChainAndAddErrorJob(currentMovementValues_, result, source);
        coordinator_->recalculateLastCycleByActiveCommunication(cycleTime, cycleCounter);
    }
    lock.give();
}

// ---------------------------------------------------------------------------------------
// Jobs

void CoordinateAxisInternalContext::startJob(MotionJobIf* job, Axis::BufferMode::Type bufferMode,
                                             double masterStartPosition)
{
    ZV_TRACE_DEBUG(CalculationTrace) << "===> startJob";
    // Under the axis lock from the first check to the last change, so that the cycle
    // never meets a job that is chained but not yet given its drive.
    AxisInternalContextLockGuard lock(*this);
    DeviceAPI::Drives::AxisSpecificDriveIf& drive = *drive_.load();
    bool abortsDriveBasedHoming = false;
    if (job != nullptr) {
        const MotionJobIf* activeJob = coordinator_->getActiveJob();
        const MotionJobType::Type type = job->getMotionJobType();
        abortsDriveBasedHoming = getCurrentStateEnum() == State::Homing && activeJob != nullptr &&
                                 activeJob->getMotionJobType() == MotionJobType::DriveBasedHoming &&
                                 (type == MotionJobType::Stop || type == MotionJobType::ErrorStop);
        throwExceptionIfStartVelocityModeJobButNotPossible(*job);
        if (drive.getCurrentWorkingMode() == DeviceAPI::WorkingMode::Simulated &&
            job->getCsxOperationMode() == OperationMode::Torque) {
            throw RefPosGeneratorException_TorqueJobNotAllowedWithSimulatedDrive("CST Job not allowed for simulated Drive");
        }
        throwExceptionIfStartTorqueModeJobButNotPossible(*job);
        // Only a check: the job keeps nothing of it.
        job->setContinuousStallTorqueOfDrive(drive.getContinuousStallTorqueInNm());
        if (additionalAction_.isInProgress() && job->isJobRequiringAdditionalAction()) {
            throw RefPosGeneratorException_NotAllowedWhileAdditionalActionInProgress(
                "Cannot start job requiring additional action if previous additional action not finished!");
        }
        ZV_TRACE_DEBUG(CalculationTrace) << "Start job of type " << static_cast<unsigned int>(type);
    }
    // A missing job is the coordinator's to refuse.
    coordinator_->startJob(job, bufferMode, masterStartPosition);
    // Only a job that the axis took is given its drive: a refused one keeps no reference
    // to an axis that may be deleted before the job is started elsewhere.
    if (job != nullptr) {
        job->setMotionJobSpecificDriveIf(drive);
    }
    if (abortsDriveBasedHoming) {
        ZV_TRACE_INFO(CalculationTrace) << "Abort homing because stop/errorstop job was started";
        activeControlForced_ = true;
        resetMovementOnNextActiveCycle_ = true;
    }
    lock.give();
    ZV_TRACE_DEBUG(CalculationTrace) << "<=== startJob";
}

void CoordinateAxisInternalContext::throwExceptionIfStartVelocityModeJobButNotPossible(const MotionJobIf& job) const
{
    const DeviceAPI::Drives::AxisSpecificDriveIf& drive = *drive_.load();
    if (drive.getCurrentWorkingMode() != DeviceAPI::WorkingMode::Activated ||
        job.getCsxOperationMode() != OperationMode::Velocity) {
        return;
    }
    if ((drive.getMappedDatasForCyclicSynchronousDriveModes() & VelocityModeData) != 0) {
        return;
    }
    if ((drive.getTriedMappedDatasForCyclicSynchronousDriveModes() & VelocityModeData) != 0) {
        throw RefPosGeneratorException_ConflictingIdnMapping("maped CSV IDNs failed");
    }
    throw RefPosGeneratorException_OperationModeIDNsNotMapped("IDNs for CSV required but not mapped");
}

void CoordinateAxisInternalContext::throwExceptionIfStartTorqueModeJobButNotPossible(const MotionJobIf& job) const
{
    const DeviceAPI::Drives::AxisSpecificDriveIf& drive = *drive_.load();
    if (job.getCsxOperationMode() != OperationMode::Torque) {
        return;
    }
    if ((drive.getMappedDatasForCyclicSynchronousDriveModes() & TorqueModeData) != 0) {
        return;
    }
    if ((drive.getTriedMappedDatasForCyclicSynchronousDriveModes() & TorqueModeData) != 0) {
        throw RefPosGeneratorException_ConflictingIdnMapping("maped CST IDNs failed");
    }
    throw RefPosGeneratorException_OperationModeIDNsNotMapped("IDNs for CST not mapped");
}

void CoordinateAxisInternalContext::startAdditionalAction(AdditionalActionParameters* parameters)
{
    // The cycle steps the additional action; a start from a PLC task must not meet it.
    AxisInternalContextLockGuard lock(*this);
    additionalAction_.start(parameters);
    lock.give();
}

void CoordinateAxisInternalContext::setBus(MotionBus::BusIf* /*bus*/)
{
    throw AxisException_NotSupportedWithFeedbackAxis("Not supported on CoordinateAxis!", getIecId());
}

void CoordinateAxisInternalContext::setIecId(unsigned int iecId)
{
    AxisInternalContext::setIecId(iecId);
}

// ---------------------------------------------------------------------------------------
// Positions

void CoordinateAxisInternalContext::initAbsolutePositionToCurrentDrivePosition()
{
    AxisInternalContextLockGuard lock(*this);
    DeviceAPI::Drives::AxisSpecificDriveIf& drive = *drive_.load();
    drive.initializeWithCurrentDeviceIncrements();
    coordinator_->setInitialPosition(drive.getScaledPositionFeedback());
    coordinator_->setHomedState(false);
    lock.give();
}

void CoordinateAxisInternalContext::adaptFeedbackPositionFromDrive(unsigned int cycleCounter)
{
    Physics::MovementValues values;
    values.position = drive_.load()->getScaledPositionFeedback();
    values.timeStamp = cycleCounter;
    coordinator_->takeNewDeviceMovementValues(values);
}

void CoordinateAxisInternalContext::adaptFeedbackMovementValuesFromEnabledDrive(unsigned int cycleCounter)
{
    coordinator_->takeNewFeedbackMovementValues(feedbackMovementValues(cycleCounter));
}

void CoordinateAxisInternalContext::adaptFeedbackMovementValuesFromDisabledDrive(unsigned int cycleCounter)
{
    coordinator_->takeNewDeviceMovementValues(feedbackMovementValues(cycleCounter));
}

bool CoordinateAxisInternalContext::axisRefPositionHasToBeFrozen(bool frozen)
{
    return powerRequested_.load() && frozen && getPowerError() == Cds::MotionInterfaceResults::NoError;
}

void CoordinateAxisInternalContext::restorePosition()
{
    if (positionStored_ && !positionRestored_) {
        coordinator_->setInitialPosition(storedPosition_);
        positionStored_ = false;
        positionRestored_ = true;
    }
}

void CoordinateAxisInternalContext::resetStoredPosition() noexcept
{
    positionStored_ = false;
    positionRestored_ = true;
}

Physics::MovementValues CoordinateAxisInternalContext::feedbackMovementValues(unsigned int cycleCounter) const
{
    const DeviceAPI::Drives::AxisSpecificDriveIf& drive = *drive_.load();
    Physics::MovementValues values;
    values.position = drive.getScaledPositionFeedback();
    values.velocity = drive.getScaledVelocityFeedback();
    values.acceleration = drive.getScaledAccelerationFeedback();
    values.timeStamp = cycleCounter;
    return values;
}

unsigned int CoordinateAxisInternalContext::getActiveJobOperationMode() const
{
    const MotionJobIf* job = coordinator_->getActiveJob();
    return job != nullptr ? job->getCsxOperationMode() : static_cast<unsigned int>(OperationMode::Position);
}

void CoordinateAxisInternalContext::copyVerifiedIntoCurrentMovementValues()
{
    currentMovementValues_ = coordinator_->getVerifiedMovementValuesForAxis();
}

} // namespace RefValueChain
