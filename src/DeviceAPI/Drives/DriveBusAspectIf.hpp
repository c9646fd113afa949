#pragma once

#include "DeviceAPI/DeviceApiResult.hpp"
#include "DeviceAPI/DeviceBusAspectIf.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/Jobs/OperationModeStatus.hpp"

#include <cstdint>

namespace DeviceAPI::Drives {

// The bus side of a drive, through which the bus drive reaches its control and status
// words, its cyclic set-points and feedback, its reset procedure command and its stall
// torque. Set-points are raw: position and velocity in drive increments, torque in per
// mille of the continuous stall torque.
//
// "Drive data pointer lock" guards the pointers into the cyclic buffers: the mappings and
// their clearing take it themselves; the word, set-point and feedback operations take no
// lock and rely on their caller holding it.
class DriveBusAspectIf : public virtual DeviceBusAspectIf {
public:
    // Bits of the mapping flags: the cyclic data of these modes.
    static constexpr std::uint8_t VelocityModeData = 0x01;
    static constexpr std::uint8_t TorqueModeData = 0x02;

    ~DriveBusAspectIf() override = default;

    // A failure throws DeviceApiException CyclicDataLock ("lock cyclic data",
    // "unlock cyclic data").
    virtual void lockCyclicDataPointer() = 0;
    virtual void unlockCyclicDataPointer() = 0;
    // Add the velocity or torque command of that IDN to the drive's cyclic data.
    virtual void mapCyclicDataForCSV(unsigned int idn) = 0;
    virtual void mapCyclicDataForCST(unsigned int idn) = 0;
    // Reads the stall torque parameter over the service channel: 100000 divided by the raw
    // value (0.01 Nm), per mille of the stall torque per Nm. A failed read throws.
    virtual double readContinuousStallTorque(unsigned int idn) = 0;
    virtual bool isActualTorqueMappedInCyclicCommunication() = 0;
    // Per mille of the stall torque.
    virtual std::int16_t getActualTorqueFromCyclicData() = 0;
    virtual double getContinuousStallTorqueInNm() const = 0;
    // Throws NotInPhase4 outside the operational phase; else ready to operate.
    virtual bool checkEnabled() const = 0;
    virtual std::uint16_t getControlWord() const = 0;
    virtual std::uint16_t getStatusWord() const = 0;
    // True when the service channel took the reset procedure command.
    virtual bool issueBusCommandForReset() = 0;
    // Of the last reset command: 0 done; RequestPending or RequestStillRunning still
    // running; anything else failed.
    virtual DeviceApiResult::Type checkResetStatus() = 0;
    virtual void halt() = 0;
    virtual void restartAfterHalt() = 0;
    virtual void setCSPMode() = 0;
    // Refused (CsvDataNotPrepared, CstDataNotPrepared) while the mode's data is not mapped.
    virtual void setCSVMode() = 0;
    virtual void setCSTMode() = 0;
    // Once per cycle, at the end of the drive's cyclic control.
    virtual void updateConnectionControlOfProducingConnection() = 0;
    virtual bool canDriveBeEnabled() const = 0;
    virtual void setPositioning() = 0;
    virtual void setDisabled() = 0;
    // Ready to operate, in the operational phase without a request to leave it.
    virtual bool isEnabled() const = 0;
    virtual bool isReadyToOperate() const = 0;
    virtual bool wasStallTorqueReadOutSuccesfully() = 0;
    virtual void resetControlWord() = 0;
    // The status word's error, or one of the aspect's own diagnosis.
    virtual bool getError() const = 0;
    virtual bool checkForHalt() const = 0;
    virtual bool isReadyToOperateAndFollowsCommandValues() const = 0;
    virtual bool isDriveIgnoringCommandValues() const = 0;
    virtual void resetConnectionControl() = 0;
    // Position command := feedback, velocity command := velocity, torque command := 0,
    // control word to CSP.
    virtual void mirrorFeedbackValuesAndSetModeToCSP(int velocity) = 0;
    // 0 while not mapped.
    virtual std::int32_t readPositionFeedbackValue() const = 0;
    virtual std::int32_t readPositionCommandValue() const = 0;
    virtual bool positionFeedbackIsMapped() const = 0;
    // Refused with DriveException DriveNotEnabled unless ready to operate, with NotInPhase4
    // outside the operational phase.
    virtual void writePositionInIncrements(int increments) = 0;
    virtual void writeVelocityInDriveIncrements(int velocity) = 0;
    virtual void writeTorqueInPercentageOfStallTorque(short torque) = 0;
    virtual std::uint8_t getMappedDatasForCyclicSynchronousDriveModes() const = 0;
    virtual std::uint8_t getTriedMappedDatasForCyclicSynchronousDriveModes() const = 0;
    virtual RefValueChain::OperationMode::Type getOperationModeFromCommandWord() const = 0;
    // NotAvailable unless enabled and without error.
    virtual RefValueChain::OperationModeStatus::Type getOperationModeFromStatusWord() const = 0;
    virtual void leaveOperationStateWithStop() = 0;
    virtual bool isDriveStatusHalt() const = 0;
    virtual bool isReadyForPowerOn() const = 0;
    virtual bool isDriveReadyAndPowerApplied() const = 0;
    virtual bool isDiagnosticNumberMappedInCyclicCommunication() const = 0;
    virtual DeviceApiResult::Type getErrorCodeFromDiagnosticNumber() const = 0;
    virtual bool isDriveWarningActive() const = 0;
    // Halted, or ready to operate and following the command values.
    virtual bool isStatusActive() const = 0;
};

} // namespace DeviceAPI::Drives
