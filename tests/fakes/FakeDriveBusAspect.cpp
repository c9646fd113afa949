/*
 * Simulates a drive behind its bus aspect, so that drive code can run cycle by cycle without
 * hardware. Commands change the control word and the set points; each updateDeviceStatus call then
 * steps the plant, which records what was sent, picks the entry that is due and writes status word
 * and position feedback from it. The plant and the ...Now readers take the data mutex themselves,
 * while the aspect's own reads and set-point writes take none and rely on the caller's
 * lockCyclicDataPointer. mapDefaultBusParameters has to run before the word views carry data, and
 * a CSV or CST mapping before its mode can be set.
 */
#include "fakes/FakeDriveBusAspect.hpp"

#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/Drives/DriveException.hpp"

namespace Fakes {

using DeviceAPI::DeviceApiException;
using DeviceAPI::DeviceApiResult;

namespace {

constexpr std::uint16_t DriveOnAndEnabled = 0xC000;
constexpr std::uint16_t Run = 0x2000;

// Low byte first: bytes 0x08, 0xC2 give 0xC208. writeStatus splits a word the same way round.
std::uint16_t wordOf(const std::uint8_t (&bytes)[2])
{
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

} // namespace

FakeDriveBusAspect::FakeDriveBusAspect() = default;

FakeDriveBusAspect::~FakeDriveBusAspect() = default;

bool FakeDriveBusAspect::isBusOperationalAndNoPendingRequestToLeave() const
{
    return isBusOperational() && !requestToLeavePending.load();
}

std::uint32_t FakeDriveBusAspect::getDeviceCommunicationState() const
{
    // Loaded once, so the sign test and the returned value agree even if a test changes the
    // setting meanwhile.
    const int state = communicationState.load();
    if (state >= 0) {
        return static_cast<std::uint32_t>(state);
    }
    return isBusOperational() ? 0u : 1u;
}

void FakeDriveBusAspect::mapDefaultBusParameters()
{
    // The base runs before the mutex is taken, so its work is not done under the data lock.
    FakeDeviceBusAspect::mapDefaultBusParameters();
    std::lock_guard lock(data_);
    controlWord_.setData(controlBytes_);
    statusWord_.setData(statusBytes_);
    mapped_ = true;
}

void FakeDriveBusAspect::updateDeviceStatus(DeviceAPI::ReadingSpan span, std::uint32_t cycleNumber)
{
    FakeDeviceBusAspect::updateDeviceStatus(span, cycleNumber);
    // With the plant inactive, a status word or feedback set by the test stays; otherwise the next
    // step overwrites the status word, and the feedback too if the drive follows. The mutex is not
    // recursive, so the calling task must not hold the cyclic data lock here.
    if (plantActive.load()) {
        std::lock_guard lock(data_);
        stepPlant();
    }
}

// Expects data_ to be held by the caller. The current command is stored before the lookup, so that
// a delay of 1 can find it.
void FakeDriveBusAspect::stepPlant()
{
    history_[historyHead_ % HistoryLength] = Sent{wordOf(controlBytes_), positionCommand_};
    // The control word sent in the last cycle is seen in this one: a delay of 1.
    const std::size_t delay = std::clamp<std::size_t>(plantDelay.load(), 1, HistoryLength) - 1;
    // Adding HistoryLength keeps the unsigned subtraction from wrapping below zero. With
    // plantDelay 3 the offset is 2: at head 5 the entry in slot 3 answers, at head 0 the one in
    // slot 14. Slots not yet written hold control word 0, which is answered as ready but not
    // enabled.
    const Sent answered = history_[(historyHead_ + HistoryLength - delay) % HistoryLength];
    ++historyHead_;
    const std::uint16_t status = answerTo(answered.controlWord, injectedError.load());
    writeStatus(status);
    // While halted, disabled or in error the feedback keeps its last value, as if the axis stood
    // still.
    if ((status & FollowsCommandValues) != 0) {
        positionFeedback_ = answered.positionCommand;
    }
}

// An error outranks the control word, and a missing enable outranks run or halt. For mode bits
// 0x0200, control word 0xE200 gives 0xC208 (following), 0xC200 gives 0xC210 (halted), 0x8200 gives
// 0x8200 (ready only), and with an error each of them gives 0xA200.
std::uint16_t FakeDriveBusAspect::answerTo(std::uint16_t controlWord, bool error)
{
    const auto mode = static_cast<std::uint16_t>(controlWord & ModeBits);
    if (error) {
        return static_cast<std::uint16_t>(Ready | Error | mode);
    }
    // Both bits are needed; one alone leaves the drive merely ready.
    if ((controlWord & DriveOnAndEnabled) != DriveOnAndEnabled) {
        return static_cast<std::uint16_t>(Ready | mode);
    }
    const std::uint16_t motion = (controlWord & Run) != 0 ? FollowsCommandValues : HaltAcknowledged;
    return static_cast<std::uint16_t>(ReadyToOperate | mode | motion);
}

void FakeDriveBusAspect::writeStatus(std::uint16_t word)
{
    statusBytes_[0] = static_cast<std::uint8_t>(word & 0xFF);
    statusBytes_[1] = static_cast<std::uint8_t>(word >> 8);
    // The warning is bit 12 of the word, added on top of whatever is written, so setStatusWord
    // gets it too: 0xC208 becomes 0xD208. Changing the flag shows only at the next write.
    if (warning.load()) {
        statusBytes_[1] = static_cast<std::uint8_t>(statusBytes_[1] | 0x10);
    }
}

void FakeDriveBusAspect::lockCyclicDataPointer()
{
    // Thrown before the mutex is taken, so the caller holds nothing and must not unlock.
    if (lockFails.load()) {
        throw DeviceApiException(DeviceApiResult::CyclicDataLock, "lock cyclic data");
    }
    // Checked before data_.lock(), since a second lock by the same thread would be undefined for a
    // std::mutex. The comparison needs no mutex: a thread's own id is stored here only by that
    // thread.
    if (lockHolder_.load() == std::this_thread::get_id()) {
        ++nestedLockAttempts;
        throw DeviceApiException(DeviceApiResult::CyclicDataLock, "lock cyclic data");
    }
    data_.lock();
    lockHolder_ = std::this_thread::get_id();
    ++lockCount;
}

// A failing give still gives, as the platform's lock does: only the result tells.
void FakeDriveBusAspect::unlockCyclicDataPointer()
{
    if (lockHolder_.load() != std::this_thread::get_id()) {
        throw DeviceApiException(DeviceApiResult::CyclicDataLock, "unlock cyclic data");
    }
    // Cleared while the mutex is still held; done after the unlock, it could wipe the id of the
    // next holder.
    lockHolder_ = std::thread::id();
    data_.unlock();
    if (unlockFails.load()) {
        throw DeviceApiException(DeviceApiResult::CyclicDataLock, "unlock cyclic data");
    }
}

// Records the attempt before it can fail, so the tried modes may contain a bit the mapped modes
// lack. Takes the cyclic data lock itself, so a caller already holding it gets the nested-lock
// exception.
void FakeDriveBusAspect::mapCommand(std::uint8_t tried, std::uint8_t mappedMode)
{
    lockCyclicDataPointer();
    triedModes_ = static_cast<std::uint8_t>(triedModes_ | tried);
    if (mappingFails.load()) {
        // Released before throwing, or the lock would stay held after a failed mapping. If the
        // unlock is set to fail as well, its exception is the one the caller sees.
        unlockCyclicDataPointer();
        throw DeviceApiException(DeviceApiResult::ConnectionNotAvailable,
                                 "Connection not available, no buffer to return");
    }
    mappedModes_ = static_cast<std::uint8_t>(mappedModes_ | mappedMode);
    unlockCyclicDataPointer();
}

void FakeDriveBusAspect::mapCyclicDataForCSV(unsigned int idn)
{
    csvIdn = idn;
    mapCommand(VelocityModeData, VelocityModeData);
}

void FakeDriveBusAspect::mapCyclicDataForCST(unsigned int idn)
{
    cstIdn = idn;
    mapCommand(TorqueModeData, TorqueModeData);
}

// A failed read clears the success flag but keeps the value stored earlier. With the raw value 250
// it returns 400, and getContinuousStallTorqueInNm then gives 2.5.
double FakeDriveBusAspect::readContinuousStallTorque(unsigned int)
{
    if (stallTorqueReadFails.load()) {
        stallTorqueRead_ = false;
        throw DeviceAPI::DeviceApiException_FatalException("Cannot read continuous stall torque!");
    }
    const std::uint16_t raw = stallTorqueRaw.load();
    storedStallTorque_ = raw;
    stallTorqueRead_ = true;
    return 100000.0 / raw;
}

bool FakeDriveBusAspect::isActualTorqueMappedInCyclicCommunication()
{
    return actualTorqueMapped.load() && isBusOperationalAndNoPendingRequestToLeave();
}

std::int16_t FakeDriveBusAspect::getActualTorqueFromCyclicData() { return actualTorque.load(); }

double FakeDriveBusAspect::getContinuousStallTorqueInNm() const { return storedStallTorque_.load() * 0.01; }

bool FakeDriveBusAspect::wasStallTorqueReadOutSuccesfully() { return stallTorqueRead_.load(); }

// Tells two refusals apart: outside phase 4, or with a request to leave pending, it throws, while
// a drive that is merely not ready yields false.
bool FakeDriveBusAspect::checkEnabled() const
{
    if (!isBusOperationalAndNoPendingRequestToLeave()) {
        throw DeviceApiException(DeviceApiResult::NotInPhase4, "Sercos not in phase 4");
    }
    return statusWord_.isReadyToOperate();
}

std::uint16_t FakeDriveBusAspect::getControlWord() const { return controlWord_.getWord(); }

std::uint16_t FakeDriveBusAspect::getStatusWord() const { return statusWord_.getWord(); }

bool FakeDriveBusAspect::issueBusCommandForReset()
{
    ++resetCommandsIssued;
    // A refused command is counted but leaves the remaining polls as they were.
    if (!resetCommandAccepted.load()) {
        return false;
    }
    resetPollsLeft_ = resetPolls.load();
    return true;
}

// With resetPolls at 2, the first two polls return resetRunningCode and the third returns
// resetResult.
DeviceApiResult::Type FakeDriveBusAspect::checkResetStatus()
{
    ++resetStatusPolls;
    if (resetPollsLeft_.load() > 0) {
        --resetPollsLeft_;
        return static_cast<DeviceApiResult::Type>(resetRunningCode.load());
    }
    const auto result = static_cast<DeviceApiResult::Type>(resetResult.load());
    if (result == DeviceApiResult::Success) {
        // Only the cause is cleared here; the status word drops its error bit at the next plant
        // step.
        injectedError = false;
    }
    return result;
}

void FakeDriveBusAspect::halt() { controlWord_.halt(); }

void FakeDriveBusAspect::restartAfterHalt() { controlWord_.restartAfterHalt(); }

void FakeDriveBusAspect::setCSPMode() { controlWord_.setCSPMode(); }

void FakeDriveBusAspect::setCSVMode()
{
    // The bit is set only by a mapping that went through, so after a failed one this throws and
    // the control word keeps its mode.
    if ((mappedModes_ & VelocityModeData) == 0) {
        throw DeviceApiException(DeviceApiResult::CsvDataNotPrepared, "Sercos data not prepared for CSV!");
    }
    controlWord_.setCSVMode();
}

void FakeDriveBusAspect::setCSTMode()
{
    if ((mappedModes_ & TorqueModeData) == 0) {
        throw DeviceApiException(DeviceApiResult::CstDataNotPrepared, "Sercos data not prepared for CST!");
    }
    controlWord_.setCSTMode();
}

void FakeDriveBusAspect::updateConnectionControlOfProducingConnection() { ++connectionControlUpdates; }

bool FakeDriveBusAspect::canDriveBeEnabled() const { return isBusOperationalAndNoPendingRequestToLeave(); }

void FakeDriveBusAspect::setPositioning() { controlWord_.setPositioning(); }

void FakeDriveBusAspect::setDisabled() { controlWord_.setDisabled(); }

bool FakeDriveBusAspect::isEnabled() const
{
    return statusWord_.isReadyToOperate() && isBusOperationalAndNoPendingRequestToLeave();
}

bool FakeDriveBusAspect::isReadyToOperate() const { return statusWord_.isReadyToOperate(); }

void FakeDriveBusAspect::resetControlWord() { controlWord_.resetControlWord(); }

bool FakeDriveBusAspect::getError() const
{
    const bool statusError = statusWord_.getError();
    return diagnosisError.load() || statusError;
}

bool FakeDriveBusAspect::checkForHalt() const { return statusWord_.checkForHalt(); }

bool FakeDriveBusAspect::isReadyToOperateAndFollowsCommandValues() const
{
    return statusWord_.isReadyToOperateAndFollowsCommandValues();
}

// Looks at the following bit alone, so a halted or disabled drive counts as ignoring commands as
// well.
bool FakeDriveBusAspect::isDriveIgnoringCommandValues() const
{
    return !statusWord_.readBit(DeviceAPI::Drives::DriveStatusWord::FollowsCommandValuesBit);
}

void FakeDriveBusAspect::resetConnectionControl() { ++connectionControlResets; }

void FakeDriveBusAspect::mirrorFeedbackValuesAndSetModeToCSP(int velocity)
{
    ++mirrorCalls;
    if (mapped_) {
        // Commanding the position the drive is at avoids a jump on the switch to CSP: with
        // feedback 1200 and an old command of 5000, the command becomes 1200.
        positionCommand_ = positionFeedback_;
        velocityCommand_ = velocity;
        torqueCommand_ = 0;
    }
    // Done even without mapped data, after the command values are in place.
    controlWord_.setCSPMode();
}

// Gives 0 until the data is mapped, even if setPositionFeedback has stored a value;
// positionFeedbackNow returns that value regardless.
std::int32_t FakeDriveBusAspect::readPositionFeedbackValue() const { return mapped_ ? positionFeedback_ : 0; }

std::int32_t FakeDriveBusAspect::readPositionCommandValue() const { return mapped_ ? positionCommand_ : 0; }

bool FakeDriveBusAspect::positionFeedbackIsMapped() const { return mapped_; }

void FakeDriveBusAspect::writePositionInIncrements(int increments)
{
    // checkEnabled comes first and may throw, so a write outside phase 4 ends with NotInPhase4 and
    // is not counted as a refused set point. A refused write leaves the old command in place. The
    // velocity and torque writes keep the same order.
    if (!checkEnabled() || refuseSetPoints.load()) {
        ++refusedSetPoints;
        throw DeviceAPI::Drives::DriveException(DeviceApiResult::DriveNotEnabled, "Drive is not enabled");
    }
    positionCommand_ = increments;
}

void FakeDriveBusAspect::writeVelocityInDriveIncrements(int velocity)
{
    if (!checkEnabled() || refuseSetPoints.load()) {
        ++refusedSetPoints;
        throw DeviceAPI::Drives::DriveException(DeviceApiResult::DriveNotEnabled, "Drive is not enabled");
    }
    velocityCommand_ = velocity;
}

void FakeDriveBusAspect::writeTorqueInPercentageOfStallTorque(short torque)
{
    if (!checkEnabled() || refuseSetPoints.load()) {
        ++refusedSetPoints;
        throw DeviceAPI::Drives::DriveException(DeviceApiResult::DriveNotEnabled, "Drive is not enabled");
    }
    torqueCommand_ = torque;
}

std::uint8_t FakeDriveBusAspect::getMappedDatasForCyclicSynchronousDriveModes() const { return mappedModes_; }

std::uint8_t FakeDriveBusAspect::getTriedMappedDatasForCyclicSynchronousDriveModes() const { return triedModes_; }

FakeDriveBusAspect::OperationMode::Type FakeDriveBusAspect::getOperationModeFromCommandWord() const
{
    return controlWord_.getOperationModeFromCommandWord();
}

FakeDriveBusAspect::OperationModeStatus::Type FakeDriveBusAspect::getOperationModeFromStatusWord() const
{
    // The echoed mode counts only for an enabled drive free of errors, including one reported by
    // diagnosisError alone.
    if (isEnabled() && !getError()) {
        return statusWord_.getOperationModeFromStatusWord();
    }
    return OperationModeStatus::NotAvailable;
}

void FakeDriveBusAspect::leaveOperationStateWithStop() { controlWord_.setDriveOff(); }

bool FakeDriveBusAspect::isDriveStatusHalt() const { return statusWord_.checkForHalt(); }

bool FakeDriveBusAspect::isReadyForPowerOn() const { return statusWord_.isDriveReadyForPowerOn(); }

bool FakeDriveBusAspect::isDriveReadyAndPowerApplied() const
{
    return isBusOperationalAndNoPendingRequestToLeave() && statusWord_.isDriveReadyAndPowerApplied();
}

bool FakeDriveBusAspect::isDiagnosticNumberMappedInCyclicCommunication() const
{
    return diagnosticNumberMapped.load();
}

DeviceApiResult::Type FakeDriveBusAspect::getErrorCodeFromDiagnosticNumber() const
{
    return static_cast<DeviceApiResult::Type>(diagnosticErrorCode.load());
}

bool FakeDriveBusAspect::isDriveWarningActive() const { return statusWord_.isDriveWarningActive(); }

bool FakeDriveBusAspect::isStatusActive() const
{
    // Either state will do, so a drive in an acknowledged halt is still active.
    return statusWord_.checkForHalt() || statusWord_.isReadyToOperateAndFollowsCommandValues();
}

// Reads the bytes directly rather than through the view, so it works before mapping too. Like the
// other readers here it locks data_ without noting a holder, so calling it while holding the
// cyclic data lock is not caught as a nested attempt.
std::uint16_t FakeDriveBusAspect::controlWordNow() const
{
    std::lock_guard lock(data_);
    return wordOf(controlBytes_);
}

std::uint16_t FakeDriveBusAspect::statusWordNow() const
{
    std::lock_guard lock(data_);
    return wordOf(statusBytes_);
}

std::int32_t FakeDriveBusAspect::positionCommandNow() const
{
    std::lock_guard lock(data_);
    return positionCommand_;
}

std::int32_t FakeDriveBusAspect::velocityCommandNow() const
{
    std::lock_guard lock(data_);
    return velocityCommand_;
}

std::int16_t FakeDriveBusAspect::torqueCommandNow() const
{
    std::lock_guard lock(data_);
    return torqueCommand_;
}

std::int32_t FakeDriveBusAspect::positionFeedbackNow() const
{
    std::lock_guard lock(data_);
    return positionFeedback_;
}

void FakeDriveBusAspect::setStatusWord(std::uint16_t word)
{
    std::lock_guard lock(data_);
    // Goes through writeStatus, so an active warning is added to the given word.
    writeStatus(word);
}

void FakeDriveBusAspect::setPositionFeedback(std::int32_t increments)
{
    std::lock_guard lock(data_);
    positionFeedback_ = increments;
}

} // namespace Fakes
