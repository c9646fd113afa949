/*
 * Binds a chained motion job to an algorithm that does the real work: preparation, the cyclic
 * step, set-points and loop checks are passed on to it. The algorithm is held twice, by the base
 * class and here as a typed pointer, and both must change together. Calls that need the algorithm
 * throw without it, while queries fall back to the base class or a neutral answer. An algorithm
 * therefore has to be set before prepare and the cyclic step. State changes from outside pass
 * through setJobState, whereas the three error endings write the state directly.
 */
#include "RefValueChain/Jobs/SlaveChannelJob.hpp"

#include "RefValueChain/Algorithms/SlaveChannelJobAlgorithm.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Trace.hpp"

#include <cmath>

namespace RefValueChain {

namespace {
constexpr int JobTrace = 8;
using Results = Cds::MotionInterfaceResults;
} // namespace

SlaveChannelJob::SlaveChannelJob(Axis::PlcOpen::State::Type targetPlcState)
    : SynchronizedMotionJob(targetPlcState, OperationMode::Position, Axis::FollowType::Absolute)
{
}

// The caller supplies the exception text, so the message differs between call sites although the
// check is the same.
SlaveChannelJobAlgorithm& SlaveChannelJob::requireAlgorithm(const char* text) const
{
    if (slaveChannelJobAlgorithm_ == nullptr) {
        throw RefPosGeneratorMotionJobInvalidAlgorithm(text);
    }
    return *slaveChannelJobAlgorithm_;
}

Axis::PlcOpen::State::Type SlaveChannelJob::getTargetPlcState() const
{
    // Can be asked before an algorithm is set or after it was destroyed, so it falls back instead
    // of throwing.
    if (slaveChannelJobAlgorithm_ == nullptr) {
        return SynchronizedMotionJob::getTargetPlcState();
    }
    return slaveChannelJobAlgorithm_->getTargetPlcState();
}

void SlaveChannelJob::setMotionAlgorithm(MotionAlgorithmIf* algorithm)
{
    // The cast yields null both for a null pointer and for another kind of algorithm, so one test
    // refuses both. It comes before any assignment, so a refused call leaves the present algorithm
    // in place.
    auto* const slaveChannelAlgorithm = dynamic_cast<SlaveChannelJobAlgorithm*>(algorithm);
    if (slaveChannelAlgorithm == nullptr) {
        throw RefPosGeneratorMotionJobInvalidAlgorithm("motionAlgorithm NULL");
    }
    SynchronizedMotionJob::setMotionAlgorithm(algorithm);
    slaveChannelJobAlgorithm_ = slaveChannelAlgorithm;
}

void SlaveChannelJob::destroyAndFreeAlgorithm()
{
    SynchronizedMotionJob::destroyAndFreeAlgorithm();
    // The typed pointer refers to the same object as the base class's; left set, it would dangle
    // and the null checks in this class would pass wrongly.
    slaveChannelJobAlgorithm_ = nullptr;
}

void SlaveChannelJob::setMultiAxisGroup(MultiAxisGroup* group)
{
    requireAlgorithm("motionAlgorithm NULL").setMultiAxisGroup(group);
}

void SlaveChannelJob::prepareForDeletion() { requireAlgorithm("motionAlgorithm NULL").prepareForDeletion(); }

void SlaveChannelJob::prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& /*verifier*/,
                              unsigned int /*cycleCounter*/, MotionJobIf* /*previousJob*/)
{
    ZV_TRACE_DEBUG(JobTrace) << "SlaveChannelJob::prepare for job: " << static_cast<const void*>(this);
    // Marked as prepared only afterwards: if the algorithm is missing or its preparation throws,
    // the job stays unprepared.
    requireAlgorithm("SlaveChannelJobAlgorithm NULL").prepare(start);
    setPrepared();
}

MotionJobIf* SlaveChannelJob::performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter)
{
    requireAlgorithm("SlaveChannelJobAlgorithm NULL").calculateMovement(cycleCounter);
    return this;
}

bool SlaveChannelJob::performCyclicCalculationAndTraceActiveJob(unsigned int cycleCounter, MotionJobIf** activeJob)
{
    // The base class's step runs first because the job can become done during it; testing the
    // state earlier would delay the hand-over by a cycle.
    const bool result = SynchronizedMotionJob::performCyclicCalculationAndTraceActiveJob(cycleCounter, activeJob);
    // The base class may already have put another job into *activeJob; then, or with a null
    // activeJob, its result is returned unchanged.
    if (activeJob != nullptr && *activeJob == this && getState() == JobState::done) {
        MotionJobIf* const successor = getSubsequentJob();
        if (successor != nullptr && !isIdleJob(successor)) {
            *activeJob = successor;
            // The successor was read beforehand, since this drops the link to it. An idle
            // successor never gets here and stays linked.
            resetSubsequentJob();
            beginHandOver();
            return false;
        }
    }
    return result;
}

bool SlaveChannelJob::setMovementValues(const Physics::MovementValues& values)
{
    // A missing algorithm throws even when the job is inactive; only after that are unsuitable
    // values refused with false.
    SlaveChannelJobAlgorithm& algorithm = requireAlgorithm("motionAlgorithm NULL");
    // A value that is no finite number would become the axis's set-point: such values are
    // not taken, whoever hands them in, and the last set-point stays.
    if (!isActive() || !std::isfinite(values.position) || !std::isfinite(values.velocity) ||
        !std::isfinite(values.acceleration)) {
        return false;
    }
    algorithm.setMovementValues(values);
    return true;
}

Physics::MovementValues SlaveChannelJob::getMovementValuesOfPositions() const
{
    if (slaveChannelJobAlgorithm_ == nullptr) {
        return SynchronizedMotionJob::getMovementValuesOfPositions();
    }
    return slaveChannelJobAlgorithm_->getMovementValuesOfPositions();
}

bool SlaveChannelJob::tookTheMotionOfPositionsInTheLastCycle(Physics::MovementValues& written,
                                                             Physics::MovementValues& ofPositions) const
{
    // Without an algorithm the answer is false and neither output is written, so callers may read
    // them only after true.
    return slaveChannelJobAlgorithm_ != nullptr &&
           slaveChannelJobAlgorithm_->tookTheMotionOfPositionsInTheLastCycle(written, ofPositions);
}

Cds::MotionInterfaceResults::Type SlaveChannelJob::getRefusalOfAStopFromTheSetPoints() const
{
    return slaveChannelJobAlgorithm_ != nullptr ? slaveChannelJobAlgorithm_->getRefusalOfAStopFromTheSetPoints()
                                                : Cds::MotionInterfaceResults::NoError;
}

void SlaveChannelJob::setJobState(JobState::Type state)
{
    // A job that is done or in error is not active, so a late call cannot revive it: with the
    // state at done, a request for executing returns here and the algorithm is not told either.
    if (state == getState() || !isActive()) {
        return;
    }
    setState(state);
    if (slaveChannelJobAlgorithm_ != nullptr) {
        slaveChannelJobAlgorithm_->setJobState(state);
    }
}

bool SlaveChannelJob::isActive() const
{
    const JobState::Type state = getState();
    return state == JobState::scheduledToBeExecuted || state == JobState::executing || state == JobState::steady;
}

void SlaveChannelJob::forceTermination(bool /*withError*/, Cds::MotionInterfaceResults::Type result, bool release)
{
    // The chain's own clean-up (buffered successor, release for deletion) as every job;
    // the slave-channel job always ends in error with the given result.
    SynchronizedMotionJob::forceTermination(true, result, release);
    // Set after the base class's clean-up, so that error and the given result stand whatever state
    // that left behind.
    setState(JobState::error);
    setMotionInterfaceErrorId(result);
}

void SlaveChannelJob::endInError(Cds::MotionInterfaceResults::Type result)
{
    // Unlike setJobState, this does not ask whether the job is active, so it also overwrites a
    // state of done.
    deregisterSynchronousMotion();
    setState(JobState::error);
    setMotionInterfaceErrorId(result);
}

void SlaveChannelJob::abortJob()
{
    SynchronizedMotionJob::abortJob();
    setState(JobState::error);
    setMotionInterfaceErrorId(Results::SlaveChannelJobAborted);
}

void SlaveChannelJob::continueRecursiveLoopCheck(const RefChainElementIf* origin, bool onlyDirectMaster) const
{
    // The search for loops goes on through the algorithm; without one, this branch of it ends
    // here.
    if (slaveChannelJobAlgorithm_ != nullptr) {
        slaveChannelJobAlgorithm_->continueRecursiveLoopCheck(origin, onlyDirectMaster);
    }
}

} // namespace RefValueChain
