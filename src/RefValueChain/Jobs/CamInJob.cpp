/*
 * Runs a cam's slave axis cycle by cycle and decides when the next job takes over. Preparation
 * passes the switch point left by a preceding cam to the cam-in algorithm; each step then lets
 * that algorithm calculate, derives the job state from the remaining ramp-in time and records the
 * end of the profile. The cyclic call reads these results and may hand over at once, in which case
 * the successor repeats the cycle from the values saved before it. The flags set at that moment
 * are dropped when the job is given back, goes on or is prepared again.
 */
#include "RefValueChain/Jobs/CamInJob.hpp"

#include "RefValueChain/Axis/MovementLimitType.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/Cam/CamInAlgorithmAbstract.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Trace.hpp"

namespace RefValueChain {

CamInJob::CamInJob() : SynchronizedMotionJob(Axis::FollowType::Incremental) {}

void CamInJob::setMotionAlgorithm(MotionAlgorithmIf* algorithm)
{
    // The base refuses null first, so a refused algorithm changes nothing.
    SynchronizedMotionJob::setMotionAlgorithm(algorithm);
    // A null left here is caught by prepare, which refuses the job; the calculation step relies on
    // that and uses the pointer untested.
    camInAlgorithm_ = dynamic_cast<CamInAlgorithmAbstract*>(algorithm);
    ZV_TRACE_DEBUG(8) << "CamInJob: " << static_cast<const void*>(this) << " motion algorithm set ";
}

void CamInJob::destroyAndFreeAlgorithm()
{
    // Cleared before the base frees the algorithm, so that the methods testing this pointer find
    // null and not an object that is gone.
    camInAlgorithm_ = nullptr;
    SynchronizedMotionJob::destroyAndFreeAlgorithm();
}

void CamInJob::prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& verifier,
                       unsigned int cycleCounter, MotionJobIf* previousJob)
{
    if (camInAlgorithm_ == nullptr) {
        setState(JobState::error);
        throw RefPosGeneratorMotionJobInvalidAlgorithm("camInAlgorithm is NULL");
    }
    try {
        forceMovementValues(Physics::MovementValues{});
        // An earlier run may have left both flags set. With calculated_ false, the next step that
        // has a successor saves its starting values even if its cycle number equals the remembered
        // one.
        handsOverWithinItsCycle_ = false;
        calculated_ = false;
        recursiveLoopCheck();

        auto* const previousCam = dynamic_cast<CamInJob*>(previousJob);
        // Stays like this when the previous job was no cam: no point to switch at, only the
        // slave's start position.
        CamSwitchPoint switchPoint(CamSwitchPoint::None, 0.0, 0.0, start.position);
        if (previousCam != nullptr && getBufferMode() != Axis::BufferMode::Aborting) {
            switchPoint = previousCam->getSwitchPoint();
            // A cam whose master never reached its profile leaves from no point of its own:
            // this one starts where the slave stands.
            if (switchPoint.kind != CamSwitchPoint::LeavePoint) {
                switchPoint = CamSwitchPoint(CamSwitchPoint::None, 0.0, 0.0, start.position);
            }
        } else if (previousCam != nullptr) {
            // The master position the aborted cam saw last.
            switchPoint = CamSwitchPoint(CamSwitchPoint::PreviousAborted, 0.0,
                                         previousCam->getMovementValues().extra1, start.position);
        }
        camInAlgorithm_->setJobBeforeWasCam(previousCam != nullptr);

        const double moduloRange =
            verifier.getLimitType() == MovementLimitType::Modulo ? verifier.getModuloPeriod() : 0.0;
        // Registration and the prepared mark come after the algorithm's own preparation, so when
        // that throws, this call has made neither.
        camInAlgorithm_->prepare(start, moduloRange, switchPoint, cycleCounter);
        registerSynchronousMotion();
        setPrepared();
    } catch (...) {
        setState(JobState::error);
        throw;
    }
}

MotionJobIf* CamInJob::performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter)
{
    CamInAlgorithmAbstract& cam = *camInAlgorithm_;
    // Only a job behind the cam can take over within the cycle.
    if (getSubsequentJob() != nullptr && (!calculated_ || cycleCounter != cycleOfLastCalculation_)) {
        // Saved before the algorithm moves on, and once per cycle: if cycle 7 is calculated twice,
        // the second pass finds 7 stored and keeps the values from before the cycle. calculated_
        // is needed too, since the stored counter starts at 0 and cycle 0 would otherwise look
        // already saved.
        handedOutBeforeThisCycle_ = getMovementValuesOfPositions();
        cycleOfLastCalculation_ = cycleCounter;
        calculated_ = true;
    }
    cam.calculateMovement(cycleCounter);
    setState(cam.getRemainingRampInTime() > 0.0 ? JobState::executing : JobState::steady);
    // Belongs inside the step: the cyclic call asks right afterwards whether the successor may
    // take over, and the answer depends on this value.
    setEndOfProfileValue(cam.getEndOfProfile());
    return this;
}

bool CamInJob::performCyclicCalculationAndTraceActiveJob(unsigned int cycleCounter, MotionJobIf** activeJob)
{
    const bool calculated = SynchronizedMotionJob::performCyclicCalculationAndTraceActiveJob(cycleCounter, activeJob);
    if (!calculated) {
        return false;
    }
    MotionJobIf* const subsequent = getSubsequentJob();
    if (subsequent != nullptr && subsequent != this && !isIdleJob(subsequent) && getState() != JobState::aborted &&
        readyToBeInterruptedBySubsequentJob()) {
        // Only noted here; giveBackAfterHandOver acts on it. A successor that is itself
        // synchronous leaves the master connected.
        disconnectAfterHandOver_ = !subsequent->isSynchronousMovement();
        handsOverWithinItsCycle_ = true;
        resetSubsequentJob();
        if (activeJob != nullptr) {
            *activeJob = subsequent;
        }
        // The flags must be set by now: getMovementValuesOfPositions returns the saved values only
        // if handsOverWithinItsCycle_ is set and the hand-over has begun.
        beginHandOver();
        return false;
    }
    // A cam stopped at its end or at the start position of the next one calculates once
    // more in this cycle, from where it now stands.
    return camInAlgorithm_ == nullptr || !camInAlgorithm_->getInterruptedCalculationAtEOP();
}

bool CamInJob::readyToBeInterruptedBySubsequentJob() const
{
    if (camInAlgorithm_ == nullptr) {
        return false;
    }
    // A leave point is enough by itself. Without one the end of the profile counts, but not while
    // a start at a master position is requested, because the successor then waits for that
    // position.
    if (camInAlgorithm_->getPointWhereCamWantsToLeave().kind == CamSwitchPoint::LeavePoint) {
        return true;
    }
    return endOfProfileThisRtp_ && !camInAlgorithm_->isStartAtMasterPositionRequested();
}

void CamInJob::notifyRequestOfStartAtMasterPosition(double masterStartPosition, MotionJobIf* newJob)
{
    if (camInAlgorithm_ == nullptr) {
        throw RefPosGeneratorMotionJobInvalidAlgorithm("camInAlgorithm is NULL");
    }
    // The algorithm learns which master the new job follows, or null when there is no new job or
    // it has no algorithm yet.
    MotionAlgorithmIf* const next = newJob != nullptr ? newJob->getMotionAlgorithm() : nullptr;
    camInAlgorithm_->notifyRequestOfStartAtMasterPosition(masterStartPosition,
                                                          next != nullptr ? next->getMasterAxis() : nullptr);
}

void CamInJob::abortJob()
{
    SynchronizedMotionJob::abortJob();
    // Out of its chain the cam has no view any more: an abort then (its master deleted, the
    // job deleted) concerns no axis's view of the master.
    if (camInAlgorithm_ != nullptr) {
        camInAlgorithm_->notifyMasterSeenBySlaveThatCamWasAborted();
    }
}

void CamInJob::continueExecuting()
{
    SynchronizedMotionJob::continueExecuting();
    // Takes back what the hand-over had noted. A flag left set would disconnect the master at the
    // next hand-over, whatever job follows then.
    disconnectAfterHandOver_ = false;
    handsOverWithinItsCycle_ = false;
    // The cam is again the job its view of the master serves: it was not aborted.
    if (camInAlgorithm_ != nullptr) {
        camInAlgorithm_->notifyMasterSeenBySlaveThatCamRunsOn();
    }
}

void CamInJob::giveBackAfterHandOver()
{
    handsOverWithinItsCycle_ = false;
    if (disconnectAfterHandOver_) {
        disconnectAfterHandOver_ = false;
        disconnectFromMaster();
    }
    SynchronizedMotionJob::giveBackAfterHandOver();
}

void CamInJob::unblockDeletion()
{
    SynchronizedMotionJob::unblockDeletion();
    // Started again, the job is given the view of the axis it then runs on.
    if (camInAlgorithm_ != nullptr) {
        camInAlgorithm_->setMasterAsSeenBySlaveGenerator(nullptr);
    }
}

bool CamInJob::needsHomedAxis() const { return camInAlgorithm_ != nullptr && camInAlgorithm_->needsHomedAxis(); }

void CamInJob::disconnectFromMaster()
{
    if (camInAlgorithm_ != nullptr) {
        camInAlgorithm_->disconnectFromMaster();
    }
}

bool CamInJob::isJobParameterPreventingBuffering() const
{
    return camInAlgorithm_ != nullptr && camInAlgorithm_->getMasterOffset() != 0.0;
}

Physics::MovementValues CamInJob::getMovementValuesOfPositions() const
{
    if (handsOverWithinItsCycle_ && isHandingOver()) {
        // The successor calculates this cycle again, so it must start where the cycle started. If
        // the slave stood at 10.0 and this cam has already calculated 10.5, 10.0 is returned;
        // starting from 10.5 would move the axis twice in one cycle.
        return handedOutBeforeThisCycle_;
    }
    Physics::MovementValues values = SynchronizedMotionJob::getMovementValuesOfPositions();
    if (camInAlgorithm_ != nullptr) {
        const Physics::MovementValues beyond = camInAlgorithm_->getRampInMotionOfPositionsBeyondItsValues();
        values.velocity += beyond.velocity;
        values.acceleration += beyond.acceleration;
    }
    return values;
}

double CamInJob::getRemainingRampInTime() const
{
    return camInAlgorithm_ != nullptr ? camInAlgorithm_->getRemainingRampInTime() : 0.0;
}

CamSwitchPoint CamInJob::getSwitchPoint() const
{
    // The following cam's prepare uses this point only if its kind is LeavePoint, and otherwise
    // starts from where its slave stands.
    return camInAlgorithm_ != nullptr ? camInAlgorithm_->getPointWhereCamWantsToLeave() : CamSwitchPoint{};
}

bool CamInJob::getEndOfProfileThisRtp() const
{
    // Asks the algorithm directly, whereas readyToBeInterruptedBySubsequentJob and the PLC's query
    // use the value stored by setEndOfProfileValue.
    return camInAlgorithm_ != nullptr && camInAlgorithm_->getEndOfProfile();
}

void CamInJob::setEndOfProfileValue(bool endOfProfile)
{
    // Once a cycle differs from what was last reported, the mark stays until the next query, even
    // if the value changes back.
    if (!endOfProfileChangePending_) {
        endOfProfileChangePending_ = endOfProfile != endOfProfileReportedToUser_;
    }
    endOfProfileThisRtp_ = endOfProfile;
}

bool CamInJob::getEndOfProfileSeenByUser()
{
    // With false reported last and cycles giving true, then false, the pending mark makes this
    // query return true; the next query returns false. The reverse is not kept: an end that drops
    // out and returns between two queries reads true both times.
    const bool seen = endOfProfileThisRtp_ || (!endOfProfileReportedToUser_ && endOfProfileChangePending_);
    endOfProfileReportedToUser_ = seen;
    endOfProfileChangePending_ = false;
    return seen;
}

} // namespace RefValueChain
