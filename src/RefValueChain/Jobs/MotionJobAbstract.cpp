/*
 * Carries the shared behaviour of motion jobs: a job owns or borrows memory for one algorithm,
 * keeps a state, and points to the job that follows it in a chain ending in the idle job.
 * Appending checks the transition and the operation mode, links the new job and marks it
 * scheduled. The cyclic step then either lets the algorithm calculate or gives the successor to
 * the caller. A hand-over has two phases: beginHandOver() dismisses the job, and
 * completeHandOver() releases it, or continueExecuting() takes it back. State, error id, successor
 * link and deletion block have to change together, so the order of steps inside these methods
 * matters.
 */
#include "RefValueChain/Jobs/MotionJobAbstract.hpp"

#include "RefValueChain/Algorithms/MotionAlgorithmIf.hpp"
#include "RefValueChain/Axis/AxisStateMachine.hpp"
#include "RefValueChain/Axis/AxisSynchronousMotionReferenceCounter.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Jobs/JobConnectorBlending.hpp"
#include "RefValueChain/Jobs/MotionJobManagerIf.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Exceptions.hpp"
#include "Util/Trace.hpp"

#include <cstdio>
#include <new>

namespace RefValueChain {

namespace {

constexpr int JobTrace = 8;

using Results = Cds::MotionInterfaceResults;

constexpr unsigned int asNumber(MotionJobType::Type type) noexcept
{
    return static_cast<unsigned int>(type);
}

} // namespace

// The range check relies on SynchronizedMotion being the highest accepted value of the
// enumeration; setTargetPlcState() keeps the same rule for later changes.
MotionJobAbstract::MotionJobAbstract(Axis::PlcOpen::State::Type targetPlcState, unsigned int csxOperationMode)
    : targetPlcState_(targetPlcState), csxOperationMode_(csxOperationMode)
{
    if (targetPlcState > Axis::PlcOpen::State::SynchronizedMotion) {
        throw RefPosGeneratorInvalidPlcState("Unknown plc-state in MotionJobAbstract::MotionJobAbstract()");
    }
}

// The body runs before the members are destroyed, so an area owned by the job still exists while
// its algorithm is destroyed in it. The catch keeps the exception of destroyAlgorithmInArea() from
// leaving the destructor, which would end the program.
MotionJobAbstract::~MotionJobAbstract()
{
    try {
        destroyAlgorithmInArea();
    } catch (...) {
        // Only an algorithm that was never built in the area can be refused here; there is
        // nothing of it to destroy.
    }
}

// ---------------------------------------------------------------------------------------
// Algorithm

void MotionJobAbstract::placeAlgorithmAreaAt(void* memory) noexcept
{
    // Builds the area in memory the caller provides. ownAlgorithmArea_ stays out of it, so the job
    // does not free that memory, and it must outlive the job's use of the algorithm.
    algorithmArea_ = ::new (memory) AlgorithmArea();
}

// Allocates an area on the heap only when none has been placed yet. A caller that wants its own
// memory used therefore has to call placeAlgorithmAreaAt() first.
void* MotionJobAbstract::reserveAndGetMemoryForAlgorithm()
{
    if (algorithmArea_ == nullptr) {
        ownAlgorithmArea_ = std::make_unique<AlgorithmArea>();
        algorithmArea_ = ownAlgorithmArea_.get();
    }
    return algorithmArea_->reserve();
}

void MotionJobAbstract::prepareForDeletion(MotionJobManagerIf* /*manager*/) {}

void MotionJobAbstract::destroyAndFreeAlgorithm()
{
    destroyAlgorithmInArea();
}

// Safe to repeat: the pointer is cleared after the entry is deleted, so a second call does
// nothing. An algorithm that was set without any area is refused, because the job has no memory to
// give back for it.
void MotionJobAbstract::destroyAlgorithmInArea()
{
    if (algorithm_ != nullptr) {
        if (algorithmArea_ == nullptr) {
            throw Util::MemoryManagerException("To be deleted address is not in reserved memory");
        }
        algorithmArea_->deleteEntry(algorithm_);
        algorithm_ = nullptr;
    }
}

MotionAlgorithmIf* MotionJobAbstract::getMotionAlgorithm()
{
    return algorithm_;
}

// The single null check for the methods that forward to the algorithm. They throw, rather than
// return defaults, until setMotionAlgorithm() has been called.
MotionAlgorithmIf& MotionJobAbstract::algorithmOrThrow() const
{
    if (algorithm_ == nullptr) {
        throw RefPosGeneratorException_NullPointerAsObject("No valid algorithm!");
    }
    return *algorithm_;
}

const Physics::MovementValues& MotionJobAbstract::getMovementValues() const
{
    return algorithmOrThrow().getMovementValues();
}

void MotionJobAbstract::forceMovementValues(const Physics::MovementValues& movementValues)
{
    algorithmOrThrow().forceMovementValues(movementValues);
}

// Stores the pointer without destroying an algorithm set before. The job counts as unprepared
// afterwards, because the new algorithm has not seen any start values.
void MotionJobAbstract::setMotionAlgorithm(MotionAlgorithmIf* algorithm)
{
    if (algorithm == nullptr) {
        throw RefPosGeneratorMotionJobInvalidAlgorithm("MotionJobAbstract::setMotionAlgorithm(): motionAlgorithm is NULL");
    }
    algorithm_ = algorithm;
    prepared_ = false;
}

void MotionJobAbstract::setPositionRelative(const double& distance)
{
    algorithmOrThrow().setPositionRelative(distance);
}

void MotionJobAbstract::setPositionAbsolute(const double& position)
{
    // Turned into a shift from the current position: at 12.0, a requested 10.0 passes -2.0 on.
    // Both calls can be overridden, so a job without an algorithm works here too if it supplies
    // its own values.
    const double distance = position - getMovementValues().position;
    setPositionRelative(distance);
}

void MotionJobAbstract::setCycleTime(double cycleTime)
{
    algorithmOrThrow().setCycleTime(cycleTime);
}

double MotionJobAbstract::getCycleTime() const
{
    return algorithmOrThrow().getCycleTime();
}

// ---------------------------------------------------------------------------------------
// State

bool MotionJobAbstract::switchToDoneState()
{
    return false;
}

// scheduledToBeAborted still counts as active, since the job runs until the hand-over takes place;
// scheduledToBeDone does not.
bool MotionJobAbstract::isActive() const
{
    return state_ == JobState::scheduledToBeExecuted || state_ == JobState::executing || state_ == JobState::steady ||
           state_ == JobState::scheduledToBeAborted;
}

// Also clears the error id. Code that wants to report an error has to set it after this call, as
// forceTermination() does, or save it before, as beginHandOver() does.
void MotionJobAbstract::abortJob()
{
    errorId_ = Cds::MotionInterfaceResults::NoError;
    state_ = JobState::aborted;
}

// Makes the job wait in the chain: it must be prepared again before it runs, and it may not be
// deleted while a predecessor points to it.
void MotionJobAbstract::setJobAsScheduledToBeExecuted()
{
    prepared_ = false;
    state_ = JobState::scheduledToBeExecuted;
    blockDeletion();
}

void MotionJobAbstract::beginHandOver()
{
    // Saved before dismissJob(), which may go through abortJob() and wipe the error id;
    // continueExecuting() needs the old value if the hand-over is taken back.
    errorIdBeforeHandOver_ = errorId_;
    handingOver_ = true;
    dismissJob();
}

// Second phase of the hand-over. Without a preceding beginHandOver(), or after forceTermination()
// has ended it, this does nothing, so the job is not released twice.
void MotionJobAbstract::completeHandOver()
{
    if (!handingOver_) {
        return;
    }
    handingOver_ = false;
    giveBackAfterHandOver();
}

void MotionJobAbstract::giveBackAfterHandOver()
{
    // The additional action starts before the deletion block is lifted; in the other order the job
    // would be reported as deletable with its action still outstanding.
    startAdditionalActionIfNeeded();
    unblockDeletion();
}

// Takes a begun hand-over back, or simply keeps the job running when none was begun. The successor
// link that the cyclic step removed is not restored here.
void MotionJobAbstract::continueExecuting()
{
    if (handingOver_) {
        // Leaving the chain only said so: the job gave nothing back.
        handingOver_ = false;
        errorId_ = errorIdBeforeHandOver_;
    }
    blockDeletion();
    state_ = JobState::executing;
}

Cds::MotionInterfaceResults::Type MotionJobAbstract::getMotionInterfaceErrorId() const
{
    return errorId_;
}

// ---------------------------------------------------------------------------------------
// Properties of the kind of job

void MotionJobAbstract::setTargetPlcState(Axis::PlcOpen::State::Type state)
{
    if (state > Axis::PlcOpen::State::SynchronizedMotion) {
        throw RefPosGeneratorInvalidPlcState("Unknown plc-state in MotionJobAbstract::setTargetPlcState(state)");
    }
    targetPlcState_ = state;
}

// A job that returns false here is exempt from the transition check, whichever side of the link it
// stands on.
bool MotionJobAbstract::hasFixedTargetPlcState() const
{
    return true;
}

bool MotionJobAbstract::needsHomedAxis() const
{
    return false;
}

bool MotionJobAbstract::isNoReactiveStopMovement() const
{
    return true;
}

bool MotionJobAbstract::isSynchronousMovement() const
{
    return false;
}

void MotionJobAbstract::disconnectFromMaster() {}

bool MotionJobAbstract::checkIfJobTypeIsHoming() const
{
    return false;
}

bool MotionJobAbstract::isUserSetPositionAllowed() const
{
    return true;
}

bool MotionJobAbstract::hasTargetPosition()
{
    return false;
}

// Throws by default, in line with hasTargetPosition() returning false; ask that method first.
double MotionJobAbstract::getTargetPosition()
{
    throw RefPosGeneratorNoTargetPositionDefined("job does not define a target position");
}

bool MotionJobAbstract::isAllowedToBeBuffered() const
{
    return true;
}

bool MotionJobAbstract::isJobParameterPreventingBuffering() const
{
    return false;
}

// A steady job has reached a condition it can hold, so a linked successor may take over at the
// next step without waiting for an end.
bool MotionJobAbstract::readyToBeInterruptedBySubsequentJob() const
{
    return state_ == JobState::steady;
}

void MotionJobAbstract::prepareToBeTerminatedByBufferedJob() {}

void MotionJobAbstract::continueRecursiveLoopCheck(const RefChainElementIf* /*origin*/, bool /*onlyDirectMaster*/) const
{
}

std::uint32_t MotionJobAbstract::getCallbackEventID() const
{
    throw RefPosGenerator_EventIDError("Element has no associated event ID");
}

bool MotionJobAbstract::automaticSwitchToStandstillWhenFinished() const
{
    return false;
}

// Used by the operation-mode rules: a halt or idle predecessor is treated as bringing the axis to
// rest, which permits changes that are refused behind other jobs.
bool MotionJobAbstract::isNeitherHaltNorIdle() const
{
    const MotionJobType::Type type = getMotionJobType();
    return type != MotionJobType::Halt && type != MotionJobType::Idle;
}

void MotionJobAbstract::setContinuousStallTorqueOfDrive(double /*torque*/) {}

// Refuses unless overridden. In appendToJobChain() this makes a start at a master position fail
// before the chain has been touched.
void MotionJobAbstract::notifyRequestOfStartAtMasterPosition(double /*masterStartPosition*/, MotionJobIf* /*newJob*/)
{
    throw RefPosGeneratorException_StartAtMasterPositionDoesNotInterruptACam(
        "Only cam jobs can handle start at master position");
}

void MotionJobAbstract::startAdditionalActionIfNeeded() {}

bool MotionJobAbstract::isJobRequiringAdditionalAction() const
{
    return false;
}

// ---------------------------------------------------------------------------------------
// Connection to the executing axis and to the manager

void MotionJobAbstract::setMotionJobManager(MotionJobManagerIf* manager)
{
    manager_ = manager;
}

void MotionJobAbstract::setMotionJobSpecificDriveIf(DeviceAPI::Drives::MotionJobSpecificDriveIf& /*drive*/) {}

// Keeps plain pointers, so the connected objects must outlive their use by the job. A null
// verifier is accepted here, but prepareSubsequentJob() throws on it as soon as there is a
// successor.
void MotionJobAbstract::setConnectionToExecutingAxis(PositionInMovementRangeVerifierAdapter* verifier,
                                                     Axis::JobExecuteCommandRefCounter* /*jobExecuteCommandCounter*/,
                                                     Axis::AxisSynchronousMotionReferenceCounter* synchronousMotionCounter,
                                                     Axis::AxisStateMachine* stateMachine)
{
    verifier_ = verifier;
    synchronousMotionCounter_ = synchronousMotionCounter;
    stateMachine_ = stateMachine;
}

PositionInMovementRangeVerifierAdapter* MotionJobAbstract::getPositionInRangeVerifier()
{
    return verifier_;
}

void MotionJobAbstract::setIecId(unsigned int iecId)
{
    iecId_ = iecId;
}

unsigned int MotionJobAbstract::getIecId() const
{
    return iecId_;
}

// ---------------------------------------------------------------------------------------
// Deletion

bool MotionJobAbstract::isNotUsedAndDeletable()
{
    return !deletionBlocked_;
}

void MotionJobAbstract::blockDeletion()
{
    // The idle job is exempt because it stays at the end of the chain and is never blocked from
    // deletion, even when it is scheduled like any other job.
    if (getMotionJobType() != MotionJobType::Idle) {
        deletionBlocked_ = true;
    }
}

void MotionJobAbstract::unblockDeletion()
{
    deletionBlocked_ = false;
}

// ---------------------------------------------------------------------------------------
// Job chain

bool MotionJobAbstract::isIdleJob(const MotionJobIf* job)
{
    return job != nullptr && job->getMotionJobType() == MotionJobType::Idle;
}

void MotionJobAbstract::setBufferMode(Axis::BufferMode::Type bufferMode)
{
    bufferMode_ = bufferMode;
}

Axis::BufferMode::Type MotionJobAbstract::getBufferMode() const
{
    return bufferMode_;
}

// Links newJob according to the buffer mode. A mode above the last known one is ignored without an
// error, even when newJob is null; with a known mode, a null job is refused. The aborting modes
// and the start at a master position replace the direct successor, while buffering and blending
// add to the end of the chain.
void MotionJobAbstract::appendToJobChain(MotionJobIf* newJob, Axis::BufferMode::Type bufferMode,
                                         double masterStartPosition)
{
    if (bufferMode > Axis::BufferMode::AbortingWithoutTerminating) {
        return;
    }
    if (newJob == nullptr) {
        throw AxisException_InvalidJobReference("No job to append to the job chain", iecId_);
    }

    // Every refusal comes before the first change, so that a refused start leaves the
    // chain, its jobs and their states as they were.
    switch (bufferMode) {
    case Axis::BufferMode::Aborting:
        newJob->checkAndAdaptToOperationModeOfPreviousJobOnAborting(this);
        // A stop job already waiting must not be pushed out by a new start, so this is checked
        // before the waiting successor is terminated.
        throwExceptionIfSubsequentJobIsStopJob(subsequentJob_);
        throwExceptionIfTransitionForbidden(*this, *newJob);
        terminateSubsequentJobReplacedBy(newJob);
        // A job in error keeps that state so that the error stays visible. The hand-over still
        // follows, because readyToSwitchToSubsequentJob() accepts error as well as
        // scheduledToBeAborted.
        if (state_ != JobState::error) {
            state_ = JobState::scheduledToBeAborted;
        }
        linkNewJobBehind(*this, *newJob, bufferMode);
        break;

    case Axis::BufferMode::Buffered: {
        newJob->checkAndAdaptToOperationModeOfPreviousJobOnBuffered(this);
        throwExceptionIfBufferingNotPossible(newJob);
        throwExceptionIfJobParameterIsPreventingBuffering(newJob);
        // The job is added behind the last real job, which need not be this one. The transition is
        // therefore checked in setSubsequentJob(), against the actual predecessor.
        MotionJobIf* end = searchEndOfJobChain();
        linkNewJobBehind(*end, *newJob, bufferMode);
        break;
    }

    case Axis::BufferMode::BlendingLow:
    case Axis::BufferMode::BlendingPrevious:
    case Axis::BufferMode::BlendingNext:
    case Axis::BufferMode::BlendingHigh: {
        newJob->checkAndAdaptToOperationModeOfPreviousJobOnBuffered(this);
        throwExceptionIfBufferingNotPossible(newJob);
        MotionJobIf* end = searchEndOfJobChain();
        // Must succeed before the job is linked: it asks the last job to plan again for the joint
        // velocity and throws if either kind of job does not allow blending. Behind the idle job
        // it changes nothing, and the new job is simply linked.
        JobConnectorBlending{}.connectJobViaBlending(end, newJob, bufferMode);
        linkNewJobBehind(*end, *newJob, bufferMode);
        break;
    }

    case Axis::BufferMode::StartAtMasterPosition:
        newJob->checkAndAdaptToOperationModeOfPreviousJobOnBuffered(this);
        throwExceptionIfJobParameterIsPreventingBuffering(newJob);
        notifyRequestOfStartAtMasterPosition(masterStartPosition, newJob);
        throwExceptionIfTransitionForbidden(*this, *newJob);
        terminateSubsequentJobReplacedBy(newJob);
        linkNewJobBehind(*this, *newJob, bufferMode);
        break;

    case Axis::BufferMode::AbortingWithoutTerminating:
        // The active job keeps its state and runs until it can hand over.
        newJob->checkAndAdaptToOperationModeOfPreviousJobOnAborting(this);
        throwExceptionIfTransitionForbidden(*this, *newJob);
        terminateSubsequentJobReplacedBy(newJob);
        linkNewJobBehind(*this, *newJob, bufferMode);
        break;
    }
}

void MotionJobAbstract::linkNewJobBehind(MotionJobIf& predecessor, MotionJobIf& newJob,
                                         Axis::BufferMode::Type bufferMode)
{
    // Comes first because it can still throw on a forbidden transition; the new job then keeps its
    // buffer mode and state and is not blocked from deletion.
    predecessor.setSubsequentJob(&newJob);
    newJob.setBufferMode(bufferMode);
    newJob.setJobAsScheduledToBeExecuted();
}

void MotionJobAbstract::terminateSubsequentJobReplacedBy(const MotionJobIf* newJob)
{
    MotionJobIf* replaced = subsequentJob_;
    // Appending the job that is already the successor must not terminate it, and the idle job is
    // never terminated as a replaced job.
    if (replaced == nullptr || replaced == newJob || replaced == this || isIdleJob(replaced)) {
        return;
    }
    // Ends the replaced job together with the jobs waiting behind it, and releases them. Since
    // withError is false, the result is not kept as an error id: the replaced job ends as aborted,
    // not in error.
    replaced->forceTermination(false, Results::ReplacedByOtherJob, true);
}

void MotionJobAbstract::throwExceptionIfTransitionForbidden(const MotionJobIf& from, const MotionJobIf& to)
{
    // A job without a fixed target state gives nothing to compare, so the transition is let
    // through.
    if (!from.hasFixedTargetPlcState() || !to.hasFixedTargetPlcState()) {
        return;
    }
    const Axis::PlcOpen::State::Type fromState = from.getTargetPlcState();
    const Axis::PlcOpen::State::Type toState = to.getTargetPlcState();
    if (!Axis::AxisStateMachine::isStateChangeAllowed(fromState, toState)) {
        ZV_TRACE_FATAL(JobTrace) << "Transition " << static_cast<unsigned int>(fromState) << " to "
                                 << static_cast<unsigned int>(toState) << " forbidden";
        throw Util::StateMachineExceptionInvalidStateTransition(
            "Append to job chain would result in invalid state transition");
    }
}

void MotionJobAbstract::setSubsequentJob(MotionJobIf* job)
{
    // Null is allowed and removes the link. Otherwise the check runs before the assignment, so a
    // refused job leaves the old successor in place.
    if (job != nullptr) {
        throwExceptionIfTransitionForbidden(*this, *job);
    }
    subsequentJob_ = job;
}

const MotionJobIf* MotionJobAbstract::getConstReferenceToSubsequentJob() const
{
    return subsequentJob_;
}

bool MotionJobAbstract::isChangeToIdleJobImminent() const
{
    return isIdleJob(subsequentJob_) && state_ == JobState::done;
}

int MotionJobAbstract::getNumberOfBufferedJobs() const
{
    // A job about to hand over does not count its own successor as buffered.
    const int base =
        (isIdleJob(this) || state_ == JobState::aborted || state_ == JobState::scheduledToBeAborted) ? -1 : 0;
    // A chain never holds more than two jobs before the idle job; the bound only keeps a
    // broken link from turning the walk into an endless one.
    constexpr int MaximumWalk = 8;
    int count = 0;
    const MotionJobIf* job = subsequentJob_;
    while (job != nullptr && job != this && !isIdleJob(job) && count < MaximumWalk) {
        ++count;
        job = job->getConstReferenceToSubsequentJob();
    }
    // Examples: an executing job with one waiting job gives 1, and further buffering is refused.
    // The same chain behind a job scheduled to be aborted gives 1 - 1 = 0, because the waiting job
    // is about to become active and frees the place. An empty chain gives 0 rather than -1.
    return count == 0 ? 0 : count + base;
}

// Looks at most two links ahead. With no real successor the end is this job, with one it is that
// successor, and with two the buffer is full and the call throws. A link that leads back to this
// job is treated as an end.
MotionJobIf* MotionJobAbstract::searchEndOfJobChain()
{
    MotionJobIf* subsequent = subsequentJob_;
    if (subsequent == nullptr || subsequent == this || isIdleJob(subsequent)) {
        return this;
    }
    MotionJobIf* next = subsequent->getSubsequentJob();
    if (next == nullptr || next == this || isIdleJob(next)) {
        return subsequent;
    }
    throw AxisException_SaturatedBuffer("Job buffer saturated", iecId_);
}

void MotionJobAbstract::throwExceptionIfSubsequentJobIsStopJob(const MotionJobIf* subsequentJob) const
{
    if (subsequentJob != nullptr && subsequentJob->getMotionJobType() == MotionJobType::Stop) {
        throw AxisException_StartJobInStoppingState("Can't append job if stop job is subsequent job", iecId_);
    }
}

void MotionJobAbstract::throwExceptionIfJobParameterIsPreventingBuffering(const MotionJobIf* newJob) const
{
    if (newJob->isJobParameterPreventingBuffering()) {
        throw AxisException_MasterOffsetOnlyAllowedWithAbortingBufferMode(
            "Master offset only allowed with Aborting BufferMode!", iecId_);
    }
}

void MotionJobAbstract::throwExceptionIfBufferingNotPossible(const MotionJobIf* newJob) const
{
    if (!newJob->isAllowedToBeBuffered()) {
        throw AxisException_JobTypeNotAllowedToBeBuffered("Job is not allowed to be buffered", iecId_);
    }
    // Zero is required, so one job may wait behind a running one, and a second may be linked only
    // when the current job is already leaving.
    if (getNumberOfBufferedJobs() != 0) {
        throw AxisException_SaturatedBuffer("Job buffer saturated", iecId_);
    }
}

// The scheduled states are enough: dismissJob() turns them into done or aborted during the
// hand-over.
bool MotionJobAbstract::readyToSwitchToSubsequentJob() const
{
    return state_ == JobState::error || state_ == JobState::done || state_ == JobState::scheduledToBeDone ||
           state_ == JobState::aborted || state_ == JobState::scheduledToBeAborted;
}

// ---------------------------------------------------------------------------------------
// Preparation, step and termination

void MotionJobAbstract::prepare(const Physics::MovementValues& start,
                                PositionInMovementRangeVerifierAdapter& /*verifier*/, unsigned int /*cycleCounter*/,
                                MotionJobIf* /*previousJob*/)
{
    ZV_TRACE_DEBUG(JobTrace) << "<<< Prepare " << asNumber(getMotionJobType());
    algorithmOrThrow().prepare(start);
    // Set after the algorithm has accepted the start values, so an exception from it does not mark
    // the job as prepared.
    prepared_ = true;
}

void MotionJobAbstract::prepareSubsequentJob(unsigned int cycleCounter)
{
    if (subsequentJob_ == nullptr) {
        return;
    }
    // Checked here because the verifier is passed on by reference below and may also supply the
    // start values.
    if (verifier_ == nullptr) {
        throw RefPosGeneratorException_NullPointerAsObject("Job is not connected to an axis!");
    }
    // A velocity-controlled job leaves the axis where the drive actually is; a position-
    // controlled successor starts from there, not from the set-points.
    const bool fromVerifiedAxisValues = csxOperationMode_ == OperationMode::Velocity &&
                                        subsequentJob_->getCsxOperationMode() == OperationMode::Position;
    // Example: from Velocity to Position the start values come from the verifier; from Velocity to
    // Velocity, or from Position to any mode, the job's own values are used.
    const Physics::MovementValues start =
        fromVerifiedAxisValues ? verifier_->getVerifiedMovementValuesForAxis() : getMovementValuesOfPositions();
    subsequentJob_->prepare(start, *verifier_, cycleCounter, this);
}

// Performs one step. A false return means this job has calculated nothing in the call and
// *activeJob is the successor; true means it has calculated, and *activeJob is the job for the
// next cycle. activeJob may be null.
bool MotionJobAbstract::performCyclicCalculationAndTraceActiveJob(unsigned int cycleCounter, MotionJobIf** activeJob)
{
    if (canChangeToSubsequentJob()) {
        MotionJobIf* subsequent = subsequentJob_;
        // The link is cut before the hand-over. Otherwise a later forceTermination() of this job
        // would also end the successor, which by then is running on its own.
        subsequentJob_ = nullptr;
        if (activeJob != nullptr) {
            *activeJob = subsequent;
        }
        beginHandOver();
        return false;
    }
    MotionJobIf* next = performJobSpecificCalculationAndReturnJobForNextCycle(cycleCounter);
    if (activeJob != nullptr) {
        *activeJob = next;
    }
    return true;
}

bool MotionJobAbstract::isAllowedToBeFollowedByBlending() const
{
    return true;
}

// Decides whether the successor takes over now, and may change the state in doing so, so it is not
// a pure query. Jobs that have ended or are about to end keep their state; one that is interrupted
// becomes scheduledToBeAborted.
bool MotionJobAbstract::canChangeToSubsequentJob()
{
    if (subsequentJob_ == nullptr) {
        return false;
    }
    if (readyToSwitchToSubsequentJob()) {
        return true;
    }
    // Scheduled only: leaving the chain aborts the job with all that its kind does then (a
    // follower leaves its master, a cam tells its master's view).
    if (readyToBeInterruptedBySubsequentJob()) {
        state_ = JobState::scheduledToBeAborted;
        return true;
    }
    // These successors do not wait for a steady state: an error stop interrupts at once, and so
    // does a stop unless it is already done.
    const MotionJobType::Type subsequentType = subsequentJob_->getMotionJobType();
    if (subsequentType == MotionJobType::ErrorStop ||
        (subsequentType == MotionJobType::Stop && subsequentJob_->getState() != JobState::done)) {
        state_ = JobState::scheduledToBeAborted;
        return true;
    }
    return false;
}

// Calculates nothing by default and only marks the job as executing;
// performBasicCalculationAndReturnJobForNextCycle() is the variant that drives the algorithm.
MotionJobIf* MotionJobAbstract::performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int /*cycleCounter*/)
{
    state_ = JobState::executing;
    return this;
}

MotionJobIf* MotionJobAbstract::performBasicCalculationAndReturnJobForNextCycle(unsigned int cycleCounter)
{
    MotionAlgorithmIf& motionAlgorithm = algorithmOrThrow();
    motionAlgorithm.calculateMovement(cycleCounter);
    // The section the algorithm reports decides the job state. Reaching steady is what lets a
    // linked successor take over at the next step, through readyToBeInterruptedBySubsequentJob().
    // Any other section throws and leaves the state as it was before the step.
    switch (motionAlgorithm.getCurrentDefinitionRangeSection()) {
    case DefinitionRangeSection::InDefinitionRange:
        state_ = JobState::executing;
        break;
    case DefinitionRangeSection::SteadyStateInDefinitionRange:
        state_ = JobState::steady;
        break;
    default:
        throw RefPosGeneratorUnexpectedDefinitionRangeSection("Cannot resolve getCurrentDefinitionRangeSection()-value");
    }
    return this;
}

double MotionJobAbstract::getRequestedMasterStartPosition() const
{
    return 0.0;
}

void MotionJobAbstract::terminateUsedRessources() {}

// Gives the job its final state on leaving the chain: jobs still running or waiting are aborted,
// and scheduledToBeDone becomes done. Done, aborted and error stay untouched, so an error id
// survives the hand-over.
void MotionJobAbstract::dismissJob()
{
    switch (state_) {
    case JobState::scheduledToBeExecuted:
    case JobState::executing:
    case JobState::steady:
    case JobState::scheduledToBeAborted:
        abortJob();
        break;
    case JobState::scheduledToBeDone:
        state_ = JobState::done;
        break;
    default:
        break;
    }
}

// Refuses by default; a kind of job that can pass its end point at a joint velocity has to
// override this.
void MotionJobAbstract::reprepareForBlending(Axis::BufferMode::Type /*bufferMode*/)
{
    throw AxisException_ActiveJobNotAllowedToBeFollowedByBlending(
        "Active job not allowed to be followed by blending", iecId_,
        Cds::MotionInterfaceErrorSource::convertMotionJobToErrorSourceEnum(getMotionJobType()));
}

// Ends this job and the jobs waiting behind it, stopping at the idle job. A job that is done or
// scheduled to be done keeps its state and error id, even when withError is set.
void MotionJobAbstract::forceTermination(bool withError, Cds::MotionInterfaceResults::Type result, bool release)
{
    // A job ended while it hands over gives back here what it still held.
    handingOver_ = false;
    terminateUsedRessources();
    if (subsequentJob_ != nullptr && subsequentJob_ != this && !isIdleJob(subsequentJob_)) {
        MotionJobIf* subsequent = subsequentJob_;
        // Cut before the recursive call, so that links forming a ring cannot lead back here
        // endlessly. The followers are released in any case; the release argument applies to this
        // job alone.
        subsequentJob_ = nullptr;
        subsequent->forceTermination(withError, result, true);
    }
    if (state_ != JobState::done && state_ != JobState::scheduledToBeDone && !isIdleJob(this)) {
        // Must come before the error is stored, because it clears the error id and sets the state
        // to aborted.
        abortJob();
        if (withError) {
            errorId_ = result;
            state_ = JobState::error;
        } else if (state_ != JobState::error) {
            errorId_ = Cds::MotionInterfaceResults::NoError;
        }
    }
    // Without release the job stays blocked from deletion, and its additional action is not
    // started here.
    if (release) {
        startAdditionalActionIfNeeded();
        unblockDeletion();
    }
}

void MotionJobAbstract::forceTerminationAndMarkForDeletion(bool withError, Cds::MotionInterfaceResults::Type result)
{
    forceTermination(withError, result, true);
    // Without a manager the job is terminated and released, but nobody is told to delete it.
    if (manager_ != nullptr) {
        manager_->markJobForDeletion(this);
    }
}

// ---------------------------------------------------------------------------------------
// Operation-mode rules

void MotionJobAbstract::checkAndAdaptToOperationModeOfPreviousJobOnAborting(MotionJobIf* previousJob)
{
    if (previousJob == nullptr) {
        return;
    }
    // Against a running job only CSP to CSV and an unchanged mode pass; the idle job
    // stands for an axis at rest, which may take any mode.
    const bool refused = willOperationModeChangeFromCsvToCsx(previousJob) ||
                         willOperationModeChangeFromCstToCsx(previousJob) || willOperationModeChangeToCst(previousJob);
    if (refused && !isIdleJob(previousJob)) {
        throwOperationModeChangeRefused("For job type %u switch CSx -> CSP not allowed!");
    }
}

void MotionJobAbstract::checkAndAdaptToOperationModeOfPreviousJobOnBuffered(MotionJobIf* previousJob)
{
    if (previousJob == nullptr) {
        return;
    }
    // Looser than the aborting rule: only leaving CSV is refused, and even that is allowed behind
    // a halt or idle job. A change to or from CST passes here.
    if (willOperationModeChangeFromCsvToCsx(previousJob) && previousJob->isNeitherHaltNorIdle()) {
        throwOperationModeChangeRefused("For job type %u switch CSV -> CSx not allowed!");
    }
}

// The format must hold exactly one %u, which receives the job type. snprintf() cuts the text at 95
// characters plus the terminator.
void MotionJobAbstract::throwOperationModeChangeRefused(const char* format) const
{
    char text[96];
    std::snprintf(text, sizeof text, format, asNumber(getMotionJobType()));
    ZV_TRACE_ERROR(JobTrace) << text;
    throw RefPosGeneratorException_OperationModeChangeNotAllowedForAxisNotInStandstill(text);
}

// Like the three tests below, compares the previous job's mode with this job's own; a missing
// previous job or an unchanged mode gives false.
bool MotionJobAbstract::willOperationModeChangeToCsv(const MotionJobIf* previousJob) const
{
    return previousJob != nullptr && previousJob->getCsxOperationMode() != OperationMode::Velocity &&
           csxOperationMode_ == OperationMode::Velocity;
}

bool MotionJobAbstract::willOperationModeChangeFromCsvToCsx(const MotionJobIf* previousJob) const
{
    return previousJob != nullptr && previousJob->getCsxOperationMode() == OperationMode::Velocity &&
           csxOperationMode_ != OperationMode::Velocity;
}

bool MotionJobAbstract::willOperationModeChangeToCst(const MotionJobIf* previousJob) const
{
    return previousJob != nullptr && previousJob->getCsxOperationMode() != OperationMode::Torque &&
           csxOperationMode_ == OperationMode::Torque;
}

bool MotionJobAbstract::willOperationModeChangeFromCstToCsx(const MotionJobIf* previousJob) const
{
    return previousJob != nullptr && previousJob->getCsxOperationMode() == OperationMode::Torque &&
           csxOperationMode_ != OperationMode::Torque;
}

// A job without a reference counter counts as not followed.
bool MotionJobAbstract::isAxisFollowedByOtherAxes() const
{
    const Axis::AxisSynchronousMotionReferenceCounter* followers = getSynchronousMotionReferenceCounter();
    return followers != nullptr && followers->getNumberOfRegisteredSynchronousMotion() != 0;
}

void MotionJobAbstract::throwExceptionIfFollowedAxisSwitchesCspToCsv(const MotionJobIf* previousJob) const
{
    // The order matters: willOperationModeChangeToCsv() is false for a null previousJob, so the
    // pointer is used afterwards only when it is set. Behind a halt or idle job the switch is
    // allowed even with followers.
    if (isAxisFollowedByOtherAxes() && willOperationModeChangeToCsv(previousJob) &&
        previousJob->isNeitherHaltNorIdle()) {
        static constexpr const char* Refusal = "Axis used as master must not switch CSP -> CSV but in standstill!";
        ZV_TRACE_ERROR(JobTrace) << Refusal;
        throw RefPosGeneratorException_AxisIsUsedAsMasterForSynchronousMotionAndNotStandstill(Refusal);
    }
}

} // namespace RefValueChain
