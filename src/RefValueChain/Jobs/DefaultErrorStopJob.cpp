/*
 * Runs the error stop on the ramp set in the job's change-velocity algorithm and falls back to a
 * fixed ramp when the preparation refuses that one. The fallback exchanges the thresholds in the
 * algorithm just for the second planning attempt and then puts them back. Termination and
 * hand-over meet in the job state: the end states set by forceTermination are among those that let
 * a following job take over.
 */
#include "RefValueChain/Jobs/DefaultErrorStopJob.hpp"

#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Trace.hpp"

namespace RefValueChain {

// Both built when the module is loaded, in this order: the job parameter points to the
// record above it.
const DefaultErrorStopJobChangeVelocityParameters DefaultErrorStopJob::algorithmParameter(
    0.0, DefaultErrorStopJob::DefaultErrorStopDeceleration, DefaultErrorStopJob::DefaultErrorStopDeceleration,
    DefaultErrorStopJob::DefaultErrorStopJerk);
const MotionJobParameter DefaultErrorStopJob::jobParameter(MotionJobType::ErrorStop,
                                                           &DefaultErrorStopJob::algorithmParameter);

double DefaultErrorStopJob::getCurrentErrorStopDeceleration() const
{
    return changeVelocityAlgorithmOrThrow().getDecelerationThreshold();
}

double DefaultErrorStopJob::getCurrentErrorStopJerk() const
{
    return changeVelocityAlgorithmOrThrow().getJerk();
}

void DefaultErrorStopJob::prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& verifier,
                                  unsigned int cycleCounter, MotionJobIf* previousJob)
{
    // Only a refused floating value leads to the fallback; other exceptions go straight to the
    // caller.
    try {
        ErrorStopJob::prepare(start, verifier, cycleCounter, previousJob);
        return;
    } catch (const RefPosGeneratorInvalidFloatingValue& refused) {
        ZV_TRACE_WARNING(8) << "Error stop ramp refused (" << refused.what() << "): the axis stops on the default ramp";
    }
    ChangeVelocityAlgorithm& algorithm = changeVelocityAlgorithmOrThrow();
    // Kept because setThresholds overwrites them. With a set deceleration of 1e-300, the plan
    // below uses 36000, yet getCurrentErrorStopDeceleration returns 1e-300 again afterwards.
    const double acceleration = algorithm.getAccelerationThreshold();
    const double deceleration = algorithm.getDecelerationThreshold();
    const double jerk = algorithm.getJerk();
    algorithm.setThresholds(0.0, DefaultErrorStopDeceleration, DefaultErrorStopDeceleration, DefaultErrorStopJerk);
    try {
        ErrorStopJob::prepare(start, verifier, cycleCounter, previousJob);
    } catch (...) {
        // The set ramp is restored on failure too, before the exception travels on.
        algorithm.setThresholds(0.0, acceleration, deceleration, jerk);
        throw;
    }
    // The plan is made: the ramp is read again only by the next preparation.
    algorithm.setThresholds(0.0, acceleration, deceleration, jerk);
}

bool DefaultErrorStopJob::canChangeToSubsequentJob()
{
    if (getConstReferenceToSubsequentJob() == nullptr) {
        return false;
    }
    // A waiting job alone is not enough: while this one is still executing, the answer stays
    // false.
    switch (getState()) {
    case JobState::done:
    case JobState::scheduledToBeDone:
    case JobState::aborted:
    case JobState::scheduledToBeAborted:
    case JobState::error:
        return true;
    default:
        return false;
    }
}

void DefaultErrorStopJob::forceTermination(bool withError, Cds::MotionInterfaceResults::Type result, bool release)
{
    // A job that has finished, or is about to, keeps its state and result; a late termination does
    // not turn success into an abort or error.
    if (getState() != JobState::done && getState() != JobState::scheduledToBeDone) {
        if (withError) {
            setMotionInterfaceErrorId(result);
            setState(JobState::error);
        } else {
            setMotionInterfaceErrorId(Cds::MotionInterfaceResults::NoError);
            setState(JobState::aborted);
        }
    }
    // Independent of the state check above, so a job that was already done is released as well.
    if (release) {
        unblockDeletion();
    }
}

} // namespace RefValueChain
