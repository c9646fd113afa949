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
    double deceleration;
    double jerk;
    std::int32_t result;
};
static_assert(offsetof(tagfc_axisseterrorstopramp_struct, axisHandle) == 0);
static_assert(offsetof(tagfc_axisseterrorstopramp_struct, deceleration) == 8);
static_assert(offsetof(tagfc_axisseterrorstopramp_struct, jerk) == 16);
static_assert(offsetof(tagfc_axisseterrorstopramp_struct, result) == 24);

struct tagfc_axiscreate_struct {
    // RefValueChain::Axes::Type.
    std::uint32_t axisType;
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
    double deceleration;
};
static_assert(offsetof(tagfc_axisgeterrorstopdec_struct, result) == 4);
static_assert(offsetof(tagfc_axisgeterrorstopdec_struct, deceleration) == 8);

struct tagfc_axisgeterrorstopjerk_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    double jerk;
};
static_assert(offsetof(tagfc_axisgeterrorstopjerk_struct, result) == 4);
static_assert(offsetof(tagfc_axisgeterrorstopjerk_struct, jerk) == 8);

struct tagfc_getmotioninterfacetype_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    std::int32_t motionInterfaceType;
};
static_assert(offsetof(tagfc_getmotioninterfacetype_struct, result) == 4);
static_assert(offsetof(tagfc_getmotioninterfacetype_struct, motionInterfaceType) == 8);

struct tagfc_axisgetposition_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    double position;
};
static_assert(offsetof(tagfc_axisgetposition_struct, result) == 4);
static_assert(offsetof(tagfc_axisgetposition_struct, position) == 8);

struct tagfc_axisgetvelocity_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    double velocity;
};
static_assert(offsetof(tagfc_axisgetvelocity_struct, result) == 4);
static_assert(offsetof(tagfc_axisgetvelocity_struct, velocity) == 8);

struct tagfc_axisgetacceleration_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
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
    double position;
    ZvIecBool relative;
    std::int32_t result;
};
static_assert(offsetof(tagfc_setposition_struct, position) == 8);
static_assert(offsetof(tagfc_setposition_struct, relative) == 16);
static_assert(offsetof(tagfc_setposition_struct, result) == 20);

struct tagfc_setaxispowerstate_struct {
    std::uint32_t axisHandle;
    ZvIecBool powerOn;
    std::int32_t result;
};
static_assert(offsetof(tagfc_setaxispowerstate_struct, powerOn) == 4);
static_assert(offsetof(tagfc_setaxispowerstate_struct, result) == 8);

struct tagfc_getaxispowerstate_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    ZvIecBool powerStatus;
};
static_assert(offsetof(tagfc_getaxispowerstate_struct, result) == 4);
static_assert(offsetof(tagfc_getaxispowerstate_struct, powerStatus) == 8);

// ---------------------------------------------------------------------------------------
// Jobs: creation, start, states, deletion

struct tagfc_createpositioningjob_struct {
    ZvIecBool relative;
    // RefValueChain::MovementDirection::Type.
    std::uint32_t direction;
    // An absolute target or, when relative, a distance.
    double position;
    double velocity;
    double acceleration;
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
    double velocity;
    double acceleration;
    double deceleration;
    double jerk;
    // RefValueChain::OperationMode::Type.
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
    double torque;
    double torqueRamp;
    std::uint32_t* jobHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_createtorquecontroljob_struct, torque) == 0);
static_assert(offsetof(tagfc_createtorquecontroljob_struct, torqueRamp) == 8);
static_assert(offsetof(tagfc_createtorquecontroljob_struct, jobHandle) == 16);

struct tagfc_createhaltjob_struct {
    double deceleration;
    double jerk;
    std::uint32_t* jobHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_createhaltjob_struct, deceleration) == 0);
static_assert(offsetof(tagfc_createhaltjob_struct, jerk) == 8);
static_assert(offsetof(tagfc_createhaltjob_struct, jobHandle) == 16);

struct tagfc_createstopjob_struct {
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
    std::uint32_t jobHandle;
    // RefValueChain::Axis::BufferMode::Type.
    std::uint16_t bufferMode;
    // Passed to the axis with the job (a cam's master start position).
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
    // RefValueChain::JobState::Type.
    std::int32_t jobState;
};
static_assert(offsetof(tagfc_getjobstate_struct, result) == 4);
static_assert(offsetof(tagfc_getjobstate_struct, jobState) == 8);

struct tagfc_getaxisstate_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    // RefValueChain::Axis::PlcOpen::State::Type.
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
    // RefValueChain::Axis::PlcLibDefined::ResetState::Type.
    std::uint32_t resetState;
};
static_assert(offsetof(tagfc_getaxisresetstate_struct, result) == 4);
static_assert(offsetof(tagfc_getaxisresetstate_struct, resetState) == 8);

struct tagfc_axistriggerexternalerror_struct {
    std::uint32_t axisHandle;
    // Cds::MotionInterfaceResults::Type.
    std::uint32_t resultCode;
    // Cds::MotionInterfaceErrorSource::Type.
    std::uint32_t errorSource;
    std::int32_t result;
};
static_assert(offsetof(tagfc_axistriggerexternalerror_struct, resultCode) == 4);
static_assert(offsetof(tagfc_axistriggerexternalerror_struct, errorSource) == 8);
static_assert(offsetof(tagfc_axistriggerexternalerror_struct, result) == 12);

struct tagfc_getaxisismodulo_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    ZvIecBool modulo;
};
static_assert(offsetof(tagfc_getaxisismodulo_struct, result) == 4);
static_assert(offsetof(tagfc_getaxisismodulo_struct, modulo) == 8);

struct tagfc_axisgetmoduloperiod_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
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
    double period;
    std::int32_t result;
};
static_assert(offsetof(tagfc_setaxistypemodulo_struct, period) == 8);
static_assert(offsetof(tagfc_setaxistypemodulo_struct, result) == 16);

struct tagfc_setaxistypelinearwithlimits_struct {
    std::uint32_t axisHandle;
    double negativeLimit;
    double positiveLimit;
    std::int32_t result;
};
static_assert(offsetof(tagfc_setaxistypelinearwithlimits_struct, negativeLimit) == 8);
static_assert(offsetof(tagfc_setaxistypelinearwithlimits_struct, positiveLimit) == 16);
static_assert(offsetof(tagfc_setaxistypelinearwithlimits_struct, result) == 24);

struct tagfc_getaxisislimited_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    ZvIecBool limited;
};
static_assert(offsetof(tagfc_getaxisislimited_struct, result) == 4);
static_assert(offsetof(tagfc_getaxisislimited_struct, limited) == 8);

struct tagfc_getaxisnegativedirectionlimit_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    double limit;
};
static_assert(offsetof(tagfc_getaxisnegativedirectionlimit_struct, result) == 4);
static_assert(offsetof(tagfc_getaxisnegativedirectionlimit_struct, limit) == 8);

struct tagfc_getaxispositivedirectionlimit_struct {
    std::uint32_t axisHandle;
    std::int32_t result;
    double limit;
};
static_assert(offsetof(tagfc_getaxispositivedirectionlimit_struct, result) == 4);
static_assert(offsetof(tagfc_getaxispositivedirectionlimit_struct, limit) == 8);

struct tagfc_convertlinearpositiontocurrentlimittype_struct {
    std::uint32_t axisHandle;
    double linearPosition;
    std::int32_t result;
    double convertedPosition;
};
static_assert(offsetof(tagfc_convertlinearpositiontocurrentlimittype_struct, linearPosition) == 8);
static_assert(offsetof(tagfc_convertlinearpositiontocurrentlimittype_struct, result) == 16);
static_assert(offsetof(tagfc_convertlinearpositiontocurrentlimittype_struct, convertedPosition) == 24);

struct tagfc_convertcurrentlimittypepositiontolinear_struct {
    std::uint32_t axisHandle;
    // In the scale of the range in force.
    double position;
    std::int32_t result;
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
    std::uint32_t eventId;
    std::uint32_t componentId;
};
static_assert(offsetof(ZvCallbackEventIdentifier, componentId) == 4);

struct tagfc_createadditivejob_struct {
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
    std::int16_t ratioNumerator;
    std::uint16_t ratioDenominator;
    double acceleration;
    double deceleration;
    double jerk;
    // RefValueChain::OperationMode::Type.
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
    // 0: a job without an axis.
    std::uint32_t axisHandle;
    // RefValueChain::Axis::PlcOpen::State::Type the axis shows while the job runs.
    std::uint32_t plcOpenState;
    // in: the runtime handle of the callback event (from fc_createcallbackeventandid) on which
    // the job posts its requests; the PLC's callback reads and answers the job's record
    // through the event's parameter.
    void* eventHandle;
    // RefValueChain::OperationMode::Type.
    std::uint32_t operationMode;
    // in: the job's event as fc_createcallbackeventandid named it.
    ZvCallbackEventIdentifier* eventIdentifier;
    std::uint32_t* jobHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_createcustomjob_struct, plcOpenState) == 4);
static_assert(offsetof(tagfc_createcustomjob_struct, eventHandle) == 8);

struct tagfc_createcallbackeventandid_struct {
    // in and out: word 1 in, the component of the event; word 0 out, the event's id.
    ZvCallbackEventIdentifier* eventIdentifier;
    std::int32_t result;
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
    char buildTag[121];
    // 0 master, 1 feature, 2 developer; 3 when the tag could not be read.
    std::uint32_t buildType;
    std::uint32_t buildNumber;
};
static_assert(offsetof(tagfc_getmotionkernelbuildtag_struct, buildTag) == 4);
static_assert(offsetof(tagfc_getmotionkernelbuildtag_struct, buildType) == 128);
static_assert(offsetof(tagfc_getmotionkernelbuildtag_struct, buildNumber) == 132);

struct tagfc_createphasingjob_struct {
    double phaseShift;
    double velocity;
    double acceleration;
    double deceleration;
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
    double phaseShift;
};
static_assert(offsetof(tagfc_getabsolutephaseshift_struct, result) == 4);
static_assert(offsetof(tagfc_getabsolutephaseshift_struct, phaseShift) == 8);

struct tagfc_createsuperimposingjob_struct {
    double distance;
    double velocity;
    double acceleration;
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
    double distance;
};
static_assert(offsetof(tagfc_getcovereddistance_struct, result) == 4);
static_assert(offsetof(tagfc_getcovereddistance_struct, distance) == 8);

struct tagfc_axisgetmotioncomponentsvalues_struct {
    std::uint32_t axisHandle;
    std::uint32_t result;
    // The last three components of the axis's current movement values.
    double extra1;
    double extra2;
    double extra3;
    // The superimposed movement.
    double superimposedPosition;
    double superimposedVelocity;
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
    // RefValueChain::OperationMode::Type.
    std::uint32_t operationMode;
};
static_assert(offsetof(tagfc_getoperationmode_struct, result) == 4);
static_assert(offsetof(tagfc_getoperationmode_struct, operationMode) == 8);

struct tagfc_getaxiserror_struct {
    std::uint32_t axisHandle;
    std::uint32_t result;
    // Cds::MotionInterfaceResults::Type.
    std::uint32_t errorId;
    // Cds::MotionInterfaceErrorSource::Type.
    std::uint32_t errorSource;
};
static_assert(offsetof(tagfc_getaxiserror_struct, result) == 4);
static_assert(offsetof(tagfc_getaxiserror_struct, errorId) == 8);
static_assert(offsetof(tagfc_getaxiserror_struct, errorSource) == 12);

// No result field: a failure is the error id 1.
struct tagfc_getjoberrorid_struct {
    std::uint32_t jobHandle;
    std::uint32_t jobErrorId;
};
static_assert(offsetof(tagfc_getjoberrorid_struct, jobErrorId) == 4);

// No result field: a failure reads 0xFFFFFFFF.
struct tagfc_getnumofcreatedandnotyetdeletedjobs_struct {
    std::uint32_t numberOfJobs;
};
static_assert(offsetof(tagfc_getnumofcreatedandnotyetdeletedjobs_struct, numberOfJobs) == 0);

// ---------------------------------------------------------------------------------------
// Axis movement monitors and device connection

struct tagfc_axismovementmonitorcreate_struct {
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
    double position;
};
static_assert(offsetof(tagfc_axismovementmonitorgetposition_struct, result) == 4);
static_assert(offsetof(tagfc_axismovementmonitorgetposition_struct, position) == 8);

struct tagfc_axismovementmonitorgetvelocity_struct {
    std::uint32_t monitorHandle;
    std::uint32_t result;
    double velocity;
};
static_assert(offsetof(tagfc_axismovementmonitorgetvelocity_struct, velocity) == 8);

struct tagfc_axismovementmonitorgetacceleration_struct {
    std::uint32_t monitorHandle;
    std::uint32_t result;
    double acceleration;
};
static_assert(offsetof(tagfc_axismovementmonitorgetacceleration_struct, acceleration) == 8);

struct tagfc_axismovementmonitorgeterror_struct {
    std::uint32_t monitorHandle;
    std::uint32_t result;
    ZvIecBool error;
};
static_assert(offsetof(tagfc_axismovementmonitorgeterror_struct, error) == 8);

struct tagfc_axismovementmonitorisconnected_struct {
    std::uint32_t monitorHandle;
    std::uint32_t result;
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
    // A position, or when relative a distance.
    double value;
    ZvIecBool relative;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_axismovementmonitorsetposition_struct, value) == 8);
static_assert(offsetof(tagfc_axismovementmonitorsetposition_struct, relative) == 16);
static_assert(offsetof(tagfc_axismovementmonitorsetposition_struct, result) == 20);

struct tagfc_isdeviceconnected_struct {
    std::uint32_t axisHandle;
    std::uint32_t result;
    ZvIecBool connected;
};
static_assert(offsetof(tagfc_isdeviceconnected_struct, result) == 4);
static_assert(offsetof(tagfc_isdeviceconnected_struct, connected) == 8);

struct tagfc_getconnecteddevice_struct {
    std::uint32_t axisHandle;
    std::uint32_t result;
    std::uint32_t deviceHandle;
};
static_assert(offsetof(tagfc_getconnecteddevice_struct, result) == 4);
static_assert(offsetof(tagfc_getconnecteddevice_struct, deviceHandle) == 8);

// ---------------------------------------------------------------------------------------
// Multi-axis groups and their master and slave channels. One handle space names groups,
// master channels and slave channels.

struct tagfc_createmultiaxisgroup_struct {
    // Word 1 in: the component of the group's event; word 0 out: the event's id.
    ZvCallbackEventIdentifier* eventIdentifier;
    std::int32_t result;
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
    // 0 idle, 1 scheduled, 2 executing, 4 done, 6 error.
    std::uint32_t state;
};
static_assert(offsetof(tagfc_getmultiaxisgroupstate_struct, result) == 4);
static_assert(offsetof(tagfc_getmultiaxisgroupstate_struct, state) == 8);

struct tagfc_createslavechannel_struct {
    std::uint32_t axisHandle;
    std::uint32_t groupHandle;
    std::int32_t result;
    std::uint32_t channelHandle;
};
static_assert(offsetof(tagfc_createslavechannel_struct, groupHandle) == 4);
static_assert(offsetof(tagfc_createslavechannel_struct, result) == 8);
static_assert(offsetof(tagfc_createslavechannel_struct, channelHandle) == 12);

struct tagfc_createmasterchannel_struct {
    std::uint32_t axisHandle;
    std::uint32_t groupHandle;
    std::int32_t result;
    std::uint32_t channelHandle;
};
static_assert(offsetof(tagfc_createmasterchannel_struct, groupHandle) == 4);
static_assert(offsetof(tagfc_createmasterchannel_struct, result) == 8);
static_assert(offsetof(tagfc_createmasterchannel_struct, channelHandle) == 12);

struct tagfc_setpositiononslavechannel_struct {
    std::uint32_t channelHandle;
    double position;
    ZvIecBool relative;
    std::int32_t result;
};
static_assert(offsetof(tagfc_setpositiononslavechannel_struct, position) == 8);
static_assert(offsetof(tagfc_setpositiononslavechannel_struct, relative) == 16);
static_assert(offsetof(tagfc_setpositiononslavechannel_struct, result) == 20);

struct tagfc_setmovementvaluesonslavechannel_struct {
    std::uint32_t channelHandle;
    double position;
    double velocity;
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
    double position;
    double velocity;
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
    ZvIecBool valid;
};
static_assert(offsetof(tagfc_getismasterchanneldatavalid_struct, result) == 4);
static_assert(offsetof(tagfc_getismasterchanneldatavalid_struct, valid) == 8);

struct tagfc_getmovementvaluesofmasterchannel_struct {
    std::uint32_t channelHandle;
    std::int32_t result;
    double position;
    double velocity;
    double acceleration;
};
static_assert(offsetof(tagfc_getmovementvaluesofmasterchannel_struct, result) == 4);
static_assert(offsetof(tagfc_getmovementvaluesofmasterchannel_struct, position) == 8);
static_assert(offsetof(tagfc_getmovementvaluesofmasterchannel_struct, velocity) == 16);
static_assert(offsetof(tagfc_getmovementvaluesofmasterchannel_struct, acceleration) == 24);

struct tagfc_setmasterchannelposition_struct {
    std::uint32_t channelHandle;
    // A position, or when relative a distance.
    double position;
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
    // The search velocity of the homing movement.
    double searchVelocity;
    // The creep velocity near the switch.
    double creepVelocity;
    double acceleration;
    double deceleration;
    double jerk;
    // 0 positive, 1 negative.
    std::uint32_t direction;
    // 0 to 2.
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
    // Both the search and the creep velocity.
    double velocity;
    double acceleration;
    double deceleration;
    double jerk;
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
    double offsetDistance;
    double maxTravelDistance;
    double minTravelDistance;
    // Percent.
    std::uint16_t minTravelDistanceTolerance;
    double velocity;
    double acceleration;
    double deceleration;
    double jerk;
    std::uint32_t direction;
    double maxTorque;
    // Milliseconds.
    std::uint16_t blockDetectionTime;
    double detectionVelocityThreshold;
    // Percent.
    std::uint16_t overspeedTolerance;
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
    ZvIecBool active;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_setreferenceswitchforhoming_struct, active) == 4);
static_assert(offsetof(tagfc_setreferenceswitchforhoming_struct, result) == 8);

struct tagfc_setcaptureinprogressforhomingtouchprobe_struct {
    std::uint32_t jobHandle;
    ZvIecBool inProgress;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_setcaptureinprogressforhomingtouchprobe_struct, inProgress) == 4);
static_assert(offsetof(tagfc_setcaptureinprogressforhomingtouchprobe_struct, result) == 8);

struct tagfc_setcapturedpositionforhomingtouchprobe_struct {
    std::uint32_t jobHandle;
    double position;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_setcapturedpositionforhomingtouchprobe_struct, position) == 8);
static_assert(offsetof(tagfc_setcapturedpositionforhomingtouchprobe_struct, result) == 16);

struct tagfc_setcaptureabortedexternallyforhomingtouchprobe_struct {
    std::uint32_t jobHandle;
    ZvIecBool aborted;
    std::uint32_t result;
};
static_assert(offsetof(tagfc_setcaptureabortedexternallyforhomingtouchprobe_struct, aborted) == 4);
static_assert(offsetof(tagfc_setcaptureabortedexternallyforhomingtouchprobe_struct, result) == 8);

// ---------------------------------------------------------------------------------------
// Cams: the PLC's cam points and point tables, the cam jobs, and the cam evaluations.

// One point of a segmented cam; the segment that starts at it takes its law.
struct ZvCamPoint {
    double x;
    double y;
    // 0 straight line, 1 general fifth-order polynomial, 2 simple sine, 6 fifth-order
    // polynomial.
    std::uint32_t camLaw;
    double slope;
    double curvature;
    double unused[3];
    double inflexionPointShift;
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
    double velocity;
    double acceleration;
};
static_assert(sizeof(ZvInterpolationPointXYVA) == 32);

inline constexpr std::uint32_t ZvCamPointCapacity = 33;

struct tagfc_createcamjobwithscalingandoffset_struct {
    std::uint32_t masterAxisHandle;
    std::uint32_t unused0;
    // At most 33.
    std::uint32_t numberOfCamPoints;
    std::uint32_t unused1[3];
    ZvCamPoint camPoints[ZvCamPointCapacity];
    ZvIecBool periodic;
    double masterOffset;
    double slaveOffset;
    double masterScaling;
    double slaveScaling;
    // 0 absolute, 1 relative.
    std::int16_t masterStartMode;
    // 0 absolute, 1 relative, 2 ramp-in.
    std::int16_t slaveStartMode;
    std::uint32_t direction;
    double velocity;
    double acceleration;
    double deceleration;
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
    std::uint32_t masterAxisHandle;
    ZvIecBool periodic;
    double masterOffset;
    double slaveOffset;
    double masterScaling;
    double slaveScaling;
    std::int16_t masterStartMode;
    std::int16_t slaveStartMode;
    std::uint32_t direction;
    double velocity;
    double acceleration;
    double deceleration;
    double jerk;
    // Read in place while the job exists; its entries follow the interpolation mode.
    const void* pointTable;
    std::uint32_t numberOfPoints;
    double minimumMasterPosition;
    double maximumMasterPosition;
    // 0 equidistant linear, 1 fifth-order, 2 linear, 3 cubic spline.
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
    ZvIecBool endOfProfile;
};
static_assert(offsetof(tagfc_getendofprofile_struct, result) == 4);
static_assert(offsetof(tagfc_getendofprofile_struct, endOfProfile) == 8);

struct tagfc_getremainingrampintime_struct {
    std::uint32_t jobHandle;
    std::uint32_t result;
    // Milliseconds.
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
    // At most 33.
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
    const ZvInterpolationPointXY* pointTable;
    std::uint32_t numberOfPoints;
    std::uint32_t unused[5];
    // Only 3, the cubic spline.
    std::uint32_t interpolationMode;
    double masterPosition;
    std::uint32_t result;
    double slavePosition;
    double firstDerivative;
    double secondDerivative;
};
static_assert(offsetof(tagfc_evaluateinterpolatedcamviaalgorithm_struct, pointTable) == 0);
static_assert(offsetof(tagfc_evaluateinterpolatedcamviaalgorithm_struct, interpolationMode) == 32);
static_assert(offsetof(tagfc_evaluateinterpolatedcamviaalgorithm_struct, masterPosition) == 40);
static_assert(offsetof(tagfc_evaluateinterpolatedcamviaalgorithm_struct, result) == 48);
static_assert(offsetof(tagfc_evaluateinterpolatedcamviaalgorithm_struct, slavePosition) == 56);
static_assert(offsetof(tagfc_evaluateinterpolatedcamviaalgorithm_struct, secondDerivative) == 72);

struct tagfc_calculateandreturncambounds_struct {
    // At most 33.
    std::uint32_t numberOfCamPoints;
    std::uint32_t unused[3];
    ZvCamPoint camPoints[ZvCamPointCapacity];
    double masterVelocity;
    double masterAcceleration;
    double masterScaling;
    double slaveScaling;
    std::uint32_t result;
    double maximumSlavePosition;
    double minimumSlavePosition;
    double maximumSlaveVelocity;
    double minimumSlaveVelocity;
    double maximumSlaveAcceleration;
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
