#pragma once

#include "Util/EnumConversion.hpp"

#include <cstdint>

namespace Cds {

// The result code that the motion kernel reports to the PLC: an external's result, and the
// error id of an axis, a job, a multi-axis group or a movement monitor. 0 is success. The
// exception classes of the kernel's two families fix their own codes where the families
// declare them (RefValueChain/AxisException.hpp, RefValueChain/RefPosGeneratorException.hpp);
// every other code that the kernel or its PLC wrapper sets is named here, once, and used by
// its name. The reference of the externals (docs/externals.md) lists both. Several
// conditions that share a code have a name each.
class MotionInterfaceResults {
public:
    enum Type : std::uint32_t {
        NoError = 0,
        Failed = 1,
        ResultCaptureNotInProgress = 1,
        BusIsNotOperational = 4,
        ServiceChannelFailed = 4,
        PositionOutsideLimits = 5,
        InvalidBufferMode = 11,
        AxisDisabled = 12,          // the jobs a power-off ends, or that a disabled axis still holds
        SlaveChannelErrorStop = 15, // the PLC triggered an error stop on a slave channel of a multi-axis group
        JobsEndedByError = 15,      // the superimposed and phasing jobs that an error of their axis ends
        WrongJobType = 19,          // a job of another kind than the external takes
        UnknownMaster = 20,         // the master axis handle names no axis
        OutOfMemory = 21,
        NoAxisValuesBelowCp2 = 22,
        AxisHasNoPosition = 22, // a feedback axis waits for a position of its encoder: its values are not valid
        MasterAxisDeleted = 25, // the jobs and phasing that follow an axis that is deleted
        MasterAxisStoppedAtOnce =
            25, // the jobs and phasing that follow an axis whose drive or encoder went, or that stopped with one it follows
        InvalidAxisHandle = 28,
        AxisDeleted = 28, // the jobs of an axis that is deleted
        InvalidDeviceHandle = 29,
        DriveStillEnabled =
            34, // a power error first read after its cause (bus, drive error, lost enable) passed, the drive enabled
        DriveError = 35,
        EnableLost = 59, // the drive dropped its enable while power was requested
        NotSupportedWithFeedbackAxis = 60,
        EncoderDataNotValid = 61,
        UnknownConnectedDevice = 66, // the device connected to the axis is not known to the device layer
        StateNotPossible = 76,       // the axis is in a state in which its cycle cannot go on
        MultiAxisGroupDestroyed =
            76, // the error of the active slave axes of a multi-axis group that is deleted or reset
        ApplicationStoppedWhileExecuting = 77, // the PLC application stopped while the axis was executing a job
        EncoderMovementInvalid = 78,           // the encoder carried the axis outside its movement range
        UnexpectedFeedbackAxisFailure = 79,    // any other failure in the cycle of a feedback axis
        BlendingOvershootsFirstJob = 81,
        JobTypeNotAllowedToBeBlended = 82,
        ActiveJobNotAllowedToBeFollowedByBlending = 84,
        MasterMovementDataInvalid = 88,   // the master provides no valid data
        MasterChannelValuesNotValid = 88, // a master channel's values are not valid in this cycle
        EncoderCommunicationError = 89,
        EncoderSystemFaultBit17 = 90,
        EncoderSystemFaultBit0 = 91,
        ChannelAddedToActiveMultiAxisGroup = 99, // invalid operation for an active multi-axis group
        InvalidMultiAxisGroupHandle = 100,       // the handle names no element of the kind the external takes
        NullPointerAsObject = 101,
        InvalidOperationForActiveMultiAxisGroup = 102, // a start or reset of an active group
        NoSlaveChannelAssignedToMultiAxisGroup = 103,
        MultiAxisGroupChannelLock = 106, // the group's channel lock could not be taken
        SlaveChannelValuesRefused = 107, // values that are no finite numbers, or that the channel's job refuses
        InvalidOperationForInactiveMultiAxisGroup = 113, // an emergency stop of a group that is not active
        MultiAxisGroupEmergencyStop = 114, // the error of the slave axes of a multi-axis group stopped by the PLC
        ReplacedByOtherJob = 116,
        SlaveChannelJobAborted = 116, // a slave channel whose job is aborted or about to be
        MasterHomedByDrive = 117,     // a monitor's master is homed by its drive: the monitor stands; no error
        DriveTimeout = 137,           // the drive reports a time-out
        OperationModeSwitchTakenTooLong = 138,
        EncoderInitialisationTimedOut = 139,
        MasterViewChanged = 143, // phasing ended: its master changed or went, or its cam is no longer active
        MaxTravelDistanceExceeded = 166,
        ResultCaptureAborted = 167,
        MaxTorqueBeyondDriveLimit = 174,
        MinTravelDistanceNotReached = 178,
        Overspeed = 181,
        UnintendedMovement = 182
    };

    // The highest code: a conversion from anything above is refused.
    static constexpr Type HighestResult = Type{182};

    // Guards a code that comes back from PLC code.
    template <typename Int>
    static Type fromInt(Int value)
    {
        return Util::checkedEnum<Type>(value, NoError, HighestResult, "Return value could not be converted");
    }
};

} // namespace Cds
