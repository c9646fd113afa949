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
    // The runtime handle of the callback event (from fc_createcallbackeventandid) on which
    // the job posts its requests; the PLC's callback reads and answers the job's record
    // through the event's parameter.
    void* eventHandle;
    // RefValueChain::OperationMode::Type.
    std::uint32_t operationMode;
    ZvCallbackEventIdentifier* eventIdentifier;
    std::uint32_t* jobHandle;
    std::int32_t result;
};
static_assert(offsetof(tagfc_createcustomjob_struct, plcOpenState) == 4);
static_assert(offsetof(tagfc_createcustomjob_struct, eventHandle) == 8);

struct tagfc_createcallbackeventandid_struct {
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
