#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Cds {

// One message of the dictionary, and also the finished log record the logger task
// builds from a queued message.
struct Record {
    std::uint32_t severity = 0; // a Severity::Type value
    std::uint32_t messageId = 0; // the info id of the runtime log entry
    std::string text;            // printf format, at most three conversions
};

// The module's messages for the PLC's user, by key. Built once, read-only afterwards.
class MessageDictionary {
public:
    // The keys, split by how many arguments the message takes. A logging call with a key
    // of one of these takes that many arguments.
    enum TypeForArgs0 : std::uint32_t {
        SercosPhaseNrtActive = 0,
        SercosPhase0Active = 1,
        SercosPhase1Active = 2,
        SercosPhase2Active = 3,
        SimulatedSercosPhase2Active = 4,
        SercosPhase3Active = 5,
        SimulatedSercosPhase3Active = 6,
        SercosPhase4Active = 7,
        SimulatedSercosPhase4Active = 8,
        PhaseUpAfterSercosAddressReassignment = 9,
        RtmpTimeExceededMessageBlocked = 10,
        SwitchToPhase2FailedSafetyIoFirmware = 11,
    };
    enum TypeForArgs1 : std::uint32_t {
        NumberOfDetectedSlaves = 12,
        TransitionToPhase0Failed = 13,
        TransitionToPhase1Failed = 14,
        TransitionToPhase2Failed = 15,
        TransitionToPhase3Failed = 16,
        TransitionToPhase4Failed = 17,
        AxisNotStoppedBeforeApplicationStop = 18,
        ConnectionControlErrors = 19,
        RemovingNatRuleFailed = 20,
        SettingNatRuleTcpFailed = 21,
        SettingNatRuleUdpFailed = 22,
        FreeText = 23,
        MasterNetmaskNotDefault = 24,
        ConflictWithSercosAddress = 25,
        ConflictWithTopologicalAddress = 26,
        NoDataFromSlave = 27,
        NoCommunicationWithSlave = 28,
        C1dNotMapped = 29,
        C2dNotMapped = 30,
        NoLinkAttached = 31,
        LineBreak = 32,
        DoubleAtFail = 33,
        RtmpTimeExceedsSercosCycle = 34,
        SercosCycleTime = 35,
        DeviceWithSercosAddressNotFound = 36,
        DeviceWithTopologicalAddressNotFound = 37,
        Vt64sCommunicationModuleRevisionMismatch = 38,
        Vt64sSoftwareRevisionMismatch = 39,
        TaskTerminatedByExternalException = 40,
        UndeterminableExternalException = 41,
        Vt64sFirmwareBundleInvalid = 42,
    };
    enum TypeForArgs2 : std::uint32_t {
        ConflictWithTopologicalAndSercosAddress = 43,
        DuplicateSercosAddressOnPhase2 = 44,
        SercosAddressNotReassignedInfo = 45,
        SercosAddressNotReassigned = 46,
        DeviceUsesMasterIp = 47,
        DeviceUsesForeignIp = 48,
        SlaveErrorOnPhase2 = 49,
        SlaveErrorOnPhase3 = 50,
        SlaveErrorOnPhase4 = 51,
        C1dDiagnostic = 52,
        C2dDiagnostic = 53,
        DevicesUsed = 54,
        SwitchToPhase0Failed = 55,
        SwitchToPhase1Failed = 56,
        SwitchToPhase2Failed = 57,
        SwitchToPhase3Failed = 58,
        SwitchToPhase4Failed = 59,
        SlaveNotConnected = 60,
        SwitchToPhase2FailedForDevice = 61,
    };
    enum TypeForArgs3 : std::uint32_t {
        SercosAddressChanged = 62,
        LoggerSelfTest = 63,
        WritingIdnFailed = 65,
        ProcedureCommandFailed = 66,
        TaskTerminatedByInternalException = 67,
        UndeterminableInternalException = 68,
        WrongDeviceId = 69,
        WrongVendorCode = 70,
        SafetyIoFirmwareAboveMaximum = 71,
        SafetyIoFirmwareBelowMinimum = 72,
    };

    // What a key without a row yields.
    static const Record messageNoFoundRecord;

    MessageDictionary();
    virtual ~MessageDictionary() = default;

    // A copy of the row of that key, or of messageNoFoundRecord.
    Record getRecordFromDictionary(unsigned int key) const;

private:
    std::map<unsigned int, Record> messages_;
};

} // namespace Cds
