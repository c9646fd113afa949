#include "RefValueChain/Jobs/DefaultErrorStopJob.hpp"

#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"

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

bool DefaultErrorStopJob::canChangeToSubsequentJob()
{
    if (getConstReferenceToSubsequentJob() == nullptr) {
        return false;
    }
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
    if (getState() != JobState::done && getState() != JobState::scheduledToBeDone) {
        if (withError) {
            setMotionInterfaceErrorId(result);
            setState(JobState::error);
        } else {
            setMotionInterfaceErrorId(Cds::MotionInterfaceResults::NoError);
            setState(JobState::aborted);
        }
    }
    if (release) {
        unblockDeletion();
    }
}

const Physics::MovementValues& DefaultErrorStopJob::getMovementValues() const
{
    return MotionJobAbstract::getMovementValues();
}

void DefaultErrorStopJob::forceMovementValues(const Physics::MovementValues& movementValues)
{
    MotionJobAbstract::forceMovementValues(movementValues);
}

} // namespace RefValueChain
