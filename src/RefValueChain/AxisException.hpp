/*
 * Defines the errors that axis code throws as a tree of types under one base that stores a result
 * code and an error source. Most leaf classes come from a local macro that turns a table row into
 * a class; the blending errors are written out because their source is known only at the throw. A
 * leaf passes its constants up to the protected base constructor, and a handler reads them back
 * through the base's getters. Handlers can therefore catch one leaf, the connection family or the
 * whole tree, with the more derived type listed first. The macro is undefined at the end, so it
 * does not leak into including files.
 */
#pragma once

// The axis exception family. Every class fixes the result code that the PLC receives and
// the error source that the axis reports; the thrower gives the message and the IEC id of
// the axis, which is not kept. The result code is also the exception's error number.

#include "Cds/MotionInterfaceErrorSource.hpp"
#include "Cds/MotionInterfaceResults.hpp"
#include "Support/Exception.hpp"

namespace RefValueChain {

// Catch it by reference: a catch by value would cut a leaf down to this base and lose its type,
// although code and source would survive.
class AxisException : public Util::Exception {
public:
    // Result code 1, error source UndefinedErrorSource.
    AxisException(const char* message, unsigned int iecId) noexcept;

    Cds::MotionInterfaceResults::Type getResultCode() const noexcept { return resultCode_; }
    Cds::MotionInterfaceErrorSource::Type getErrorSource() const noexcept { return errorSource_; }

protected:
    // Protected so that a free choice of code and source stays with derived classes; other
    // throwers get the fixed pair of the public constructor.
    AxisException(const char* message, Cds::MotionInterfaceResults::Type resultCode,
                  Cds::MotionInterfaceErrorSource::Type errorSource) noexcept;

    // Protected here, so the source of an ordinary axis exception stays fixed after construction.
    // A class that needs to be tagged later opens it with a using-declaration.
    void setErrorSource(Cds::MotionInterfaceErrorSource::Type errorSource) noexcept { errorSource_ = errorSource; }

private:
    // Has no setter, so it stays equal to the error number that was handed to Util::Exception at
    // construction.
    Cds::MotionInterfaceResults::Type resultCode_;
    Cds::MotionInterfaceErrorSource::Type errorSource_;
};

// The failures to connect an axis and its device, caught as one family by the PLC binding.
class AxisException_ConnectDriveException : public AxisException {
public:
    // Written out although constructors are inherited below: this one has the same signature as
    // the base's public constructor and so takes its place. The inherited three-argument
    // constructor stays protected and serves the leaf classes that name this class as their Base.
    AxisException_ConnectDriveException(const char* message, unsigned int iecId) noexcept
        : AxisException(message, iecId)
    {
    }

protected:
    using AxisException::AxisException;
};

} // namespace RefValueChain

// Expands one table row into a class. Base must offer the three-argument constructor, which
// AxisException and AxisException_ConnectDriveException do. The errorSource argument is pasted
// behind its namespace, so a row gives the bare enumerator. The braces around resultCode make the
// compiler reject a number that would be narrowed. There is no semicolon at the end, because each
// row brings its own.
#define ZV_DECLARE_AXIS_EXCEPTION(Name, Base, resultCode, errorSource)                                         \
    class Name : public Base {                                                                                 \
    public:                                                                                                    \
        Name(const char* message, unsigned int /*iecId*/) noexcept                                             \
            : Base(message, Cds::MotionInterfaceResults::Type{resultCode},                                     \
                   Cds::MotionInterfaceErrorSource::errorSource)                                               \
        {                                                                                                      \
        }                                                                                                      \
    }

namespace RefValueChain {

// clang-format off
ZV_DECLARE_AXIS_EXCEPTION(AxisException_CouldNotDetermineAxisType, AxisException, 1, UndefinedErrorSource);
// Code 1 is also that of a plain AxisException, so the PLC cannot tell these errors apart by
// number; only the type and the message do. The rows rise by result code up to 182, with gaps.
ZV_DECLARE_AXIS_EXCEPTION(AxisException_LogicalEncoderHasNoMasterConnected, AxisException, 1, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_MultipleAbsoluteFollowersOfLogicalEncoder, AxisException, 1, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_NotSupportedWithLogicalEncoder, AxisException, 1, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(CoordinateAxisLock, AxisException, 2, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_InvalidLimitMode, AxisException, 3, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_BusIsNotOperational, AxisException, 4, UndefinedErrorSource);
// This row and the next share code 5: the PLC sees one error for both kinds of limit, while C++
// handlers can still distinguish them.
ZV_DECLARE_AXIS_EXCEPTION(AxisException_PositionOutsideLimits, AxisException, 5, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_PositionOutsideModuloLimits, AxisException, 5, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_NegativeJerk, AxisException, 6, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_NonPositiveDecThreshold, AxisException, 8, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_MotionJobWithoutAlgorithm, AxisException, 10, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_InvalidBufferMode, AxisException, 11, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_StartJobInDisabledState, AxisException, 12, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_StartJobInStoppingState, AxisException, 13, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_JobNeedsHomedAxis, AxisException, 14, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_StartJobInErrorStopState, AxisException, 15, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_SaturatedBuffer, AxisException, 16, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_JobTypeNotAllowedToBeBuffered, AxisException, 17, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_InvalidJobReference, AxisException, 19, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_MovementsLimitsInvalid, AxisException, 23, UndefinedErrorSource);
// The Base column matters here. This row and the next both report 24, but only this one is caught
// by a handler for connection failures.
ZV_DECLARE_AXIS_EXCEPTION(AxisException_AxisIsNotDisabled, AxisException_ConnectDriveException, 24, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_MovementLimitsOnlyChangeableInDisabledState, AxisException, 24, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_InvalidMasterAddress, AxisException, 25, UndefinedErrorSource);
// This row and the three after it, codes 28 to 31, derive from the connection family; changing
// their Base would take them out of the handlers for that family.
ZV_DECLARE_AXIS_EXCEPTION(AxisException_InvalidAxisHandle, AxisException_ConnectDriveException, 28, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_InvalidDeviceHandle, AxisException_ConnectDriveException, 29, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_DeviceIsNotDisabled, AxisException_ConnectDriveException, 30, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_ExistingConnection, AxisException_ConnectDriveException, 31, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_NotSupportedWithDrive, AxisException, 33, UndefinedErrorSource);
// Also a connection failure, although its code 34 lies apart from the others.
ZV_DECLARE_AXIS_EXCEPTION(AxisException_PowerStateError, AxisException_ConnectDriveException, 34,
                          UndefinedErrorSource); // axis neither Disabled nor in ErrorStop in its first operational cycle
ZV_DECLARE_AXIS_EXCEPTION(AxisException_DriveError, AxisException, 35, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_HomingIsAlreadyActive, AxisException, 36, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_AxisNotInStandstill, AxisException, 37, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_StartJobInHomingState, AxisException, 38, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_ModuloRangeInvalid, AxisException, 51, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_NoCamInJobOnSlaveAxis, AxisException, 56, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_NotSupportedWithFeedbackAxis, AxisException, 60, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_StartAdditiveJobDuringSuperimpose, AxisException, 68, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_InvalidDirection, AxisException, 70, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_MovementChangeLock, AxisException, 71, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_NoSynchronousMotionToDeregister, AxisException, 94, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_AxisIsUsedAsMasterForSynchronousMotion, AxisException, 95, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_InvalidBus, AxisException, 97, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_NotPossibleToStartMoveSuperImposedOnCsvOperationModeAxis, AxisException, 125, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_NotPossibleToStartMoveSuperImposedOnCstOperationModeAxis, AxisException, 127, UndefinedErrorSource);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_MasterOffsetOnlyAllowedWithAbortingBufferMode, AxisException, 172, UndefinedErrorSource);
// The three homing rows name FbHomingTorque as their source, so the origin is reported along with
// the code.
ZV_DECLARE_AXIS_EXCEPTION(AxisException_MinTravelDistanceNotReached, AxisException, 178, FbHomingTorque);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_HomingResultsInOverspeed, AxisException, 181, FbHomingTorque);
ZV_DECLARE_AXIS_EXCEPTION(AxisException_HomingResultsInUnintendetMovement, AxisException, 182, FbHomingTorque);
// Caught by its own handler in the axis cycle; carries the base's code and source.
ZV_DECLARE_AXIS_EXCEPTION(AxisException_AxisResetInExecutingState, AxisException, 1, UndefinedErrorSource);
// clang-format on

// The blending failures report the error source of the job concerned.
class AxisException_JobTypeNotAllowedToBeBlended : public AxisException {
public:
    // The job's own source is a constructor argument, which the macro cannot express, since it
    // fixes the source per class.
    AxisException_JobTypeNotAllowedToBeBlended(const char* message, unsigned int /*iecId*/,
                                               Cds::MotionInterfaceErrorSource::Type jobSource) noexcept
        : AxisException(message, Cds::MotionInterfaceResults::JobTypeNotAllowedToBeBlended, jobSource)
    {
    }
};

class AxisException_ActiveJobNotAllowedToBeFollowedByBlending : public AxisException {
public:
    // Same pattern as the class above, but the error concerns the job already running rather than
    // the one to be blended in.
    AxisException_ActiveJobNotAllowedToBeFollowedByBlending(const char* message, unsigned int /*iecId*/,
                                                            Cds::MotionInterfaceErrorSource::Type jobSource) noexcept
        : AxisException(message, Cds::MotionInterfaceResults::ActiveJobNotAllowedToBeFollowedByBlending, jobSource)
    {
    }
};

// The thrower tags it with the second job's source before throwing.
class AxisException_BlendingOvershootsFirstJob : public AxisException {
public:
    // Starts with an undefined source until setErrorSource, made public below, replaces it. The
    // tag must be set on the object before the throw, because throwing a named object copies it
    // and a later change would not reach the handler.
    AxisException_BlendingOvershootsFirstJob(const char* message, unsigned int /*iecId*/) noexcept
        : AxisException(message, Cds::MotionInterfaceResults::BlendingOvershootsFirstJob,
                        Cds::MotionInterfaceErrorSource::UndefinedErrorSource)
    {
    }

    using AxisException::setErrorSource;
};

} // namespace RefValueChain

#undef ZV_DECLARE_AXIS_EXCEPTION
