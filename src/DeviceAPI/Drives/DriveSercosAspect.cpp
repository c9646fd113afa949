/*
 * Maps a servo drive's cyclic values into the master's telegrams and then reads and writes them
 * through pointers into those buffers. A mapping records a value's offset, and
 * setDataReferenceForCyclicExchangedData turns the offsets into pointers, so it has to follow each
 * mapping before the value can be used. Mappings and clearings take the drive's lock and the
 * connections' buffer lock together. Set-point writes first check that the drive is enabled, and
 * mode changes go through the control word. Queries combine the status word with the state of the
 * bus, and slower work such as resets and the stall torque uses the service channel.
 */
#include "DeviceAPI/Drives/DriveSercosAspect.hpp"

#include "Cds/CdsLogger.hpp"
#include "DeviceAPI/BusParameterElement.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DiagnosisObserver.hpp"
#include "DeviceAPI/Drives/DriveException.hpp"
#include "DeviceAPI/TypePlateIf.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Sercos/ConnectionTelegramDataBuffer.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/ConnectionControl.hpp"
#include "Sercos/Master/ConnectionEstablisher.hpp"
#include "Sercos/Master/ConnectionManagerIf.hpp"
#include "Sercos/Master/ConnectionsException.hpp"
#include "Sercos/Master/MasterCyclicCommunication.hpp"
#include "Sercos/Master/PhaseNumerical.hpp"
#include "Sercos/Master/PhysicalSlaveHold.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteIf.hpp"
#include "Util/Trace.hpp"

#include <cstring>
#include <iomanip>
#include <ios>
#include <sstream>

namespace DeviceAPI::Drives {

namespace {

constexpr int TraceInstance = 4;

using Direction = MasterCommunicationType;
using OperationModeStatus = RefValueChain::OperationModeStatus;

// The mode bits are a different set from the header's mapped-command bits: 0x02 means CST here but
// a mapped velocity command there. With both commands mapped the mode masks read 0x03 and
// mappedCommandData reads 0x06, so the two must not be mixed.
constexpr std::uint8_t CsvModeBit = 0x01;
constexpr std::uint8_t CstModeBit = 0x02;

// The mappings are short and never wait for the bus: a lock that cannot be had within a
// second is reported rather than waited for.
constexpr unsigned int CyclicDataLockTimeoutUs = 1000000;

// Lengths are in bytes and must match the integer types that load and store use on the same
// values: 4 for int32, 2 for int16 and the words.
constexpr std::uint16_t ControlWordLength = 2;
constexpr std::uint16_t StatusWordLength = 2;
constexpr std::uint16_t PositionLength = 4;
constexpr std::uint16_t VelocityCommandLength = 4;
constexpr std::uint16_t TorqueCommandLength = 2;
// Size of the unsigned short that readContinuousStallTorque passes as its buffer.
constexpr std::uint32_t StallTorqueLength = 2;

// Procedure command queued on the service channel.
constexpr DeviceApiResult::Type RequestQueued = DeviceApiResult::RequestPending;

// The stall torque is read in 0.01 Nm; the factor turns Nm into per mille of it.
constexpr double StallTorqueFactorNumerator = 100000.0;
// Numerator and unit belong together: per mille of the stall torque is Nm * 1000 / (value * 0.01),
// which is Nm * 100000 / value.
constexpr double StallTorqueUnitInNm = 0.01;

const char* const OtherDriveFamily = "VT58S";

// Copies bytes instead of casting the pointer, because a telegram value may lie at an address that
// is not aligned for its type, such as an int32 at offset 2 behind a 16-bit word.
template <typename T>
T load(const std::uint8_t* data) noexcept
{
    T value;
    std::memcpy(&value, data, sizeof(T));
    return value;
}

// Counterpart of load. T decides how many bytes are overwritten, so callers name it explicitly; a
// wider type would run into the neighbouring value of the telegram.
template <typename T>
void store(std::uint8_t* data, T value) noexcept
{
    std::memcpy(data, &value, sizeof(T));
}

// Whatever is not DeviceToMaster is handled by the callers as the direction towards the drive.
bool isDeviceToMaster(Direction::Type direction) { return direction == Direction::DeviceToMaster; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Pads to eight hex digits, so 0x1a2b is shown as 0x00001a2b; a longer address is printed in full,
// since the width is only a minimum.
std::string pointerText(const void* pointer)
{
    std::ostringstream text;
    text << "0x" << std::hex << std::setw(8) << std::setfill('0') << reinterpret_cast<std::uintptr_t>(pointer);
    return text.str();
}

} // namespace

// Holds "Drive data pointer lock" across one mapping, or one read of the telegram from
// outside the cycle: given back whichever way the scope is left, a failed give reported
// only when no exception is already on its way.
class DriveSercosAspect::LockedMapping {
public:
    // If taking the lock throws, the object never comes into being and its destructor does not
    // run, so nothing is given back that was not taken.
    explicit LockedMapping(DriveSercosAspect& aspect) : aspect_(aspect) { aspect_.lockCyclicDataPointer(); }
    ~LockedMapping()
    {
        if (held_) {
            try {
                aspect_.unlockCyclicDataPointer();
            } catch (...) {
                // The exception already leaving the mapping is the one to report.
            }
        }
    }
    LockedMapping(const LockedMapping&) = delete;
    LockedMapping& operator=(const LockedMapping&) = delete;

    // The normal way out of a mapping: unlike the destructor it lets a failed unlock reach the
    // caller.
    void give()
    {
        // Cleared before the unlock, so that an unlock that throws is not tried a second time by
        // the destructor.
        held_ = false;
        aspect_.unlockCyclicDataPointer();
    }

private:
    DriveSercosAspect& aspect_;
    bool held_ = true;
};

// The velocity and torque pointers start at the placeholders, because their write methods do not
// test for null. The position pointers start as null and are tested at each use.
DriveSercosAspect::DriveSercosAspect(Sercos::Master::SercosMasterFacadeIf& master,
                                     Sercos::Master::MasterCyclicCommunication* cyclic, Os::OsFacadeIf& os,
                                     BusParameterList* busParameterList)
    : DeviceSercosAspect(master, cyclic, os, busParameterList),
      cyclicDataLock(os.createMutex("Drive data pointer lock")),
      velocityCommand(reinterpret_cast<std::uint8_t*>(&velocityPlaceholder)),
      torqueCommand(reinterpret_cast<std::uint8_t*>(&torquePlaceholder))
{
}

// The aspect owns the mutex it had created and hands it back to the same OS facade. The connection
// establisher is released first, while the lock still exists.
DriveSercosAspect::~DriveSercosAspect()
{
    releaseConnectionEstablisher();
    if (cyclicDataLock != nullptr) {
        os_.deleteMutex(cyclicDataLock);
        cyclicDataLock = nullptr;
    }
}

// ---------------------------------------------------------------------------------------
// The lock

// The words and values behind the pointers lie in the connections' buffers, which the
// motion task copies to and from the hardware: the holder of the drive's lock holds the
// buffers' lock as well, always taken in this order (see CyclicDataWalk). Within the motion
// task's walk over the devices the walk holds the buffers already.
void DriveSercosAspect::lockCyclicDataPointer()
{
    // Without a mutex no access can be protected, so this is reported with the same code as a lock
    // that could not be had.
    if (cyclicDataLock == nullptr) {
        throw DeviceApiException(DeviceApiResult::CyclicDataLock, "lock cyclic data");
    }
    Sercos::Master::ConnectionManagerIf* const connections = masterFacade_.getConnectionManager();
    // Here the buffers are already held, the reverse of the usual order. Simply waiting for the
    // drive's lock could block for good against a task that holds it and waits for the buffers. So
    // it is first tried without waiting, and only then waited for through waitInOrder.
    if (Sercos::Master::CyclicDataWalk::holds(connections)) {
        if (cyclicDataLock->take(0) != 0 &&
            !Sercos::Master::CyclicDataWalk::waitInOrder(
                [this] { return cyclicDataLock->take(CyclicDataLockTimeoutUs) == 0; })) {
            throw DeviceApiException(DeviceApiResult::CyclicDataLock, "lock cyclic data");
        }
        // Asked again because the walk may no longer hold the buffers after waitInOrder. If it
        // does, both locks are in hand; if not, the buffers are locked below as for any other
        // caller.
        if (Sercos::Master::CyclicDataWalk::holds(connections)) {
            return;
        }
    } else if (cyclicDataLock->take(CyclicDataLockTimeoutUs) != 0) {
        throw DeviceApiException(DeviceApiResult::CyclicDataLock, "lock cyclic data");
    }
    // If the buffers cannot be locked, the drive's lock is given back before the error is thrown,
    // so a failed call leaves neither of the two held.
    try {
        if (connections != nullptr) {
            connections->lockCyclicData();
        }
    } catch (const Sercos::Master::ConnectionsException&) {
        (void)cyclicDataLock->give();
        throw DeviceApiException(DeviceApiResult::CyclicDataLock, "lock cyclic data");
    }
}

void DriveSercosAspect::unlockCyclicDataPointer()
{
    // Releases in the reverse order of taking: the buffers first, then the drive's lock. Inside
    // the motion task's walk the buffers belong to the walk and stay locked.
    Sercos::Master::ConnectionManagerIf* const connections = masterFacade_.getConnectionManager();
    if (connections != nullptr && !Sercos::Master::CyclicDataWalk::holds(connections)) {
        connections->unlockCyclicData();
    }
    if (cyclicDataLock == nullptr || cyclicDataLock->give() != 0) {
        throw DeviceApiException(DeviceApiResult::CyclicDataLock, "unlock cyclic data");
    }
}

// ---------------------------------------------------------------------------------------
// Mapping

void DriveSercosAspect::mapDriveControlWord()
{
    (void)mapIdn(Direction::MasterToDevice, Sercos::IDN::DriveControl.getIdnNumber(), ControlWordLength);
}

// Only the offset is kept here; positionCommand itself still has its old value until the data
// references are set again.
void DriveSercosAspect::mapPositionCommand()
{
    positionCommandDataPosition = static_cast<std::uint16_t>(
        mapIdn(Direction::MasterToDevice, Sercos::IDN::SetPos.getIdnNumber(), PositionLength));
}

void DriveSercosAspect::mapDriveStatusWord()
{
    (void)mapIdn(Direction::DeviceToMaster, Sercos::IDN::DriveStatus.getIdnNumber(), StatusWordLength);
}

// The status word's two bytes come first in this direction, so in the default configuration the
// feedback follows at offset 2.
void DriveSercosAspect::mapPositionFeedback()
{
    positionFeedbackDataPosition = static_cast<std::uint16_t>(
        mapIdn(Direction::DeviceToMaster, Sercos::IDN::ActPos.getIdnNumber(), PositionLength));
}

// The caller names the IDN, but the length is fixed: whichever is chosen has to carry a 32-bit
// velocity.
void DriveSercosAspect::mapVelocityCommand(unsigned int idn)
{
    velocityCommandDataPosition =
        static_cast<std::uint16_t>(mapIdn(Direction::MasterToDevice, idn, VelocityCommandLength));
    // Set only once mapIdn has returned, so a mapping that throws leaves the command unmapped. The
    // bit decides whether the pointer leads into the telegram and whether setCSVMode is accepted.
    mappedCommandData |= VelocityCommandMapped;
}

void DriveSercosAspect::mapTorqueCommand(unsigned int idn)
{
    // Two bytes, matching the int16 that the torque writes store. With gapless packing, a torque
    // mapped after control word, position and velocity lies at 2 + 4 + 4 = 10.
    torqueCommandDataPosition = static_cast<std::uint16_t>(mapIdn(Direction::MasterToDevice, idn, TorqueCommandLength));
    mappedCommandData |= TorqueCommandMapped;
}

// In both directions the word is mapped before the position, because the data references expect
// control word and status word at offset 0 and do not use a recorded offset for them.
void DriveSercosAspect::mapDefaultsOfDirection(MasterCommunicationType::Type direction)
{
    if (isDeviceToMaster(direction)) {
        mapDriveStatusWord();
        mapPositionFeedback();
    } else {
        mapDriveControlWord();
        mapPositionCommand();
    }
}

// Takes the lock itself, so it must not be replaced by mapDefaultIdns, which does the same work
// for one direction without locking.
void DriveSercosAspect::mapDefaultBusParameters()
{
    LockedMapping lock(*this);
    triedCyclicSynchronousModes = 0;
    mapDefaultsOfDirection(Direction::MasterToDevice);
    mapDefaultsOfDirection(Direction::DeviceToMaster);
    // Done after both directions are mapped and still under the lock, so no other holder of the
    // lock sees offsets and pointers that do not match.
    setDataReferenceForCyclicExchangedData();
    lock.give();
}

// Takes no lock, so the caller must already hold it. The references of both directions are made
// anew, even though only one was mapped.
void DriveSercosAspect::mapDefaultIdns(MasterCommunicationType::Type direction)
{
    mapDefaultsOfDirection(direction);
    setDataReferenceForCyclicExchangedData();
}

// The tried bit is set before the mapping and the registered bit after it. If the mapping throws,
// tried shows 0x01 while registered lacks it, which tells a failed attempt from one never made.
void DriveSercosAspect::mapCyclicDataForCSV(unsigned int idn)
{
    LockedMapping lock(*this);
    triedCyclicSynchronousModes |= CsvModeBit;
    mapVelocityCommand(idn);
    setDataReferenceForCyclicExchangedData();
    registeredCyclicSynchronousModes |= CsvModeBit;
    lock.give();
}

// Works as the CSV mapping does, with its own bits: after both have succeeded, the tried and
// registered masks each read 0x03.
void DriveSercosAspect::mapCyclicDataForCST(unsigned int idn)
{
    LockedMapping lock(*this);
    triedCyclicSynchronousModes |= CstModeBit;
    mapTorqueCommand(idn);
    setDataReferenceForCyclicExchangedData();
    registeredCyclicSynchronousModes |= CstModeBit;
    ZV_TRACE_DEBUG(TraceInstance) << "cyclicSyncronousModesRegistered:"
                                  << static_cast<char>(registeredCyclicSynchronousModes);
    ZV_TRACE_DEBUG(TraceInstance) << "<== mapIdnsForCST";
    lock.give();
}

// Only the master-to-drive direction carries the velocity and torque commands: clearing the
// other one leaves them, their bits and their pointers as they are.
void DriveSercosAspect::clearMasterCyclicConfiguration(MasterCommunicationType::Type direction)
{
    LockedMapping lock(*this);
    if (!isDeviceToMaster(direction)) {
        // Forgotten ahead of the base's clearing, so data references set from here on lead
        // velocity and torque to the placeholders until the commands are mapped again.
        registeredCyclicSynchronousModes = 0;
        mappedCommandData = 0;
        triedCyclicSynchronousModes = 0;
    }
    DeviceSercosAspect::clearMasterCyclicConfiguration(direction);
    lock.give();
}

// Rebuilds all pointers from the recorded offsets, so it can be repeated after any mapping,
// including one that added only a single value.
void DriveSercosAspect::setDataReferenceForCyclicExchangedData()
{
    Sercos::ConnectionTelegramDataBuffer* toDrive = getBufferToMasterCyclicData(Direction::MasterToDevice);
    controlWord.setData(toDrive->getCyclicDataRef(0));
    ZV_TRACE_INFO(TraceInstance) << "Pointer to drive control word " << pointerText(controlWord.getData());

    Sercos::ConnectionTelegramDataBuffer* fromDrive = getBufferToMasterCyclicData(Direction::DeviceToMaster);
    statusWord.setData(fromDrive->getCyclicDataRef(0));
    ZV_TRACE_INFO(TraceInstance) << "Pointer to drive status word " << pointerText(statusWord.getData());

    // Kept so that the per-cycle update and the reset can reach it directly; until this point both
    // of them do nothing.
    producingConnectionControl = &masterCyclicCommunication_->getConnectionControlMasterToDevice();
    producingConnectionControl->setMaxAllowedConsecutiveTelegramLosses(maxConsecutiveTelegramLosses);

    positionFeedback = fromDrive->getCyclicDataRef(positionFeedbackDataPosition);
    positionCommand = toDrive->getCyclicDataRef(positionCommandDataPosition);
    // The bit is tested and not the offset, because an offset of 0 is also the initial value and
    // would lead to the control word.
    velocityCommand = (mappedCommandData & VelocityCommandMapped) != 0
                          ? toDrive->getCyclicDataRef(velocityCommandDataPosition)
                          : nullptr;
    torqueCommand = (mappedCommandData & TorqueCommandMapped) != 0
                        ? toDrive->getCyclicDataRef(torqueCommandDataPosition)
                        : nullptr;
    // Unmapped (or, never, past the buffer): the placeholder takes the writes.
    if (velocityCommand == nullptr) {
        velocityCommand = reinterpret_cast<std::uint8_t*>(&velocityPlaceholder);
    }
    if (torqueCommand == nullptr) {
        torqueCommand = reinterpret_cast<std::uint8_t*>(&torquePlaceholder);
    }
}

std::uint8_t* DriveSercosAspect::getCurrentControlWord() const { return controlWord.getData(); }

std::uint8_t DriveSercosAspect::getMappedDatasForCyclicSynchronousDriveModes() const
{
    return registeredCyclicSynchronousModes;
}

// Compared with the registered modes, this also contains modes whose mapping was attempted but did
// not succeed.
std::uint8_t DriveSercosAspect::getTriedMappedDatasForCyclicSynchronousDriveModes() const
{
    return triedCyclicSynchronousModes;
}

// ---------------------------------------------------------------------------------------
// Set-points and feedback

void DriveSercosAspect::throwUnlessEnabled() const
{
    if (!checkEnabled()) {
        throw DriveException(DeviceApiResult::DriveNotEnabled, "Drive is not enabled");
    }
}

// The check comes first, so a refused set-point leaves the telegram as it was: NotInPhase4 outside
// the operational phase, DriveNotEnabled when the drive is not ready to operate.
void DriveSercosAspect::writePositionInIncrements(int increments)
{
    throwUnlessEnabled();
    if (positionCommand != nullptr) {
        store<std::int32_t>(positionCommand, increments);
    }
}

// No null test is needed: the pointer leads to the telegram or to the placeholder. An unmapped
// velocity is therefore accepted without an error and simply not sent.
void DriveSercosAspect::writeVelocityInDriveIncrements(int velocity)
{
    throwUnlessEnabled();
    store<std::int32_t>(velocityCommand, velocity);
}

// The value is in per mille of the stall torque, so 500 stands for half of it. As with the
// velocity, an unmapped command ends in the placeholder.
void DriveSercosAspect::writeTorqueInPercentageOfStallTorque(short torque)
{
    throwUnlessEnabled();
    store<std::int16_t>(torqueCommand, torque);
}

// A result of 0 may be a real position or mean that nothing is mapped yet;
// positionFeedbackIsMapped tells the two apart.
std::int32_t DriveSercosAspect::readPositionFeedbackValue() const
{
    return positionFeedback != nullptr ? load<std::int32_t>(positionFeedback) : 0;
}

std::int32_t DriveSercosAspect::readPositionCommandValue() const
{
    return positionCommand != nullptr ? load<std::int32_t>(positionCommand) : 0;
}

bool DriveSercosAspect::positionFeedbackIsMapped() const { return positionFeedback != nullptr; }

// Makes the commanded position equal to the measured one before position mode is selected, so the
// drive finds no position difference to make up. Unlike the set-point writes it does not require
// an enabled drive, and unmapped velocity and torque go to the placeholders.
void DriveSercosAspect::mirrorFeedbackValuesAndSetModeToCSP(int velocity)
{
    if (positionCommand != nullptr) {
        store<std::int32_t>(positionCommand, readPositionFeedbackValue());
    }
    store<std::int32_t>(velocityCommand, velocity);
    setCSPMode();
    store<std::int16_t>(torqueCommand, 0);
}

// Does nothing until the data references have been set, so it may be called in a cycle before the
// first mapping.
void DriveSercosAspect::updateConnectionControlOfProducingConnection()
{
    if (producingConnectionControl != nullptr) {
        producingConnectionControl->updateConnectionControl();
    }
}

void DriveSercosAspect::resetConnectionControl()
{
    if (producingConnectionControl != nullptr) {
        producingConnectionControl->resetConnectionControl();
    }
}

// The check and the read walk the establisher's ends: their callers (the drive) hold the
// drive's data pointer lock, and with it the connections' cyclic data.
bool DriveSercosAspect::isActualTorqueMappedInCyclicCommunication()
{
    // Without an establisher there is no mapping to look up, which counts as not mapped. A mapped
    // torque also counts only while the bus is operational and no request to leave is pending,
    // since otherwise its value is not current.
    Sercos::Master::ConnectionEstablisher* establisher = getConnectionEstablisher();
    if (establisher == nullptr) {
        return false;
    }
    return establisher->isIdnMappedInProducerConnection(masterFacade_.getMasterConnectionEstablisher(),
                                                        Sercos::IDN::ActTorque, BusParameterElement::OperationData) &&
           isBusOperationalAndNoPendingRequestToLeave();
}

std::int16_t DriveSercosAspect::getActualTorqueFromCyclicData()
{
    // Stays 0 when there is no establisher, so callers should ask
    // isActualTorqueMappedInCyclicCommunication first. The raw word is signed in two's complement:
    // 0xFF9C comes back as -100.
    std::uint16_t raw = 0;
    Sercos::Master::ConnectionEstablisher* establisher = getConnectionEstablisher();
    if (establisher != nullptr) {
        establisher->readIdnValueFromConsumerConnection(masterFacade_.getMasterConnectionEstablisher(),
                                                        Sercos::IDN::ActTorque, &raw, sizeof(raw));
    }
    return static_cast<std::int16_t>(raw);
}

// ---------------------------------------------------------------------------------------
// Control word

void DriveSercosAspect::halt() { controlWord.halt(); }

void DriveSercosAspect::restartAfterHalt() { controlWord.restartAfterHalt(); }

void DriveSercosAspect::setCSPMode() { controlWord.setCSPMode(); }

// Refuses the mode while no velocity is mapped: the set-points would land in the placeholder and
// the drive would run in velocity mode without receiving them.
void DriveSercosAspect::setCSVMode()
{
    if ((mappedCommandData & VelocityCommandMapped) == 0) {
        throw DeviceApiException(DeviceApiResult::CsvDataNotPrepared, "Sercos data not prepared for CSV!");
    }
    controlWord.setCSVMode();
}

// The same guard for torque. It tests the mapped-command bit, which is set by the mapping itself,
// not the registered mode.
void DriveSercosAspect::setCSTMode()
{
    if ((mappedCommandData & TorqueCommandMapped) == 0) {
        throw DeviceApiException(DeviceApiResult::CstDataNotPrepared, "Sercos data not prepared for CST!");
    }
    controlWord.setCSTMode();
}

void DriveSercosAspect::setPositioning() { controlWord.setPositioning(); }

void DriveSercosAspect::setDisabled() { controlWord.setDisabled(); }

void DriveSercosAspect::resetControlWord() { controlWord.resetControlWord(); }

void DriveSercosAspect::leaveOperationStateWithStop() { controlWord.setDriveOff(); }

std::uint16_t DriveSercosAspect::getControlWord() const { return controlWord.getWord(); }

RefValueChain::OperationMode::Type DriveSercosAspect::getOperationModeFromCommandWord() const
{
    return controlWord.getOperationModeFromCommandWord();
}

// ---------------------------------------------------------------------------------------
// Status word

std::uint16_t DriveSercosAspect::getStatusWord() const { return statusWord.getWord(); }

bool DriveSercosAspect::isReadyToOperate() const { return statusWord.isReadyToOperate(); }

// Answers false outside the operational phase, where checkEnabled throws; use this one where a bus
// that is down is an ordinary case.
bool DriveSercosAspect::isEnabled() const
{
    return statusWord.isReadyToOperate() && isBusOperationalAndNoPendingRequestToLeave();
}

// The bus is checked first because a status word from a bus that is not operational says nothing
// about the drive's present state.
bool DriveSercosAspect::checkEnabled() const
{
    if (!isBusOperationalAndNoPendingRequestToLeave()) {
        throw DeviceApiException(DeviceApiResult::NotInPhase4, "Sercos not in phase 4");
    }
    return statusWord.isReadyToOperate();
}

// Also true while bus communication is about to terminate, a state in which isEnabled may already
// answer false.
bool DriveSercosAspect::canDriveBeEnabled() const
{
    return isBusOperationalAndNoPendingRequestToLeave() || masterFacade_.isBusCommunicationAboutToTerminate();
}

bool DriveSercosAspect::checkForHalt() const { return statusWord.checkForHalt(); }

bool DriveSercosAspect::isDriveStatusHalt() const { return statusWord.checkForHalt(); }

bool DriveSercosAspect::isReadyToOperateAndFollowsCommandValues() const
{
    return statusWord.isReadyToOperateAndFollowsCommandValues();
}

// The inverse of a single status bit, so a word that reads 0 before the data references are set
// counts as ignoring commands.
bool DriveSercosAspect::isDriveIgnoringCommandValues() const
{
    return !statusWord.readBit(DriveStatusWord::FollowsCommandValuesBit);
}

// The aspect's own queries are called as its own: the motion cycle asks these several times
// per drive, and nothing overrides them.
bool DriveSercosAspect::isStatusActive() const
{
    return statusWord.checkForHalt() || statusWord.isReadyToOperateAndFollowsCommandValues();
}

bool DriveSercosAspect::isReadyForPowerOn() const { return statusWord.isDriveReadyForPowerOn(); }

bool DriveSercosAspect::isDriveReadyAndPowerApplied() const
{
    return isBusOperationalAndNoPendingRequestToLeave() && statusWord.isDriveReadyAndPowerApplied();
}

bool DriveSercosAspect::isDriveWarningActive() const { return statusWord.isDriveWarningActive(); }

// The pointer is atomic and may change between two loads. Callers keep one result in a local
// variable, so that the null test and the call use the same object.
Sercos::Master::ConnectionControl* DriveSercosAspect::consumingConnectionControl() const
{
    return deviceToMasterConnectionControl_.load();
}

// A slave the master has lost is out of touch as much as one whose connection latched its
// losses (the two come together when its telegram stops): an axis takes neither for a drive
// it can run, whose values its followers and monitors could take.
bool DriveSercosAspect::getError() const
{
    Sercos::Master::ConnectionControl* consuming = consumingConnectionControl();
    const bool connectionError = consuming != nullptr && consuming->getError();
    const bool driveError = statusWord.getError();
    return connectionError || driveError || isSlaveLostInOperation();
}

// The mode bits are trusted only from an enabled drive without error. A drive that is ready to
// operate but has a latched connection error therefore gives NotAvailable.
RefValueChain::OperationModeStatus::Type DriveSercosAspect::getOperationModeFromStatusWord() const
{
    if (DriveSercosAspect::isEnabled() && !DriveSercosAspect::getError()) {
        return statusWord.getOperationModeFromStatusWord();
    }
    return OperationModeStatus::NotAvailable;
}

bool DriveSercosAspect::isDiagnosticNumberMappedInCyclicCommunication() const
{
    return diagnosisObserver_ != nullptr && diagnosisObserver_->isDiagnosticNumberMappedInCyclicCommunication();
}

// The drive's number is passed on unchanged as a result code, so it need not match a named
// enumerator. Without an observer the code for an unreadable number is returned.
DeviceApiResult::Type DriveSercosAspect::getErrorCodeFromDiagnosticNumber() const
{
    const std::uint32_t number = diagnosisObserver_ != nullptr ? diagnosisObserver_->getErrorCodeFromDiagnosticNumber()
                                                               : DiagnosisObserver::UnreadableDiagnosticNumber;
    return static_cast<DeviceApiResult::Type>(number);
}

// ---------------------------------------------------------------------------------------
// Diagnosis, reset and stall torque

void DriveSercosAspect::resetBusDeviceDiagnosis()
{
    // Tested before any reset is requested, so a call below phase 2 has no effect apart from the
    // exception.
    if (masterFacade_.getActualPhase() < Sercos::Master::PhaseNumerical::Cp2) {
        throw DeviceApiException(DeviceApiResult::NotInPhase4, "Sercos not in phase 2");
    }
    Sercos::Master::ConnectionControl* consuming = consumingConnectionControl();
    // The motion task drives the connection control and the slave's supervision: their
    // resets are asked of it.
    if (consuming != nullptr && consuming->getError()) {
        consuming->requestReset();
    }
    requestSlaveLossReset();
    // The status word lies in the drive's telegram, which the motion task fills: it is read
    // under the drive's lock, given back before the slave's reset waits for the service
    // channel that the motion task serves.
    LockedMapping lock(*this);
    // Without the loss of the slave, whose reset was asked for above: it is none of the
    // slave's own.
    const bool error = statusWord.getError() || (consuming != nullptr && consuming->getError());
    lock.give();
    // The slave pointer is loaded only while the hold on the slave list is had, and the hold lasts
    // until the method returns, across the reset. Without it the slave counts as absent and its
    // own reset is left out.
    const Sercos::Master::PhysicalSlaveHold hold(slaveList());
    Sercos::Master::SercosPhysicalSlaveCompleteIf* slave = hold.isHeld() ? physicalSlave_.load() : nullptr;
    if (error && slave != nullptr) {
        slave->resetBusDeviceDiagnosis();
    }
}

// Starts the reset without waiting for its end. True means only that the command was queued; the
// outcome has to be asked for with checkResetStatus.
bool DriveSercosAspect::issueProcedureCommandForReset()
{
    const AsyncBusCommunicationResult started =
        executeAsyncFunctionNonBlocking(Sercos::IDN::ResetClass1Diagnostic.getIdnNumber());
    // Stored whether or not the command was queued, and overwritten by the next attempt, so
    // checkResetStatus refers to the latest one only.
    resetRequestHandle = started.second;
    ZV_TRACE_DEBUG(TraceInstance) << ">>> Issuing Procedure Command " << static_cast<int>(started.first) << " "
                                  << started.second;
    if (started.first == RequestQueued) {
        ZV_TRACE_DEBUG(TraceInstance) << ">>> Issuing Procedure Command successful";
        return true;
    }
    ZV_TRACE_DEBUG(TraceInstance) << ">>> Issuing Procedure Command not successful";
    return false;
}

bool DriveSercosAspect::issueBusCommandForReset() { return issueProcedureCommandForReset(); }

DeviceApiResult::Type DriveSercosAspect::checkResetStatus() { return getAsyncFunctionStatus(resetRequestHandle); }

// A stall torque of 0 cannot scale torques: it is refused like an unreadable one.
double DriveSercosAspect::readContinuousStallTorque(unsigned int idn)
{
    unsigned short value = 0;
    const DeviceApiResult::Type result =
        readAsyncDataBlocking(idn, BusParameterElement::OperationData, &value, StallTorqueLength);
    if (result != DeviceApiResult::Success || value == 0) {
        // Only the flag is cleared; the torque from an earlier successful read is kept, so the
        // flag must be consulted to know whether the last read worked.
        stallTorqueReadSuccessfully = false;
        throw DeviceApiException_FatalException("Cannot read continuous stall torque!");
    }
    continuousStallTorque = value;
    ZV_TRACE_DEBUG(TraceInstance) << "continuousStallTorqueInNcm = " << value;
    // Set after the value has been stored, so a task that sees the flag set by a first read also
    // finds that read's torque.
    stallTorqueReadSuccessfully = true;
    return StallTorqueFactorNumerator / static_cast<double>(value);
}

// Converts the stored raw value, for example 250 to 2.5 Nm. It gives 0 until a read has succeeded,
// so it must not be used as a divisor unchecked.
double DriveSercosAspect::getContinuousStallTorqueInNm() const { return continuousStallTorque.load() * StallTorqueUnitInNm; }

bool DriveSercosAspect::wasStallTorqueReadOutSuccesfully() { return stallTorqueReadSuccessfully; }

// ---------------------------------------------------------------------------------------
// Admission

bool DriveSercosAspect::isDeviceAllowedToConnect()
{
    // The base decides first, and its refusal is final: the checks below can only turn an
    // admission into a refusal.
    const bool allowed = DeviceSercosAspect::isDeviceAllowedToConnect();
    if (!allowed || !deviceInformationCheck_) {
        return allowed;
    }
    const std::string& required = requiredVendorDeviceId_;
    // The type plate matters only when the configured device is exactly the family named by the
    // first text; for any other the base's answer stands.
    if (required != admissionTypeTexts[0]) {
        return allowed;
    }
    Sercos::Master::SercosPhysicalSlaveCompleteIf* slave = physicalSlave_.load();
    // A missing slave or type plate is treated as a plate that matches nothing, so it ends in the
    // refusal at the bottom.
    const TypePlateIf* plate = slave != nullptr ? slave->getTypePlate() : nullptr;
    if (plate != nullptr && contains(plate->getHardwareVersion(), admissionTypeTexts[1])) {
        return allowed;
    }
    const std::uint32_t address = getTopologicalAddress().getAsUint32();
    // Reached only if the hardware version did not match. The device name then selects the
    // message: a matching name is logged as an invalid firmware bundle, anything else as a wrong
    // device. Both refuse the connection.
    if (plate != nullptr && contains(plate->getDeviceName(), admissionTypeTexts[2])) {
        Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::NoDiagnostic,
                                                     Cds::MessageDictionary::Vt64sFirmwareBundleInvalid, address);
        return false;
    }
    Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::NoDiagnostic,
                                                 Cds::MessageDictionary::WrongDeviceId, OtherDriveFamily, address,
                                                 required);
    return false;
}

} // namespace DeviceAPI::Drives
