#include "RefValueChain/Jobs/StopJob.hpp"

#include "DeviceAPI/Drives/MotionJobSpecificDriveIf.hpp"
#include "RefValueChain/Axis/AxisStateMachine.hpp"
#include "RefValueChain/Axis/JobExecuteCommandRefCounter.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Trace.hpp"

namespace RefValueChain {

namespace {

constexpr int JobTrace = 8;

using PlcState = Axis::PlcOpen::State;

} // namespace

StopJob::StopJob() : StopJob(PlcState::Stopping, OperationMode::Position) {}

StopJob::StopJob(Axis::PlcOpen::State::Type targetPlcState, unsigned int csxOperationMode)
    : MotionJobAbstract(targetPlcState, csxOperationMode)
{
}

MotionJobType::Type StopJob::getMotionJobType() const
{
    return MotionJobType::Stop;
}

// ---------------------------------------------------------------------------------------
// Algorithm, drive and axis

void StopJob::setMotionAlgorithm(MotionAlgorithmIf* algorithm)
{
    MotionJobAbstract::setMotionAlgorithm(algorithm);
    stopAlgorithm_ = algorithm;
}

MotionAlgorithmIf* StopJob::getMotionAlgorithm()
{
    return stopAlgorithm_;
}

void StopJob::destroyAndFreeAlgorithm()
{
    if (stopAlgorithm_ == algorithm()) {
        stopAlgorithm_ = nullptr;
    }
    MotionJobAbstract::destroyAndFreeAlgorithm();
}

MotionAlgorithmIf& StopJob::stopAlgorithmOrThrow() const
{
    if (stopAlgorithm_ == nullptr) {
        throw RefPosGeneratorException_NullPointerAsObject("No valid algorithm!");
    }
    return *stopAlgorithm_;
}

const Physics::MovementValues& StopJob::getMovementValues() const
{
    return stopAlgorithmOrThrow().getMovementValues();
}

void StopJob::forceMovementValues(const Physics::MovementValues& movementValues)
{
    stopAlgorithmOrThrow().forceMovementValues(movementValues);
}

void StopJob::setPositionRelative(const double& distance)
{
    stopAlgorithmOrThrow().setPositionRelative(distance);
}

void StopJob::setMotionJobSpecificDriveIf(DeviceAPI::Drives::MotionJobSpecificDriveIf& drive)
{
    drive_ = &drive;
    stopInTorqueModeAlgorithm_.setMotionJobSpecificDriveIf(&drive);
}

void StopJob::setConnectionToExecutingAxis(PositionInMovementRangeVerifierAdapter* verifier,
                                           Axis::JobExecuteCommandRefCounter* jobExecuteCommandCounter,
                                           Axis::AxisSynchronousMotionReferenceCounter* synchronousMotionCounter,
                                           Axis::AxisStateMachine* stateMachine)
{
    MotionJobAbstract::setConnectionToExecutingAxis(verifier, jobExecuteCommandCounter, synchronousMotionCounter,
                                                    stateMachine);
    jobExecuteCommandCounter_ = jobExecuteCommandCounter;
}

// ---------------------------------------------------------------------------------------
// Preparation and step

void StopJob::prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& /*verifier*/,
                      unsigned int /*cycleCounter*/, MotionJobIf* previousJob)
{
    ZV_TRACE_DEBUG(JobTrace) << "<<< Prepare " << static_cast<unsigned int>(getMotionJobType());
    setTargetPlcState(PlcState::Stopping);

    if (waitsForTheDrive(start)) {
        return;
    }

    prepareStopAlgorithm(start, previousJob);
    setPrepared();
    ZV_TRACE_DEBUG(JobTrace) << "Use stop with mode " << getCsxOperationMode();
}

bool StopJob::waitsForTheDrive(const Physics::MovementValues& start)
{
    if (drive_ == nullptr || drive_->isDriveStatusActive()) {
        return false;
    }
    // The drive cannot follow set-points yet: the stop is prepared again next cycle. Its
    // values are calculated meanwhile and taken as the axis's, so they are the ones it
    // starts from (where the axis is, following the drive), not those its algorithm last
    // held: none yet, or where a former run of the job stopped.
    MotionAlgorithmIf& own = algorithmOrThrow();
    stopAlgorithm_ = &own;
    own.forceMovementValues(start);
    own.handleStalledPrepare();
    return true;
}

void StopJob::prepareStopAlgorithm(const Physics::MovementValues& start, const MotionJobIf* previousJob)
{
    // A drive in cyclic torque mode is stopped by its own halt; any other by the ramp,
    // unless the drive halts by itself already on another's word.
    const bool previousRanInTorqueMode =
        previousJob != nullptr && previousJob->getCsxOperationMode() == OperationMode::Torque;
    const bool haltedByAnother = !previousRanInTorqueMode && drive_ != nullptr && drive_->isHaltCommanded();
    if (previousRanInTorqueMode || haltedByAnother) {
        stopInTorqueModeAlgorithm_.setHaltsTheDrive(previousRanInTorqueMode);
        stopAlgorithm_ = &stopInTorqueModeAlgorithm_;
    } else {
        stopAlgorithm_ = algorithm();
    }
    stopAlgorithmOrThrow().prepare(start);
}

MotionJobIf* StopJob::performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter)
{
    stopAlgorithmOrThrow().calculateMovement(cycleCounter);
    performJobStateTransitions();
    return this;
}

void StopJob::performJobStateTransitions()
{
    if (getState() == JobState::error) {
        return;
    }
    switch (stopAlgorithmOrThrow().getCurrentDefinitionRangeSection()) {
    case DefinitionRangeSection::PrepareStalled:
        setState(JobState::scheduledToBeExecuted);
        break;
    case DefinitionRangeSection::SteadyStateInDefinitionRange:
        performStateTransitionToSteadyStateInDefinitionRange();
        break;
    case DefinitionRangeSection::InDefinitionRange:
        setState(JobState::executing);
        break;
    default:
        throw RefPosGeneratorUnexpectedDefinitionRangeSection("Cannot resolve getCurrentDefinitionRangeSection()-value");
    }
}

void StopJob::performStateTransitionToSteadyStateInDefinitionRange()
{
    if (jobExecuteCommandCounter_ == nullptr) {
        setState(JobState::error);
        return;
    }
    if (jobExecuteCommandCounter_->isAnyCommandActive()) {
        setState(JobState::steady);
    } else {
        Axis::AxisStateMachine* const stateMachine = getAxisStateMachine();
        if (stateMachine != nullptr) {
            // A stop that brings the axis to rest within its first cycle finds it still in the
            // motion it stops; continuous motion cannot change to Standstill directly, so the
            // axis passes through Stopping as it does on a longer stop.
            if (!Axis::AxisStateMachine::isStateChangeAllowed(stateMachine->getCurrentStateEnum(),
                                                              PlcState::Standstill)) {
                stateMachine->changeStateByEnum(PlcState::Stopping);
            }
            stateMachine->changeStateByEnum(PlcState::Standstill);
        }
        setState(JobState::scheduledToBeDone);
        setTargetPlcState(PlcState::Standstill);
    }
    if (getCsxOperationMode() != OperationMode::Position) {
        switchToPositionModeAtDrivePosition();
    }
}

void StopJob::switchToPositionModeAtDrivePosition()
{
    // The axis stands where the drive is, not where the velocity or torque set-points
    // said. Without a drive the algorithm's own position is the best there is.
    if (drive_ != nullptr) {
        setPositionAbsolute(drive_->getScaledPositionFeedbackDrive());
    } else {
        ZV_TRACE_WARNING(JobTrace) << "Stop job without drive reaches standstill in mode " << getCsxOperationMode()
                                   << ": keeps its own position";
    }
    setCsxOperationMode(OperationMode::Position);
}

bool StopJob::readyToBeInterruptedBySubsequentJob() const
{
    return getState() == JobState::done && getConstReferenceToSubsequentJob() != nullptr;
}

// ---------------------------------------------------------------------------------------
// Properties

Axis::PlcOpen::State::Type StopJob::getTargetPlcState() const
{
    return getState() == JobState::scheduledToBeDone ? PlcState::Standstill : PlcState::Stopping;
}

bool StopJob::hasFixedTargetPlcState() const
{
    return false;
}

bool StopJob::isAllowedToBeBuffered() const
{
    return false;
}

bool StopJob::automaticSwitchToStandstillWhenFinished() const
{
    return true;
}

void StopJob::takeOperationModeOf(const MotionJobIf* previousJob)
{
    setCsxOperationMode(previousJob != nullptr ? previousJob->getCsxOperationMode()
                                               : static_cast<unsigned int>(OperationMode::Position));
}

void StopJob::checkAndAdaptToOperationModeOfPreviousJobOnAborting(MotionJobIf* previousJob)
{
    takeOperationModeOf(previousJob);
}

void StopJob::checkAndAdaptToOperationModeOfPreviousJobOnBuffered(MotionJobIf* previousJob)
{
    takeOperationModeOf(previousJob);
}

// ---------------------------------------------------------------------------------------
// Job chain

void StopJob::appendToJobChain(MotionJobIf* newJob, Axis::BufferMode::Type bufferMode, double /*masterStartPosition*/)
{
    if (bufferMode > Axis::BufferMode::AbortingWithoutTerminating) {
        return;
    }
    if (newJob == nullptr) {
        throw AxisException_InvalidJobReference("No job to append to the job chain", getIecId());
    }
    if (newJob == this) {
        throw AxisException("recursive stop job not allowed", getIecId());
    }
    if (bufferMode == Axis::BufferMode::Aborting) {
        const bool finished = getState() == JobState::done || getState() == JobState::scheduledToBeDone;
        if (newJob->getMotionJobType() != MotionJobType::ErrorStop && !finished) {
            throw AxisException_StartJobInStoppingState("StopJob cannot be aborted with other job but ErrorStop!",
                                                        getIecId());
        }
    } else if (bufferMode == Axis::BufferMode::Buffered) {
        if (!isIdleJob(getConstReferenceToSubsequentJob())) {
            throw AxisException_StartJobInStoppingState("Cannot buffer after stop job!", getIecId());
        }
    }
    // The job linked behind the stop so far would otherwise stay scheduled and blocked
    // from deletion outside every chain.
    terminateSubsequentJobReplacedBy(newJob);
    setSubsequentJob(newJob);
    newJob->setJobAsScheduledToBeExecuted();
}

} // namespace RefValueChain
