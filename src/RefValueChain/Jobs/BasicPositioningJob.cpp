/*
 * Runs a positioning job cycle by cycle and re-plans its profile when the job is to blend into its
 * successor or has to return to its own end. Requests for either are only noted as flags;
 * performJobSpecificCalculationAndReturnJobForNextCycle carries them out before it calculates the
 * movement and derives the job state from the result. profileShift_ links the planned profile to
 * the positions counted now, so that the target stays right when positions are shifted after
 * planning. Derived jobs call markPrepared once their plan is made, which resets that shift.
 */
#include "RefValueChain/Jobs/BasicPositioningJob.hpp"

#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/Jobs/JobConnectorBlending.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Trace.hpp"

#include <cstdio>

namespace RefValueChain {

namespace {

constexpr int JobTrace = 8;

} // namespace

BasicPositioningJob::BasicPositioningJob()
    : MotionJobAbstract(Axis::PlcOpen::State::DiscreteMotion, OperationMode::Position)
{
}

void BasicPositioningJob::setMotionAlgorithm(MotionAlgorithmIf* algorithm)
{
    auto* positioningAlgorithm = dynamic_cast<PositioningAlgorithm*>(algorithm);
    // The base refuses null, and so an algorithm of another kind, before anything changes.
    MotionJobAbstract::setMotionAlgorithm(positioningAlgorithm);
    // A typed second pointer to the algorithm the base holds, set only once the base has accepted
    // it, so that both name the same object.
    positioningAlgorithm_ = positioningAlgorithm;
}

void BasicPositioningJob::destroyAndFreeAlgorithm()
{
    // Cleared before the base frees the algorithm, so that the typed pointer does not outlive it.
    positioningAlgorithm_ = nullptr;
    MotionJobAbstract::destroyAndFreeAlgorithm();
}

void BasicPositioningJob::markPrepared() noexcept
{
    // Planning starts the profile where the job's positions are.
    profileShift_ = 0.0;
    setPrepared();
    preparedInThisCycle_ = true;
}

void BasicPositioningJob::setPositionRelative(const double& distance)
{
    MotionJobAbstract::setPositionRelative(distance);
    // The planned trajectory keeps its old numbers, so the shift is summed up here and added when
    // the end is asked for: a profile ending at 500 after a shift of -100 reports 400.
    profileShift_ += distance;
}

void BasicPositioningJob::forceMovementValues(const Physics::MovementValues& movementValues)
{
    MotionJobAbstract::forceMovementValues(movementValues);
    profileShift_ = 0.0;
}

Physics::MovementValues BasicPositioningJob::getMovementValuesOfPositions() const
{
    if (positioningAlgorithm_ == nullptr) {
        return MotionJobAbstract::getMovementValuesOfPositions();
    }
    return positioningAlgorithm_->getMovementValuesOfPositions();
}

bool BasicPositioningJob::isProfilePlanned() const noexcept
{
    // The null check has to come first; other methods rely on a true result to use
    // positioningAlgorithm_ without checking it again.
    return positioningAlgorithm_ != nullptr && positioningAlgorithm_->trajectoryIsCalculated();
}

double BasicPositioningJob::getProfileEndPosition() const
{
    if (!isProfilePlanned()) {
        throw RefPosGeneratorNoTargetPositionDefined("job does not define a target position");
    }
    return positioningAlgorithm_->getActiveTrajectory().getEndPosition() + profileShift_;
}

double BasicPositioningJob::distanceMovedOnPastEndPointOf(const MotionJobIf* job, double at)
{
    const auto* const positioning = dynamic_cast<const BasicPositioningJob*>(job);
    if (positioning == nullptr || !positioning->isProfilePlanned() ||
        !positioning->positioningAlgorithm_->hasMovedOnPastItsEnd()) {
        return 0.0;
    }
    // Signed overshoot: with the end at 500, a position of 503 gives 3 and one of 498 gives -2. A
    // null job, another kind of job or one that has not moved on past its end gives 0 above.
    return at - positioning->getProfileEndPosition();
}

void BasicPositioningJob::reprepareForBlending(Axis::BufferMode::Type bufferMode)
{
    // Only noted here, because the re-planning needs the cycle counter. A second request before it
    // is carried out replaces the buffer mode of the first.
    blendingReprepareRequested_ = true;
    blendingBufferMode_ = bufferMode;
}

bool BasicPositioningJob::automaticSwitchToStandstillWhenFinished() const
{
    return true;
}

MotionJobIf* BasicPositioningJob::performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter)
{
    // Done before the blending, so that a blend starts from the job's own plan. If prepare calls
    // markPrepared, preparedInThisCycle_ is set and a pending blend waits for the next cycle.
    if (planToOwnEndRequested_) {
        planToOwnEndRequested_ = false;
        planToOwnEnd(cycleCounter);
    }
    // Cleared at once, so that no failure below leaves it set for a later cycle.
    const bool preparedInThisCycle = preparedInThisCycle_;
    preparedInThisCycle_ = false;
    // A job prepared just now first runs a cycle on its plan. The request stays set meanwhile:
    // prepared before cycle 7, the job is re-planned for the blend in cycle 8.
    if (blendingReprepareRequested_ && !preparedInThisCycle) {
        // Cleared first: a refused re-planning is reported once, not again in every cycle.
        blendingReprepareRequested_ = false;
        MotionJobIf* const blendedJob = getSubsequentJob();
        // With the blended job gone (a failed start, a terminated chain) only the idle
        // job follows: there is nothing to blend into.
        if (blendedJob != nullptr && !isIdleJob(blendedJob)) {
            // Saved only while the plan is the job's own. Once planned for a blend, the record may
            // hold the blend's end values, and saving those would lose what planToOwnEnd has to
            // restore.
            if (!plannedForBlend_ && positioningAlgorithm_ != nullptr) {
                const TargetPositionDescription own = positioningAlgorithm_->getParameter().getTargetPositionDescription();
                ownEndVelocity_ = own.targetVelocity;
                ownEndAcceleration_ = own.targetAcceleration;
            }
            const JobConnectorBlending::BlendingParameters blending{this, blendedJob, blendingBufferMode_,
                                                                    getPositionInRangeVerifier()};
            JobConnectorBlending{}.reprepareJobDueToBlendingJob(blending, getPositionInRangeVerifier(), cycleCounter);
            plannedForBlend_ = true;
        }
    }

    MotionAlgorithmIf& motionAlgorithm = algorithmOrThrow();
    motionAlgorithm.calculateMovement(cycleCounter);
    switch (motionAlgorithm.getCurrentDefinitionRangeSection()) {
    case DefinitionRangeSection::InDefinitionRange:
        setState(JobState::executing);
        break;
    case DefinitionRangeSection::AboveDefinitionRange:
        // The end of the profile only schedules the job to be done; this method still returns the
        // job itself and does not pick a successor.
        setState(JobState::scheduledToBeDone);
        break;
    default:
        throw RefPosGeneratorUnexpectedDefinitionRangeSection("Cannot resolve getCurrentDefinitionRangeSection()-value");
    }
    // The re-planning above prepares the job again; that is no preparation of this cycle
    // for the next one.
    preparedInThisCycle_ = false;
    return this;
}

void BasicPositioningJob::continueExecuting()
{
    MotionJobAbstract::continueExecuting();
    // Only a job whose plan was changed for a blend needs its own end back; the next cyclic
    // calculation does the planning.
    planToOwnEndRequested_ = plannedForBlend_;
}

void BasicPositioningJob::planToOwnEnd(unsigned int cycleCounter)
{
    if (positioningAlgorithm_ == nullptr || !isProfilePlanned()) {
        return;
    }
    // A job that is not connected to an axis runs on a linear axis.
    PositionInMovementRangeVerifierAdapter linearAxis;
    PositionInMovementRangeVerifierAdapter* const verifier = getPositionInRangeVerifier();
    PositionInMovementRangeVerifierAdapter& range = verifier != nullptr ? *verifier : linearAxis;

    PositioningParameters record = positioningAlgorithm_->getParameter();
    const Physics::MovementValues current = positioningAlgorithm_->getMovementValuesOfPositions();
    TargetPositionDescription& target = record.getTargetPositionDescription();
    // The same end point, from here (where the job may have passed it already).
    target.relative = true;
    // The end has to be read before prepare, which replaces the profile and may reset
    // profileShift_. With the end at 500 and the job at 480 the distance is 20; at 510 it is -10
    // and the job moves back.
    target.targetPosition = getProfileEndPosition() - current.position;
    target.targetVelocity = ownEndVelocity_;
    target.targetAcceleration = ownEndAcceleration_;
    positioningAlgorithm_->setParameters(&record);
    // No previous job is passed: an additive job would otherwise add the remaining distance of
    // that job a second time.
    prepare(current, range, cycleCounter, nullptr);
    plannedForBlend_ = false;
}

void BasicPositioningJob::throwIfChangingFromRunningVelocityJob(const MotionJobIf* previousJob, bool buffered) const
{
    if (!willOperationModeChangeFromCsvToCsx(previousJob) || isIdleJob(previousJob)) {
        return;
    }
    // A buffered job starts after the previous one has ended, so a halt may precede it even across
    // the mode change; when aborting, only the idle job may.
    if (buffered && !previousJob->isNeitherHaltNorIdle()) {
        return;
    }
    char text[96];
    std::snprintf(text, sizeof text, "For job type %u switch CSV -> CSx not allowed! On %s",
                  static_cast<unsigned int>(getMotionJobType()), buffered ? "Buffered" : "Aborting");
    ZV_TRACE_ERROR(JobTrace) << text;
    throw RefPosGeneratorException_OperationModeChangeNotAllowedForAxisNotInStandstill(text);
}

void BasicPositioningJob::checkAndAdaptToOperationModeOfPreviousJobOnAborting(MotionJobIf* previousJob)
{
    // Both checks either throw or return; neither changes this job or the previous one.
    throwIfChangingFromRunningVelocityJob(previousJob, false);
}

void BasicPositioningJob::checkAndAdaptToOperationModeOfPreviousJobOnBuffered(MotionJobIf* previousJob)
{
    throwIfChangingFromRunningVelocityJob(previousJob, true);
}

} // namespace RefValueChain
