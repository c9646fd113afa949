#pragma once

// The parameter records of the motion kernel component's externals, as the IEC library
// lays them out: natural alignment, the fields in the library's order and widths, the
// result a field like any other. A pointer to a PLC variable is a native pointer here, so
// the offsets are fixed only up to the first pointer field of a record.

#include "GeneratedSources/Cds/Components/IecTypes.hpp"

#include <cstddef>
#include <cstdint>

struct tagfc_connectdevice_struct {
    std::uint32_t axisHandle;
    std::uint32_t deviceHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_connectdevice_struct, axisHandle) == 0);
static_assert(offsetof(tagfc_connectdevice_struct, deviceHandle) == 4);
static_assert(offsetof(tagfc_connectdevice_struct, result) == 8);

struct tagfc_axisswitchtocontrollerinternalbus_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_axisswitchtocontrollerinternalbus_struct, axisHandle) == 0);
static_assert(offsetof(tagfc_axisswitchtocontrollerinternalbus_struct, result) == 4);

struct tagfc_axisseterrorstopramp_struct {
    std::uint32_t axisHandle;
    // Deceleration of the ramp the axis stops with on an error, u/s².
    double deceleration;
    // Jerk of the error stop ramp, u/s³; 0: without a jerk limit.
    double jerk;
    std::int32_t result;
};
static_assert(offsetof(tagfc_axisseterrorstopramp_struct, axisHandle) == 0);
static_assert(offsetof(tagfc_axisseterrorstopramp_struct, deceleration) == 8);
static_assert(offsetof(tagfc_axisseterrorstopramp_struct, jerk) == 16);
static_assert(offsetof(tagfc_axisseterrorstopramp_struct, result) == 24);

struct tagfc_axiscreate_struct {
    // Kind of axis to create: RefValueChain::Axes::Type.
    std::uint32_t axisType;
    // Receives the new axis's handle.
    std::uint32_t* axisHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_axiscreate_struct, axisType) == 0);

struct tagfc_axisdeletebyhandle_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_axisdeletebyhandle_struct, axisHandle) == 0);
static_assert(offsetof(tagfc_axisdeletebyhandle_struct, result) == 4);

// The axis reads: the handle, the result, then the value.
struct tagfc_axisgeterrorstopdec_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    // Deceleration of the axis's error stop ramp, u/s².
    double deceleration;
};
static_assert(offsetof(tagfc_axisgeterrorstopdec_struct, result) == 4);
static_assert(offsetof(tagfc_axisgeterrorstopdec_struct, deceleration) == 8);

struct tagfc_axisgeterrorstopjerk_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    // Jerk of the axis's error stop ramp, u/s³.
    double jerk;
};
static_assert(offsetof(tagfc_axisgeterrorstopjerk_struct, result) == 4);
static_assert(offsetof(tagfc_axisgeterrorstopjerk_struct, jerk) == 8);

struct tagfc_getmotioninterfacetype_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    // Kind of the axis: RefValueChain::Axes::Type.
    std::int32_t motionInterfaceType;
};
static_assert(offsetof(tagfc_getmotioninterfacetype_struct, result) == 4);
static_assert(offsetof(tagfc_getmotioninterfacetype_struct, motionInterfaceType) == 8);

struct tagfc_axisgetposition_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    // Position of the axis in the last motion cycle, u.
    double position;
};
static_assert(offsetof(tagfc_axisgetposition_struct, result) == 4);
static_assert(offsetof(tagfc_axisgetposition_struct, position) == 8);

struct tagfc_axisgetvelocity_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    // Velocity of the axis in the last motion cycle, u/s.
    double velocity;
};
static_assert(offsetof(tagfc_axisgetvelocity_struct, result) == 4);
static_assert(offsetof(tagfc_axisgetvelocity_struct, velocity) == 8);

struct tagfc_axisgetacceleration_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    // Acceleration of the axis in the last motion cycle, u/s².
    double acceleration;
};
static_assert(offsetof(tagfc_axisgetacceleration_struct, result) == 4);
static_assert(offsetof(tagfc_axisgetacceleration_struct, acceleration) == 8);

struct tagfc_addmovementlock_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_addmovementlock_struct, result) == 4);

struct tagfc_removemovementlock_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_removemovementlock_struct, result) == 4);

struct tagfc_setposition_struct {
    std::uint32_t axisHandle;
    // New position of the axis, or when relative the distance it is shifted by, u.
    double position;
    // TRUE: position is a distance the axis's position shifts by; FALSE: the position it takes.
    ZvIecBool relative;
    std::int32_t result;
};
static_assert(offsetof(tagfc_setposition_struct, position) == 8);
static_assert(offsetof(tagfc_setposition_struct, relative) == 16);
static_assert(offsetof(tagfc_setposition_struct, result) == 20);

struct tagfc_setaxispowerstate_struct {
    std::uint32_t axisHandle;
    // TRUE: power the axis's drive on; FALSE: off.
    ZvIecBool powerOn;
    std::int32_t result;
};
static_assert(offsetof(tagfc_setaxispowerstate_struct, powerOn) == 4);
static_assert(offsetof(tagfc_setaxispowerstate_struct, result) == 8);

struct tagfc_getaxispowerstate_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    // TRUE: the axis's drive is powered.
    ZvIecBool powerStatus;
};
static_assert(offsetof(tagfc_getaxispowerstate_struct, result) == 4);
static_assert(offsetof(tagfc_getaxispowerstate_struct, powerStatus) == 8);

// ---------------------------------------------------------------------------------------
// Jobs: creation, start, states, deletion

struct tagfc_createpositioningjob_struct {
    // TRUE: position is a distance from where the job starts; FALSE: an absolute target.
    ZvIecBool relative;
    // Way to an absolute target on a modulo axis: RefValueChain::MovementDirection::Type.
    std::uint32_t direction;
    // Absolute target or, when relative, the distance, u.
    double position;
    // Highest velocity of the move, u/s.
    double velocity;
    // Highest acceleration of the move, u/s².
    double acceleration;
    // Highest deceleration of the move, u/s².
    double deceleration;
    double jerk;
    std::uint32_t* jobHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_createpositioningjob_struct, relative) == 0);
static_assert(offsetof(tagfc_createpositioningjob_struct, direction) == 4);
static_assert(offsetof(tagfc_createpositioningjob_struct, position) == 8);
static_assert(offsetof(tagfc_createpositioningjob_struct, velocity) == 16);
static_assert(offsetof(tagfc_createpositioningjob_struct, acceleration) == 24);
static_assert(offsetof(tagfc_createpositioningjob_struct, deceleration) == 32);
static_assert(offsetof(tagfc_createpositioningjob_struct, jerk) == 40);
static_assert(offsetof(tagfc_createpositioningjob_struct, jobHandle) == 48);

struct tagfc_createmoveveljobwithdeceleration_struct {
    // Velocity to reach and hold, u/s.
    double velocity;
    double acceleration;
    double deceleration;
    double jerk;
    std::uint32_t operationMode;
    std::uint32_t* jobHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_createmoveveljobwithdeceleration_struct, velocity) == 0);
static_assert(offsetof(tagfc_createmoveveljobwithdeceleration_struct, acceleration) == 8);
static_assert(offsetof(tagfc_createmoveveljobwithdeceleration_struct, deceleration) == 16);
static_assert(offsetof(tagfc_createmoveveljobwithdeceleration_struct, jerk) == 24);
static_assert(offsetof(tagfc_createmoveveljobwithdeceleration_struct, operationMode) == 32);

struct tagfc_createtorquecontroljob_struct {
    // Torque to reach and hold, Nm; at most 30 times the drive's continuous stall torque.
    double torque;
    // Rate the torque set-point changes at towards the torque, Nm/s; 0: it jumps.
    double torqueRamp;
    std::uint32_t* jobHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_createtorquecontroljob_struct, torque) == 0);
static_assert(offsetof(tagfc_createtorquecontroljob_struct, torqueRamp) == 8);
static_assert(offsetof(tagfc_createtorquecontroljob_struct, jobHandle) == 16);

struct tagfc_createhaltjob_struct {
    // Deceleration the axis halts with, u/s².
    double deceleration;
    double jerk;
    std::uint32_t* jobHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_createhaltjob_struct, deceleration) == 0);
static_assert(offsetof(tagfc_createhaltjob_struct, jerk) == 8);
static_assert(offsetof(tagfc_createhaltjob_struct, jobHandle) == 16);

struct tagfc_createstopjob_struct {
    // Deceleration the axis stops with, u/s².
    double deceleration;
    double jerk;
    std::uint32_t* jobHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_createstopjob_struct, deceleration) == 0);
static_assert(offsetof(tagfc_createstopjob_struct, jerk) == 8);
static_assert(offsetof(tagfc_createstopjob_struct, jobHandle) == 16);

struct tagfc_startjob_struct {
    std::uint32_t axisHandle;
    // Handle of the job to start, as the fc_create...job externals give it.
    std::uint32_t jobHandle;
    std::uint16_t bufferMode;
    // Passed to the axis with the job: a cam's master start position (master u) for the buffer mode
    // StartAtMasterPosition; otherwise not used.
    double startArgument;
    std::int32_t result;
};
static_assert(offsetof(tagfc_startjob_struct, axisHandle) == 0);
static_assert(offsetof(tagfc_startjob_struct, jobHandle) == 4);
static_assert(offsetof(tagfc_startjob_struct, bufferMode) == 8);
static_assert(offsetof(tagfc_startjob_struct, startArgument) == 16);
static_assert(offsetof(tagfc_startjob_struct, result) == 24);

struct tagfc_getjobstate_struct {
    std::uint32_t jobHandle;
    std::int32_t result;
    // State of the job: RefValueChain::JobState::Type.
    std::int32_t jobState;
};
static_assert(offsetof(tagfc_getjobstate_struct, result) == 4);
static_assert(offsetof(tagfc_getjobstate_struct, jobState) == 8);

struct tagfc_getaxisstate_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    // PLCopen state of the axis: RefValueChain::Axis::PlcOpen::State::Type.
    std::int32_t axisState;
};
static_assert(offsetof(tagfc_getaxisstate_struct, result) == 4);
static_assert(offsetof(tagfc_getaxisstate_struct, axisState) == 8);

struct tagfc_markjobfordeletion_struct {
    std::uint32_t jobHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_markjobfordeletion_struct, result) == 4);

// ---------------------------------------------------------------------------------------
// Axis homed flag, reset, external error, movement range and limits

struct tagfc_getaxisishomed_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    ZvIecBool homed;
};
static_assert(offsetof(tagfc_getaxisishomed_struct, result) == 4);
static_assert(offsetof(tagfc_getaxisishomed_struct, homed) == 8);

struct tagfc_setaxisishomed_struct {
    std::uint32_t axisHandle;
    ZvIecBool homed;
    std::int32_t result;
};
static_assert(offsetof(tagfc_setaxisishomed_struct, homed) == 4);
static_assert(offsetof(tagfc_setaxisishomed_struct, result) == 8);

struct tagfc_startaxisreset_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_startaxisreset_struct, result) == 4);

struct tagfc_getaxisresetstate_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    // Progress of the axis's last reset: RefValueChain::Axis::PlcLibDefined::ResetState::Type.
    std::uint32_t resetState;
};
static_assert(offsetof(tagfc_getaxisresetstate_struct, result) == 4);
static_assert(offsetof(tagfc_getaxisresetstate_struct, resetState) == 8);

struct tagfc_axistriggerexternalerror_struct {
    std::uint32_t axisHandle;
    // Error id the axis shows: one of this component's result codes, 0 to 182 (a larger one: code
    // 1).
    std::uint32_t resultCode;
    // Where the error arose: Cds::MotionInterfaceErrorSource::Type (a larger value: code 1).
    std::uint32_t errorSource;
    std::int32_t result;
};
static_assert(offsetof(tagfc_axistriggerexternalerror_struct, resultCode) == 4);
static_assert(offsetof(tagfc_axistriggerexternalerror_struct, errorSource) == 8);
static_assert(offsetof(tagfc_axistriggerexternalerror_struct, result) == 12);

struct tagfc_getaxisismodulo_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    // TRUE: the axis is a modulo axis.
    ZvIecBool modulo;
};
static_assert(offsetof(tagfc_getaxisismodulo_struct, result) == 4);
static_assert(offsetof(tagfc_getaxisismodulo_struct, modulo) == 8);

struct tagfc_axisgetmoduloperiod_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    // Modulo period of the axis, u.
    double period;
};
static_assert(offsetof(tagfc_axisgetmoduloperiod_struct, result) == 4);
static_assert(offsetof(tagfc_axisgetmoduloperiod_struct, period) == 8);

struct tagfc_setaxistypelinearwithoutlimits_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_setaxistypelinearwithoutlimits_struct, result) == 4);

struct tagfc_setaxistypemodulo_struct {
    std::uint32_t axisHandle;
    // Modulo period: positions run from 0 up to it, u.
    double period;
    std::int32_t result;
};
static_assert(offsetof(tagfc_setaxistypemodulo_struct, period) == 8);
static_assert(offsetof(tagfc_setaxistypemodulo_struct, result) == 16);

struct tagfc_setaxistypelinearwithlimits_struct {
    std::uint32_t axisHandle;
    // Lowest position the axis may take, u.
    double negativeLimit;
    // Highest position the axis may take, u.
    double positiveLimit;
    std::int32_t result;
};
static_assert(offsetof(tagfc_setaxistypelinearwithlimits_struct, negativeLimit) == 8);
static_assert(offsetof(tagfc_setaxistypelinearwithlimits_struct, positiveLimit) == 16);
static_assert(offsetof(tagfc_setaxistypelinearwithlimits_struct, result) == 24);

struct tagfc_getaxisislimited_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    // TRUE: the axis is linear with limits.
    ZvIecBool limited;
};
static_assert(offsetof(tagfc_getaxisislimited_struct, result) == 4);
static_assert(offsetof(tagfc_getaxisislimited_struct, limited) == 8);

struct tagfc_getaxisnegativedirectionlimit_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    // Lowest position the axis may take, u.
    double limit;
};
static_assert(offsetof(tagfc_getaxisnegativedirectionlimit_struct, result) == 4);
static_assert(offsetof(tagfc_getaxisnegativedirectionlimit_struct, limit) == 8);

struct tagfc_getaxispositivedirectionlimit_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    // Highest position the axis may take, u.
    double limit;
};
static_assert(offsetof(tagfc_getaxispositivedirectionlimit_struct, result) == 4);
static_assert(offsetof(tagfc_getaxispositivedirectionlimit_struct, limit) == 8);

struct tagfc_convertlinearpositiontocurrentlimittype_struct {
    std::uint32_t axisHandle;
    // Position as on a linear axis, u.
    double linearPosition;
    std::int32_t result;
    // The same position in the axis's movement range in force (within the modulo period on a modulo
    // axis), u.
    double convertedPosition;
};
static_assert(offsetof(tagfc_convertlinearpositiontocurrentlimittype_struct, linearPosition) == 8);
static_assert(offsetof(tagfc_convertlinearpositiontocurrentlimittype_struct, result) == 16);
static_assert(offsetof(tagfc_convertlinearpositiontocurrentlimittype_struct, convertedPosition) == 24);

struct tagfc_convertcurrentlimittypepositiontolinear_struct {
    std::uint32_t axisHandle;
    // Position in the axis's movement range in force, u.
    double position;
    std::int32_t result;
    // The same position as on a linear axis, u.
    double linearPosition;
};
static_assert(offsetof(tagfc_convertcurrentlimittypepositiontolinear_struct, position) == 8);
static_assert(offsetof(tagfc_convertcurrentlimittypepositiontolinear_struct, result) == 16);
static_assert(offsetof(tagfc_convertcurrentlimittypepositiontolinear_struct, linearPosition) == 24);

// ---------------------------------------------------------------------------------------
// Additive, gear and custom jobs, callback events

// The PLC's name of a callback event: the id the kernel hands out, and the component that
// provides the event, set by the PLC.
struct ZvCallbackEventIdentifier {
    // Id of the event, as the kernel hands it out.
    std::uint32_t eventId;
    // Id of the PLC component that provides the event, set by the PLC.
    std::uint32_t componentId;
};
static_assert(offsetof(ZvCallbackEventIdentifier, componentId) == 4);

struct tagfc_createadditivejob_struct {
    // Distance added to the target of the job the axis runs, u.
    double distance;
    double velocity;
    double acceleration;
    double deceleration;
    double jerk;
    std::uint32_t* jobHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_createadditivejob_struct, velocity) == 8);
static_assert(offsetof(tagfc_createadditivejob_struct, acceleration) == 16);
static_assert(offsetof(tagfc_createadditivejob_struct, deceleration) == 24);
static_assert(offsetof(tagfc_createadditivejob_struct, jerk) == 32);
static_assert(offsetof(tagfc_createadditivejob_struct, jobHandle) == 40);

struct tagfc_creategearjobwithdeceleration_struct {
    std::uint32_t masterAxisHandle;
    // Numerator of the gear ratio slave:master; negative turns the slave against the master.
    std::int16_t ratioNumerator;
    // Denominator of the gear ratio; not 0 (code 27).
    std::uint16_t ratioDenominator;
    // Highest acceleration while the slave couples in, u/s².
    double acceleration;
    // Highest deceleration while the slave couples in, u/s².
    double deceleration;
    // Must be 0: a gear couples in without a jerk limit (any other value: code 6).
    double jerk;
    std::uint32_t operationMode;
    std::uint32_t* jobHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_creategearjobwithdeceleration_struct, ratioNumerator) == 4);
static_assert(offsetof(tagfc_creategearjobwithdeceleration_struct, ratioDenominator) == 6);
static_assert(offsetof(tagfc_creategearjobwithdeceleration_struct, acceleration) == 8);
static_assert(offsetof(tagfc_creategearjobwithdeceleration_struct, deceleration) == 16);
static_assert(offsetof(tagfc_creategearjobwithdeceleration_struct, jerk) == 24);
static_assert(offsetof(tagfc_creategearjobwithdeceleration_struct, operationMode) == 32);

struct tagfc_createcustomjob_struct {
    // Handle of the axis the job runs on, as fc_axiscreate gives it; 0: a job without an axis.
    std::uint32_t axisHandle;
    // PLCopen state the axis shows while the job runs: RefValueChain::Axis::PlcOpen::State::Type.
    std::uint32_t plcOpenState;
    // in: The runtime handle of the callback event (from fc_createcallbackeventandid) on which
    // the job posts its requests; the PLC's callback reads and answers the job's record
    // through the event's parameter.
    void* eventHandle;
    std::uint32_t operationMode;
    // in: The job's event as fc_createcallbackeventandid named it.
    ZvCallbackEventIdentifier* eventIdentifier;
    std::uint32_t* jobHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_createcustomjob_struct, plcOpenState) == 4);
static_assert(offsetof(tagfc_createcustomjob_struct, eventHandle) == 8);

struct tagfc_createcallbackeventandid_struct {
    // in and out: Word 1 in, the component of the event; word 0 out, the event's id.
    ZvCallbackEventIdentifier* eventIdentifier;
    std::int32_t result;
    // Receives the runtime handle of the new callback event.
    std::uint32_t eventHandle;
};
static_assert(offsetof(tagfc_createcallbackeventandid_struct, eventIdentifier) == 0);

struct tagfc_closeanddeletecallbackevent_struct {
    std::uint32_t eventHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_closeanddeletecallbackevent_struct, result) == 4);

// ---------------------------------------------------------------------------------------
// Phasing and superimposed jobs, axis and job diagnostics, the kernel's build and jobs

struct tagfc_getmotionkernelbuildtag_struct {
    std::uint32_t result;
    // The kernel's build tag, text.
    char buildTag[121];
    // Kind of the kernel's build: Boot::FWBuildInfo::BuildType; 3 when the tag could not be read.
    std::uint32_t buildType;
    // The kernel's build number; 0 when the tag could not be read.
    std::uint32_t buildNumber;
};
static_assert(offsetof(tagfc_getmotionkernelbuildtag_struct, buildTag) == 4);
static_assert(offsetof(tagfc_getmotionkernelbuildtag_struct, buildType) == 128);
static_assert(offsetof(tagfc_getmotionkernelbuildtag_struct, buildNumber) == 132);

struct tagfc_createphasingjob_struct {
    // Phase shift to reach against the master, an absolute value, master u.
    double phaseShift;
    // Highest velocity the phase shift changes at, master u/s.
    double velocity;
    // Highest acceleration of the phase shift's change, master u/s².
    double acceleration;
    // Highest deceleration of the phase shift's change, master u/s².
    double deceleration;
    // Jerk of the phase shift's change, master u/s³; 0: without a jerk limit.
    double jerk;
    std::uint32_t* jobHandle;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_createphasingjob_struct, jerk) == 32);
static_assert(offsetof(tagfc_createphasingjob_struct, jobHandle) == 40);

struct tagfc_startphasingjob_struct {
    std::uint32_t axisHandle;
    std::uint32_t masterAxisHandle;
    std::uint32_t jobHandle;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_startphasingjob_struct, masterAxisHandle) == 4);
static_assert(offsetof(tagfc_startphasingjob_struct, jobHandle) == 8);
static_assert(offsetof(tagfc_startphasingjob_struct, result) == 12);

struct tagfc_getabsolutephaseshift_struct {
    std::uint32_t axisHandle;
    std::uint32_t result;
    // Phase shift the axis's phasing jobs have reached, master u.
    double phaseShift;
};
static_assert(offsetof(tagfc_getabsolutephaseshift_struct, result) == 4);
static_assert(offsetof(tagfc_getabsolutephaseshift_struct, phaseShift) == 8);

struct tagfc_createsuperimposingjob_struct {
    // Distance to move on top of the axis's running movement, u.
    double distance;
    // Highest velocity of the superimposed movement, u/s.
    double velocity;
    // Highest acceleration of the superimposed movement, u/s².
    double acceleration;
    // Highest deceleration of the superimposed movement, u/s².
    double deceleration;
    double jerk;
    std::uint32_t* jobHandle;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_createsuperimposingjob_struct, jerk) == 32);
static_assert(offsetof(tagfc_createsuperimposingjob_struct, jobHandle) == 40);

struct tagfc_startsuperimposingjob_struct {
    std::uint32_t axisHandle;
    std::uint32_t jobHandle;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_startsuperimposingjob_struct, jobHandle) == 4);
static_assert(offsetof(tagfc_startsuperimposingjob_struct, result) == 8);

struct tagfc_getcovereddistance_struct {
    std::uint32_t axisHandle;
    std::uint32_t result;
    // Distance the axis's superimposed movement has covered, u.
    double distance;
};
static_assert(offsetof(tagfc_getcovereddistance_struct, result) == 4);
static_assert(offsetof(tagfc_getcovereddistance_struct, distance) == 8);

struct tagfc_axisgetmotioncomponentsvalues_struct {
    std::uint32_t axisHandle;
    std::uint32_t result;
    // Master position the axis's cam job used in the last motion cycle, master u; written only by
    // cam jobs.
    double extra1;
    // Master velocity the axis's cam job used in the last motion cycle, master u/s; written only by
    // cam jobs.
    double extra2;
    // Master acceleration the axis's cam job used in the last motion cycle, master u/s²; written
    // only by cam jobs.
    double extra3;
    // Position of the axis's superimposed movement, u.
    double superimposedPosition;
    // Velocity of the axis's superimposed movement, u/s.
    double superimposedVelocity;
    // Acceleration of the axis's superimposed movement, u/s².
    double superimposedAcceleration;
};
static_assert(offsetof(tagfc_axisgetmotioncomponentsvalues_struct, result) == 4);
static_assert(offsetof(tagfc_axisgetmotioncomponentsvalues_struct, extra1) == 8);
static_assert(offsetof(tagfc_axisgetmotioncomponentsvalues_struct, extra3) == 24);
static_assert(offsetof(tagfc_axisgetmotioncomponentsvalues_struct, superimposedPosition) == 32);
static_assert(offsetof(tagfc_axisgetmotioncomponentsvalues_struct, superimposedAcceleration) == 48);

struct tagfc_getoperationmode_struct {
    std::uint32_t axisHandle;
    std::uint32_t result;
    // Cyclic operation mode of the axis's active job: RefValueChain::OperationMode::Type.
    std::uint32_t operationMode;
};
static_assert(offsetof(tagfc_getoperationmode_struct, result) == 4);
static_assert(offsetof(tagfc_getoperationmode_struct, operationMode) == 8);

struct tagfc_getaxiserror_struct {
    std::uint32_t axisHandle;
    std::uint32_t result;
    // Error id of the axis: the result code of the failure that stopped it (see Result codes); 0
    // without an error.
    std::uint32_t errorId;
    // Where the axis's error arose: Cds::MotionInterfaceErrorSource::Type.
    std::uint32_t errorSource;
};
static_assert(offsetof(tagfc_getaxiserror_struct, result) == 4);
static_assert(offsetof(tagfc_getaxiserror_struct, errorId) == 8);
static_assert(offsetof(tagfc_getaxiserror_struct, errorSource) == 12);

// No result field: a failure is the error id 1.
struct tagfc_getjoberrorid_struct {
    std::uint32_t jobHandle;
    // Error id of the job: the result code of its failure (see Result codes); 0 without one.
    std::uint32_t jobErrorId;
};
static_assert(offsetof(tagfc_getjoberrorid_struct, jobErrorId) == 4);

// No result field: a failure reads 0xFFFFFFFF.
struct tagfc_getnumofcreatedandnotyetdeletedjobs_struct {
    // Number of jobs created and not yet deleted.
    std::uint32_t numberOfJobs;
};
static_assert(offsetof(tagfc_getnumofcreatedandnotyetdeletedjobs_struct, numberOfJobs) == 0);

// ---------------------------------------------------------------------------------------
// Axis movement monitors and device connection

struct tagfc_axismovementmonitorcreate_struct {
    // Receives the new monitor's handle.
    std::uint32_t* monitorHandle;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_axismovementmonitorcreate_struct, monitorHandle) == 0);

struct tagfc_axismovementmonitordeletebyhandle_struct {
    std::uint32_t monitorHandle;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_axismovementmonitordeletebyhandle_struct, result) == 4);

struct tagfc_axismovementmonitorconnect_struct {
    std::uint32_t monitorHandle;
    // Handle of the axis the monitor watches, as fc_axiscreate gives it.
    std::uint32_t masterAxisHandle;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_axismovementmonitorconnect_struct, masterAxisHandle) == 4);
static_assert(offsetof(tagfc_axismovementmonitorconnect_struct, result) == 8);

struct tagfc_axismovementmonitordisconnect_struct {
    std::uint32_t monitorHandle;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_axismovementmonitordisconnect_struct, result) == 4);

struct tagfc_axismovementmonitorgetposition_struct {
    std::uint32_t monitorHandle;
    std::uint32_t result;
    // Position the monitor sees, u.
    double position;
};
static_assert(offsetof(tagfc_axismovementmonitorgetposition_struct, result) == 4);
static_assert(offsetof(tagfc_axismovementmonitorgetposition_struct, position) == 8);

struct tagfc_axismovementmonitorgetvelocity_struct {
    std::uint32_t monitorHandle;
    std::uint32_t result;
    // Velocity the monitor sees, u/s.
    double velocity;
};
static_assert(offsetof(tagfc_axismovementmonitorgetvelocity_struct, velocity) == 8);

struct tagfc_axismovementmonitorgetacceleration_struct {
    std::uint32_t monitorHandle;
    std::uint32_t result;
    // Acceleration the monitor sees, u/s².
    double acceleration;
};
static_assert(offsetof(tagfc_axismovementmonitorgetacceleration_struct, acceleration) == 8);

struct tagfc_axismovementmonitorgeterror_struct {
    std::uint32_t monitorHandle;
    std::uint32_t result;
    // TRUE: the monitor is in error.
    ZvIecBool error;
};
static_assert(offsetof(tagfc_axismovementmonitorgeterror_struct, error) == 8);

struct tagfc_axismovementmonitorisconnected_struct {
    std::uint32_t monitorHandle;
    std::uint32_t result;
    // TRUE: the monitor is connected to an axis.
    ZvIecBool connected;
};
static_assert(offsetof(tagfc_axismovementmonitorisconnected_struct, connected) == 8);

// The monitor's own result code is the record's result; a failed call replaces it.
struct tagfc_axismovementmonitorgetresult_struct {
    std::uint32_t monitorHandle;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_axismovementmonitorgetresult_struct, result) == 4);

struct tagfc_axismovementmonitorsetposition_struct {
    std::uint32_t monitorHandle;
    // Position the monitor takes, or when relative the distance it shifts by, u.
    double value;
    // TRUE: value is a distance the monitor's position shifts by; FALSE: the position it takes.
    ZvIecBool relative;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_axismovementmonitorsetposition_struct, value) == 8);
static_assert(offsetof(tagfc_axismovementmonitorsetposition_struct, relative) == 16);
static_assert(offsetof(tagfc_axismovementmonitorsetposition_struct, result) == 20);

struct tagfc_isdeviceconnected_struct {
    std::uint32_t axisHandle;
    std::uint32_t result;
    // TRUE: a device is connected to the axis.
    ZvIecBool connected;
};
static_assert(offsetof(tagfc_isdeviceconnected_struct, result) == 4);
static_assert(offsetof(tagfc_isdeviceconnected_struct, connected) == 8);

struct tagfc_getconnecteddevice_struct {
    std::uint32_t axisHandle;
    std::uint32_t result;
    // Handle of the device connected to the axis.
    std::uint32_t deviceHandle;
};
static_assert(offsetof(tagfc_getconnecteddevice_struct, result) == 4);
static_assert(offsetof(tagfc_getconnecteddevice_struct, deviceHandle) == 8);

// ---------------------------------------------------------------------------------------
// Multi-axis groups and their master and slave channels. One handle space names groups,
// master channels and slave channels.

struct tagfc_createmultiaxisgroup_struct {
    // The group's callback event: word 1 in, the component that provides it; word 0 out, its id.
    ZvCallbackEventIdentifier* eventIdentifier;
    std::int32_t result;
    // Receives the new group's handle.
    std::uint32_t groupHandle;
};
static_assert(offsetof(tagfc_createmultiaxisgroup_struct, eventIdentifier) == 0);

struct tagfc_deletemultiaxisgroup_struct {
    std::uint32_t groupHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_deletemultiaxisgroup_struct, result) == 4);

struct tagfc_getmultiaxisgroupresult_struct {
    std::uint32_t groupHandle;
    std::int32_t result;
    // Result code of the failure that put the group into its error state (see Result codes); 0
    // after creation, start, halt and reset.
    std::uint32_t groupResult;
};
static_assert(offsetof(tagfc_getmultiaxisgroupresult_struct, result) == 4);
static_assert(offsetof(tagfc_getmultiaxisgroupresult_struct, groupResult) == 8);

struct tagfc_resetmultiaxisgroup_struct {
    std::uint32_t groupHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_resetmultiaxisgroup_struct, result) == 4);

struct tagfc_startmultiaxisgroup_struct {
    std::uint32_t groupHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_startmultiaxisgroup_struct, result) == 4);

struct tagfc_haltmultiaxisgroup_struct {
    std::uint32_t groupHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_haltmultiaxisgroup_struct, result) == 4);

struct tagfc_emergencystopmultiaxisgroup_struct {
    std::uint32_t groupHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_emergencystopmultiaxisgroup_struct, result) == 4);

struct tagfc_getmultiaxisgroupstate_struct {
    std::uint32_t groupHandle;
    std::int32_t result;
    // State of the group, numbered as RefValueChain::JobState::Type; a group takes 0, 1, 2, 4 and
    // 6.
    std::uint32_t state;
};
static_assert(offsetof(tagfc_getmultiaxisgroupstate_struct, result) == 4);
static_assert(offsetof(tagfc_getmultiaxisgroupstate_struct, state) == 8);

struct tagfc_createslavechannel_struct {
    // Handle of the axis the channel commands, as fc_axiscreate gives it.
    std::uint32_t axisHandle;
    std::uint32_t groupHandle;
    std::int32_t result;
    // Receives the new slave channel's handle.
    std::uint32_t channelHandle;
};
static_assert(offsetof(tagfc_createslavechannel_struct, groupHandle) == 4);
static_assert(offsetof(tagfc_createslavechannel_struct, result) == 8);
static_assert(offsetof(tagfc_createslavechannel_struct, channelHandle) == 12);

struct tagfc_createmasterchannel_struct {
    // Handle of the axis the channel reads, as fc_axiscreate gives it.
    std::uint32_t axisHandle;
    std::uint32_t groupHandle;
    std::int32_t result;
    // Receives the new master channel's handle.
    std::uint32_t channelHandle;
};
static_assert(offsetof(tagfc_createmasterchannel_struct, groupHandle) == 4);
static_assert(offsetof(tagfc_createmasterchannel_struct, result) == 8);
static_assert(offsetof(tagfc_createmasterchannel_struct, channelHandle) == 12);

struct tagfc_setpositiononslavechannel_struct {
    std::uint32_t channelHandle;
    // Position the slave axis takes, or when relative the distance it shifts by, u.
    double position;
    // TRUE: position is a distance the slave axis's position shifts by; FALSE: the position it
    // takes.
    ZvIecBool relative;
    std::int32_t result;
};
static_assert(offsetof(tagfc_setpositiononslavechannel_struct, position) == 8);
static_assert(offsetof(tagfc_setpositiononslavechannel_struct, relative) == 16);
static_assert(offsetof(tagfc_setpositiononslavechannel_struct, result) == 20);

struct tagfc_setmovementvaluesonslavechannel_struct {
    std::uint32_t channelHandle;
    // Set position for the slave axis in this cycle, u.
    double position;
    // Set velocity for the slave axis in this cycle, u/s.
    double velocity;
    // Set acceleration for the slave axis in this cycle, u/s².
    double acceleration;
    std::int32_t result;
};
static_assert(offsetof(tagfc_setmovementvaluesonslavechannel_struct, position) == 8);
static_assert(offsetof(tagfc_setmovementvaluesonslavechannel_struct, velocity) == 16);
static_assert(offsetof(tagfc_setmovementvaluesonslavechannel_struct, acceleration) == 24);
static_assert(offsetof(tagfc_setmovementvaluesonslavechannel_struct, result) == 32);

struct tagfc_getmovementvaluesofslavechannel_struct {
    std::uint32_t channelHandle;
    std::int32_t result;
    // Set position of the slave axis, u.
    double position;
    // Set velocity of the slave axis, u/s.
    double velocity;
    // Set acceleration of the slave axis, u/s².
    double acceleration;
};
static_assert(offsetof(tagfc_getmovementvaluesofslavechannel_struct, result) == 4);
static_assert(offsetof(tagfc_getmovementvaluesofslavechannel_struct, position) == 8);
static_assert(offsetof(tagfc_getmovementvaluesofslavechannel_struct, velocity) == 16);
static_assert(offsetof(tagfc_getmovementvaluesofslavechannel_struct, acceleration) == 24);

struct tagfc_triggererrorstoponslavechannel_struct {
    std::uint32_t channelHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_triggererrorstoponslavechannel_struct, result) == 4);

struct tagfc_getismasterchanneldatavalid_struct {
    std::uint32_t channelHandle;
    std::int32_t result;
    // TRUE: the master channel's values are valid in this cycle.
    ZvIecBool valid;
};
static_assert(offsetof(tagfc_getismasterchanneldatavalid_struct, result) == 4);
static_assert(offsetof(tagfc_getismasterchanneldatavalid_struct, valid) == 8);

struct tagfc_getmovementvaluesofmasterchannel_struct {
    std::uint32_t channelHandle;
    std::int32_t result;
    // Position of the master axis, u.
    double position;
    // Velocity of the master axis, u/s.
    double velocity;
    // Acceleration of the master axis, u/s².
    double acceleration;
};
static_assert(offsetof(tagfc_getmovementvaluesofmasterchannel_struct, result) == 4);
static_assert(offsetof(tagfc_getmovementvaluesofmasterchannel_struct, position) == 8);
static_assert(offsetof(tagfc_getmovementvaluesofmasterchannel_struct, velocity) == 16);
static_assert(offsetof(tagfc_getmovementvaluesofmasterchannel_struct, acceleration) == 24);

struct tagfc_setmasterchannelposition_struct {
    std::uint32_t channelHandle;
    // Position the master channel takes, or when relative the distance it shifts by, u.
    double position;
    // TRUE: position is a distance the master channel's position shifts by; FALSE: the position it
    // takes.
    ZvIecBool relative;
    std::int32_t result;
};
static_assert(offsetof(tagfc_setmasterchannelposition_struct, position) == 8);
static_assert(offsetof(tagfc_setmasterchannelposition_struct, relative) == 16);
static_assert(offsetof(tagfc_setmasterchannelposition_struct, result) == 20);

// ---------------------------------------------------------------------------------------
// Homing jobs and what the PLC feeds a running controller-based homing.

struct tagfc_createcontrollerbasedhomingdigitalinputjob_struct {
    std::uint32_t axisHandle;
    double homePosition;
    double maxTravelDistance;
    // Velocity while searching the switch, and of the final positioning, u/s.
    double searchVelocity;
    // Velocity near the switch, u/s.
    double creepVelocity;
    double acceleration;
    double deceleration;
    double jerk;
    // Direction of the search, Positive or Negative of RefValueChain::MovementDirection::Type.
    std::uint32_t direction;
    // How the switch is approached: RefValueChain::HomingMode::Type.
    std::uint32_t homingMode;
    ZvIecBool endWithPositioning;
    std::uint32_t* jobHandle;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_createcontrollerbasedhomingdigitalinputjob_struct, homePosition) == 8);
static_assert(offsetof(tagfc_createcontrollerbasedhomingdigitalinputjob_struct, maxTravelDistance) == 16);
static_assert(offsetof(tagfc_createcontrollerbasedhomingdigitalinputjob_struct, searchVelocity) == 24);
static_assert(offsetof(tagfc_createcontrollerbasedhomingdigitalinputjob_struct, creepVelocity) == 32);
static_assert(offsetof(tagfc_createcontrollerbasedhomingdigitalinputjob_struct, acceleration) == 40);
static_assert(offsetof(tagfc_createcontrollerbasedhomingdigitalinputjob_struct, deceleration) == 48);
static_assert(offsetof(tagfc_createcontrollerbasedhomingdigitalinputjob_struct, jerk) == 56);
static_assert(offsetof(tagfc_createcontrollerbasedhomingdigitalinputjob_struct, direction) == 64);
static_assert(offsetof(tagfc_createcontrollerbasedhomingdigitalinputjob_struct, homingMode) == 68);
static_assert(offsetof(tagfc_createcontrollerbasedhomingdigitalinputjob_struct, endWithPositioning) == 72);

struct tagfc_createcontrollerbasedhomingtouchprobejob_struct {
    std::uint32_t axisHandle;
    double homePosition;
    double maxTravelDistance;
    // Both the search and the creep velocity, u/s.
    double velocity;
    double acceleration;
    double deceleration;
    double jerk;
    // Direction of the search, Positive or Negative of RefValueChain::MovementDirection::Type.
    std::uint32_t direction;
    ZvIecBool endWithPositioning;
    std::uint32_t* jobHandle;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_createcontrollerbasedhomingtouchprobejob_struct, homePosition) == 8);
static_assert(offsetof(tagfc_createcontrollerbasedhomingtouchprobejob_struct, velocity) == 24);
static_assert(offsetof(tagfc_createcontrollerbasedhomingtouchprobejob_struct, jerk) == 48);
static_assert(offsetof(tagfc_createcontrollerbasedhomingtouchprobejob_struct, direction) == 56);
static_assert(offsetof(tagfc_createcontrollerbasedhomingtouchprobejob_struct, endWithPositioning) == 60);

struct tagfc_createdrivebasedhomingjob_struct {
    std::uint32_t axisHandle;
    double homePosition;
    std::uint32_t* jobHandle;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_createdrivebasedhomingjob_struct, homePosition) == 8);

struct tagfc_createhomingtorquejob_struct {
    std::uint32_t axisHandle;
    double homePosition;
    // Distance the axis moves off the block after homing, u; not negative.
    double offsetDistance;
    // Longest distance the homing may travel, u; below 0: not watched.
    double maxTravelDistance;
    // Distance the axis must travel before a block counts, u; below 0: not watched; below
    // maxTravelDistance.
    double minTravelDistance;
    // Percent of the commanded distance the actual distance may lag behind, at most 50.
    std::uint16_t minTravelDistanceTolerance;
    // Velocity towards the block, u/s.
    double velocity;
    double acceleration;
    double deceleration;
    double jerk;
    // Direction towards the block, Positive or Negative of RefValueChain::MovementDirection::Type.
    std::uint32_t direction;
    // Torque that detects the block, Nm; positive and within the drive's limit.
    double maxTorque;
    // Time of high torque at low speed that makes a block, ms.
    std::uint16_t blockDetectionTime;
    // Speed below which the axis counts as blocked, u/s; positive.
    double detectionVelocityThreshold;
    // Percent above the set velocity the actual velocity may reach.
    std::uint16_t overspeedTolerance;
    // Drive increments the axis may move while it should stand still.
    std::uint16_t standstillTolerance;
    std::uint32_t* jobHandle;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_createhomingtorquejob_struct, homePosition) == 8);
static_assert(offsetof(tagfc_createhomingtorquejob_struct, offsetDistance) == 16);
static_assert(offsetof(tagfc_createhomingtorquejob_struct, maxTravelDistance) == 24);
static_assert(offsetof(tagfc_createhomingtorquejob_struct, minTravelDistance) == 32);
static_assert(offsetof(tagfc_createhomingtorquejob_struct, minTravelDistanceTolerance) == 40);
static_assert(offsetof(tagfc_createhomingtorquejob_struct, velocity) == 48);
static_assert(offsetof(tagfc_createhomingtorquejob_struct, jerk) == 72);
static_assert(offsetof(tagfc_createhomingtorquejob_struct, direction) == 80);
static_assert(offsetof(tagfc_createhomingtorquejob_struct, maxTorque) == 88);
static_assert(offsetof(tagfc_createhomingtorquejob_struct, blockDetectionTime) == 96);
static_assert(offsetof(tagfc_createhomingtorquejob_struct, detectionVelocityThreshold) == 104);
static_assert(offsetof(tagfc_createhomingtorquejob_struct, overspeedTolerance) == 112);
static_assert(offsetof(tagfc_createhomingtorquejob_struct, standstillTolerance) == 114);

struct tagfc_setreferenceswitchforhoming_struct {
    std::uint32_t jobHandle;
    // TRUE: the reference switch is active.
    ZvIecBool active;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_setreferenceswitchforhoming_struct, active) == 4);
static_assert(offsetof(tagfc_setreferenceswitchforhoming_struct, result) == 8);

struct tagfc_setcaptureinprogressforhomingtouchprobe_struct {
    std::uint32_t jobHandle;
    // TRUE: the drive's touch probe is armed and capturing.
    ZvIecBool inProgress;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_setcaptureinprogressforhomingtouchprobe_struct, inProgress) == 4);
static_assert(offsetof(tagfc_setcaptureinprogressforhomingtouchprobe_struct, result) == 8);

struct tagfc_setcapturedpositionforhomingtouchprobe_struct {
    std::uint32_t jobHandle;
    // Position the touch probe captured, u.
    double position;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_setcapturedpositionforhomingtouchprobe_struct, position) == 8);
static_assert(offsetof(tagfc_setcapturedpositionforhomingtouchprobe_struct, result) == 16);

struct tagfc_setcaptureabortedexternallyforhomingtouchprobe_struct {
    std::uint32_t jobHandle;
    // TRUE: the capture was aborted outside the job.
    ZvIecBool aborted;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_setcaptureabortedexternallyforhomingtouchprobe_struct, aborted) == 4);
static_assert(offsetof(tagfc_setcaptureabortedexternallyforhomingtouchprobe_struct, result) == 8);

// ---------------------------------------------------------------------------------------
// Cams: the PLC's cam points and point tables, the cam jobs, and the cam evaluations.

// One point of a segmented cam; the segment that starts at it takes its law.
struct ZvCamPoint {
    // Master position, master u.
    double x;
    // Slave position, slave u.
    double y;
    // Law of the segment that starts at the point: RefValueChain::CamPoint::Law.
    std::uint32_t camLaw;
    // dy/dx at the point, slave u per master u.
    double slope;
    // d²y/dx² at the point, slave u per master u².
    double curvature;
    // Not read; keeps the IEC library's layout.
    double unused[3];
    // Where the straight middle part of the laws SimpleSine and Poly5 lies, 0 to 1.
    double inflexionPointShift;
    // Share of the segment taken by its two curved parts, above 0 up to 1.
    double curvedPortion;
};
static_assert(offsetof(ZvCamPoint, camLaw) == 16);
static_assert(offsetof(ZvCamPoint, slope) == 24);
static_assert(offsetof(ZvCamPoint, curvature) == 32);
static_assert(offsetof(ZvCamPoint, inflexionPointShift) == 64);
static_assert(offsetof(ZvCamPoint, curvedPortion) == 72);
static_assert(sizeof(ZvCamPoint) == 80);

// Entries of the point tables: mode 0 plain slave positions (doubles), modes 2 and 3 these,
// mode 1 ZvInterpolationPointXYVA.
struct ZvInterpolationPointXY {
    double x;
    double y;
};
static_assert(sizeof(ZvInterpolationPointXY) == 16);

struct ZvInterpolationPointXYVA {
    double x;
    double y;
    // dy/dx at the point, slave u per master u.
    double velocity;
    // d²y/dx² at the point, slave u per master u².
    double acceleration;
};
static_assert(sizeof(ZvInterpolationPointXYVA) == 32);

inline constexpr std::uint32_t ZvCamPointCapacity = 33;

struct tagfc_createcamjobwithscalingandoffset_struct {
    // Handle of the master axis, as fc_axiscreate gives it.
    std::uint32_t masterAxisHandle;
    std::uint32_t unused0;
    std::uint32_t numberOfCamPoints;
    std::uint32_t unused1[3];
    ZvCamPoint camPoints[ZvCamPointCapacity];
    ZvIecBool periodic;
    double masterOffset;
    double slaveOffset;
    double masterScaling;
    double slaveScaling;
    std::int16_t masterStartMode;
    std::int16_t slaveStartMode;
    // Way the slave takes to the cam on a modulo axis: RefValueChain::MovementDirection::Type.
    std::uint32_t direction;
    // Highest velocity of the slave's ramp-in, u/s.
    double velocity;
    // Highest acceleration of the slave's ramp-in, u/s².
    double acceleration;
    // Highest deceleration of the slave's ramp-in, u/s².
    double deceleration;
    // Jerk of the slave's ramp-in, u/s³; 0: without a jerk limit.
    double jerk;
    std::uint32_t* jobHandle;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_createcamjobwithscalingandoffset_struct, numberOfCamPoints) == 8);
static_assert(offsetof(tagfc_createcamjobwithscalingandoffset_struct, camPoints) == 24);
static_assert(offsetof(tagfc_createcamjobwithscalingandoffset_struct, periodic) == 2664);
static_assert(offsetof(tagfc_createcamjobwithscalingandoffset_struct, masterOffset) == 2672);
static_assert(offsetof(tagfc_createcamjobwithscalingandoffset_struct, slaveOffset) == 2680);
static_assert(offsetof(tagfc_createcamjobwithscalingandoffset_struct, masterScaling) == 2688);
static_assert(offsetof(tagfc_createcamjobwithscalingandoffset_struct, slaveScaling) == 2696);
static_assert(offsetof(tagfc_createcamjobwithscalingandoffset_struct, masterStartMode) == 2704);
static_assert(offsetof(tagfc_createcamjobwithscalingandoffset_struct, slaveStartMode) == 2706);
static_assert(offsetof(tagfc_createcamjobwithscalingandoffset_struct, direction) == 2708);
static_assert(offsetof(tagfc_createcamjobwithscalingandoffset_struct, velocity) == 2712);
static_assert(offsetof(tagfc_createcamjobwithscalingandoffset_struct, jerk) == 2736);
static_assert(offsetof(tagfc_createcamjobwithscalingandoffset_struct, jobHandle) == 2744);

struct tagfc_createinterpolatedcamjobwithscalingandoffset_struct {
    // Handle of the master axis, as fc_axiscreate gives it.
    std::uint32_t masterAxisHandle;
    ZvIecBool periodic;
    double masterOffset;
    double slaveOffset;
    double masterScaling;
    double slaveScaling;
    std::int16_t masterStartMode;
    std::int16_t slaveStartMode;
    // Way the slave takes to the cam on a modulo axis: RefValueChain::MovementDirection::Type.
    std::uint32_t direction;
    // Highest velocity of the slave's ramp-in, u/s.
    double velocity;
    // Highest acceleration of the slave's ramp-in, u/s².
    double acceleration;
    // Highest deceleration of the slave's ramp-in, u/s².
    double deceleration;
    // Jerk of the slave's ramp-in, u/s³; 0: without a jerk limit.
    double jerk;
    const void* pointTable;
    std::uint32_t numberOfPoints;
    double minimumMasterPosition;
    double maximumMasterPosition;
    std::uint32_t interpolationMode;
    std::uint32_t* jobHandle;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_createinterpolatedcamjobwithscalingandoffset_struct, periodic) == 4);
static_assert(offsetof(tagfc_createinterpolatedcamjobwithscalingandoffset_struct, masterOffset) == 8);
static_assert(offsetof(tagfc_createinterpolatedcamjobwithscalingandoffset_struct, slaveScaling) == 32);
static_assert(offsetof(tagfc_createinterpolatedcamjobwithscalingandoffset_struct, masterStartMode) == 40);
static_assert(offsetof(tagfc_createinterpolatedcamjobwithscalingandoffset_struct, slaveStartMode) == 42);
static_assert(offsetof(tagfc_createinterpolatedcamjobwithscalingandoffset_struct, direction) == 44);
static_assert(offsetof(tagfc_createinterpolatedcamjobwithscalingandoffset_struct, velocity) == 48);
static_assert(offsetof(tagfc_createinterpolatedcamjobwithscalingandoffset_struct, jerk) == 72);
static_assert(offsetof(tagfc_createinterpolatedcamjobwithscalingandoffset_struct, pointTable) == 80);
static_assert(offsetof(tagfc_createinterpolatedcamjobwithscalingandoffset_struct, numberOfPoints) == 88);
static_assert(offsetof(tagfc_createinterpolatedcamjobwithscalingandoffset_struct, minimumMasterPosition) == 96);
static_assert(offsetof(tagfc_createinterpolatedcamjobwithscalingandoffset_struct, interpolationMode) == 112);

struct tagfc_getendofprofile_struct {
    std::uint32_t jobHandle;
    std::uint32_t result;
    // TRUE: the cam job has reached the end of its profile.
    ZvIecBool endOfProfile;
};
static_assert(offsetof(tagfc_getendofprofile_struct, result) == 4);
static_assert(offsetof(tagfc_getendofprofile_struct, endOfProfile) == 8);

struct tagfc_getremainingrampintime_struct {
    std::uint32_t jobHandle;
    std::uint32_t result;
    // Time left of the cam job's ramp-in, ms.
    std::uint32_t remainingRampInTime;
};
static_assert(offsetof(tagfc_getremainingrampintime_struct, result) == 4);
static_assert(offsetof(tagfc_getremainingrampintime_struct, remainingRampInTime) == 8);

struct tagfc_getslavemovementfromgivenmasterinterpolatedcam_struct {
    std::uint32_t masterAxisHandle;
    std::uint32_t slaveAxisHandle;
    double masterScaling;
    double slaveScaling;
    const void* pointTable;
    std::uint32_t numberOfPoints;
    double minimumMasterPosition;
    double maximumMasterPosition;
    std::uint32_t interpolationMode;
    std::uint32_t unused;
    std::uint32_t result;
    double slavePosition;
    double slaveVelocity;
    double slaveAcceleration;
};
static_assert(offsetof(tagfc_getslavemovementfromgivenmasterinterpolatedcam_struct, slaveAxisHandle) == 4);
static_assert(offsetof(tagfc_getslavemovementfromgivenmasterinterpolatedcam_struct, masterScaling) == 8);
static_assert(offsetof(tagfc_getslavemovementfromgivenmasterinterpolatedcam_struct, slaveScaling) == 16);
static_assert(offsetof(tagfc_getslavemovementfromgivenmasterinterpolatedcam_struct, pointTable) == 24);
static_assert(offsetof(tagfc_getslavemovementfromgivenmasterinterpolatedcam_struct, numberOfPoints) == 32);
static_assert(offsetof(tagfc_getslavemovementfromgivenmasterinterpolatedcam_struct, interpolationMode) == 56);
static_assert(offsetof(tagfc_getslavemovementfromgivenmasterinterpolatedcam_struct, result) == 64);
static_assert(offsetof(tagfc_getslavemovementfromgivenmasterinterpolatedcam_struct, slavePosition) == 72);

struct tagfc_getslavemovementfromgivenmasterformulticam_struct {
    std::uint32_t masterAxisHandle;
    std::uint32_t slaveAxisHandle;
    double masterScaling;
    double slaveScaling;
    std::uint32_t numberOfCamPoints;
    std::uint32_t unused[3];
    ZvCamPoint camPoints[ZvCamPointCapacity];
    std::uint32_t result;
    double slavePosition;
    double slaveVelocity;
    double slaveAcceleration;
};
static_assert(offsetof(tagfc_getslavemovementfromgivenmasterformulticam_struct, numberOfCamPoints) == 24);
static_assert(offsetof(tagfc_getslavemovementfromgivenmasterformulticam_struct, camPoints) == 40);
static_assert(offsetof(tagfc_getslavemovementfromgivenmasterformulticam_struct, result) == 2680);
static_assert(offsetof(tagfc_getslavemovementfromgivenmasterformulticam_struct, slavePosition) == 2688);
static_assert(offsetof(tagfc_getslavemovementfromgivenmasterformulticam_struct, slaveAcceleration) == 2704);
static_assert(sizeof(tagfc_getslavemovementfromgivenmasterformulticam_struct) == 2712);

struct tagfc_evaluateinterpolatedcamviaalgorithm_struct {
    // Address of the PLC's table of ZvInterpolationPointXY entries, ascending in x.
    const ZvInterpolationPointXY* pointTable;
    std::uint32_t numberOfPoints;
    std::uint32_t unused[5];
    // Only 3, the cubic spline, of RefValueChain::InterpolationParameter.
    std::uint32_t interpolationMode;
    // Master position the cam is evaluated at, master u.
    double masterPosition;
    std::uint32_t result;
    // Slave position at masterPosition, slave u.
    double slavePosition;
    // dy/dx at masterPosition, slave u per master u.
    double firstDerivative;
    // d²y/dx² at masterPosition, slave u per master u².
    double secondDerivative;
};
static_assert(offsetof(tagfc_evaluateinterpolatedcamviaalgorithm_struct, pointTable) == 0);
static_assert(offsetof(tagfc_evaluateinterpolatedcamviaalgorithm_struct, interpolationMode) == 32);
static_assert(offsetof(tagfc_evaluateinterpolatedcamviaalgorithm_struct, masterPosition) == 40);
static_assert(offsetof(tagfc_evaluateinterpolatedcamviaalgorithm_struct, result) == 48);
static_assert(offsetof(tagfc_evaluateinterpolatedcamviaalgorithm_struct, slavePosition) == 56);
static_assert(offsetof(tagfc_evaluateinterpolatedcamviaalgorithm_struct, secondDerivative) == 72);

struct tagfc_calculateandreturncambounds_struct {
    std::uint32_t numberOfCamPoints;
    std::uint32_t unused[3];
    ZvCamPoint camPoints[ZvCamPointCapacity];
    // Master velocity the bounds are computed for, master u/s.
    double masterVelocity;
    // Master acceleration the bounds are computed for, master u/s².
    double masterAcceleration;
    double masterScaling;
    double slaveScaling;
    std::uint32_t result;
    // Highest slave position of the cam, slave u.
    double maximumSlavePosition;
    // Lowest slave position of the cam, slave u.
    double minimumSlavePosition;
    // Highest slave velocity of the cam, slave u/s.
    double maximumSlaveVelocity;
    // Lowest slave velocity of the cam, slave u/s.
    double minimumSlaveVelocity;
    // Highest slave acceleration of the cam, slave u/s².
    double maximumSlaveAcceleration;
    // Lowest slave acceleration of the cam, slave u/s².
    double minimumSlaveAcceleration;
};
static_assert(offsetof(tagfc_calculateandreturncambounds_struct, camPoints) == 16);
static_assert(offsetof(tagfc_calculateandreturncambounds_struct, masterVelocity) == 2656);
static_assert(offsetof(tagfc_calculateandreturncambounds_struct, masterAcceleration) == 2664);
static_assert(offsetof(tagfc_calculateandreturncambounds_struct, masterScaling) == 2672);
static_assert(offsetof(tagfc_calculateandreturncambounds_struct, slaveScaling) == 2680);
static_assert(offsetof(tagfc_calculateandreturncambounds_struct, result) == 2688);
static_assert(offsetof(tagfc_calculateandreturncambounds_struct, maximumSlavePosition) == 2696);
static_assert(offsetof(tagfc_calculateandreturncambounds_struct, minimumSlaveAcceleration) == 2736);
static_assert(sizeof(tagfc_calculateandreturncambounds_struct) == 2744);
