#include "RefValueChain/Axis/MovementValuesDeliverer.hpp"

#include "MotionBus/BusIf.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmIf.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Axis/AxisStateMachine.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Trace.hpp"

namespace RefValueChain {

namespace {

using PlcState = Axis::PlcOpen::State;

bool isStopOrErrorStop(const MotionJobIf& job)
{
    const MotionJobType::Type type = job.getMotionJobType();
    return type == MotionJobType::Stop || type == MotionJobType::ErrorStop;
}

// Only an error-stop job can be switched to done; every other job refuses the switch.
bool switchErrorStopJobToDone(MotionJobIf* job)
{
    return job != nullptr && job->getMotionJobType() == MotionJobType::ErrorStop && job->switchToDoneState();
}

bool followsMaster(MotionJobIf& job, const AxisIf& master)
{
    MotionAlgorithmIf* const algorithm = job.getMotionAlgorithm();
    return algorithm != nullptr && algorithm->getMasterAxis() == &master;
}


} // namespace

MovementValuesDeliverer::MovementValuesDeliverer(Axis::AxisStateMachine& stateMachine, const MotionBus::BusIf& bus,
                                                 Axis::JobExecuteCommandRefCounter& jobExecuteCommandCounter,
                                                 Axis::AxisSynchronousMotionReferenceCounter& synchronousMotionCounter,
                                                 PositionInMovementRangeVerifierAdapter& verifier, MotionJobIf& idleJob)
    : activeJob_(&idleJob), stateMachine_(stateMachine), bus_(bus), jobExecuteCommandCounter_(jobExecuteCommandCounter),
      synchronousMotionCounter_(synchronousMotionCounter), verifier_(verifier), idleJob_(idleJob),
      predecessorJob_(&idleJob)
{
    idleJob_.setConnectionToExecutingAxis(&verifier_, &jobExecuteCommandCounter_, &synchronousMotionCounter_,
                                          &stateMachine_);
    idleJob_.setIecId(0);
}

MovementValuesDeliverer::MovementValuesDeliverer(MovementValuesDeliverer& mainDeliverer,
                                                 Axis::AxisStateMachine& stateMachine,
                                                 PositionInMovementRangeVerifierAdapter& verifier, MotionJobIf& idleJob)
    : MovementValuesDeliverer(stateMachine, mainDeliverer.getBusInst(), mainDeliverer.getJobExecuteCommandRefCounterInst(),
                              mainDeliverer.getSyncMotionRefCounterInst(), verifier, idleJob)
{
}

void MovementValuesDeliverer::checkJob(MotionJobIf* job) const
{
    if (job == nullptr) {
        throw AxisException_InvalidJobReference("startJob with no job", iecId_);
    }
    // A job stays blocked from deletion while it is in a chain. Started once more, it
    // would be linked twice: two chains would share it, or it would follow itself.
    if (!job->isNotUsedAndDeletable()) {
        throw AxisException_InvalidJobReference("Job is already active or buffered on an axis", iecId_);
    }
    MotionAlgorithmIf* algorithm = job->getMotionAlgorithm();
    if (algorithm == nullptr) {
        throw AxisException_MotionJobWithoutAlgorithm("New job has no algorithm!", iecId_);
    }
    if (algorithm->isAbsolutePositioning() &&
        !verifier_.isAxisLinearOrPositionInsideModuloRange(algorithm->getTargetPosition())) {
        throw AxisException_PositionOutsideModuloLimits("Absolute position outside modulo range", iecId_);
    }
    const bool movesByItself = job->isNoReactiveStopMovement();
    if (!bus_.isInOperationState() && movesByItself) {
        throw AxisException_BusIsNotOperational("Cannot start job when bus is not operational", iecId_);
    }
    const PlcState::Type state = stateMachine_.getCurrentStateEnum();
    if (state == PlcState::Homing && !isStopOrErrorStop(*job)) {
        if (job->checkIfJobTypeIsHoming()) {
            throw AxisException_HomingIsAlreadyActive("Tried to append homing job to homing job", iecId_);
        }
        throw AxisException_StartJobInHomingState("Cannot start job when axis is homing!", iecId_);
    }
    if (state == PlcState::Disabled && movesByItself) {
        if (job->checkIfJobTypeIsHoming()) {
            throw AxisException_AxisNotInStandstill("Homing can only be started in standstill!", iecId_);
        }
        throw AxisException_StartJobInDisabledState("Cannot start job when axis is disabled!", iecId_);
    }
    if (!isHomed() && job->needsHomedAxis()) {
        throw AxisException_JobNeedsHomedAxis("Job needs homed axis!", iecId_);
    }
    if (state == PlcState::ErrorStop && movesByItself) {
        throw AxisException_StartJobInErrorStopState("Cannot start job when axis is in error stop!", iecId_);
    }
}

void MovementValuesDeliverer::makeIdleJobFollow(MotionJobIf& job)
{
    idleJob_.setTargetPlcState(PlcState::Standstill);
    job.setSubsequentJob(&idleJob_);
}

void MovementValuesDeliverer::startJob(MotionJobIf* job, Axis::BufferMode::Type bufferMode, double masterStartPosition)
{
    checkJob(job);
    // The chain's own checks need the job wired to this axis; a job they refuse is wired to
    // none again, so that it keeps no reference to an axis it does not run on.
    const PlcState::Type idleJobTarget = idleJob_.getTargetPlcState();
    job->setCycleTime(cycleTime_);
    job->setConnectionToExecutingAxis(&verifier_, &jobExecuteCommandCounter_, &synchronousMotionCounter_,
                                      &stateMachine_);
    job->setIecId(iecId_);
    const bool idleJobFollows = job->automaticSwitchToStandstillWhenFinished();
    try {
        if (idleJobFollows) {
            makeIdleJobFollow(*job);
        }
        // The chain hands over to the new job in a later pass.
        activeJob_->appendToJobChain(job, bufferMode, masterStartPosition);
    } catch (...) {
        if (idleJobFollows && job->getSubsequentJob() == &idleJob_) {
            job->resetSubsequentJob();
        }
        idleJob_.setTargetPlcState(idleJobTarget);
        job->setConnectionToExecutingAxis(nullptr, nullptr, nullptr, nullptr);
        throw;
    }
}

MotionJobCalculationState::Type MovementValuesDeliverer::processActiveJob(std::uint32_t cycleCounter)
{
    prepareJobIfRequired(cycleCounter);
    // The job writes the job that is active from now on: itself, or the subsequent job it
    // handed over to.
    MotionJobIf* const steppedJob = activeJob_;
    MotionJobIf* nextJob = steppedJob;
    const bool calculated = steppedJob->performCyclicCalculationAndTraceActiveJob(cycleCounter, &nextJob);
    if (activeJob_ != steppedJob) {
        // The step ended the chain itself (a homing job reporting an error to its axis):
        // the job the chain has now calculates the cycle; the ended job must not come back.
        return MotionJobCalculationState::HandedOverToSubsequentJob;
    }
    activeJob_ = nextJob;
    // Only a job that took the axis over holds it until the next one is prepared; a job that
    // is already prepared has no preparation to wait for.
    if (nextJob != steppedJob && (steppedJob != predecessorJob_ || nextJob->isPrepared())) {
        steppedJob->completeHandOver();
    }
    const MotionJobCalculationState::Type state = calculated ? MotionJobCalculationState::MovementValuesCalculated
                                                             : MotionJobCalculationState::HandedOverToSubsequentJob;
    finalizeNewCycleIfRequired(state);
    return state;
}

void MovementValuesDeliverer::finalizeNewCycleIfRequired(MotionJobCalculationState::Type state)
{
    if (state == MotionJobCalculationState::MovementValuesCalculated) {
        takeValuesOfActiveJob();
    }
}

void MovementValuesDeliverer::takeValuesOfActiveJob()
{
    const Physics::MovementValues& values = activeJob_->getMovementValues();
    movementDifferenceLastCycle_ = values.position - lastDelivered_.position;
    lastDelivered_ = values;
}

void MovementValuesDeliverer::prepareActiveJob(std::uint32_t cycleCounter)
{
    // After a change from cyclic velocity to cyclic position the old job's values are set
    // points the drive did not follow: the new job starts where the axis really is.
    // Otherwise it goes on as the old job's positions move (not at the velocity it hands out,
    // where the two differ), so that the positions run on without a kink: a stop, a halt,
    // an error stop or an aborting move alike.
    // (The verifier's values are the ones handed out: superimposed values held for the job
    // are in them already.)
    const bool startFromVerifiedValues = prepareFromVerifiedValues_ || willChangeFromCSVToCSP(predecessorJob_);
    Physics::MovementValues start = startFromVerifiedValues ? verifier_.getVerifiedMovementValuesForAxis()
                                                            : predecessorJob_->getMovementValuesOfPositions();
    if (fusion_ == Fusion::Awaiting && !startFromVerifiedValues) {
        start.position += fused_.position;
        start.velocity += fused_.velocity;
        start.acceleration += fused_.acceleration;
    }
    try {
        activeJob_->prepare(start, verifier_, cycleCounter, predecessorJob_);
    } catch (const RefPosGeneratorException_XValuesNotStrictlyMonotonic&) {
        throw;
    } catch (const RefPosGeneratorException& failure) {
        ZV_TRACE_ERROR(8) << "Preparation of job type " << activeJob_->getMotionJobType()
                          << " failed: " << failure.what();
        resumePredecessorAfterFailedPreparation(failure.getResultCode());
        return;
    }
    if (activeJob_->isPrepared()) {
        prepareFromVerifiedValues_ = false;
        if (fusion_ == Fusion::Awaiting) {
            fusion_ = Fusion::Taken;
        }
        completeHandOverOfPredecessor();
        predecessorJob_ = activeJob_;
    } else {
        prepareFromVerifiedValues_ = true;
    }
}

void MovementValuesDeliverer::resumePredecessorAfterFailedPreparation(Cds::MotionInterfaceResults::Type result)
{
    activeJob_->forceTermination(true, result, true);
    if (fusion_ == Fusion::Awaiting) {
        fusion_ = Fusion::Dropped;
    }
    if (predecessorJob_->automaticSwitchToStandstillWhenFinished()) {
        makeIdleJobFollow(*predecessorJob_);
    }
    // It has given nothing back: it runs on as it ran.
    predecessorJob_->continueExecuting();
    activeJob_ = predecessorJob_;
}

void MovementValuesDeliverer::completeHandOverOfPredecessor()
{
    if (predecessorJob_ != activeJob_) {
        predecessorJob_->completeHandOver();
    }
}

void MovementValuesDeliverer::settleHandOver()
{
    completeHandOverOfPredecessor();
    if (fusion_ == Fusion::Awaiting) {
        fusion_ = Fusion::Dropped;
    }
}

MovementValuesDeliverer::Fusion MovementValuesDeliverer::takeFusionOutcome() noexcept
{
    const Fusion outcome = fusion_;
    if (outcome == Fusion::Taken || outcome == Fusion::Dropped) {
        fusion_ = Fusion::None;
    }
    return outcome;
}

MotionJobIf* MovementValuesDeliverer::getSubsequentJob() const
{
    MotionJobIf* subsequentJob = activeJob_->getSubsequentJob();
    if (subsequentJob == nullptr || isIdleJob(subsequentJob)) {
        throw AxisException_InvalidJobReference("Subsequent job is IdleJob", iecId_);
    }
    return subsequentJob;
}

void MovementValuesDeliverer::setMovementValues(const Physics::MovementValues& values)
{
    activeJob_->forceMovementValues(values);
}

void MovementValuesDeliverer::setRelativePosition(double distance)
{
    // Shifted as well, a job still to be prepared would carry the distance twice wherever its
    // preparation keeps what it was given before (a custom job's offset to the positions of
    // its PLC code).
    if (!awaitsPreparation()) {
        activeJob_->setPositionRelative(distance);
    }
    if (predecessorJob_ != activeJob_) {
        predecessorJob_->setPositionRelative(distance);
    }
}

void MovementValuesDeliverer::setCurrentPosition(const double& position)
{
    const MotionJobIf& holding = awaitsPreparation() ? *predecessorJob_ : *activeJob_;
    setRelativePosition(position - holding.getMovementValues().position);
}

void MovementValuesDeliverer::performUserSetPositionOnActiveJob(const double& position)
{
    if (activeJob_->isUserSetPositionAllowed()) {
        setCurrentPosition(position);
    }
}

void MovementValuesDeliverer::applySetPositionOnActiveJob(const double& distance)
{
    activeJob_->setPositionRelative(distance);
}

void MovementValuesDeliverer::abortActiveJob()
{
    if (!isIdleJob(activeJob_)) {
        activeJob_->abortJob();
    }
}

MovementValuesDeliverer::ChainJobs MovementValuesDeliverer::chainJobs() const noexcept
{
    ChainJobs chain;
    const MotionJobIf* job = activeJob_;
    if (isIdleJob(job)) {
        job = idleJob_.getConstReferenceToSubsequentJob();
    }
    while (job != nullptr && !isIdleJob(job) && chain.count < LongestChain) {
        auto* const member = const_cast<MotionJobIf*>(job);
        for (int i = 0; i < chain.count; ++i) {
            if (chain.jobs[static_cast<std::size_t>(i)] == member) {
                return chain; // a link back: the walk has been here
            }
        }
        chain.jobs[static_cast<std::size_t>(chain.count++)] = member;
        job = job->getConstReferenceToSubsequentJob();
    }
    return chain;
}

void MovementValuesDeliverer::releaseJobsLeftBehind(const ChainJobs& formerChain, bool withError,
                                                    Cds::MotionInterfaceResults::Type result)
{
    const ChainJobs chain = chainJobs();
    const auto stillInChain = [&chain](const MotionJobIf* job) {
        for (int i = 0; i < chain.count; ++i) {
            if (chain.jobs[static_cast<std::size_t>(i)] == job) {
                return true;
            }
        }
        return false;
    };
    for (int i = 0; i < formerChain.count; ++i) {
        MotionJobIf* const job = formerChain.jobs[static_cast<std::size_t>(i)];
        if (!stillInChain(job) && !job->isNotUsedAndDeletable()) {
            job->forceTermination(withError, result, true);
        }
    }
}

void MovementValuesDeliverer::terminateActiveAndAllSubsequentJobsAndSwitchToIdleJob(
    bool keepMotion, Cds::MotionInterfaceResults::Type result, const Physics::MovementValues& values)
{
    settleHandOver();
    const ChainJobs formerChain = chainJobs();
    Physics::MovementValues held = values;
    if (!keepMotion) {
        held.velocity = 0.0;
        held.acceleration = 0.0;
    }
    idleJob_.checkAndAdaptToOperationModeOfPreviousJobOnAborting(activeJob_);
    idleJob_.forceMovementValues(held);
    activeJob_->forceTermination(keepMotion, result, true);
    switchToIdleJob();
    releaseJobsLeftBehind(formerChain, keepMotion, result);
    lastDelivered_ = held;
}

void MovementValuesDeliverer::forceTerminateAllJobs(bool withError, Cds::MotionInterfaceResults::Type result)
{
    settleHandOver();
    const Physics::MovementValues values = activeJob_->getMovementValues();
    idleJob_.prepare(values, verifier_, 0, activeJob_);
    activeJob_->forceTermination(withError, result, false);
    activeJob_ = &idleJob_;
    predecessorJob_ = &idleJob_;
    idleJob_.resetSubsequentJob();
}

void MovementValuesDeliverer::terminateAndMarkForDeletionAllJobsAndSwitchToIdleJob(
    bool withError, Cds::MotionInterfaceResults::Type result, const Physics::MovementValues& values)
{
    settleHandOver();
    const ChainJobs formerChain = chainJobs();
    idleJob_.forceMovementValues(values);
    MotionJobIf* const formerJob = activeJob_;
    activeJob_ = &idleJob_;
    predecessorJob_ = &idleJob_;
    formerJob->forceTerminationAndMarkForDeletion(withError, result);
    releaseJobsLeftBehind(formerChain, withError, result);
}

bool MovementValuesDeliverer::terminateBufferedJobsFollowing(const AxisIf& master,
                                                             Cds::MotionInterfaceResults::Type result)
{
    if (!isIdleJob(activeJob_) && followsMaster(*activeJob_, master)) {
        return true;
    }
    MotionJobIf* holder = activeJob_;
    for (int step = 0; step < LongestChain; ++step) {
        MotionJobIf* const next = holder->getSubsequentJob();
        if (next == nullptr || next == holder || isIdleJob(next)) {
            break;
        }
        if (followsMaster(*next, master)) {
            // The holder goes on as if the job had never been buffered behind it.
            holder->resetSubsequentJob();
            next->forceTermination(true, result, true);
            if (!isIdleJob(holder) && holder->automaticSwitchToStandstillWhenFinished()) {
                makeIdleJobFollow(*holder);
            }
            break;
        }
        holder = next;
    }
    return false;
}

void MovementValuesDeliverer::handDriveToJobs(DeviceAPI::Drives::MotionJobSpecificDriveIf& drive)
{
    const ChainJobs chain = chainJobs();
    bool predecessorInChain = isIdleJob(predecessorJob_);
    for (int i = 0; i < chain.count; ++i) {
        MotionJobIf* const job = chain.jobs[static_cast<std::size_t>(i)];
        job->setMotionJobSpecificDriveIf(drive);
        predecessorInChain = predecessorInChain || job == predecessorJob_;
    }
    if (!predecessorInChain) {
        predecessorJob_->setMotionJobSpecificDriveIf(drive);
    }
}

void MovementValuesDeliverer::prepareForDeletion()
{
    settleHandOver();
    constexpr Cds::MotionInterfaceResults::Type AxisDeleted{28};
    const ChainJobs formerChain = chainJobs();
    idleJob_.forceMovementValues(Physics::MovementValues{});
    MotionJobIf* const formerJob = activeJob_;
    switchToIdleJob();
    formerJob->forceTerminationAndMarkForDeletion(true, AxisDeleted);
    releaseJobsLeftBehind(formerChain, true, AxisDeleted);
}

Axis::PlcOpen::State::Type MovementValuesDeliverer::getTargetPlcStateOfActiveJob() const
{
    return activeJob_->getTargetPlcState();
}

bool MovementValuesDeliverer::willChangeFromCSVToCSP(const MotionJobIf* job) const
{
    return !isIdleJob(activeJob_) && job->getCsxOperationMode() == OperationMode::Velocity &&
           activeJob_->getCsxOperationMode() == OperationMode::Position;
}

bool MovementValuesDeliverer::isNoErrorJobExecutingWhileHoming(const MotionJobIf* job) const
{
    return stateMachine_.getCurrentStateEnum() == PlcState::Homing && !isStopOrErrorStop(*job);
}

void MovementValuesDeliverer::switchToIdleJob()
{
    if (!isIdleJob(activeJob_)) {
        activeJob_->unblockDeletion();
        activeJob_ = &idleJob_;
    }
    predecessorJob_ = &idleJob_;
}

void MovementValuesDeliverer::setIdleJobAsActiveJobUnblockActiveJobForDeletion()
{
    settleHandOver();
    const ChainJobs formerChain = chainJobs();
    switchToIdleJob();
    releaseJobsLeftBehind(formerChain, false, Cds::MotionInterfaceResults::NoError);
}

void MovementValuesDeliverer::setIdleJobAsActiveJobUnblockActiveJobForDeletionAndSwitchBackToPositioning()
{
    setIdleJobAsActiveJobUnblockActiveJobForDeletion();
    setIdleJobToCsp();
}

int MovementValuesDeliverer::getNumberOfBufferedJobs() const
{
    return activeJob_->getNumberOfBufferedJobs();
}

void MovementValuesDeliverer::setErrorStopJobToDoneAndActivateIdleJob()
{
    if (!switchErrorStopJobToDone(activeJob_) && !switchErrorStopJobToDone(activeJob_->getSubsequentJob())) {
        return;
    }
    settleHandOver();
    const ChainJobs formerChain = chainJobs();
    const Physics::MovementValues values = activeJob_->getMovementValues();
    idleJob_.prepare(values, verifier_, 0, activeJob_);
    activeJob_->forceTermination(false, Cds::MotionInterfaceResults::NoError, false);
    // It leaves the chain: it may be deleted, or started again.
    activeJob_->unblockDeletion();
    activeJob_ = &idleJob_;
    // The idle job has taken over: the next job starts from its values, which follow the
    // axis from now on, not from the finished error stop's.
    predecessorJob_ = &idleJob_;
    idleJob_.resetSubsequentJob();
    idleJob_.setTargetPlcState(PlcState::Standstill);
    releaseJobsLeftBehind(formerChain, false, Cds::MotionInterfaceResults::NoError);
}

bool MovementValuesDeliverer::resumeActiveJob(MotionJobIf* active, MotionJobIf* withdrawn)
{
    // The active job has handed nothing over while what follows it waits unprepared: at
    // most it says it is to be aborted (or has ended), and goes on from where it is.
    if (active == nullptr || activeJob_ != active || isIdleJob(active) || predecessorJob_ != active ||
        !active->isPrepared()) {
        return false;
    }
    MotionJobIf* const next = active->getSubsequentJob();
    const bool nothingBehind = next == nullptr || isIdleJob(next);
    if (!nothingBehind) {
        if (next != withdrawn || next == active || withdrawn->isPrepared()) {
            return false;
        }
        const MotionJobIf* const behind = withdrawn->getConstReferenceToSubsequentJob();
        if (behind != nullptr && !isIdleJob(behind)) {
            return false;
        }
        active->resetSubsequentJob();
        withdrawn->resetSubsequentJob();
        withdrawn->forceTermination(false, Cds::MotionInterfaceResults::ReplacedByOtherJob, true);
    }
    if (active->automaticSwitchToStandstillWhenFinished()) {
        makeIdleJobFollow(*active);
    }
    active->continueExecuting();
    return true;
}

void MovementValuesDeliverer::immediatePrepareAndChangeToSubsequentJob(std::uint32_t cycleCounter)
{
    settleHandOver();
    MotionJobIf* const formerJob = activeJob_;
    MotionJobIf* const nextJob = formerJob->getSubsequentJob();
    if (nextJob == nullptr) {
        throw AxisException_InvalidJobReference("Subsequent job is IdleJob", iecId_);
    }
    formerJob->prepareSubsequentJob(cycleCounter);
    activeJob_ = nextJob;
    formerJob->resetSubsequentJob();
    formerJob->removePreparedFlag();
    // It leaves the chain: it may be deleted, or started again.
    formerJob->unblockDeletion();
    predecessorJob_ = nextJob;
}

void MovementValuesDeliverer::setIdleJobToCsp()
{
    // With no job before it the idle job falls back to cyclic position mode.
    idleJob_.checkAndAdaptToOperationModeOfPreviousJobOnAborting(nullptr);
}

void MovementValuesDeliverer::fuseMovementValuesIntoCurrentMovement(Physics::MovementValues values)
{
    if (activeJob_->isPrepared()) {
        activeJob_->setPositionRelative(values.position);
        return;
    }
    // Held, not written into the job before: a job refused in its preparation leaves that
    // job running as it was, with every offset it carries.
    fused_ = values;
    fusion_ = Fusion::Awaiting;
}

bool MovementValuesDeliverer::isIdleOrAboutToBeIdle() const
{
    return isIdleJob(activeJob_) ||
           (activeJob_->getState() == JobState::scheduledToBeDone && isIdleJob(activeJob_->getSubsequentJob()));
}

bool MovementValuesDeliverer::isNotIdleAndAboutToBeDone() const
{
    return !isIdleJob(activeJob_) && activeJob_->getState() == JobState::scheduledToBeDone;
}

Axis::PlcOpen::State::Type MovementValuesDeliverer::getTargetPlcOpenState() const
{
    const PlcState::Type target = activeJob_->getTargetPlcState();
    if (!isNotIdleAndAboutToBeDone()) {
        return target;
    }
    MotionJobIf* const subsequentJob = activeJob_->getSubsequentJob();
    if (subsequentJob == nullptr) {
        return PlcState::Standstill;
    }
    const PlcState::Type current = stateMachine_.getCurrentStateEnum();
    if (current == PlcState::Stopping) {
        return target;
    }
    // A job that ends in the cycle it takes over continuous motion in (a short move or a
    // halt aborting a slow move velocity) shows its own state for that cycle: the axis
    // passes through it to Standstill, which continuous motion cannot change to directly.
    if (!Axis::AxisStateMachine::isStateChangeAllowed(current, PlcState::Standstill)) {
        return target;
    }
    return isIdleJob(subsequentJob) ? PlcState::Standstill : target;
}

void MovementValuesDeliverer::setCurrentCycleTime(double cycleTime)
{
    // Written so that a NaN is refused as well.
    if (!(cycleTime > 0.0)) {
        throw RefPosGeneratorException("Non-positve cycle time");
    }
    cycleTime_ = cycleTime;
}

} // namespace RefValueChain
