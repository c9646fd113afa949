/*
 * Gives homing jobs their common rules for starting, for being followed and for reaching their
 * axis. Connecting to an axis checks its state machine first, appending goes through the chain's
 * transition check, and canChangeToSubsequentJob then decides when the linked job takes over. A
 * start refused for the axis state also leaves the job itself in error.
 */
#include "RefValueChain/Jobs/HomingJobAbstract.hpp"

#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Axis/AxisStateMachine.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Exceptions.hpp"

namespace RefValueChain {

HomingJobAbstract::HomingJobAbstract(AxisIf* axis)
    : MotionJobAbstract(Axis::PlcOpen::State::Homing, OperationMode::Position), axis_(axis)
{
    // Refused at construction, which is why axisOrThrow can dereference the pointer without a
    // check of its own.
    if (axis == nullptr) {
        throw RefPosGeneratorInvalidHandle("Axis to be homed is NULL");
    }
}

double HomingJobAbstract::getTargetPosition()
{
    throw RefPosGeneratorNoTargetPositionDefined("job does not define a target position");
}

void HomingJobAbstract::setConnectionToExecutingAxis(PositionInMovementRangeVerifierAdapter* verifier,
                                                     Axis::JobExecuteCommandRefCounter* jobExecuteCommandCounter,
                                                     Axis::AxisSynchronousMotionReferenceCounter* synchronousMotionCounter,
                                                     Axis::AxisStateMachine* stateMachine)
{
    // Checked before the base stores anything, so a job refused here is not wired to the axis.
    throwExceptionIfNotInStandstill(stateMachine);
    MotionJobAbstract::setConnectionToExecutingAxis(verifier, jobExecuteCommandCounter, synchronousMotionCounter,
                                                    stateMachine);
}

void HomingJobAbstract::appendToJobChain(MotionJobIf* newJob, Axis::BufferMode::Type /*bufferMode*/,
                                         double /*masterStartPosition*/)
{
    if (newJob == nullptr) {
        throw AxisException_InvalidJobReference("No job to append to the job chain", getIecId());
    }
    // Every refusal before the first change.
    try {
        // The general transition check reports a state machine error; it is turned into the axis
        // exception for homing, which carries this job's id.
        throwExceptionIfTransitionForbidden(*this, *newJob);
    } catch (const Util::StateMachineExceptionInvalidStateTransition&) {
        throw AxisException_StartJobInHomingState("No job but (error) stop is allowed to be appended to homing job",
                                                  getIecId());
    }
    // The new job takes its operation mode from this one before it is linked. A successor already
    // waiting is terminated before the link to it is replaced.
    newJob->checkAndAdaptToOperationModeOfPreviousJobOnAborting(this);
    terminateSubsequentJobReplacedBy(newJob);
    linkNewJobBehind(*this, *newJob, Axis::BufferMode::Aborting);
}

bool HomingJobAbstract::canChangeToSubsequentJob()
{
    const MotionJobIf* const subsequent = getConstReferenceToSubsequentJob();
    if (subsequent == nullptr) {
        return false;
    }
    const MotionJobType::Type type = subsequent->getMotionJobType();
    // A stop does not wait for homing to finish: the job becomes aborted in this call. For another
    // type the base's readiness test decides.
    if (type == MotionJobType::Stop || type == MotionJobType::ErrorStop) {
        setState(JobState::aborted);
        return true;
    }
    return readyToSwitchToSubsequentJob();
}

void HomingJobAbstract::throwExceptionIfNotInStandstill(const Axis::AxisStateMachine* stateMachine)
{
    if (stateMachine != nullptr && stateMachine->getCurrentStateEnum() != Axis::PlcOpen::State::Standstill) {
        setState(JobState::error);
        throw RefPosGeneratorException_AxisNotInStandstill("Homing can only be started in standstill!");
    }
}

PositionInMovementRangeVerifierAdapter& HomingJobAbstract::verifierOrThrow()
{
    PositionInMovementRangeVerifierAdapter* const verifier = getPositionInRangeVerifier();
    if (verifier == nullptr) {
        throw RefPosGeneratorException_NullPointerAsObject("Job is not connected to an axis!");
    }
    return *verifier;
}

AxisIf& HomingJobAbstract::axisOrThrow() const
{
    return *axis_;
}

} // namespace RefValueChain
