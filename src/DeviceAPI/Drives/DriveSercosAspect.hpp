#pragma once

#include "DeviceAPI/DeviceSercosAspect.hpp"
#include "DeviceAPI/Drives/DriveBusAspectIf.hpp"
#include "DeviceAPI/Drives/DriveControlWord.hpp"
#include "DeviceAPI/Drives/DriveStatusWord.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace Os {
class MutexIf;
}

namespace Sercos::Master {
class ConnectionControl;
}

namespace DeviceAPI::Drives {

// The Sercos side of one servo drive: the device aspect with the drive's cyclic data.
//
// The drive exchanges, in this order, its control word and position command (master to
// drive) and its status word and position feedback (drive to master); a velocity or a
// torque command is added on request for the cyclic synchronous modes. Once mapped, every
// value is reached through a pointer straight into the master's telegram buffers (native
// little-endian integers); the pointers are made in one place, under "Drive data pointer
// lock", and are only replaced by a mapping or a clearing, which take the same lock. The
// per-cycle reads and writes take no lock: the bus drive holds it around them.
//
// Before the data references are set (no default mapping yet) every word operation does
// nothing and every read gives 0; velocity and torque commands that are not mapped land
// in placeholders that never reach the bus.
class DriveSercosAspect : public DeviceSercosAspect, public DriveBusAspectIf {
public:
    // Bits of the mapped command data.
    static constexpr std::uint8_t VelocityCommandMapped = 0x02;
    static constexpr std::uint8_t TorqueCommandMapped = 0x04;
    static constexpr std::uint32_t DefaultMaxConsecutiveTelegramLosses = 2;
    // The drive family whose firmware bundle is checked on admission, and what its type
    // plate shows.
    static constexpr const char* AdmittedDeviceId = "VT64S";
    static constexpr const char* AdmittedHardwareVersion = "VT64";
    static constexpr const char* BundledDeviceName = "Veltra 64";

    DriveSercosAspect(Sercos::Master::SercosMasterFacadeIf& master, Sercos::Master::MasterCyclicCommunication* cyclic,
                      Os::OsFacadeIf& os, BusParameterList* busParameterList);
    ~DriveSercosAspect() override;
    DriveSercosAspect(const DriveSercosAspect&) = delete;
    DriveSercosAspect& operator=(const DriveSercosAspect&) = delete;

    // Of the device aspect.
    void mapDefaultBusParameters() override;
    // Clearing the master-to-drive direction also forgets the velocity and torque
    // commands (their bits); clearing the drive-to-master direction keeps them.
    void clearMasterCyclicConfiguration(MasterCommunicationType::Type direction) override;
    void mapDefaultIdns(MasterCommunicationType::Type direction) override;
    bool isDeviceAllowedToConnect() override;
    void resetBusDeviceDiagnosis() override;

    // DriveBusAspectIf
    void lockCyclicDataPointer() override;
    void unlockCyclicDataPointer() override;
    void mapCyclicDataForCSV(unsigned int idn) override;
    void mapCyclicDataForCST(unsigned int idn) override;
    // A failed read, or a stall torque of 0 (no factor can be made of it), throws
    // FatalException and clears the flag.
    double readContinuousStallTorque(unsigned int idn) override;
    bool isActualTorqueMappedInCyclicCommunication() override;
    std::int16_t getActualTorqueFromCyclicData() override;
    double getContinuousStallTorqueInNm() const override;
    bool checkEnabled() const override;
    std::uint16_t getControlWord() const override;
    std::uint16_t getStatusWord() const override;
    bool issueBusCommandForReset() override;
    DeviceApiResult::Type checkResetStatus() override;
    void halt() override;
    void restartAfterHalt() override;
    void setCSPMode() override;
    void setCSVMode() override;
    void setCSTMode() override;
    void updateConnectionControlOfProducingConnection() override;
    bool canDriveBeEnabled() const override;
    void setPositioning() override;
    void setDisabled() override;
    bool isEnabled() const override;
    bool isReadyToOperate() const override;
    bool wasStallTorqueReadOutSuccesfully() override;
    void resetControlWord() override;
    bool getError() const override;
    bool checkForHalt() const override;
    bool isReadyToOperateAndFollowsCommandValues() const override;
    bool isDriveIgnoringCommandValues() const override;
    void resetConnectionControl() override;
    void mirrorFeedbackValuesAndSetModeToCSP(int velocity) override;
    std::int32_t readPositionFeedbackValue() const override;
    std::int32_t readPositionCommandValue() const override;
    bool positionFeedbackIsMapped() const override;
    void writePositionInIncrements(int increments) override;
    void writeVelocityInDriveIncrements(int velocity) override;
    void writeTorqueInPercentageOfStallTorque(short torque) override;
    std::uint8_t getMappedDatasForCyclicSynchronousDriveModes() const override;
    std::uint8_t getTriedMappedDatasForCyclicSynchronousDriveModes() const override;
    RefValueChain::OperationMode::Type getOperationModeFromCommandWord() const override;
    RefValueChain::OperationModeStatus::Type getOperationModeFromStatusWord() const override;
    void leaveOperationStateWithStop() override;
    bool isDriveStatusHalt() const override;
    bool isReadyForPowerOn() const override;
    bool isDriveReadyAndPowerApplied() const override;
    bool isDiagnosticNumberMappedInCyclicCommunication() const override;
    DeviceApiResult::Type getErrorCodeFromDiagnosticNumber() const override;
    bool isDriveWarningActive() const override;
    bool isStatusActive() const override;

    // The drive's own.
    // Points the words, set-points and feedback at the telegram buffers; callers hold the
    // cyclic data lock.
    virtual void setDataReferenceForCyclicExchangedData();
    // Where the control word lies in the telegram; null before the data references.
    virtual std::uint8_t* getCurrentControlWord() const;

    // Single mappings of the default configuration and of the command values, without the
    // lock and without setting the data references.
    void mapDriveControlWord();
    void mapPositionCommand();
    void mapDriveStatusWord();
    void mapPositionFeedback();
    void mapVelocityCommand(unsigned int idn);
    void mapTorqueCommand(unsigned int idn);

    std::uint8_t getMappedCommandData() const noexcept { return mappedCommandData; }

private:
    class LockedMapping;

    bool issueProcedureCommandForReset();
    void mapDefaultsOfDirection(MasterCommunicationType::Type direction);
    // Throws DriveNotEnabled unless checkEnabled() (which throws outside the operational
    // phase).
    void throwUnlessEnabled() const;
    Sercos::Master::ConnectionControl* consumingConnectionControl() const;

    Os::MutexIf* cyclicDataLock = nullptr;
    Sercos::Master::ConnectionControl* producingConnectionControl = nullptr;
    std::uint8_t triedCyclicSynchronousModes = 0;
    // Where the values lie in the telegrams. The master packs the IDNs without gaps, so a
    // value need not be aligned: it is copied in and out as the native integer.
    std::uint8_t* positionFeedback = nullptr;  // int32
    std::uint8_t* positionCommand = nullptr;   // int32
    std::uint8_t* velocityCommand;             // int32, or the velocity placeholder
    std::uint8_t* torqueCommand;               // int16, or the torque placeholder
    DriveStatusWord statusWord;
    DriveControlWord controlWord;
    std::uint16_t positionCommandDataPosition = 0;
    std::uint16_t positionFeedbackDataPosition = 0;
    std::uint16_t velocityCommandDataPosition = 0;
    std::uint16_t torqueCommandDataPosition = 0;
    // Read by one PLC task while another converts the drive's actual torque with it.
    std::atomic<std::uint16_t> continuousStallTorque{0};
    std::uint8_t registeredCyclicSynchronousModes = 0;
    std::uint8_t mappedCommandData = 0;
    std::uint32_t maxConsecutiveTelegramLosses = DefaultMaxConsecutiveTelegramLosses;
    std::atomic<bool> stallTorqueReadSuccessfully{false};
    std::array<std::string, 3> admissionTypeTexts{AdmittedDeviceId, AdmittedHardwareVersion, BundledDeviceName};
    std::uint32_t resetRequestHandle = 0;
    std::int32_t velocityPlaceholder = 0;
    std::int16_t torquePlaceholder = 0;
};

} // namespace DeviceAPI::Drives
