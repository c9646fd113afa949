/*
 * Plans a positioning whose distance is first extended by what the previous job still had to
 * travel, and reports the end of that profile as its own target.
 */
#include "RefValueChain/Jobs/AdditivePositioningJob.hpp"

#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

namespace RefValueChain {

void AdditivePositioningJob::prepare(const Physics::MovementValues& start,
                                     PositionInMovementRangeVerifierAdapter& /*verifier*/,
                                     unsigned int /*cycleCounter*/, MotionJobIf* previousJob)
{
    PositioningAlgorithm* const algorithm = getPositioningAlgorithm();
    if (algorithm == nullptr) {
        throw RefPosGeneratorMotionJobInvalidAlgorithm("Algorithm not set properly!");
    }
    if (previousJob != nullptr && previousJob != this && previousJob->hasTargetPosition()) {
        // Has to happen before the algorithm plans. With a previous target of 100, a start at 60
        // and a distance of 50, the offset is 40, so the move covers 90 and ends at 150.
        algorithm->addOffsetToTargetPosition(previousJob->getTargetPosition() - start.position);
    }
    algorithm->prepare(start);
    markPrepared();
}

bool AdditivePositioningJob::hasTargetPosition()
{
    return isProfilePlanned();
}

double AdditivePositioningJob::getTargetPosition()
{
    return getProfileEndPosition();
}

MotionJobType::Type AdditivePositioningJob::getMotionJobType() const
{
    return MotionJobType::Additive;
}

} // namespace RefValueChain
