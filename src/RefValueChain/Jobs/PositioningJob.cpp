#include "RefValueChain/Jobs/PositioningJob.hpp"

#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

namespace RefValueChain {

PositioningJob::PositioningJob(MotionJobType::Type type) : type_(type) {}

bool PositioningJob::needsHomedAxis() const
{
    const PositioningAlgorithm* const algorithm = getPositioningAlgorithm();
    return algorithm != nullptr && algorithm->isAbsolutePositioning();
}

void PositioningJob::prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& verifier,
                             unsigned int /*cycleCounter*/, MotionJobIf* previousJob)
{
    PositioningAlgorithm* const algorithm = getPositioningAlgorithm();
    if (algorithm == nullptr) {
        throw RefPosGeneratorMotionJobInvalidAlgorithm("Algorithm not set properly!");
    }
    // A job that ended moving hands over once the rest of the cycle in which it passed its
    // end point has carried the axis on: a relative move counts from that end point, as if
    // it had taken over there.
    const double beyond =
        algorithm->isAbsolutePositioning() || previousJob == this
            ? 0.0
            : BasicPositioningJob::distanceMovedOnPastEndPointOf(previousJob, start.position);
    algorithm->addOffsetToTargetPosition(-beyond);
    try {
        algorithm->prepare(start, verifier);
    } catch (...) {
        algorithm->addOffsetToTargetPosition(beyond);
        throw;
    }
    markPrepared();
}

bool PositioningJob::hasTargetPosition()
{
    const PositioningAlgorithm* const algorithm = getPositioningAlgorithm();
    return algorithm != nullptr && algorithm->trajectoryIsCalculated();
}

double PositioningJob::getTargetPosition()
{
    const PositioningAlgorithm* const algorithm = getPositioningAlgorithm();
    if (algorithm == nullptr) {
        throw RefPosGeneratorMotionJobInvalidAlgorithm("Algorithm is a NULL-pointer");
    }
    // Once planned, the profile's end is the target: on a modulo axis the planning has
    // turned an absolute target into a linear one, and wraps since then have moved the
    // job's positions; the record's target would name another point.
    if (algorithm->trajectoryIsCalculated()) {
        return getProfileEndPosition();
    }
    if (algorithm->isAbsolutePositioning()) {
        return algorithm->getParameter().getTargetPositionDescription().targetPosition;
    }
    throw RefPosGeneratorNoTargetPositionDefined("job does not define a target position");
}

MotionJobType::Type PositioningJob::getMotionJobType() const
{
    return type_;
}

} // namespace RefValueChain
