/*
 * Defines the base exception that carries a PLC result code as the error number of
 * Util::Exception, and a set of types derived from it that mostly add just a name and a fixed
 * code. The thrower chooses the type and writes the message; a handler catches one condition by
 * its type, or the whole family as RefPosGeneratorException, and reads the code with
 * getResultCode. Two macros generate the plain types and are undefined again at the end, so they
 * stay local to this header. One type is written out by hand because it carries an error source as
 * well.
 */
#pragma once

// The exception family of reference-position generation: jobs, algorithms, trajectories,
// cams and the kernel facade. Every class takes its message from the thrower and fixes the
// result code that the PLC receives, kept as the exception's error number.

#include "Cds/MotionInterfaceErrorSource.hpp"
#include "Cds/MotionInterfaceResults.hpp"
#include "Support/Exception.hpp"

namespace RefValueChain {

// Direct throws of this class are for conditions without a type of their own. A handler that lists
// both must name the derived type before this one, as the first matching catch wins and this one
// matches the derived types too.
class RefPosGeneratorException : public Util::Exception {
public:
    // Result code 1.
    explicit RefPosGeneratorException(const char* message) noexcept;
    // Takes a code for a single throw without a new type, as the facade does for
    // InvalidMultiAxisGroupHandle and NullPointerAsObject.
    RefPosGeneratorException(const char* message, Cds::MotionInterfaceResults::Type resultCode) noexcept;

    // The error number was cast from a result code in the constructor, so the cast back gives the
    // same value: a caught RefPosGeneratorInvalidHandle yields 28 here, and an exception made from
    // a message alone yields Failed.
    Cds::MotionInterfaceResults::Type getResultCode() const noexcept
    {
        return static_cast<Cds::MotionInterfaceResults::Type>(getErrorNumber());
    }
};

} // namespace RefValueChain

// The generated class ends without a semicolon, so each use has to supply it. The code is given as
// a plain number and brace-initialised into the result type, so a literal that does not fit does
// not compile. The constructor is noexcept like that of the base, and explicit, so a bare string
// never turns into an exception by conversion. The base class is named without its namespace, so
// the macro is meant for use inside RefValueChain.
#define ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(Name, resultCode)                                                \
    class Name : public RefPosGeneratorException {                                                             \
    public:                                                                                                    \
        explicit Name(const char* message) noexcept                                                            \
            : RefPosGeneratorException(message, Cds::MotionInterfaceResults::Type{resultCode})                 \
        {                                                                                                      \
        }                                                                                                      \
    }

// The multi-axis group reports one condition under different codes, so its thrower
// gives the code.
#define ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION_WITH_CODE(Name)                                                  \
    class Name : public RefPosGeneratorException {                                                             \
    public:                                                                                                    \
        Name(const char* message, Cds::MotionInterfaceResults::Type resultCode) noexcept                       \
            : RefPosGeneratorException(message, resultCode)                                                    \
        {                                                                                                      \
        }                                                                                                      \
    }

namespace RefValueChain {

// clang-format off
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_NotEnoughVelocityThresholdsProvided, 1);
// The list rises by result code, from 1 to 180, with types of the same code next to each other. A
// new type belongs beside those of its code, which also shows which other conditions the PLC will
// not be able to tell from it.
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_PathCalculatorNotInitialized, 1);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorGeneralPositioning, 1);
// RefValueChainFacade::initStep2 throws this when it is called again after it has succeeded. The
// PLC side sees code 1 for it, as for the neighbouring types, so only the type or the message
// tells this case apart.
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorInvalidFunctionCall, 1);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorInvalidJob, 1);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorInvalidNumberOfAccelerationPhases, 1);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorInvalidNumberOfJerkPhases, 1);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorInvalideParameterType, 1);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorMethodNotCallable, 1);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorNoTargetPositionDefined, 1);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorPositioningInvalidAcceleration, 1);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorPositioningInvalidErrorThreshold, 1);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorPositioningInvalidJerk, 1);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorPositioningInvalidVelocity, 1);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorPositioningNoRootForRemainingCruisingDistance, 1);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorPositioningUnableToCreateMotionProfiles, 1);
// This type and the next two share code 2, so the distinction between them is lost once just the
// number is passed on.
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(MemoryManagerMutex_Exeption, 2);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(ModifyjobsMarkedForDeletionListMutex_lockExeption, 2);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(ModifyjobsMarkedForDeletionListMutex_unlockExeption, 2);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorHomePosOutsideModulo, 5);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorNegativeJerk, 6);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_NegativeAcceleration, 7);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorNonpositveAccThreshold, 7);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorNonpositveDecThreshold, 8);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_NegativeVelocity, 9);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorNonpositveCruisingVelocity, 9);
// Three types in a row carry code 10; a handler that has to react to one of them must catch it by
// type and not compare the number.
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorCouldNotDetermineGeneratorType, 10);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorMotionJobInvalidAlgorithm, 10);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorOutOfMemory, 10);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorInvalidPlcState, 18);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_JobHandleInvalid, 19);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_NoMasterSeenBySlave, 20);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorInvalidMasterAddress, 20);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorInvalidGearInRatioDenominator, 27);
// checkChannelArguments in the facade throws this for a handle that leads to no group or to no
// axis. Both cases give 28, and the message says which handle it was.
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorInvalidHandle, 28);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_DriveInvalid, 29);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_ModuloAxisNotSupported, 32);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorHomingIsAlreadyActive, 36);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_AxisNotInStandstill, 37);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_InvalidCamSegment, 40);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_InvalidInflexionPointShift, 43);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_InvalidCurvedPortion, 44);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_InvalidSlope, 45);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_InvalidCurvature, 46);
// The number that SlaveChannel::halt returns for a slave whose last set-points allow no stop to be
// planned.
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorInvalidFloatingValue, 48);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGenerator_EventIDError, 50);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorMasterIsNotHomed, 57);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorLimitsBroken, 75);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorUnexpectedDefinitionRangeSection, 75);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorInvalidCustomJobStateTransition, 92);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_MasterIsCurrentlyHoming, 96);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_AxisAlreadyUsed, 98);
// The facade throws this where a caller passes a null axis, group, channel or event identifier,
// before the pointer is used. It also stands for a slave channel that has no job.
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_NullPointerAsObject, 101);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_XValuesNotStrictlyMonotonic, 120);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_OperationModeChangeNotAllowedForAxisNotInStandstill, 121);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_OperationModeIDNsNotMapped, 122);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorInvalidCascading, 123);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_AxisIsUsedAsMasterForSynchronousMotionAndNotStandstill, 124);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_AbortingTorqueControlNotPossibleWithThisJob, 126);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_TorqueInputValueIsOutOfRange, 128);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_StartAtMasterPositionDoesNotInterruptACam, 129);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_MasterStartPositionInNotInsidePreviousCamRange, 130);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_MasterStartPositionNotAllowedWithChangingMaster, 131);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_TorqueJobNotAllowedWithSimulatedDrive, 135);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_ConflictingIdnMapping, 136);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_FloatingPointResolutionError, 140);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_ActualTorqueIDNNotMapped, 141);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_InvalidNumberOfCamPoints, 149);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratoException_MaxMasterPositionNotBiggerThanMinMasterPosition, 150);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_InvalidInterpolationMode, 151);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_InvalidMasterScaling, 152);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_InvalidInterpolationPoints, 153);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorDirectionInvalid, 155);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_InvalidHomingMode, 156);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_HomePositionOutsideLimits, 157);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorNonPositiveHomingVelocity, 158);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_InvalidMaxTravelDistance, 165);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_SlaveStartModeRelativeNotSupportedWithOffset, 168);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_SlaveOffsetOutsideModuloRange, 169);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_MasterStartModeRelativeNotSupportedWithOffset, 170);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_MasterSlaveMustBeDecoupled, 171);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_NegativeOffsetDistance, 173);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_NonpositiveMaxTorque, 174);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorNonPositiveDetectionVelocityThreshold, 175);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_NotAllowedWhileAdditionalActionInProgress, 176);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_InvalidMinTravelDistance, 177);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_MinTravelDistanceIsNotLowerThanMaxTravelDistance, 179);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_InvalidMinTravelDistanceTolerance, 180);

ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION_WITH_CODE(RefPosGeneratorException_NoSlaveChannelAssignedToMultiAxisGroup);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION_WITH_CODE(RefPosGeneratorException_InvalidOperationForInactiveMultiAxisGroup);
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION_WITH_CODE(RefPosGeneratorException_InvalidOperationForActiveMultiAxisGroup);
// The facade's underGroupLock treats this type apart from the others: it takes it as a failure of
// the group's lock itself and passes it on without giving the lock back. An operation that runs
// inside that lock must therefore not throw it for another reason, or the lock would stay taken.
ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION_WITH_CODE(RefPosGeneratorException_MultiAxisGroupChannelLock);
// clang-format on

// A master that provides no valid data; the follower's axis reports the error under the
// source that the thrower names.
class RefPosGeneratorMasterMovementDataInvalid : public RefPosGeneratorException {
public:
    // The result code is fixed to MasterMovementDataInvalid, so a thrower chooses just the message
    // and the source.
    RefPosGeneratorMasterMovementDataInvalid(const char* message,
                                             Cds::MotionInterfaceErrorSource::Type errorSource) noexcept
        : RefPosGeneratorException(message, Cds::MotionInterfaceResults::MasterMovementDataInvalid),
          errorSource_(errorSource)
    {
    }

    // Reachable only through this type: a handler that catches the base class gets the result code
    // but not the source, and a catch by value as the base would cut the source off the copy.
    Cds::MotionInterfaceErrorSource::Type getErrorSource() const noexcept { return errorSource_; }

private:
    // Kept in a member of its own because the exception's one error number already holds the
    // result code.
    Cds::MotionInterfaceErrorSource::Type errorSource_;
};

} // namespace RefValueChain

#undef ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION
#undef ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION_WITH_CODE
