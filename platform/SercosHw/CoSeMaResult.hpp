#pragma once

// The one table of the Sercos hardware manager's codes. The service channel codes are
// those the device layer translates (the slaves' own Sercos error codes pass through
// unchanged); the phase and configuration codes are the error numbers of the exceptions
// the manager throws; the slave codes are the reasons given per slave in the list of
// slaves that refused a phase.

#include <cstdint>

namespace Sercos::Master::CoSeMa {

class CoSeMaResult {
public:
    enum Type : std::int32_t {
        Success = 0,
        // A poll that finds no request of that slave in the hardware.
        NoRequest = 1,
        // The service channel transfer is still running.
        Busy = 299,
        DeviceIndexInvalid = -305,

        // Service channel errors answered by a slave.
        SvcNoSuchIdn = 0x1001,
        SvcNoName = 0x2001,
        SvcNameReadOnly = 0x2004,
        SvcAttributeReadOnly = 0x3004,
        SvcNoUnit = 0x4001,
        SvcUnitReadOnly = 0x4004,
        SvcNoMinimum = 0x5001,
        SvcMinimumReadOnly = 0x5004,
        SvcNoMaximum = 0x6001,
        SvcMaximumReadOnly = 0x6004,
        SvcDataTooShort = 0x7002,
        SvcDataTooLong = 0x7003,
        SvcDataReadOnly = 0x7004,
        SvcDataProtectedInPhase = 0x7005,
        SvcDataBelowMinimum = 0x7006,
        SvcDataAboveMaximum = 0x7007,
        SvcDataInvalid = 0x7008,
        SvcDataConfiguredCyclically = 0x700A,
        SvcCommandActive = 0x7010,

        // Service channel errors of the master.
        SvcHandshakeTimeout = 0x20003,
        SvcChannelBusy = 0x20009,
        SvcNotBeforePhase2 = 0x20036,

        // Phases and configuration.
        HardwareNotInitialised = 0x00021001,
        PhaseSequenceViolated = 0x00021002,
        ConfigurationSequenceViolated = 0x00021003,
        TelegramsDoNotFitCycle = 0x00021004,
        ConnectionUnknown = 0x00021005,
        ConnectionLimitReached = 0x00021006,
        CycleTimeInvalid = 0x00021007,
        MasterNotAttached = 0x00021008,
        InvalidArgument = 0x00021009,
        SlaveNotDetected = 0x0002100A,
        SlavesRefusedPhase = 0x0002100B,
        NotUniqueSercosAddress = 0x0002100C,

        // Per slave, in the list of slaves that refused a phase.
        SlaveUnknownIdnInConnection = 0x0000C101,
        SlaveIdnNotConfigurableInMdt = 0x0000C104,
        SlaveConnectionLengthWrong = 0x0000C105,
        SlaveIdnNotConfigurableInAt = 0x0000C106,
        SlaveCycleTimeBelowMinimum = 0x0000C108,
        SlaveSercosAddressShared = 0x0000C110,
        SlaveSercosAddressMissing = 0x0000C111,
        SlaveRefusesPhase = 0x0000C120
    };
};

} // namespace Sercos::Master::CoSeMa
