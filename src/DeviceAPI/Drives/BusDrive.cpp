#include "DeviceAPI/Drives/BusDrive.hpp"

#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/Drives/DriveBusAspectIf.hpp"
#include "DeviceAPI/Drives/DriveControlWord.hpp"
#include "DeviceAPI/Drives/DriveException.hpp"
#include "DeviceAPI/Drives/DriveMotionAspect.hpp"
#include "DeviceAPI/Drives/DriveStatusWord.hpp"
#include "DeviceAPI/Scaler.hpp"
#include "Util/Trace.hpp"

#include <cmath>
#include <limits>
#include <type_traits>

namespace DeviceAPI::Drives {

namespace {

constexpr int TraceInstance = 4;

using OperationMode = RefValueChain::OperationMode;
using OperationModeStatus = RefValueChain::OperationModeStatus;
using ResetState = PlcLibDefined::DeviceResetState;

// Of the bus aspect's device communication state: communication lost.
constexpr std::uint32_t CommunicationFailure = 2;
constexpr std::uint32_t CommunicationFailureOfSlave = 3;
constexpr std::uint32_t CommunicatingInOperation = 0;

[[noreturn]] void throwNotInPhase4()
{
    throw DeviceApiException(DeviceApiResult::NotInPhase4, "Sercos not in phase 4");
}

// The bits of a copy of a status word.
class StatusWordCopy {
public:
    explicit StatusWordCopy(std::uint16_t word) noexcept
        : bytes_{static_cast<std::uint8_t>(word & 0xFFu), static_cast<std::uint8_t>(word >> 8)}
    {
        view_.setData(bytes_);
    }
    StatusWordCopy(const StatusWordCopy&) = delete;
    StatusWordCopy& operator=(const StatusWordCopy&) = delete;

    const DriveStatusWord& bits() const noexcept { return view_; }

private:
    std::uint8_t bytes_[2];
    DriveStatusWord view_;
};

// The PLC's tasks read the copies the motion task keeps every cycle: an unchanged value is
// not written again.
template <typename T>
void publish(std::atomic<T>& seen, T value) noexcept
{
    if (seen.load(std::memory_order_relaxed) != value) {
        seen.store(value);
    }
}

// The drive whose cyclic pass this thread holds open: its lock is held already.
thread_local const BusDrive* drivePassOfThisThread = nullptr;

} // namespace

// Holds "Drive data pointer lock" for a scope. give() reports a failed give; when the scope
// is left by an exception instead, the lock is given back quietly and that exception goes
// on. Within this thread's pass over the drive the lock is held already: nothing is taken.
class BusDrive::CyclicDataLock {
public:
    explicit CyclicDataLock(const BusDrive& drive)
        : aspect_(*drive.driveBusAspect), held_(drivePassOfThisThread != &drive)
    {
        if (held_) {
            aspect_.lockCyclicDataPointer();
        }
    }
    ~CyclicDataLock()
    {
        if (held_) {
            try {
                aspect_.unlockCyclicDataPointer();
            } catch (...) {
                // An exception is already on its way out; it is the one to report.
            }
        }
    }
    CyclicDataLock(const CyclicDataLock&) = delete;
    CyclicDataLock& operator=(const CyclicDataLock&) = delete;

    void give()
    {
        if (held_) {
            held_ = false;
            aspect_.unlockCyclicDataPointer();
        }
    }

private:
    DriveBusAspectIf& aspect_;
    bool held_;
};

namespace {

// Runs the call under the drive's cyclic data lock and returns its result.
template <typename Lock, typename Drive, typename Call>
auto underLock(const Drive& drive, Call call) -> decltype(call())
{
    Lock lock(drive);
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
        lock.give();
    } else {
        auto result = call();
        lock.give();
        return result;
    }
}

} // namespace

#define ZV_LOCKED(...) underLock<CyclicDataLock>(*this, [&]() { return __VA_ARGS__; })

BusDrive::BusDrive(Os::OsFacadeIf& osFacade, DriveBusAspectIf* aspect)
    : BusDevice(aspect), driveBusAspect(aspect), os(osFacade)
{
    ZV_TRACE_DEBUG(TraceInstance) << ">>>Drive Constructor - " << static_cast<const void*>(this);
    cyclicControl = true;
    drive = this;
    axisSpecificDevice = this;
    ZV_TRACE_DEBUG(TraceInstance) << "<<<Drive Constructor";
}

BusDrive::~BusDrive()
{
    ZV_TRACE_DEBUG(TraceInstance) << ">>> Drive destructor - " << static_cast<const void*>(this);
    delete driveMotionAspect;
    ZV_TRACE_DEBUG(TraceInstance) << "<<< Drive destructor";
}

void BusDrive::init(DriveMotionAspect* motionOfDrive)
{
    driveMotionAspect = motionOfDrive;
    motionAspect = motionOfDrive;
}

bool BusDrive::isReal() const { return Device::getCurrentWorkingMode() == WorkingMode::Activated; }

DriveMotionAspect& BusDrive::motion() const
{
    if (driveMotionAspect == nullptr) {
        throw DeviceApiException_DeviceNotAssociatedWithMotion("Device has no motion aspect");
    }
    return *driveMotionAspect;
}

void BusDrive::throwIfConnectedToAxis() const
{
    if (connectedToAxis.load()) {
        throw DriveException(DeviceApiResult::DriveConnectedToAxis, "Drive is connected to axis");
    }
}

void BusDrive::throwIfBusNotOperational() const
{
    if (!driveBusAspect->isBusOperationalAndNoPendingRequestToLeave()) {
        throwNotInPhase4();
    }
}

// ---------------------------------------------------------------------------------------
// The cycle

void BusDrive::updateDeviceStatus(ReadingSpan span, std::uint32_t cycleNumber)
{
    BusDevice::updateDeviceStatus(span, cycleNumber);
    CyclicDataLock lock(*this);
    publish(statusWordSeen, driveBusAspect->getStatusWord());
    publish(errorSeen, driveBusAspect->getError());
    publish(operationModeSeen, getOperationModeFromStatusWordLocked());
    lock.give();
}

// Whatever the control throws, the lock is given back and the exception goes on to the
// device facade's walk.
void BusDrive::controlDevice(ReadingSpan span, std::uint32_t cycleNumber)
{
    if (!driveBusAspect->isBusOperational()) {
        ZV_LOCKED(driveBusAspect->resetControlWord());
        return;
    }
    if (!isReal()) {
        return;
    }
    CyclicDataLock lock(*this);
    feedbackMirroredThisCycle = false;
    controlDrive(span, cycleNumber);
    driveBusAspect->updateConnectionControlOfProducingConnection();
    if (!feedbackMirroredThisCycle && driveBusAspect->positionFeedbackIsMapped()) {
        motion().updateScaler(span, cycleNumber, driveBusAspect->readPositionFeedbackValue());
        if (isHaltCommandedLocked()) {
            // A drive that halts by itself brakes on its own and takes no position command,
            // whatever its axis hands out meanwhile; once released it follows the command
            // again. The command stays on the position the drive reports, unfiltered, so
            // that the release moves nothing: the axis's moves go on from there.
            driveBusAspect->writePositionInIncrements(motion().takeFeedbackAsReferenceIncrements());
        }
    }
    if (!enableRequested.load() && !enableCommanded.load() && isDriveStatusActiveLocked()) {
        motion().resetFilterForStateChange();
    }
    lock.give();
}

void BusDrive::controlDrive(ReadingSpan span, std::uint32_t cycleNumber)
{
    DriveBusAspectIf& bus = *driveBusAspect;

    if (leftEnabledByAxis.load()) {
        stopDriveLeftEnabledLocked();
    }
    if (restingAfterLostTouch.load()) {
        bringToRestAfterLostTouchLocked();
    }
    const bool requested = enableRequested.load();
    if (requested && !enableCommanded.load()) {
        enableInProgress = true;
        timeSinceEnableCommand = 0.0;
        bus.setPositioning();
        enableCommanded = true;
    } else if (!requested) {
        enableInProgress = false;
        enableTimeoutError = false;
        bus.setDisabled();
        enableCommanded = false;
    }

    if (enableInProgress.load()) {
        if (bus.isReadyToOperate()) {
            enableInProgress = false;
        } else {
            const double elapsed = timeSinceEnableCommand.load() + span.seconds;
            timeSinceEnableCommand = elapsed;
            const double timeout = powerEnableTimeout.load();
            if (timeout > 0.0 && !enableTimeoutError.load() && elapsed > timeout) {
                enableTimeoutError = true;
                bus.setDisabled();
            }
        }
    }

    if (shouldFeedbackValuesBeMirroredLocked()) {
        if (bus.positionFeedbackIsMapped()) {
            motion().updateScaler(span, cycleNumber, bus.readPositionFeedbackValue());
        }
        feedbackMirroredThisCycle = true;
        bus.mirrorFeedbackValuesAndSetModeToCSP(motion().getScaledVelocityFeedbackInRevolutionsPerMinute());
    }

    if (bus.getError()) {
        driveErrorLatched = true;
    }

    const OperationModeStatus::Type reported = getOperationModeFromStatusWordLocked();
    if (reported == OperationModeStatus::NotAvailable || reported == commandedOperationMode.load()) {
        publish(operationModeSwitchCycles, std::uint16_t{0});
    } else if (operationModeSwitchCycles.load() <= OperationModeSwitchCycleLimit) {
        ++operationModeSwitchCycles;
    }
}

// Nothing commands the drive any more: kept enabled, it would keep its last torque or
// velocity set-point and run on, or stop dead on its last position. It halts instead, braking
// at its own deceleration, and is disabled once it reports the halt's standstill (at once
// when it is not operating), so that the next axis finds it disabled where it stands. The
// axis going may still hold it for a moment (it asks for this before it lets go): it is
// disabled once no axis holds it. An axis that connected meanwhile has it from then on.
void BusDrive::stopDriveLeftEnabledLocked()
{
    if (!enableRequested.load()) {
        leftEnabledByAxis = false;
        return;
    }
    if (isStoppedOrStandingInItsHaltLocked()) {
        if (!connectedToAxis.load()) {
            enableRequested = false;
            leftEnabledByAxis = false;
        }
        return;
    }
    driveBusAspect->halt();
}

// The master still sends the drive its MDT, so its own halt reaches it whatever the mode; the
// status word it reports back may be the last one that came, which shows it running until
// one shows it standing. A loss long enough to take the bus out of operation clears the
// control word anyway.
void BusDrive::bringToRestAfterLostTouchLocked()
{
    if (!enableRequested.load()) {
        restingAfterLostTouch = false;
        return;
    }
    if (isStoppedOrStandingInItsHaltLocked()) {
        enableRequested = false;
        restingAfterLostTouch = false;
        return;
    }
    driveBusAspect->halt();
}

bool BusDrive::isStoppedOrStandingInItsHaltLocked() const
{
    const DriveBusAspectIf& bus = *driveBusAspect;
    return StatusWordCopy(bus.getStatusWord()).bits().getError() || !bus.isReadyToOperate() ||
           bus.isDriveStatusHalt();
}

bool BusDrive::shouldFeedbackValuesBeMirroredAndOpModeSetToCSP() const
{
    return ZV_LOCKED(shouldFeedbackValuesBeMirroredLocked());
}

bool BusDrive::shouldFeedbackValuesBeMirroredLocked() const
{
    return driveBusAspect->isDriveIgnoringCommandValues() &&
           (!connectedToAxis.load() || !isEnabledLocked() || driveBusAspect->getError());
}

bool BusDrive::isHaltCommandedLocked() const
{
    const std::uint16_t word = driveBusAspect->getControlWord();
    const auto bit = [word](std::uint32_t number) { return (word & (1u << number)) != 0; };
    return bit(DriveControlWord::DriveOnBit) && bit(DriveControlWord::DriveEnableBit) &&
           !bit(DriveControlWord::RunBit);
}

bool BusDrive::isEnabledLocked() const
{
    if (isReal()) {
        return driveBusAspect->isEnabled();
    }
    return driveBusAspect->isBusOperationalAndNoPendingRequestToLeave() && enableRequested.load();
}

bool BusDrive::isDriveStatusActiveLocked() const
{
    return isReal() ? driveBusAspect->isStatusActive() : enableRequested.load();
}

OperationModeStatus::Type BusDrive::getOperationModeFromStatusWordLocked() const
{
    if (!driveBusAspect->isBusOperationalAndNoPendingRequestToLeave()) {
        return OperationModeStatus::NotAvailable;
    }
    if (isReal()) {
        return driveBusAspect->getOperationModeFromStatusWord();
    }
    const std::uint32_t commanded = commandedOperationMode.load();
    return commanded <= OperationMode::Torque ? static_cast<OperationModeStatus::Type>(commanded)
                                              : OperationModeStatus::NotAvailable;
}

bool BusDrive::beginCyclicPass()
{
    if (drivePassOfThisThread != nullptr) {
        return false;
    }
    try {
        driveBusAspect->lockCyclicDataPointer();
    } catch (...) {
        // The pass's calls take the lock one by one and meet its failure themselves.
        return false;
    }
    drivePassOfThisThread = this;
    // Written and read only by the pass's holder, under the drive's lock.
    motionPassOpen = driveMotionAspect != nullptr && driveMotionAspect->beginCyclicPass();
    return true;
}

void BusDrive::endCyclicPass() noexcept
{
    if (drivePassOfThisThread != this) {
        return;
    }
    drivePassOfThisThread = nullptr;
    if (motionPassOpen) {
        motionPassOpen = false;
        driveMotionAspect->endCyclicPass();
    }
    bool given = true;
    try {
        driveBusAspect->unlockCyclicDataPointer();
    } catch (...) {
        given = false;
    }
    if (!given) {
        try {
            ZV_TRACE_ERROR(TraceInstance) << "The drive's cyclic data lock was not given back after a cyclic pass";
        } catch (...) {
        }
    }
}

// ---------------------------------------------------------------------------------------
// Enable, operation mode, time-out, halt

void BusDrive::enable(bool on)
{
    if (!driveBusAspect->canDriveBeEnabled()) {
        throwNotInPhase4();
    }
    enableRequested = on;
    if (driveErrorLatched.exchange(false)) {
        enableCommanded = !on;
    }
    if (!on && !isReal()) {
        setReferenceVelocity(0.0);
        setReferenceAcceleration(0.0);
    }
}

void BusDrive::enableDriveOnlyIfNoAxisIsConnected(bool on)
{
    if (connectedToAxis.load()) {
        throw DeviceApiException_DeviceIsConnectedToAxis("Drive is connected to Axis");
    }
    enable(on);
}

void BusDrive::setCsxOperationMode(unsigned int operationMode)
{
    if (enableRequested.load()) {
        commandedOperationMode = operationMode;
    }
    ZV_LOCKED(writeOperationModeLocked());
}

void BusDrive::writeOperationModeLocked()
{
    switch (commandedOperationMode.load()) {
    case OperationMode::Position:
        driveBusAspect->setCSPMode();
        break;
    case OperationMode::Velocity:
        driveBusAspect->setCSVMode();
        break;
    default:
        driveBusAspect->setCSTMode();
        break;
    }
}

void BusDrive::setCSPMode() { ZV_LOCKED(driveBusAspect->setCSPMode()); }

void BusDrive::setCSVMode() { ZV_LOCKED(driveBusAspect->setCSVMode()); }

void BusDrive::setCSTMode() { ZV_LOCKED(driveBusAspect->setCSTMode()); }

bool BusDrive::hasOperationModeSwitchTakenTooLong() const
{
    return operationModeSwitchCycles.load() >= OperationModeSwitchCycleLimit;
}

bool BusDrive::getTimeoutError() const { return enableTimeoutError.load(); }

void BusDrive::resetTimeoutError()
{
    enableTimeoutError = false;
    enableCommanded = false;
    timeSinceEnableCommand = 0.0;
}

// Rounded, not truncated: 4007 ms is 4.007 s, which times 1000 lies just below 4007.
std::uint32_t BusDrive::getPowerEnableTimeoutInMilliseconds() const
{
    return static_cast<std::uint32_t>(std::lround(powerEnableTimeout.load() * 1000.0));
}

void BusDrive::setPowerEnableTimeoutInMilliseconds(std::uint32_t milliseconds)
{
    if (milliseconds > MaximumPowerEnableTimeout) {
        throw DeviceApiException_TimeoutValueInvalid("Power enable timeout not in [0,5000] milliseconds!");
    }
    powerEnableTimeout = milliseconds * 0.001;
}

void BusDrive::halt() { ZV_LOCKED(driveBusAspect->halt()); }

void BusDrive::restartAfterHalt()
{
    ZV_LOCKED(driveBusAspect->restartAfterHalt());
    accumulatedVelocity = 0.0;
    lastVelocity = 0.0;
    previousVelocity = 0.0;
}

bool BusDrive::isDriveStatusHalt() const { return ZV_LOCKED(driveBusAspect->isDriveStatusHalt()); }

bool BusDrive::isHaltCommanded() const { return ZV_LOCKED(isHaltCommandedLocked()); }

void BusDrive::leaveOperationStateWithStop() { ZV_LOCKED(driveBusAspect->leaveOperationStateWithStop()); }

// ---------------------------------------------------------------------------------------
// Errors and their reset

// A drive still braking after the master lost touch with it is not yet the axis's again.
bool BusDrive::getError() const { return ZV_LOCKED(driveBusAspect->getError()) || restingAfterLostTouch.load(); }

bool BusDrive::checkError()
{
    throwIfBusNotOperational();
    return errorSeen.load();
}

void BusDrive::throwExceptionOnDeviceError() {}

void BusDrive::startReset()
{
    ZV_TRACE_DEBUG(TraceInstance) << "Start the reset";
    enableTimeoutError = false;
    timeSinceEnableCommand = 0.0;
    if (!getError()) {
        ZV_TRACE_DEBUG(TraceInstance) << ">>> No Error present on Drive";
        return;
    }
    if (!driveBusAspect->isBusOperationalAndNoPendingRequestToLeave()) {
        ZV_TRACE_DEBUG(TraceInstance) << ">>> Not in CP4, Resetting Drive not possible";
        return;
    }
    resetState = ResetState::Running;
    if (!resetCommandIssued.load()) {
        resetCommandIssued = driveBusAspect->issueBusCommandForReset();
    } else {
        ZV_TRACE_DEBUG(TraceInstance) << ">>> ProcedureCommand is already executing";
    }
}

PlcLibDefined::DeviceResetState::Type BusDrive::checkAndExecuteDeviceReset()
{
    if (resetState.load() != ResetState::Running) {
        resetState = ResetState::Done;
        return ResetState::Done;
    }
    if (!resetCommandIssued.load()) {
        resetCommandIssued = driveBusAspect->issueBusCommandForReset();
        return ResetState::Running;
    }
    const DeviceApiResult::Type status = driveBusAspect->checkResetStatus();
    if (status == DeviceApiResult::RequestPending || status == DeviceApiResult::RequestStillRunning) {
        return ResetState::Running;
    }
    resetCommandIssued = false;
    if (status == DeviceApiResult::Success) {
        resetState = ResetState::Done;
        ZV_TRACE_DEBUG(TraceInstance) << "--- Service channel Procedure Command executed successfully";
        return ResetState::Done;
    }
    resetState = ResetState::Failed;
    ZV_TRACE_DEBUG(TraceInstance) << "--- Service channel status unexpected: " << static_cast<int>(status);
    ZV_TRACE_DEBUG(TraceInstance) << "<<< Reset failed";
    return ResetState::Failed;
}

// ---------------------------------------------------------------------------------------
// Resets from the device layer

void BusDrive::resetDeviceControl()
{
    restingAfterLostTouch = false;
    enableCommanded = false;
    driveErrorLatched = false;
    enableRequested = false;
    {
        CyclicDataLock lock(*this);
        driveBusAspect->resetControlWord();
        driveBusAspect->resetConnectionControl();
        lock.give();
    }
    enableInProgress = false;
    commandedOperationMode = OperationMode::Position;
}

void BusDrive::resetCurrentWorkingMode()
{
    if (driveMotionAspect != nullptr) {
        driveMotionAspect->setReferencePositionToFeedbackPosition();
    }
    BusDevice::resetCurrentWorkingMode();
}

void BusDrive::performFirstCycleInOperationStateInitialization()
{
    resetDeviceScalerMovementValues();
    wasInOperationStateInLastCycle = true;
}

void BusDrive::resetWasInOperationStateInLastCycle() { wasInOperationStateInLastCycle = false; }

bool BusDrive::wasDriveInOperationStateInLastCycle() const { return wasInOperationStateInLastCycle.load(); }

// ---------------------------------------------------------------------------------------
// Status

std::int32_t BusDrive::getType() const { return Drive; }

WorkingMode::type BusDrive::getCurrentWorkingMode() const { return Device::getCurrentWorkingMode(); }

bool BusDrive::isEnabled() const
{
    if (!isReal()) {
        return isEnabledLocked();
    }
    return ZV_LOCKED(isEnabledLocked());
}

bool BusDrive::isReadyToOperate() const { return ZV_LOCKED(driveBusAspect->isReadyToOperate()); }

bool BusDrive::isDriveStatusActive() const { return ZV_LOCKED(isDriveStatusActiveLocked()); }

bool BusDrive::hasToBeFollowed() const { return !isDriveStatusActive(); }

bool BusDrive::isDriveReadyAndPowerApplied() const
{
    return isReal() && ZV_LOCKED(driveBusAspect->isDriveReadyAndPowerApplied());
}

// The PLC's view of the status word: the copy the motion task took in its last cycle.
bool BusDrive::isReadyForPowerOn() const { return StatusWordCopy(statusWordSeen.load()).bits().isDriveReadyForPowerOn(); }

bool BusDrive::isDriveWarningActive() const
{
    return StatusWordCopy(statusWordSeen.load()).bits().isDriveWarningActive();
}

bool BusDrive::checkEnabled() const
{
    if (!driveBusAspect->isBusOperationalAndNoPendingRequestToLeave()) {
        throwNotInPhase4();
    }
    return StatusWordCopy(statusWordSeen.load()).bits().isReadyToOperate();
}

std::uint16_t BusDrive::getControlWord() const { return ZV_LOCKED(driveBusAspect->getControlWord()); }

std::uint16_t BusDrive::getStatusWord() const { return statusWordSeen.load(); }

std::uint32_t BusDrive::getModuloValue() { return moduloValue; }

OperationMode::Type BusDrive::getOperationModeFromCommandWord() const
{
    return ZV_LOCKED(driveBusAspect->getOperationModeFromCommandWord());
}

OperationModeStatus::Type BusDrive::getOperationModeFromStatusWord() const
{
    return ZV_LOCKED(getOperationModeFromStatusWordLocked());
}

OperationModeStatus::Type BusDrive::getCsxModeFromStatusWord() const
{
    return driveBusAspect->isBusOperationalAndNoPendingRequestToLeave() ? operationModeSeen.load()
                                                                        : OperationModeStatus::NotAvailable;
}

std::uint8_t BusDrive::getMappedDatasForCyclicSynchronousDriveModes() const
{
    return ZV_LOCKED(driveBusAspect->getMappedDatasForCyclicSynchronousDriveModes());
}

std::uint8_t BusDrive::getTriedMappedDatasForCyclicSynchronousDriveModes() const
{
    return ZV_LOCKED(driveBusAspect->getTriedMappedDatasForCyclicSynchronousDriveModes());
}

AxisSpecificDriveStatus BusDrive::getCurrentAxisSpecificDriveStatus() const
{
    AxisSpecificDriveStatus status;
    CyclicDataLock lock(*this);
    if (isReal()) {
        status.readyAndPowerApplied = driveBusAspect->isDriveReadyAndPowerApplied();
        status.enabled = driveBusAspect->isEnabled();
    } else {
        status.enabled = driveBusAspect->isBusOperationalAndNoPendingRequestToLeave() && enableRequested.load();
    }
    status.error = driveBusAspect->getError() || restingAfterLostTouch.load();
    status.statusActive = isDriveStatusActiveLocked();
    status.hasToBeFollowed = !status.statusActive;
    status.wasInOperationStateInLastCycle = wasInOperationStateInLastCycle.load();
    lock.give();
    return status;
}

bool BusDrive::isCommunicationToDeviceLost()
{
    const std::uint32_t state = driveBusAspect->getDeviceCommunicationState();
    return state == CommunicationFailure || state == CommunicationFailureOfSlave;
}

void BusDrive::bringToRestAfterLostTouch()
{
    if (isReal() && enableRequested.load()) {
        restingAfterLostTouch = true;
    }
}

bool BusDrive::isDiagnosticNumberMappedInCyclicCommunication() const
{
    return ZV_LOCKED(driveBusAspect->isDiagnosticNumberMappedInCyclicCommunication());
}

DeviceApiResult::Type BusDrive::getErrorCodeFromDiagnosticNumber() const
{
    if (driveBusAspect->getDeviceCommunicationState() != CommunicatingInOperation) {
        return DeviceApiResult::Success;
    }
    if (ZV_LOCKED(driveBusAspect->isDiagnosticNumberMappedInCyclicCommunication())) {
        return ZV_LOCKED(driveBusAspect->getErrorCodeFromDiagnosticNumber());
    }
    // Read over the service channel, which the motion task serves while it takes this
    // drive's data lock every cycle: waiting for the answer under the lock would stall the
    // cycle until the lock's time-out.
    return driveBusAspect->getErrorCodeFromDiagnosticNumber();
}

AsyncBusCommunicationIf* BusDrive::getSlaveAsyncBusCommunicationAspect() { return driveBusAspect; }

// ---------------------------------------------------------------------------------------
// Set-points

void BusDrive::moveRelative(double distance)
{
    if (!isReal()) {
        moveReferencePosition(distance);
        return;
    }
    const std::int32_t increments = motion().performRelativeMovement(distance);
    ZV_LOCKED(driveBusAspect->writePositionInIncrements(increments));
}

void BusDrive::moveWithVelocityOrTorque(const RefValueChain::Physics::MovementValues& movementValues)
{
    if (!isReal()) {
        setReferenceVelocity(movementValues.velocity);
        setReferenceAcceleration(movementValues.acceleration);
        return;
    }
    const std::int32_t velocity = motion().performVelocityBasedMovement(movementValues.velocity);
    ZV_LOCKED(driveBusAspect->writeVelocityInDriveIncrements(velocity));
    const std::int32_t torque =
        motion().addTorqueAndReturnCyclicIntegralTorqueValue(movementValues.torque * torquePerMilleFactor.load());
    ZV_LOCKED(driveBusAspect->writeTorqueInPercentageOfStallTorque(Scaler::saturateToInt16(torque)));
}

void BusDrive::updatePositionCommandValue()
{
    if (!isReal()) {
        return;
    }
    const std::int32_t increments = motion().getReferencePositionInIncrements();
    ZV_LOCKED(driveBusAspect->writePositionInIncrements(increments));
}

void BusDrive::writePositionCommandValue(std::int32_t increments)
{
    throwIfConnectedToAxis();
    ZV_LOCKED(driveBusAspect->writePositionInIncrements(increments));
}

void BusDrive::writeVelocityCommandValue(std::int32_t velocity)
{
    throwIfConnectedToAxis();
    ZV_LOCKED(driveBusAspect->writeVelocityInDriveIncrements(velocity));
}

std::int32_t BusDrive::readPositionFeedbackValue() const
{
    throwIfBusNotOperational();
    return ZV_LOCKED(driveBusAspect->readPositionFeedbackValue());
}

std::int32_t BusDrive::readPositionCommandValue() const
{
    return ZV_LOCKED(driveBusAspect->readPositionCommandValue());
}

void BusDrive::setReferencePosition(double position) { motion().setReferencePosition(position); }

void BusDrive::moveReferencePosition(double distance) { motion().moveReferencePosition(distance); }

void BusDrive::setReferenceVelocity(double velocity) { motion().setReferenceVelocity(velocity); }

void BusDrive::setReferenceAcceleration(double acceleration)
{
    if (!isReal()) {
        motion().setReferenceAcceleration(acceleration);
    }
}

// ---------------------------------------------------------------------------------------
// Standstill

void BusDrive::updateAccumulatedVelocities()
{
    const double velocity = getScaledVelocityFeedback();
    accumulatedVelocity = accumulatedVelocity.load() + velocity - previousVelocity.load();
    previousVelocity = lastVelocity.load();
    lastVelocity = getScaledVelocityFeedback();
}

// The velocity is that of the scaled feedback; its position, filtered and compensated, may
// still be on its way to where the drive stopped. Whoever ends a halt at standstill takes
// that position as the axis's: until it has arrived, the drive does not stand for the axis.
bool BusDrive::isDriveInStandstill() const
{
    if (!(std::fabs(accumulatedVelocity.load()) < StandstillVelocity)) {
        return false;
    }
    return !isReal() || driveMotionAspect == nullptr || driveMotionAspect->hasScaledFeedbackSettled();
}

// ---------------------------------------------------------------------------------------
// Torque

void BusDrive::mapCyclicDataForCSV(unsigned int idn) { driveBusAspect->mapCyclicDataForCSV(idn); }

void BusDrive::mapCyclicDataForCST(unsigned int idn) { driveBusAspect->mapCyclicDataForCST(idn); }

// The factor scales every torque set-point; an infinite one (a stall torque of 0) would
// make them all saturate.
void BusDrive::readContinuousStallTorque(unsigned int idn)
{
    const double factor = driveBusAspect->readContinuousStallTorque(idn);
    if (!std::isfinite(factor) || !(factor > 0.0)) {
        throw DriveApiException_InvalidStallTorque("Stall torque is invalid");
    }
    torquePerMilleFactor = factor;
}

double BusDrive::getContinuousStallTorqueInNm() const { return driveBusAspect->getContinuousStallTorqueInNm(); }

double BusDrive::convertTorqueFromDecipercentageToNm(std::int16_t torque)
{
    const double stallTorque = getContinuousStallTorqueInNm();
    if (stallTorque > std::numeric_limits<double>::min() && driveBusAspect->wasStallTorqueReadOutSuccesfully()) {
        return torque * 0.001 * stallTorque;
    }
    throw DriveApiException_InvalidStallTorque("Stall torque is invalid");
}

bool BusDrive::isActualTorqueMappedInCyclicCommunication()
{
    return ZV_LOCKED(driveBusAspect->isActualTorqueMappedInCyclicCommunication());
}

double BusDrive::getActualTorque()
{
    isBusInOperationNotLeavingAndWorkingModeNotSimulated();
    CyclicDataLock lock(*this);
    if (!driveBusAspect->isActualTorqueMappedInCyclicCommunication()) {
        throw DeviceApiException_ActualTorqueInCyclicCommunicationNotMapped("Actual torque not in cyclic data!");
    }
    const std::int16_t torque = driveBusAspect->getActualTorqueFromCyclicData();
    lock.give();
    // The drive reports its torque in its own direction; the axis's is the other way round
    // when the direction is inverted, as the torque set-points are.
    const double torqueInNm = convertTorqueFromDecipercentageToNm(torque);
    return motion().getInvertDirection() ? -torqueInNm : torqueInNm;
}

// ---------------------------------------------------------------------------------------
// The motion aspect's side

double BusDrive::getScaledPositionFeedbackDrive() const { return motion().getScaledPositionFeedback(); }

void BusDrive::setFeedbackAsRefPosition() { motion().setFeedbackAsRefPosition(); }

void BusDrive::setRelativePosition(double distance) { motion().setRelativePosition(distance); }

void BusDrive::initializeWithCurrentDeviceIncrements()
{
    motion().initializeWithCurrentDeviceIncrements(readPositionFeedbackValue());
}

void BusDrive::setAbsolutePositionInUserCoordinates(double position)
{
    if (driveMotionAspect != nullptr) {
        driveMotionAspect->setAbsolutePositionInUserCoordinates(position);
    }
}

void BusDrive::resetDeviceScalerMovementValues() { motion().resetDeviceScalerMovementValues(); }

double BusDrive::getScaledPositionFeedback() const { return motion().getScaledPositionFeedback(); }

double BusDrive::getScaledPositionFeedbackInLimits() const { return motion().getScaledPositionFeedbackInLimits(); }

double BusDrive::getScaledPositionFeedbackLastCycle() const { return motion().getScaledPositionFeedbackLastCycle(); }

double BusDrive::getScaledVelocityFeedback() const { return motion().getScaledVelocityFeedback(); }

double BusDrive::getScaledAccelerationFeedback() const { return motion().getScaledAccelerationFeedback(); }

std::int32_t BusDrive::getScaledVelocityFeedbackInRevolutionsPerMinute() const
{
    return motion().getScaledVelocityFeedbackInRevolutionsPerMinute();
}

std::int32_t BusDrive::performRelativeMovement(double distance) { return motion().performRelativeMovement(distance); }

void BusDrive::setScalerParameterChangeBlock(bool block) { motion().setScalerParameterChangeBlock(block); }

void BusDrive::configureScaler(double position, std::int32_t increments)
{
    motion().configureScaler(position, increments);
}

std::int32_t BusDrive::calculateTargetIncrementsFromHomingTargetAxisPos(double position) const
{
    return motion().calculateTargetIncrementsFromHomingTargetAxisPos(position);
}

double BusDrive::calculateHomingPositionOverflow(double axisPosition, std::int32_t increments) const
{
    return motion().calculateHomingPositionOverflow(axisPosition, increments);
}

double BusDrive::convertIncrementsToUserUnitsWithoutScalerOffset(std::int32_t increments) const
{
    return motion().convertIncrementsToUserUnitsWithoutScalerOffset(increments);
}

// ---------------------------------------------------------------------------------------
// The axis

bool BusDrive::isConnectedToAxis() { return connectedToAxis.load(); }

void BusDrive::connectToAxis(CallBackOfDeviceEventsIf* listener)
{
    leftEnabledByAxis = false;
    connectedToAxis = true;
    if (driveMotionAspect != nullptr) {
        driveMotionAspect->setExternalEventListener(listener);
    }
}

// Only its axis enables a drive it holds: the enable it asked for goes with it. A simulated
// drive stops at once, as a disabled one does; a real one is stopped by its cyclic control.
// All of it while the axis still holds the drive: once it does not, the motion task may
// delete a drive marked for deletion.
void BusDrive::disconnectFromAxis()
{
    if (enableRequested.load()) {
        if (isReal()) {
            leftEnabledByAxis = true;
        } else {
            enableRequested = false;
            if (driveMotionAspect != nullptr) {
                setReferenceVelocity(0.0);
                setReferenceAcceleration(0.0);
            }
        }
    }
    connectedToAxis = false;
    if (driveMotionAspect != nullptr) {
        driveMotionAspect->setExternalEventListener(nullptr);
    }
}

void BusDrive::setModuloPeriod(double period) { moduloPeriod = period; }

double BusDrive::getModuloPeriod() const { return moduloPeriod.load(); }

#undef ZV_LOCKED

} // namespace DeviceAPI::Drives
