#pragma once

#include <cstdint>
#include <string>

namespace DeviceAPI {

// The device layer's signed result code: 0 is success, failures are negative. The
// exception classes of the device layer fix most of the values; the service channel adds
// two positive values for requests that are still in work and its own failures; errors
// of the Sercos hardware manager are mirrored into the range below -1000.
class DeviceApiResult {
public:
    enum Type : std::int32_t {
        Success = 0,

        // Fixed by an exception class.
        InvalidDeviceHandle = -1,
        NoPhysicalSlaveConnected = -2,
        DeviceInUse = -4,
        NoTopologicalAddressConfigured = -10,
        TimeoutValueInvalid = -13,
        InvalidSafeDeviceHandle = -27,
        DeviceIsConnectedToAxis = -34,
        InvalidPositionResolution = -35,
        InvalidGearValue = -37,
        NoSercosAddressConfigured = -40,
        UnidentifiedDeviceAddressingMode = -41,
        NoDeviceForTopologicalAddressFound = -46,
        DeviceIsNotConnectedToAxis = -49,
        InvalidIncrementResolution = -52,
        EncoderInvalidBusDevice = -57,
        EncoderAlreadyConfigured = -58,
        InvalidFilterValue = -59,
        InvalidDeadTimeValue = -60,
        DeviceInfoDoesNotMatchTypePlate = -61,
        ActualTorqueNotMapped = -63,
        InvalidStallTorque = -64,
        NoActualValuesWithSimulatedDrive = -66,
        InvalidWorkingMode = -66,
        FatalError = -67,
        NoFreeEntryAvailable = -68,
        InvalidHandle = -69,
        InvalidParameter = -70,
        BusParameterListLock = -71,
        BusParameterDataHandle = -72,
        SlaveToMasterDataMissing = -73,
        MasterToSlaveDataMissing = -74,
        StringRepresentsNoIpAddress = -75,
        BusIsNotOperational = -76,
        DeviceNotAssociatedWithMotion = -77,

        // Given by the thrower.
        MasterCommunicationTypeInvalid = -8,
        NotInPhase2 = -14,
        SafeLogicalBusAspectRefused = -17,
        SecondSafeLogicController = -18,
        SafeModuleIndexInUse = -20,
        SafeNodeNotCreated = -22,
        ConnectionNotAvailable = -29,
        NotInPhase4 = -31,
        CyclicDataLock = -32,
        DriveNotEnabled = -33,
        DriveConnectedToAxis = -34,
        DriveEnabled = -36,
        StaticDeviceNotDeletable = -38,
        ConfigurationChangeNotAllowed = -42,
        ScalerChangeBlockedBySynchronousMotion = -50,
        CsvDataNotPrepared = -62,
        CstDataNotPrepared = -63,

        // Reported by the data sources of encoders.
        EncoderDataNotValid = -53,
        EncoderCommunicationError = -54,
        EncoderSystemFaultBit17 = -55,
        EncoderSystemFaultBit0 = -56,
        EncoderInitialisationTimedOut = -65,

        // Service channel.
        RequestPending = 298,         // accepted and queued, or still being processed
        HardwareManagerBusy = 299,    // the hardware manager still works on it
        RequestTimedOut = -301,
        DeviceIndexInvalid = -305,
        RequestAbortedByPhaseDown = -306,   // the request waited in the queue when the bus went down a phase
        ChannelNotAcceptingRequests = -306, // the slave's service channel takes no requests: the bus is below CP2 or between phases
        RequestStillRunning = -307,   // pollers treat it like RequestPending
        ServiceChannelQueueFull = -308,
        RequestNotFound = -309,
        ResultNotSet = -900,
        InvalidIdn = -1001,

        // A hardware-manager error without an entry of its own.
        UnknownHardwareManagerError = -8000
    };

    // The device-layer code of an error the Sercos hardware manager returned; an error
    // without an entry gives UnknownHardwareManagerError and one trace line. Never throws
    // and never allocates: the service channel calls it from the motion task.
    static Type translateCoSeMaErrorToErrorCode(int coSeMaError) noexcept;

    // What a code a translation gives means when the device layer has no name for it
    // (-7004: "the operation data is read-only"); null for any other code.
    static const char* hardwareManagerErrorMeaning(std::int32_t code) noexcept;

    // What any code of the device layer means, in the words the shell and the controller's
    // log show beside it (-17: "a safety logic controller is made only while the bus is
    // below CP2"); null for a code without a meaning.
    static const char* meaning(std::int32_t code) noexcept;
    // "the device is in use (result -4)", or "result -4" for a code without a meaning.
    static std::string describe(std::int32_t code);
};

} // namespace DeviceAPI
