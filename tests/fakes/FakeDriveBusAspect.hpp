#pragma once

#include "DeviceAPI/Drives/DriveBusAspectIf.hpp"
#include "DeviceAPI/Drives/DriveControlWord.hpp"
#include "DeviceAPI/Drives/DriveStatusWord.hpp"
#include "fakes/FakeDeviceBusAspect.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Fakes {

// A drive's bus aspect in plain C++ (usable from benchmarks), over a small drive of its
// own.
//
// The cyclic data: the real control and status word views over two 2-byte words of its
// own, pointed there by mapDefaultBusParameters (before that there is no cyclic data: the
// words read 0 and take no writes), and the position, velocity and torque commands and
// the position feedback. "Drive data pointer lock" is a mutex that refuses a second take
// by its holder (a binary semaphore would deadlock) and can be made to fail.
//
// The bus: operational (phase 4) or not, a request to leave pending, and the refusals of
// a drive's aspect: NotInPhase4 from checkEnabled outside phase 4, DriveNotEnabled from a
// set-point write while the drive is not ready to operate, CSV and CST without their data.
//
// The plant, stepped by updateDeviceStatus: the status follows the control word sent
// plantDelay cycles before (1: the last cycle's; at most 16) (drive on and enabled: ready to operate and following, or halt
// acknowledged while halted; modes echoed; an injected error: error, enable dropped); while
// the drive follows, the position feedback is that cycle's position command.
//
// The reset procedure command ends after resetPolls polls with resetResult (a success
// clears an injected error). The stall torque read gives 100000 / stallTorqueRaw.
class FakeDriveBusAspect : public FakeDeviceBusAspect, public DeviceAPI::Drives::DriveBusAspectIf {
public:
    using OperationMode = RefValueChain::OperationMode;
    using OperationModeStatus = RefValueChain::OperationModeStatus;

    static constexpr std::uint16_t Ready = 0x8000;
    static constexpr std::uint16_t ReadyToOperate = 0xC000;
    static constexpr std::uint16_t Error = 0x2000;
    static constexpr std::uint16_t HaltAcknowledged = 0x0010;
    static constexpr std::uint16_t FollowsCommandValues = 0x0008;
    static constexpr std::uint16_t ModeBits = 0x0700;

    FakeDriveBusAspect();
    ~FakeDriveBusAspect() override;

    // The bus and the cycle.
    bool isBusOperationalAndNoPendingRequestToLeave() const override;
    // 0 in phase 4, 1 below it, unless communicationState is set (not negative).
    std::uint32_t getDeviceCommunicationState() const override;
    // Points the words at their data.
    void mapDefaultBusParameters() override;
    // Counts and runs the base's hooks, then steps the plant.
    void updateDeviceStatus(DeviceAPI::ReadingSpan span, std::uint32_t cycleNumber) override;

    // DriveBusAspectIf
    void lockCyclicDataPointer() override;
    void unlockCyclicDataPointer() override;
    void mapCyclicDataForCSV(unsigned int idn) override;
    void mapCyclicDataForCST(unsigned int idn) override;
    double readContinuousStallTorque(unsigned int idn) override;
    bool isActualTorqueMappedInCyclicCommunication() override;
    std::int16_t getActualTorqueFromCyclicData() override;
    double getContinuousStallTorqueInNm() const override;
    bool checkEnabled() const override;
    std::uint16_t getControlWord() const override;
    std::uint16_t getStatusWord() const override;
    bool issueBusCommandForReset() override;
    DeviceAPI::DeviceApiResult::Type checkResetStatus() override;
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
    OperationMode::Type getOperationModeFromCommandWord() const override;
    OperationModeStatus::Type getOperationModeFromStatusWord() const override;
    void leaveOperationStateWithStop() override;
    bool isDriveStatusHalt() const override;
    bool isReadyForPowerOn() const override;
    bool isDriveReadyAndPowerApplied() const override;
    bool isDiagnosticNumberMappedInCyclicCommunication() const override;
    DeviceAPI::DeviceApiResult::Type getErrorCodeFromDiagnosticNumber() const override;
    bool isDriveWarningActive() const override;
    bool isStatusActive() const override;

    // For the test, each under the data lock (never while the test's own task holds it).
    std::uint16_t controlWordNow() const;
    std::uint16_t statusWordNow() const;
    std::int32_t positionCommandNow() const;
    std::int32_t velocityCommandNow() const;
    std::int16_t torqueCommandNow() const;
    std::int32_t positionFeedbackNow() const;
    void setStatusWord(std::uint16_t word);
    void setPositionFeedback(std::int32_t increments);
    bool isCyclicDataLockHeld() const { return lockHolder_.load() != std::thread::id(); }

    // The bus.
    std::atomic<bool> requestToLeavePending{false};
    // Set-point writes are refused with DriveNotEnabled whatever the status word says.
    std::atomic<bool> refuseSetPoints{false};
    std::atomic<unsigned int> refusedSetPoints{0};
    std::atomic<int> communicationState{-1};
    // The plant.
    std::atomic<bool> plantActive{true};
    std::atomic<unsigned int> plantDelay{1};
    std::atomic<bool> injectedError{false};
    // An error of the aspect's own diagnosis, beside the status word's.
    std::atomic<bool> diagnosisError{false};
    std::atomic<bool> warning{false};
    // The reset procedure command.
    std::atomic<bool> resetCommandAccepted{true};
    std::atomic<unsigned int> resetPolls{0};
    std::atomic<int> resetRunningCode{DeviceAPI::DeviceApiResult::RequestPending};
    std::atomic<int> resetResult{DeviceAPI::DeviceApiResult::Success};
    std::atomic<unsigned int> resetCommandsIssued{0};
    std::atomic<unsigned int> resetStatusPolls{0};
    // The stall torque parameter, in 0.01 Nm.
    std::atomic<std::uint16_t> stallTorqueRaw{250};
    std::atomic<bool> stallTorqueReadFails{false};
    std::atomic<bool> actualTorqueMapped{false};
    std::atomic<std::int16_t> actualTorque{0};
    std::atomic<bool> diagnosticNumberMapped{false};
    std::atomic<int> diagnosticErrorCode{0};
    // Mappings and the lock.
    std::atomic<bool> mappingFails{false};
    std::atomic<bool> lockFails{false};
    std::atomic<bool> unlockFails{false};
    std::atomic<unsigned int> nestedLockAttempts{0};
    std::atomic<unsigned int> lockCount{0};
    std::atomic<unsigned int> connectionControlUpdates{0};
    std::atomic<unsigned int> connectionControlResets{0};
    std::atomic<unsigned int> mirrorCalls{0};
    unsigned int csvIdn = 0;
    unsigned int cstIdn = 0;

private:
    struct Sent {
        std::uint16_t controlWord = 0;
        std::int32_t positionCommand = 0;
    };
    static constexpr std::size_t HistoryLength = 16;

    void stepPlant();
    static std::uint16_t answerTo(std::uint16_t controlWord, bool error);
    void writeStatus(std::uint16_t word);
    void mapCommand(std::uint8_t tried, std::uint8_t mapped);

    mutable std::mutex data_;
    std::atomic<std::thread::id> lockHolder_{};
    std::uint8_t controlBytes_[2] = {0, 0};
    std::uint8_t statusBytes_[2] = {0, 0};
    DeviceAPI::Drives::DriveControlWord controlWord_;
    DeviceAPI::Drives::DriveStatusWord statusWord_;
    bool mapped_ = false;
    std::int32_t positionCommand_ = 0;
    std::int32_t velocityCommand_ = 0;
    std::int16_t torqueCommand_ = 0;
    std::int32_t positionFeedback_ = 0;
    std::array<Sent, HistoryLength> history_{};
    std::size_t historyHead_ = 0;
    std::uint8_t triedModes_ = 0;
    std::uint8_t mappedModes_ = 0;
    std::atomic<unsigned int> resetPollsLeft_{0};
    std::atomic<std::uint16_t> storedStallTorque_{0};
    std::atomic<bool> stallTorqueRead_{false};
};

} // namespace Fakes
