#include "RefValueChain/Jobs/JobConnectorBlending.hpp"

#include "Cds/MotionInterfaceErrorSource.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"
#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Jobs/BasicPositioningJob.hpp"
#include "RefValueChain/Jobs/MotionJobAbstract.hpp"
#include "Util/Trace.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace RefValueChain {

namespace {

constexpr int BlendingTrace = 8;

bool isPositioningKind(MotionJobType::Type type) noexcept
{
    return type == MotionJobType::Positioning || type == MotionJobType::Relative ||
           type == MotionJobType::Absolute || type == MotionJobType::Additive;
}

bool mayBeBlendedInto(MotionJobType::Type type) noexcept
{
    return isPositioningKind(type) || type == MotionJobType::MoveVel;
}

Cds::MotionInterfaceErrorSource::Type errorSourceOf(const MotionJobIf& job)
{
    return Cds::MotionInterfaceErrorSource::convertMotionJobToErrorSourceEnum(job.getMotionJobType());
}

double jointVelocity(Axis::BufferMode::Type bufferMode, double vF, double vS)
{
    switch (bufferMode) {
    case Axis::BufferMode::BlendingLow:
        return std::fabs(vF) < std::fabs(vS) ? vF : vS;
    case Axis::BufferMode::BlendingPrevious:
        return vF;
    case Axis::BufferMode::BlendingNext:
        return vS;
    case Axis::BufferMode::BlendingHigh:
        return std::fabs(vF) > std::fabs(vS) ? vF : vS;
    default:
        throw AxisException_InvalidBufferMode("Invalid value for BufferMode parameter", 0);
    }
}

} // namespace

void JobConnectorBlending::connectJobViaBlending(MotionJobIf* first, MotionJobIf* second,
                                                 Axis::BufferMode::Type bufferMode) const
{
    if (first == nullptr || second == nullptr || MotionJobAbstract::isIdleJob(first)) {
        return;
    }
    const MotionJobType::Type firstType = first->getMotionJobType();
    if (!mayBeBlendedInto(second->getMotionJobType())) {
        throw AxisException_JobTypeNotAllowedToBeBlended("Job not qualified to be blended into", first->getIecId(),
                                                         errorSourceOf(*first));
    }
    auto* positioningJob = isPositioningKind(firstType) ? dynamic_cast<MotionJobAbstract*>(first) : nullptr;
    if (positioningJob == nullptr) {
        throw AxisException_ActiveJobNotAllowedToBeFollowedByBlending(
            "Active job not allowed to be followed by blending", first->getIecId(), errorSourceOf(*first));
    }
    positioningJob->reprepareForBlending(bufferMode);
}

void JobConnectorBlending::reprepareJobDueToBlendingJob(const BlendingParameters& parameters,
                                                        PositionInMovementRangeVerifierAdapter* verifier,
                                                        unsigned int timeStamp) const
{
    MotionJobIf* const firstJob = parameters.firstJob;
    MotionJobIf* const secondJob = parameters.secondJob;
    if (firstJob == nullptr || secondJob == nullptr) {
        throw AxisException_InvalidJobReference("No jobs to blend", 0);
    }
    auto* const first = dynamic_cast<BasicPositioningJob*>(firstJob);
    PositioningAlgorithm* const algorithm = first != nullptr ? first->getPositioningAlgorithm() : nullptr;
    if (algorithm == nullptr || !algorithm->trajectoryIsCalculated()) {
        throw AxisException_ActiveJobNotAllowedToBeFollowedByBlending(
            "Active job not allowed to be followed by blending", firstJob->getIecId(), errorSourceOf(*firstJob));
    }
    // A job that is not connected to an axis runs on a linear axis.
    PositionInMovementRangeVerifierAdapter linearAxis;
    PositionInMovementRangeVerifierAdapter& range = verifier != nullptr ? *verifier : linearAxis;

    const double previousEndTime = algorithm->getActiveTrajectory().getEndTime();
    // When the first job would reach its end point, counted from now.
    const double previousTimeToEndPoint = algorithm->getTimeAtEndPoint() - algorithm->getElapsedTime();
    PositioningParameters record = algorithm->getParameter();
    // Where the first move is stretched, its positions move at another velocity than the
    // one it hands out: the new plan goes on from theirs.
    const Physics::MovementValues current = algorithm->getMovementValuesOfPositions();
    // Both in the positions the axis counts now.
    const double endPosition = first->getProfileEndPosition();
    TargetPositionDescription& target = record.getTargetPositionDescription();
    // The same end point, from here. On a modulo axis the first planning has already made
    // an absolute target linear, and wraps have moved the axis's positions since: planning
    // it as an absolute target again would miss the end point by whole periods.
    if (target.relative || range.getLimitType() == MovementLimitType::Modulo) {
        target.relative = true;
        target.targetPosition = endPosition - current.position;
    }

    const double vF = getSignedPositioningVelocityDependingOnMovementDirection(algorithm, current.position, &range);
    const double vS = getSignedJobVelocityDependingOnMovementDirection(secondJob, endPosition);
    target.targetVelocity = jointVelocity(parameters.bufferMode, vF, vS);
    ZV_TRACE_DEBUG(BlendingTrace) << "Blending mode " << static_cast<unsigned int>(parameters.bufferMode) << ": "
                                  << vF << " / " << vS << " -> " << target.targetVelocity;

    // How far the first job's own plan still moves back short of its end point (braking a
    // motion it took over the other way); the new plan may do no more than that.
    const double backBefore = algorithm->getTravelBackShortOfEndPoint();
    algorithm->setParameters(&record);
    firstJob->prepare(current, range, timeStamp, nullptr);

    // A new plan that passes the end point on the first job's way reaches it no later than
    // the first job would have, both counted from now: one that would take longer can only
    // by running past the end point and back through it for a run-up. A blend into a move
    // of the other direction turns round at the end point, which takes longer than the
    // first job had planned from its start; it is refused only where its new plan alone
    // takes longer than that.
    const bool turnsRound = (target.targetVelocity < 0.0 && vF > 0.0) || (target.targetVelocity > 0.0 && vF < 0.0);
    const bool overshoots =
        turnsRound ? algorithm->getActiveTrajectory().getEndTime() > previousEndTime
                   : algorithm->getTimeAtEndPoint() > previousTimeToEndPoint + PositioningAlgorithm::DefaultEndTolerance;
    // Nor may it reach the joint velocity by a run-up that moves the first job back, against
    // its way, short of its end point: a slow first job leaves the time for one, but the job
    // would move the other way than it was asked to. (Turning round beyond the end point, for
    // a follower of the other direction, is no such run-up.)
    const double rounding = 64.0 * std::numeric_limits<double>::epsilon() *
                            std::max(std::fabs(current.position), std::fabs(endPosition));
    const bool runsBack = algorithm->getTravelBackShortOfEndPoint() >
                          backBefore + 1e-9 * std::fabs(endPosition - current.position) + rounding;
    if (overshoots || runsBack) {
        AxisException_BlendingOvershootsFirstJob overshoot("This blending would overshoot the first job",
                                                           firstJob->getIecId());
        overshoot.setErrorSource(errorSourceOf(*secondJob));
        throw overshoot;
    }
}

double JobConnectorBlending::getSignedPositioningVelocityDependingOnMovementDirection(
    const PositioningAlgorithm* algorithm, double position, const PositionInMovementRangeVerifierAdapter* verifier)
{
    if (algorithm == nullptr) {
        return 0.0;
    }
    const PositioningParameters record = algorithm->getParameter();
    const double velocity = record.getCruisingVelocity();
    const TargetPositionDescription& target = record.getTargetPositionDescription();
    if (target.relative) {
        return target.targetPosition < 0.0 ? -velocity : velocity;
    }
    if (verifier != nullptr && verifier->getLimitType() == MovementLimitType::Modulo) {
        if (algorithm->trajectoryIsCalculated()) {
            // Planning has made the target linear, counted from where the move began.
            return target.targetPosition < algorithm->getActiveTrajectory().getInitialPosition() ? -velocity
                                                                                                   : velocity;
        }
        // The direction decides which way round the target is reached, seen from where
        // the move starts.
        TargetPositionDescription linear = target;
        verifier->determinePositioningInformationForModuloWithDirection(linear, record.getDirection(), position);
        if (linear.relative) {
            return linear.targetPosition < 0.0 ? -velocity : velocity;
        }
        return linear.targetPosition < position ? -velocity : velocity;
    }
    return target.targetPosition < position ? -velocity : velocity;
}

double JobConnectorBlending::getSignedJobVelocityDependingOnMovementDirection(MotionJobIf* job, double position)
{
    if (job == nullptr) {
        return 0.0;
    }
    const MotionJobType::Type type = job->getMotionJobType();
    if (type == MotionJobType::MoveVel) {
        const auto* velocityChange = dynamic_cast<const ChangeVelocityAlgorithm*>(job->getMotionAlgorithm());
        return velocityChange != nullptr ? velocityChange->getDesiredVelocity() : 0.0;
    }
    if (isPositioningKind(type)) {
        return getSignedPositioningVelocityDependingOnMovementDirection(
            dynamic_cast<const PositioningAlgorithm*>(job->getMotionAlgorithm()), position,
            job->getPositionInRangeVerifier());
    }
    return 0.0;
}

} // namespace RefValueChain
