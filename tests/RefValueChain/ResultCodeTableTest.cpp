// Every exception class of the motion kernel that fixes a result code: the message it is
// thrown with, the code the PLC receives and, for the axis family, the error source.

#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/ConnectorException.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace RefValueChain;

using Result = Cds::MotionInterfaceResults::Type;
using Source = Cds::MotionInterfaceErrorSource;

// The reference-position family has no error source.
constexpr int NoSource = -1;

// One expectation of the table: how to throw an exception and what it must then report. The rows
// are filled by brace initialisation in member order, so moving or inserting a member here shifts
// the values of the whole table. A class that takes its code from the thrower can have several
// rows, as RefPosGeneratorException_InvalidOperationForActiveMultiAxisGroup does with 99 and 102.
struct ClassRow {
    // Serves as a label in failure output and takes no part in a comparison. It therefore need not
    // be a plain identifier or be unique: "RefPosGeneratorException (message and code)" stands on
    // both the row for 100 and the row for 101.
    const char* className;
    // Each text is used twice, as the constructor argument and as the expected what(). The text
    // does not determine the code, the class does: "Superimposed can not be started in this
    // plcOpen state" is listed under four classes with the codes 12, 13, 15 and 38. Fragments such
    // as "Algorithm size " keep their trailing blank, which is compared too.
    std::vector<const char*> messages;
    // The rows are sorted by this code, from 1 up to 182, with gaps. Several classes may share one
    // code, for example 5 for two axis classes and one reference-position class, so a code alone
    // does not lead back to a class.
    std::uint32_t resultCode;
    // Numeric value of the error source, or NoSource. It also tells which family must be caught: a
    // value other than -1 demands an AxisException, -1 demands a RefPosGeneratorException. The
    // axis rows hold 1, except the three with the codes 178, 181 and 182, which hold 37.
    int errorSource;
    // A plain function pointer is enough because the lambdas in the table capture nothing. The
    // signature is shared by both families, so the reference-position lambdas accept the id and
    // leave it unnamed. Where a constructor takes the code as an argument, the lambda supplies it,
    // as in Result{99}, and that number has to agree with resultCode in the same row.
    void (*raise)(const char* message, unsigned int iecId);
};

// clang-format off
const std::vector<ClassRow> ClassTable{
    {"AxisException", {"Can't start phasing job for LogicalEncoder as a slave!", "Not yet implemented!", "recursive stop job not allowed", "Logical encoder cannot be initialized properly"}, 1, 1, [](const char* m, unsigned id) { throw AxisException(m, id); }},
    {"AxisException_CouldNotDetermineAxisType", {"AxisFactory could not determine the selected axisType"}, 1, 1, [](const char* m, unsigned id) { throw AxisException_CouldNotDetermineAxisType(m, id); }},
    {"AxisException_LogicalEncoderHasNoMasterConnected", {"without encoder no axis info available!", "LogicalEncoder is not connected to the Master"}, 1, 1, [](const char* m, unsigned id) { throw AxisException_LogicalEncoderHasNoMasterConnected(m, id); }},
    {"AxisException_MultipleAbsoluteFollowersOfLogicalEncoder", {"Multiple absolute followers are not allowed for a logical encoder!"}, 1, 1, [](const char* m, unsigned id) { throw AxisException_MultipleAbsoluteFollowersOfLogicalEncoder(m, id); }},
    {"AxisException_NotSupportedWithLogicalEncoder", {"LogicalEncoder does not use movement locks", "LogicalEncoder not connected to device", "LogicalEncoder has no device", "LogicalEncoder does not have operation mode", "LogicalEncoder has no subsequent job", "LogicalEncoder does not run general motion job", "LogicalEncoder has no device for power on", "Reaction will be done by device itself", "LogicalEncoder needs no bus", "Logical encoder has no stop ramp!", "LogicalEncoder cannot be homed", "Logical encoder does not support linear with limits!", "Movement limits cannot be changed for logical encoder!", "LogicalEncoder does not have power switch", "LogicalEncoder not used to run jobs with", "LogicalEncoder cannot be reset!", "External error cannot be triggered on logical encoder!", "No additional action for logical encoder!"}, 1, 1, [](const char* m, unsigned id) { throw AxisException_NotSupportedWithLogicalEncoder(m, id); }},
    {"RefPosGeneratorException (message only)", {"Polynomial coefficient is no valid floating point number!", "not implemented", "not implented", "Wrong master scaling", "Non-positve cycle time", "Leave at master position only allowed to be set by successor!", "accelerationCharacteristic is NULL", "Invalid solution for path calculation according to PLCO", "Corrupted program detected!", "Invalid drive for drive based homing!", "Generation of customJobPlcBypasser resulted in NULL-pointer", "Generation of multiAxisGroupPlcBypasser resulted in NULL-pointer", "Generation of refPosGeneratorFactory resulted in NULL-pointer!", "Generation of axisManager resulted in NULL-pointer!", "Generation of axisMovementMonitorManager resulted in NULL-pointer!", "Generation of motionJobHandleManager resulted in NULL-pointer!", "Generation of multiAxisElementHandleManager resulted in NULL-pointer!", "Generation of MotionJobManager resulted in NULL-pointer!", "Generation of CamInAlgorithmManager resulted in NULL-pointer!", "BusInst is a NULL-pointer!", "LocalBusInst is a NULL-pointer!", "Generation of axisFactory resulted in NULL-pointer!", "Generation of RefValueChainManager resulted in NULL-pointer!", "Error lock Mutex: userTaskInteractionMutex", "Error unlock Mutex: userTaskInteractionMutex", "chainElementManager is NULL"}, 1, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException(m); }},
    {"RefPosGeneratorException_NotEnoughVelocityThresholdsProvided", {"There a to less velocity thresholds to start positioning!"}, 1, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_NotEnoughVelocityThresholdsProvided(m); }},
    {"RefPosGeneratorException_PathCalculatorNotInitialized", {"Invalid number of velocity thresholds!"}, 1, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_PathCalculatorNotInitialized(m); }},
    {"RefPosGeneratorGeneralPositioning", {"Currently the positioning and the change of velocity are bound to end without acceleration", "Cannot handle negative time stamps in PositioningAlgorithm", "Cruising phase takes negative time!", "Negative cruising time!", "Residual path to travel with zero velocity!", "Default case of case(accelerationTrapezoidCharacterisation) mustn't happen!", "Number of velocity thresholds exceeds allowed number!"}, 1, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorGeneralPositioning(m); }},
    {"RefPosGeneratorInvalidFunctionCall", {"prepare cannot be called with parameters", "evaluateinterpolatedcamviaalgorithm only usable for cubic spline"}, 1, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorInvalidFunctionCall(m); }},
    {"RefPosGeneratorInvalidJob", {"Cannot create halt job for slave channel", "Cannot create slave channel job"}, 1, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorInvalidJob(m); }},
    {"RefPosGeneratorInvalidNumberOfAccelerationPhases", {"Cannot add another acceleration phase!"}, 1, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorInvalidNumberOfAccelerationPhases(m); }},
    {"RefPosGeneratorInvalidNumberOfJerkPhases", {"Cannot add another jerk phase!"}, 1, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorInvalidNumberOfJerkPhases(m); }},
    {"RefPosGeneratorInvalideParameterType", {"No Parameter object given", "In setParameters the parameter type doesn't fit to InterpolatedCubicNonEquidistant", "In setParameter the parameter type doesn't fit to InterpolatedCamInParametersLinear", "In setParameters the parameter type doesn't fit to InterpolatedCamInParametersLinearNonEquidistant", "In setParameters the parameter type doesn't fit to CamInParametersSegmented", "In setParameter the parameter types doen't fit to ChangeVelocityAlgorithm", "The passed parameters is no custom job parameter object", "In setParameter the parameter types doesn't fit to InterpolatedCamInParametersPoly5", "In setParameter the parameter types doesn't fit to LinearFollowingMotionParameters", "In the prepare, the master instance was null", "In calculateMovement the parameter types doesn't fit to LinearFollowingMotionParameters", "In setParameter the parameter types doesn't fit to PositioningAlgorithm", "No MultiaxisGroup connection given", "In setParameter the parameter types doesn't fit to SlaveChannelJobParameters", "In setParameter the parameter type doesn't fit to TorqueControlAlgorithm"}, 1, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorInvalideParameterType(m); }},
    {"RefPosGeneratorMethodNotCallable", {"Method isn't callable on abstract algorithm!", "Controller based homing has no setMotionAlgorithm!", "Homing torque has no setMotionAlgorithm!"}, 1, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorMethodNotCallable(m); }},
    {"RefPosGeneratorNoTargetPositionDefined", {"job does not define a target position"}, 1, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorNoTargetPositionDefined(m); }},
    {"RefPosGeneratorPositioningInvalidAcceleration", {"Non-positive max. acc. threshold is not recognised", "Non-positive max. dec. threshold is not recognised"}, 1, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorPositioningInvalidAcceleration(m); }},
    {"RefPosGeneratorPositioningInvalidErrorThreshold", {"Non-positive error threshold is not allowed"}, 1, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorPositioningInvalidErrorThreshold(m); }},
    {"RefPosGeneratorPositioningInvalidJerk", {"Non-positive jerk is not recognised"}, 1, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorPositioningInvalidJerk(m); }},
    {"RefPosGeneratorPositioningInvalidVelocity", {"Non-positive max. cruising velocity is not recognised"}, 1, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorPositioningInvalidVelocity(m); }},
    {"RefPosGeneratorPositioningNoRootForRemainingCruisingDistance", {"Found no root for remaining cruising distance in the specified intevall", "Found no root for remaining cruising distance in the specified intervall"}, 1, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorPositioningNoRootForRemainingCruisingDistance(m); }},
    {"RefPosGeneratorPositioningUnableToCreateMotionProfiles", {"No parameters are given", "No proper interpolation mode set!", "Data not initialized!", "Cannot run cam with 0 segments", "Cannot run cam with more than 32 segments", "Negative radicand in root!"}, 1, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorPositioningUnableToCreateMotionProfiles(m); }},
    {"CoordinateAxisLock", {"giveAxisLock", "takeAxisLock"}, 2, 1, [](const char* m, unsigned id) { throw CoordinateAxisLock(m, id); }},
    {"MemoryManagerMutex_Exeption", {"Error unlock Mutex: unlock calculateCamInAlgorithmManagerMutex", "Error lock Mutex: lock calculateCamInAlgorithmManagerMutex", "Error unlock Mutex: unlock reserveAndGetMemoryForAlgorithmThreadSafe", "Error lock Mutex: lock reserveAndGetMemoryForAlgorithmThreadSafe"}, 2, NoSource, [](const char* m, unsigned) { throw MemoryManagerMutex_Exeption(m); }},
    {"ModifyjobsMarkedForDeletionListMutex_lockExeption", {"Error lock Mutex: modifyjobsMarkedForDeletionListMutex"}, 2, NoSource, [](const char* m, unsigned) { throw ModifyjobsMarkedForDeletionListMutex_lockExeption(m); }},
    {"ModifyjobsMarkedForDeletionListMutex_unlockExeption", {"Error unlock Mutex: modifyjobsMarkedForDeletionListMutex"}, 2, NoSource, [](const char* m, unsigned) { throw ModifyjobsMarkedForDeletionListMutex_unlockExeption(m); }},
    {"AxisException_InvalidLimitMode", {"Could not resolve limit type in setMovementRange", "Could not resolve limit type in setPosition"}, 3, 1, [](const char* m, unsigned id) { throw AxisException_InvalidLimitMode(m, id); }},
    {"AxisException_BusIsNotOperational", {"AxisInternalContext::setRelativePosition", "Cannot start job when bus is not operational", "Cannot perform service channel command during homing torque"}, 4, 1, [](const char* m, unsigned id) { throw AxisException_BusIsNotOperational(m, id); }},
    {"AxisException_PositionOutsideLimits", {"Absolute position outside modulo range"}, 5, 1, [](const char* m, unsigned id) { throw AxisException_PositionOutsideLimits(m, id); }},
    {"AxisException_PositionOutsideModuloLimits", {"Absolute position outside modulo range"}, 5, 1, [](const char* m, unsigned id) { throw AxisException_PositionOutsideModuloLimits(m, id); }},
    {"RefPosGeneratorHomePosOutsideModulo", {"Home position out of modulo range!"}, 5, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorHomePosOutsideModulo(m); }},
    {"AxisException_NegativeJerk", {"invalid error stop jerk"}, 6, 1, [](const char* m, unsigned id) { throw AxisException_NegativeJerk(m, id); }},
    {"RefPosGeneratorNegativeJerk", {"Negative jerk value in VelocityGenerator!", "Negative jerk value in ControllerBasedHoming!", "Negative jerk value in TorqueHoming!", "Non zero jerk value in LinearFollowingMotionParameters", "Nonpositive jerk value in PositioningAlgorithm!"}, 6, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorNegativeJerk(m); }},
    {"RefPosGeneratorException_NegativeAcceleration", {"Negative Master acceleration not allowed!"}, 7, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_NegativeAcceleration(m); }},
    {"RefPosGeneratorNonpositveAccThreshold", {"Nonpositive acceleration threshold in VelocityGenerator!", "Nonpositive acceleration threshold in ControllerBasedHoming!", "Nonpositive acceleration threshold in TorqueHoming!", "Zero or nonpositive acceleration threshold for acceleration phase in LinearFollowingMotionParameters", "Nonpositive acceleration threshold for acceleration phase in PositioningAlgorithm"}, 7, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorNonpositveAccThreshold(m); }},
    {"AxisException_NonPositiveDecThreshold", {"invalid error stop deceleration"}, 8, 1, [](const char* m, unsigned id) { throw AxisException_NonPositiveDecThreshold(m, id); }},
    {"RefPosGeneratorNonpositveDecThreshold", {"Nonpositive deceleration threshold in VelocityGenerator!", "Nonpositive deceleration threshold in ControllerBasedHoming!", "Nonpositive deceleration threshold in TorqueHoming!", "Nonpositive acceleration threshold for deceleration phase in PositioningAlgorithm", "Zero or nonpositive deceleration threshold for deceleration phase in LinearFollowingMotionParameters"}, 8, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorNonpositveDecThreshold(m); }},
    {"RefPosGeneratorException_NegativeVelocity", {"Negative Master velocity not allowed!"}, 9, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_NegativeVelocity(m); }},
    {"RefPosGeneratorNonpositveCruisingVelocity", {"Nonpositive cruising velocity in PositioningAlgorithm!"}, 9, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorNonpositveCruisingVelocity(m); }},
    {"AxisException_MotionJobWithoutAlgorithm", {"New job has no algorithm!"}, 10, 1, [](const char* m, unsigned id) { throw AxisException_MotionJobWithoutAlgorithm(m, id); }},
    {"RefPosGeneratorCouldNotDetermineGeneratorType", {"ErrorStopJob expects changeVelocityAlgorithm", "Unknown RefGen type!"}, 10, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorCouldNotDetermineGeneratorType(m); }},
    {"RefPosGeneratorMotionJobInvalidAlgorithm", {"camInAlgorithm is NULL", "motionAlgorithm NULL", "customJobAlgorithm NULL", "linearFollowingMotionAlgorithm NULL", "MotionJobAbstract::setMotionAlgorithm(): motionAlgorithm is NULL", "Algorithm not set properly!", "Algorithm is a NULL-pointer", "SlaveChannelJobAlgorithm NULL"}, 10, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorMotionJobInvalidAlgorithm(m); }},
    {"RefPosGeneratorOutOfMemory", {"Job size is bigger than the reserved memory", "Algorithm size ", " is bigger in size than the reserved memory "}, 10, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorOutOfMemory(m); }},
    {"AxisException_InvalidBufferMode", {"Invalid value for BufferMode parameter"}, 11, 1, [](const char* m, unsigned id) { throw AxisException_InvalidBufferMode(m, id); }},
    {"AxisException_StartJobInDisabledState", {"Superimposed can not be started in this plcOpen state", "Cannot start job when axis is disabled!"}, 12, 1, [](const char* m, unsigned id) { throw AxisException_StartJobInDisabledState(m, id); }},
    {"AxisException_StartJobInStoppingState", {"Superimposed can not be started in this plcOpen state", "Can't append job if stop job is subsequent job", "Cannot buffer after stop job!", "StopJob cannot be aborted with other job but ErrorStop!"}, 13, 1, [](const char* m, unsigned id) { throw AxisException_StartJobInStoppingState(m, id); }},
    {"AxisException_JobNeedsHomedAxis", {"Job needs homed axis!"}, 14, 1, [](const char* m, unsigned id) { throw AxisException_JobNeedsHomedAxis(m, id); }},
    {"AxisException_StartJobInErrorStopState", {"Superimposed can not be started in this plcOpen state", "Cannot start job when axis is in error stop!"}, 15, 1, [](const char* m, unsigned id) { throw AxisException_StartJobInErrorStopState(m, id); }},
    {"AxisException_SaturatedBuffer", {"Job buffer saturated"}, 16, 1, [](const char* m, unsigned id) { throw AxisException_SaturatedBuffer(m, id); }},
    {"AxisException_JobTypeNotAllowedToBeBuffered", {"Job is not allowed to be buffered"}, 17, 1, [](const char* m, unsigned id) { throw AxisException_JobTypeNotAllowedToBeBuffered(m, id); }},
    {"RefPosGeneratorInvalidPlcState", {"Unknown plc-state in MotionJobAbstract::setTargetPlcState(state)", "Unknown plc-state in MotionJobAbstract::MotionJobAbstract()"}, 18, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorInvalidPlcState(m); }},
    {"AxisException_InvalidJobReference", {"job calculation does not end in two cycles", "No active job", "No new job", "No active job on superimposed axis", "startJob with no job", "Subsequent job is IdleJob"}, 19, 1, [](const char* m, unsigned id) { throw AxisException_InvalidJobReference(m, id); }},
    {"RefPosGeneratorException_JobHandleInvalid", {"Handle cannot be found"}, 19, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_JobHandleInvalid(m); }},
    {"RefPosGeneratorException_NoMasterSeenBySlave", {"no master as seen by slave generator given"}, 20, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_NoMasterSeenBySlave(m); }},
    {"RefPosGeneratorInvalidMasterAddress", {"AddressOfMasterInstance is NULL"}, 20, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorInvalidMasterAddress(m); }},
    {"AxisException_MovementsLimitsInvalid", {"Limits aren't increasing!"}, 23, 1, [](const char* m, unsigned id) { throw AxisException_MovementsLimitsInvalid(m, id); }},
    {"AxisException_AxisIsNotDisabled", {"Axis is not in disabled state"}, 24, 1, [](const char* m, unsigned id) { throw AxisException_AxisIsNotDisabled(m, id); }},
    {"AxisException_MovementLimitsOnlyChangeableInDisabledState", {"Axis cannot change limit mode!"}, 24, 1, [](const char* m, unsigned id) { throw AxisException_MovementLimitsOnlyChangeableInDisabledState(m, id); }},
    {"AxisException_InvalidMasterAddress", {"Different Masters at Cam and Phasing"}, 25, 1, [](const char* m, unsigned id) { throw AxisException_InvalidMasterAddress(m, id); }},
    {"RefPosGeneratorInvalidGearInRatioDenominator", {"Invalid ratio denominator"}, 27, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorInvalidGearInRatioDenominator(m); }},
    {"AxisException_InvalidAxisHandle", {"Axis given for positionSource is a null pointer", "For NULL-axes no check is possible!", "Handle cannot be found"}, 28, 1, [](const char* m, unsigned id) { throw AxisException_InvalidAxisHandle(m, id); }},
    {"RefPosGeneratorInvalidHandle", {"invalid AccelerationControlledTrajectory handle!", "invalid JerkControlledTrajectory handle!", "Axis to be homed is NULL", "Handle cannot be converted into MultiAxisGroup object", "Handle cannot be converted into appropriate slave axis", "Slave channel given with invalid pointer", "Master channel given with invalid pointer"}, 28, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorInvalidHandle(m); }},
    {"AxisException_InvalidDeviceHandle", {"Device pointer given is nullptr", "Not a drive", "Illegal device pointer type. Not a encoder", "Not a encoder"}, 29, 1, [](const char* m, unsigned id) { throw AxisException_InvalidDeviceHandle(m, id); }},
    {"RefPosGeneratorException_DriveInvalid", {"Invalid drive for drive based homing!", "No activated working mode drive connected to axis for torque homing"}, 29, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_DriveInvalid(m); }},
    {"AxisException_DeviceIsNotDisabled", {"Drive is already in enabled state"}, 30, 1, [](const char* m, unsigned id) { throw AxisException_DeviceIsNotDisabled(m, id); }},
    {"AxisException_ExistingConnection", {"Drive is already connected", "Axis is already connected"}, 31, 1, [](const char* m, unsigned id) { throw AxisException_ExistingConnection(m, id); }},
    {"RefPosGeneratorException_ModuloAxisNotSupported", {"Modulo Axis not supported for Multi Axis Group"}, 32, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_ModuloAxisNotSupported(m); }},
    {"AxisException_NotSupportedWithDrive", {"No jobs allowed on feedback axes!"}, 33, 1, [](const char* m, unsigned id) { throw AxisException_NotSupportedWithDrive(m, id); }},
    {"AxisException_PowerStateError", {"In the first operational cycle, the axis is in error state or disabled!"}, 34, 1, [](const char* m, unsigned id) { throw AxisException_PowerStateError(m, id); }},
    {"AxisException_DriveError", {"Drive is in error"}, 35, 1, [](const char* m, unsigned id) { throw AxisException_DriveError(m, id); }},
    {"AxisException_HomingIsAlreadyActive", {"Tried to append homing job to homing job"}, 36, 1, [](const char* m, unsigned id) { throw AxisException_HomingIsAlreadyActive(m, id); }},
    {"RefPosGeneratorHomingIsAlreadyActive", {"Homing is already active!"}, 36, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorHomingIsAlreadyActive(m); }},
    {"AxisException_AxisNotInStandstill", {"Homing can only be started in standstill!"}, 37, 1, [](const char* m, unsigned id) { throw AxisException_AxisNotInStandstill(m, id); }},
    {"RefPosGeneratorException_AxisNotInStandstill", {"Homing can only be started in standstill!"}, 37, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_AxisNotInStandstill(m); }},
    {"AxisException_StartJobInHomingState", {"Superimposed can not be started in this plcOpen state", "Cannot start job when axis is homing!", "No job but (error) stop is allowed to be appended to homing job"}, 38, 1, [](const char* m, unsigned id) { throw AxisException_StartJobInHomingState(m, id); }},
    {"RefPosGeneratorException_InvalidCamSegment", {"Cam segment covers no positive x-increment!", "Unknown or not supported cam type", "Not enough cam points defined", "No cam segment available"}, 40, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_InvalidCamSegment(m); }},
    {"RefPosGeneratorException_InvalidInflexionPointShift", {"Inflexion point shift must be inside [0 ; 1]"}, 43, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_InvalidInflexionPointShift(m); }},
    {"RefPosGeneratorException_InvalidCurvedPortion", {"Curved portion must be inside ]0 ; 1]"}, 44, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_InvalidCurvedPortion(m); }},
    {"RefPosGeneratorException_InvalidSlope", {"This Cam Law does not support slope definition in points"}, 45, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_InvalidSlope(m); }},
    {"RefPosGeneratorException_InvalidCurvature", {"This Cam Law does not support curvature definition in points"}, 46, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_InvalidCurvature(m); }},
    {"RefPosGeneratorInvalidFloatingValue", {"In CJA::calculateMovement position is no numeric value!", "In CJA::calculateMovement velocity is no numeric value!", "In CJA::calculateMovement acceleration is no numeric value!"}, 48, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorInvalidFloatingValue(m); }},
    {"RefPosGenerator_EventIDError", {"Element has no associated event ID", "No free ID available!", "Unused ID to be freed!", "Invalid number of event IDs", "Cannot allocate memory for occupied ids!"}, 50, NoSource, [](const char* m, unsigned) { throw RefPosGenerator_EventIDError(m); }},
    {"AxisException_ModuloRangeInvalid", {"Range is invalid!"}, 51, 1, [](const char* m, unsigned id) { throw AxisException_ModuloRangeInvalid(m, id); }},
    {"AxisException_NoCamInJobOnSlaveAxis", {"Phasing can only be started if a camIn job is active", "No phasing axis existing"}, 56, 1, [](const char* m, unsigned id) { throw AxisException_NoCamInJobOnSlaveAxis(m, id); }},
    {"RefPosGeneratorMasterIsNotHomed", {"Cannot start cam when master axis is not homed"}, 57, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorMasterIsNotHomed(m); }},
    {"AxisException_NotSupportedWithFeedbackAxis", {"'convertPositionToIncremens' not implemented for CoordinateAxis yet!", "'convertIncrementsToPosition' not implemented for CoordinateAxis yet!", "Not supported on CoordinateAxis!", "No jobs allowed on feedback axes!", "No Operation Mode on feedback axes!", "No additional action for feedback axes!", "Homing not allowed on feedback axes!", "No power allowed on feedback axis!", "No additional action on feedback axes!", "Not supported on feedback axis!"}, 60, 1, [](const char* m, unsigned id) { throw AxisException_NotSupportedWithFeedbackAxis(m, id); }},
    {"AxisException_StartAdditiveJobDuringSuperimpose", {"Cannot start additive job when axis is superimposing!"}, 68, 1, [](const char* m, unsigned id) { throw AxisException_StartAdditiveJobDuringSuperimpose(m, id); }},
    {"AxisException_InvalidDirection", {"Direction not supported!"}, 70, 1, [](const char* m, unsigned id) { throw AxisException_InvalidDirection(m, id); }},
    {"AxisException_MovementChangeLock", {"takeMovementValuesChangeLock", "giveMovementValuesChangeLock"}, 71, 1, [](const char* m, unsigned id) { throw AxisException_MovementChangeLock(m, id); }},
    {"RefPosGeneratorLimitsBroken", {"Last movement values invalid"}, 75, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorLimitsBroken(m); }},
    {"RefPosGeneratorUnexpectedDefinitionRangeSection", {"ChangeVelocityAlgorithm::calculateMovement do not expect Undefined,AboveDefinitionRange,BelowDefinitionRange", "LinearFollowingMotionAlgorithm::calculateMovement does not expect Undefined,AboveDefinitionRange,BelowDefinitionRange", "TorqueControlAlgorithm::calculateMovement do not expect Undefined,AboveDefinitionRange,BelowDefinitionRange", "Cannot resolve getCurrentDefinitionRangeSection()-value"}, 75, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorUnexpectedDefinitionRangeSection(m); }},
    {"RefPosGeneratorMasterMovementDataInvalid", {"Master provides no valid position", "Axis for master seen by slave in error"}, 88, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorMasterMovementDataInvalid(m, Source::McGearIn); }},
    {"RefPosGeneratorInvalidCustomJobStateTransition", {"In CJA::calculateMovement invalid job state transition"}, 92, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorInvalidCustomJobStateTransition(m); }},
    {"AxisException_NoSynchronousMotionToDeregister", {"There is no synchronous motion registered to followed in incremental mode!", "There is no synchronous motion registered to followed in absolute mode!"}, 94, 1, [](const char* m, unsigned id) { throw AxisException_NoSynchronousMotionToDeregister(m, id); }},
    {"AxisException_AxisIsUsedAsMasterForSynchronousMotion", {"Axis is used as master for synchronous motion", "Can't connect logical encoder to master if it is used as master for synch motion", "Can't disconnect logical encoder from master if it is used as master for synch motion", "Homing mustn't be started on master axis"}, 95, 1, [](const char* m, unsigned id) { throw AxisException_AxisIsUsedAsMasterForSynchronousMotion(m, id); }},
    {"RefPosGeneratorException_MasterIsCurrentlyHoming", {"Cannot start cam when master axis is currently homing", "Cannot start Custom Job when master axis is currently homing", "Cannot start GearIn when master axis is currently homing"}, 96, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_MasterIsCurrentlyHoming(m); }},
    {"AxisException_InvalidBus", {"Invalid bus!"}, 97, 1, [](const char* m, unsigned id) { throw AxisException_InvalidBus(m, id); }},
    {"RefPosGeneratorException_AxisAlreadyUsed", {"Axis is already used by other channel!"}, 98, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_AxisAlreadyUsed(m); }},
    {"RefPosGeneratorException_InvalidOperationForActiveMultiAxisGroup", {"Cannot add channel on active multi axis job!"}, 99, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_InvalidOperationForActiveMultiAxisGroup(m, Result{99}); }},
    {"RefPosGeneratorException (message and code)", {"Invalid MultiAxisGroup handle"}, 100, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException(m, Result{100}); }},
    {"RefPosGeneratorException (message and code)", {"Slave Object is NULL", "Master MovementValuesSeenByAxis Object is NULL"}, 101, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException(m, Result{101}); }},
    {"RefPosGeneratorException_NullPointerAsObject", {"No valid algorithm!", "Cannot start a nullptr-job", "getSlaveChannelState failed due to nullptr-pointer", "Slave channel object is null", "Slave channel job object is null", "master channel is NULL"}, 101, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_NullPointerAsObject(m); }},
    {"RefPosGeneratorException_InvalidOperationForActiveMultiAxisGroup", {"start not possible", "reset not possible"}, 102, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_InvalidOperationForActiveMultiAxisGroup(m, Result{102}); }},
    {"RefPosGeneratorException_NoSlaveChannelAssignedToMultiAxisGroup", {"No Slave MovementValuesSeenByAxis present!"}, 103, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_NoSlaveChannelAssignedToMultiAxisGroup(m, Result{103}); }},
    {"RefPosGeneratorException_MultiAxisGroupChannelLock", {"takeMovementValuesChangeLock"}, 106, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_MultiAxisGroupChannelLock(m, Result{106}); }},
    {"RefPosGeneratorException_InvalidOperationForInactiveMultiAxisGroup", {"Can only stop running multi axis group"}, 113, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_InvalidOperationForInactiveMultiAxisGroup(m, Result{113}); }},
    {"RefPosGeneratorException_XValuesNotStrictlyMonotonic", {"Standard cubic interpolation failes due to xValues not strictly monotonic increasing!", "searchCamSegmentBinary", "searchCamSegmentLinear"}, 120, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_XValuesNotStrictlyMonotonic(m); }},
    {"RefPosGeneratorException_OperationModeChangeNotAllowedForAxisNotInStandstill", {"For job type ", " switch CSV -> CSx not allowed! On Aborting", " switch CSV -> CSx not allowed! On Buffered", " switch CSx -> CSP not allowed!", " switch CSV -> CSx not allowed!"}, 121, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_OperationModeChangeNotAllowedForAxisNotInStandstill(m); }},
    {"RefPosGeneratorException_OperationModeIDNsNotMapped", {"IDNs for CSV required but not mapped", "IDNs for CST not mapped"}, 122, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_OperationModeIDNsNotMapped(m); }},
    {"RefPosGeneratorInvalidCascading", {"Creating loops with following jobs is not permitted!"}, 123, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorInvalidCascading(m); }},
    {"RefPosGeneratorException_AxisIsUsedAsMasterForSynchronousMotionAndNotStandstill", {"Axis used as master must not switch CSP -> CSV but in standstill!", "Axis used as master must not switch to CST but in standstill!"}, 124, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_AxisIsUsedAsMasterForSynchronousMotionAndNotStandstill(m); }},
    {"AxisException_NotPossibleToStartMoveSuperImposedOnCsvOperationModeAxis", {"Superimposed can not be starten in operation mode velocity"}, 125, 1, [](const char* m, unsigned id) { throw AxisException_NotPossibleToStartMoveSuperImposedOnCsvOperationModeAxis(m, id); }},
    {"RefPosGeneratorException_AbortingTorqueControlNotPossibleWithThisJob", {"TorqueControlJob::appendToJobChain"}, 126, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_AbortingTorqueControlNotPossibleWithThisJob(m); }},
    {"AxisException_NotPossibleToStartMoveSuperImposedOnCstOperationModeAxis", {"Superimposed can not be starten in operation mode Torque"}, 127, 1, [](const char* m, unsigned id) { throw AxisException_NotPossibleToStartMoveSuperImposedOnCstOperationModeAxis(m, id); }},
    {"RefPosGeneratorException_TorqueInputValueIsOutOfRange", {"Required torque exceeds stall torque by a factor more then 30!"}, 128, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_TorqueInputValueIsOutOfRange(m); }},
    {"RefPosGeneratorException_StartAtMasterPositionDoesNotInterruptACam", {"Only cam jobs can handle start at master position"}, 129, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_StartAtMasterPositionDoesNotInterruptACam(m); }},
    {"RefPosGeneratorException_MasterStartPositionInNotInsidePreviousCamRange", {"Position for StartAtMasterPosition is outside previous cam range!"}, 130, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_MasterStartPositionInNotInsidePreviousCamRange(m); }},
    {"RefPosGeneratorException_MasterStartPositionNotAllowedWithChangingMaster", {"Master must not change during startAtMasterPosition!"}, 131, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_MasterStartPositionNotAllowedWithChangingMaster(m); }},
    {"RefPosGeneratorException_TorqueJobNotAllowedWithSimulatedDrive", {"CST Job not allowed for simulated Drive"}, 135, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_TorqueJobNotAllowedWithSimulatedDrive(m); }},
    {"RefPosGeneratorException_ConflictingIdnMapping", {"maped CSV IDNs failed", "maped CST IDNs failed"}, 136, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_ConflictingIdnMapping(m); }},
    {"RefPosGeneratorException_FloatingPointResolutionError", {"Too big difference between position and desired velocity!", "The difference between position and desired velocity is to big!"}, 140, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_FloatingPointResolutionError(m); }},
    {"RefPosGeneratorException_ActualTorqueIDNNotMapped", {"Actual torque IDN not mapped!"}, 141, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_ActualTorqueIDNNotMapped(m); }},
    {"RefPosGeneratorException_InvalidNumberOfCamPoints", {"Invalid number of cam points. At most 8096 cam points are allowed!", "Invalid number of cam points. At least 3 cam points need to be provided!", "Invalid number of cam points. For standard cubic spline at most 100 cam points are allowed!", "Invalid number of cam points. At least 3 cam points need to be provided"}, 149, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_InvalidNumberOfCamPoints(m); }},
    {"RefPosGeneratoException_MaxMasterPositionNotBiggerThanMinMasterPosition", {"Max master position is lower then min master position for linear equdistant cam"}, 150, NoSource, [](const char* m, unsigned) { throw RefPosGeneratoException_MaxMasterPositionNotBiggerThanMinMasterPosition(m); }},
    {"RefPosGeneratorException_InvalidInterpolationMode", {"Interpolation mode not valid."}, 151, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_InvalidInterpolationMode(m); }},
    {"RefPosGeneratorException_InvalidMasterScaling", {"Negative master scaling not allowed!"}, 152, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_InvalidMasterScaling(m); }},
    {"RefPosGeneratorException_InvalidInterpolationPoints", {"Interpolation points not valid."}, 153, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_InvalidInterpolationPoints(m); }},
    {"RefPosGeneratorDirectionInvalid", {"Invalid direction in ControllerBasedHoming!", "Invalid direction in TorqueHoming!", "Homing direction value invalid"}, 155, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorDirectionInvalid(m); }},
    {"RefPosGeneratorException_InvalidHomingMode", {"Invalid homing mode!", "Homing mode value invalid"}, 156, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_InvalidHomingMode(m); }},
    {"RefPosGeneratorException_HomePositionOutsideLimits", {"Home position out of limits!"}, 157, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_HomePositionOutsideLimits(m); }},
    {"RefPosGeneratorNonPositiveHomingVelocity", {"Nonpositive velocity in ControllerBasedHoming!", "Nonpositive velocity in TorqueHoming!"}, 158, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorNonPositiveHomingVelocity(m); }},
    {"RefPosGeneratorException_InvalidMaxTravelDistance", {"Invalid max travel distance in ControllerBasedHoming!", "Invalid max travel distance in TorqueHoming!"}, 165, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_InvalidMaxTravelDistance(m); }},
    {"RefPosGeneratorException_SlaveStartModeRelativeNotSupportedWithOffset", {"SlaveStartMode Relative is not supported with SlaveOffset!"}, 168, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_SlaveStartModeRelativeNotSupportedWithOffset(m); }},
    {"RefPosGeneratorException_SlaveOffsetOutsideModuloRange", {"SlaveOffset is outside modulo range!"}, 169, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_SlaveOffsetOutsideModuloRange(m); }},
    {"RefPosGeneratorException_MasterStartModeRelativeNotSupportedWithOffset", {"MasterStartMode Relative is not supported with MasterOffset!"}, 170, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_MasterStartModeRelativeNotSupportedWithOffset(m); }},
    {"RefPosGeneratorException_MasterSlaveMustBeDecoupled", {"Master and slave axis must be decoupled when starting cam with master offset!"}, 171, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_MasterSlaveMustBeDecoupled(m); }},
    {"AxisException_MasterOffsetOnlyAllowedWithAbortingBufferMode", {"Master offset only allowed with Aborting BufferMode!"}, 172, 1, [](const char* m, unsigned id) { throw AxisException_MasterOffsetOnlyAllowedWithAbortingBufferMode(m, id); }},
    {"RefPosGeneratorException_NegativeOffsetDistance", {"Negative offset distance value in TorqueHoming!"}, 173, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_NegativeOffsetDistance(m); }},
    {"RefPosGeneratorException_NonpositiveMaxTorque", {"Negative max torque in TorqueHoming!"}, 174, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_NonpositiveMaxTorque(m); }},
    {"RefPosGeneratorNonPositiveDetectionVelocityThreshold", {"Nonpositive detection velocity threshold TorqueHoming!"}, 175, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorNonPositiveDetectionVelocityThreshold(m); }},
    {"RefPosGeneratorException_NotAllowedWhileAdditionalActionInProgress", {"Cannot start job requiring additional action if previous additional action not finished!"}, 176, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_NotAllowedWhileAdditionalActionInProgress(m); }},
    {"RefPosGeneratorException_InvalidMinTravelDistance", {"Invalid min travel distance in TorqueHoming!"}, 177, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_InvalidMinTravelDistance(m); }},
    {"AxisException_MinTravelDistanceNotReached", {"Min travel distance not reached while homing!"}, 178, 37, [](const char* m, unsigned id) { throw AxisException_MinTravelDistanceNotReached(m, id); }},
    {"RefPosGeneratorException_MinTravelDistanceIsNotLowerThanMaxTravelDistance", {"Min travel distance is not lower than max travel distance in TorqueHoming!"}, 179, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_MinTravelDistanceIsNotLowerThanMaxTravelDistance(m); }},
    {"RefPosGeneratorException_InvalidMinTravelDistanceTolerance", {"Invalid min travel distance tolerance!"}, 180, NoSource, [](const char* m, unsigned) { throw RefPosGeneratorException_InvalidMinTravelDistanceTolerance(m); }},
    {"AxisException_HomingResultsInOverspeed", {"Actual velocity overspeeds while homing!"}, 181, 37, [](const char* m, unsigned id) { throw AxisException_HomingResultsInOverspeed(m, id); }},
    {"AxisException_HomingResultsInUnintendetMovement", {"Actual velocity in reverse direction while homing!"}, 182, 37, [](const char* m, unsigned id) { throw AxisException_HomingResultsInUnintendetMovement(m, id); }},
};
// clang-format on



TEST(ResultCodeTable, EveryClassKeepsItsMessageAndFixesItsCodeAndSource)
{
    // The smallest, an ordinary and the largest id, to show that the id given to an axis exception
    // changes neither message, code nor source. The reference-position lambdas drop the id, so for
    // their rows the three passes are the same throw repeated.
    const unsigned int iecIds[] = {0U, 7U, std::numeric_limits<unsigned int>::max()};
    // The work per row is the number of messages times three ids: the first row has four messages
    // and so throws twelve times. A new exception class is covered by adding a row to the table,
    // without touching this loop.
    for (const ClassRow& row : ClassTable) {
        // A row without messages would skip the loop below and pass without having thrown
        // anything. As a fatal assertion it leaves the test at once, so the rows after such an
        // entry are not run until it has been filled in.
        ASSERT_FALSE(row.messages.empty()) << row.className;
        for (const char* message : row.messages) {
            for (unsigned int iecId : iecIds) {
                // The same assertions run for every combination, so their line number alone would
                // not tell which row failed. The trace adds that, for example
                // "AxisException_DriveError / Drive is in error / id 7", and ends with this pass
                // of the loop. The explicit std::string starts the concatenation, since two C
                // strings cannot be joined with a plus sign.
                SCOPED_TRACE(std::string(row.className) + " / " + message + " / id " + std::to_string(iecId));
                // The handlers take base-class references, so they sort a thrown object by family
                // and not by its exact class. They are tried from top to bottom, with the
                // catch-all last as the language requires. Catching by reference keeps the derived
                // object whole, so the getters answer for the class that was thrown.
                try {
                    // The throw happens inside the table's lambda, with the concrete type written
                    // there. Control comes back to the next line only if that lambda returns
                    // normally.
                    row.raise(message, iecId);
                    // Without this line a lambda that throws nothing would pass, because all
                    // comparisons sit in the handlers. The failure is not fatal, so the remaining
                    // ids, messages and rows are still tried.
                    ADD_FAILURE() << "nothing thrown";
                } catch (const AxisException& e) {
                    // Compares the family with the row: getting here with -1 in the table means
                    // that the class derives from AxisException although the row lists it as a
                    // reference-position class. The check does not stop the handler, so message
                    // and code are still reported for the same object.
                    EXPECT_NE(row.errorSource, NoSource) << "thrown as an axis exception";
                    // Compares the characters. EXPECT_EQ on two C strings would compare their
                    // addresses, and the result would then depend on where the exception keeps its
                    // text.
                    EXPECT_STREQ(e.what(), message);
                    // This is the code that goes to the PLC. It comes from the class itself,
                    // because an axis lambda hands over only message and id.
                    EXPECT_EQ(e.getResultCode(), row.resultCode);
                    // The generic error number has to repeat the result code, so a caller that
                    // reads only the number learns the same thing. The conversion to int loses
                    // nothing, as the codes in the table go no higher than 182.
                    EXPECT_EQ(e.getErrorNumber(), static_cast<int>(row.resultCode));
                    // Compared as int because the column in the table also has to hold -1 for the
                    // other family. For AxisException_MinTravelDistanceNotReached the row expects
                    // 37, for AxisException_DriveError it expects 1.
                    EXPECT_EQ(static_cast<int>(e.getErrorSource()), row.errorSource);
                } catch (const RefPosGeneratorException& e) {
                    // Counterpart of the family check in the axis handler: a row with a source of
                    // 1 or 37 must not arrive here. If a class moves from one family to the other,
                    // its row needs a new errorSource as well as a new lambda.
                    EXPECT_EQ(row.errorSource, NoSource) << "thrown as a reference-position exception";
                    EXPECT_STREQ(e.what(), message);
                    // For most rows the class fixes this value. For those whose lambda passes a
                    // Result, such as 99, 100 or 113, the comparison shows instead that the
                    // constructor keeps the code it was given.
                    EXPECT_EQ(e.getResultCode(), row.resultCode);
                    // Both families have to meet the same rule, that error number and result code
                    // agree. No source is compared in this handler; the one a master-data
                    // exception carries is read in its own test further down.
                    EXPECT_EQ(e.getErrorNumber(), static_cast<int>(row.resultCode));
                } catch (...) {
                    // Takes whatever derives from neither family, so that one stray class is
                    // reported with its trace. Without this handler the exception would leave the
                    // test body and the rest of the table would not be run.
                    ADD_FAILURE() << "thrown outside both families";
                }
                // Every code fixed here is one the PLC can take back.
                EXPECT_NO_THROW((void)Cds::MotionInterfaceResults::fromInt(row.resultCode));
            }
        }
    }
}

// The blending exceptions have no row in the table because their source is not fixed by the class:
// it depends on the job involved. Two of them take the source as a third constructor argument, the
// third receives it through a setter. The test runs a job type through the conversion, puts the
// result into all three and expects it back unchanged, next to the fixed codes 82, 84 and 81.
TEST(ResultCodeTable, BlendingExceptionsReportTheSourceOfTheJobConcerned)
{
    // Pairs a job type with the source it must be converted to. It is local to this test, as the
    // table above works with plain numbers for the source and does not know job types.
    struct JobSource {
        MotionJobType::Type jobType;
        Source::Type expected;
    };
    // A sample of the mapping and not the full list of job types. The Idle entry covers a job type
    // whose expected source is MotionJobNotClassified, so a job without a source of its own still
    // has a defined result.
    const JobSource cases[] = {{MotionJobType::Positioning, Source::AxisPositioningJob},
                               {MotionJobType::Additive, Source::McMoveAdditive},
                               {MotionJobType::TorqueHoming, Source::FbHomingTorque},
                               {MotionJobType::Idle, Source::MotionJobNotClassified}};
    for (const JobSource& c : cases) {
        // The job type is traced as its enumerator's number, so a failure shows a number to be
        // looked up in MotionJobType and not a name.
        SCOPED_TRACE(static_cast<int>(c.jobType));
        // The converted value is not compared here but through the exceptions below. A wrong
        // mapping therefore shows up as three failures for the same job type, while a single
        // failure points to the one exception class that did not keep its source.
        const Source::Type source = Source::convertMotionJobToErrorSourceEnum(c.jobType);

        // Built as a local object and not thrown, since only the stored values matter here. Being
        // const, it also requires that all the getters used can be called on a constant exception.
        // The id 4 is arbitrary and is not looked at again.
        const AxisException_JobTypeNotAllowedToBeBlended notQualified("Job not qualified to be blended into", 4U,
                                                                      source);
        EXPECT_STREQ(notQualified.what(), "Job not qualified to be blended into");
        // The code stays 82 for all four job types: the job changes the source and not the code.
        // The unsigned suffix matches the unsigned code and avoids a comparison between signed and
        // unsigned.
        EXPECT_EQ(notQualified.getResultCode(), 82U);
        EXPECT_EQ(notQualified.getErrorNumber(), 82);
        // Compared as enumerators, without the cast used for the table, because both sides have
        // the enum type here. For the Additive case this expects McMoveAdditive.
        EXPECT_EQ(notQualified.getErrorSource(), c.expected);

        // Takes its arguments in the same order as the class above but has a code of its own, so
        // the PLC can tell whether the job to be blended into or the active job was the obstacle.
        const AxisException_ActiveJobNotAllowedToBeFollowedByBlending notFollowed(
            "Active job not allowed to be followed by blending", 4U, source);
        EXPECT_STREQ(notFollowed.what(), "Active job not allowed to be followed by blending");
        EXPECT_EQ(notFollowed.getResultCode(), 84U);
        // Receives the same source value as the exception before it. The two classes must report
        // the same job although their codes, 82 and 84, differ.
        EXPECT_EQ(notFollowed.getErrorSource(), c.expected);

        // This class is constructed with message and id only, so the source has to follow in a
        // second step. The object cannot be const like the other two, because the setter changes
        // it.
        AxisException_BlendingOvershootsFirstJob overshoot("This blending would overshoot the first job", 4U);
        // Has to come before the source is read: until then the object holds whatever its
        // constructor put there and not the source of the job in this case.
        overshoot.setErrorSource(source);
        EXPECT_STREQ(overshoot.what(), "This blending would overshoot the first job");
        // Read after the setter has run, so the test also shows that changing the source leaves
        // the message and the code 81 as they were.
        EXPECT_EQ(overshoot.getResultCode(), 81U);
        EXPECT_EQ(overshoot.getErrorNumber(), 81);
        // With TorqueHoming this expects FbHobmingTorque's enumerator from the case list, which
        // proves that the value set afterwards is the one reported.
        EXPECT_EQ(overshoot.getErrorSource(), c.expected);
    }
}

// The table throws this class with McGearIn and looks at message and code only. Here the thrower
// names another source, McCamIn, and the test checks that the code stays the same while the source
// follows the thrower.
TEST(ResultCodeTable, MasterDataExceptionCarriesTheSourceItsThrowerNames)
{
    // The throw is unconditional, so no failure is needed for the case that nothing arrives.
    // Should the class leave the reference-position family, the handler would not match and
    // GoogleTest would report the escaped exception as a failure.
    try {
        throw RefPosGeneratorMasterMovementDataInvalid("Axis for master seen by slave in error", Source::McCamIn);
    } catch (const RefPosGeneratorException& e) {
        // The same 88 as in the table, where the source was McGearIn. The code belongs to the
        // class and does not depend on the function block that is named.
        EXPECT_EQ(e.getResultCode(), 88U);
        // The exception was caught as its base, so the concrete class has to be recovered before
        // its source is read. The pointer form of the cast gives null on a mismatch, where the
        // reference form would throw std::bad_cast.
        const auto* masterData = dynamic_cast<const RefPosGeneratorMasterMovementDataInvalid*>(&e);
        // Must be a fatal assertion: the next line dereferences the pointer, and EXPECT_NE would
        // carry on with a null pointer.
        ASSERT_NE(masterData, nullptr);
        EXPECT_EQ(masterData->getErrorSource(), Source::McCamIn);
    }
}

// Code that connects a drive can catch AxisException_ConnectDriveException alone and gets the
// specific failures with it. The test pins down which classes belong to that family, one that does
// not, and what the family class reports when it is used directly.
TEST(ResultCodeTable, ConnectionFailuresAreCaughtAsOneFamily)
{
    // Turns the outcome of a throw into a bool, so that each class needs one line below. True
    // requires both that the exception derives from the family class and that its source is
    // UndefinedErrorSource. False can mean a foreign type, another source or a callable that
    // returned normally. The forwarding reference lets the lambdas be passed as temporaries.
    const auto caughtAsConnectionFailure = [](auto&& raise) {
        try {
            raise();
        } catch (const AxisException_ConnectDriveException& e) {
            // The table expects 1 as the source of these same classes. Both tests can pass
            // together only as long as UndefinedErrorSource has the value 1, so a change to the
            // numbering of that enum shows up in one of them.
            return e.getErrorSource() == Source::UndefinedErrorSource;
        } catch (...) {
        }
        // Reached when the callable returned without throwing and when the empty catch-all has
        // swallowed an exception of another type. Swallowing it is what makes the negative check
        // below possible, because the exception would otherwise end the test.
        return false;
    };
    // The members of the family keep codes of their own, 29 for this class and 30, 24, 31, 34 and
    // 28 for those that follow. Catching them together therefore loses nothing, as the handler can
    // still read the specific code.
    EXPECT_TRUE(caughtAsConnectionFailure([] { throw AxisException_InvalidDeviceHandle("Not a drive", 1U); }));
    // Here and in several lines below the message is just a placeholder. The helper looks at type
    // and source only, and the texts are covered by the table.
    EXPECT_TRUE(caughtAsConnectionFailure([] { throw AxisException_DeviceIsNotDisabled("x", 1U); }));
    EXPECT_TRUE(caughtAsConnectionFailure([] { throw AxisException_AxisIsNotDisabled("x", 1U); }));
    EXPECT_TRUE(caughtAsConnectionFailure([] { throw AxisException_ExistingConnection("x", 1U); }));
    EXPECT_TRUE(caughtAsConnectionFailure([] { throw AxisException_PowerStateError("x", 1U); }));
    // An axis handle that cannot be resolved counts as a connection failure too, although the
    // class name speaks of the axis and not of a device.
    EXPECT_TRUE(caughtAsConnectionFailure([] { throw AxisException_InvalidAxisHandle("Handle cannot be found", 1U); }));
    // The counterexample. According to the table this class is an axis exception with the source
    // 1, like the members above, so it would pass the comparison of the source. The result is
    // false because its type is not part of the family, which shows that the helper really
    // separates by type.
    EXPECT_FALSE(caughtAsConnectionFailure([] { throw AxisException_DriveError("Drive is in error", 1U); }));

    // The family class can also be created directly, for a failure that none of the specific
    // classes describes. It has no row in the table, so its values are checked here.
    const AxisException_ConnectDriveException family("axisconnect", 9U);
    // The general code 1, the same one the table expects for a plain AxisException. A PLC program
    // that sees 1 learns no more than that something failed, whereas the derived classes give the
    // exact reason.
    EXPECT_EQ(family.getResultCode(), 1U);
    EXPECT_EQ(family.getErrorSource(), Source::UndefinedErrorSource);
}

// Connector exceptions stand outside both families that carry a code for the PLC. The test shows
// this from two sides: the error number stays 0, and an object of this kind can be cast to neither
// AxisException nor RefPosGeneratorException.
TEST(ResultCodeTable, ConnectorExceptionsCarryNoResultCode)
{
    try {
        // Thrown as the specific class and caught as ConnectorException, which confirms the
        // inheritance along the way. If that link were missing, the exception would leave the test
        // body and be reported as a failure.
        throw ConnectorException_ConnectorNotFound("Connector for removal not found");
    } catch (const ConnectorException& e) {
        EXPECT_STREQ(e.what(), "Connector for removal not found");
        // Zero is used by no row of the table, where the codes start at 1, so it cannot be
        // mistaken for one of the result codes.
        EXPECT_EQ(e.getErrorNumber(), 0);
    }
    // Binding the temporary to a const reference extends its life to the end of the test, so the
    // casts below work on a living object. Holding it as Util::Exception matters as well: the
    // casts start from the common base and are decided at run time by the real type of the object.
    const Util::Exception& removal = ConnectorException_CouldNotRemoveConnection("Connector removal threw an exception");
    // Null is the expected result: the object is no reference-position exception, so a handler for
    // that family would let it pass. The pointer form of the cast is needed here, since a failed
    // reference cast would throw.
    EXPECT_EQ(dynamic_cast<const RefPosGeneratorException*>(&removal), nullptr);
    // The same holds for the axis family. Together with the line above this means that, in the
    // table test, such an exception would end up in the catch-all handler.
    EXPECT_EQ(dynamic_cast<const AxisException*>(&removal), nullptr);
}

} // namespace
