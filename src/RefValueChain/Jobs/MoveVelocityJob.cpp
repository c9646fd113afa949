/*
 * Ties a motion job to a change-velocity algorithm. setMotionAlgorithm() keeps a typed pointer
 * beside the one in the base class, prepare() plans the velocity change through it, and the
 * calculation in each cycle is left to the base. An algorithm must be set before prepare() is
 * called.
 */
#include "RefValueChain/Jobs/MoveVelocityJob.hpp"

#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Trace.hpp"

namespace RefValueChain {

namespace {
constexpr int JobTrace = 8;
}

MoveVelocityJob::MoveVelocityJob(unsigned int operationMode)
    : MotionJobAbstract(Axis::PlcOpen::State::ContinuousMotion, operationMode)
{
}

MotionJobType::Type MoveVelocityJob::getMotionJobType() const
{
    return MotionJobType::MoveVel;
}

void MoveVelocityJob::setMotionAlgorithm(MotionAlgorithmIf* algorithm)
{
    auto* changeVelocityAlgorithm = dynamic_cast<ChangeVelocityAlgorithm*>(algorithm);
    // The base refuses null first, so a refused algorithm changes nothing.
    MotionJobAbstract::setMotionAlgorithm(changeVelocityAlgorithm);
    changeVelocityAlgorithm_ = changeVelocityAlgorithm;
}

void MoveVelocityJob::destroyAndFreeAlgorithm()
{
    // Cleared before the base frees the algorithm, so the typed pointer never outlives it and a
    // later prepare() throws instead of using it.
    changeVelocityAlgorithm_ = nullptr;
    MotionJobAbstract::destroyAndFreeAlgorithm();
}

void MoveVelocityJob::throwExceptionIfCspToCsvIsNotAllowed(MotionJobIf* previousJob) const
{
    throwExceptionIfFollowedAxisSwitchesCspToCsv(previousJob);
}

void MoveVelocityJob::prepare(const Physics::MovementValues& start,
                              PositionInMovementRangeVerifierAdapter& /*verifier*/, unsigned int /*cycleCounter*/,
                              MotionJobIf* previousJob)
{
    // Comes before any planning, so a refused change of mode leaves the algorithm untouched.
    throwExceptionIfCspToCsvIsNotAllowed(previousJob);
    if (changeVelocityAlgorithm_ == nullptr) {
        throw RefPosGeneratorException_NullPointerAsObject("No valid algorithm!");
    }
    // The job runs at its velocity for as long as it lasts: the algorithm must know where
    // the position would drown in rounding.
    changeVelocityAlgorithm_->calculatePositionThreshold();
    changeVelocityAlgorithm_->prepare(start);
    // Reached only when the checks and the planning have succeeded; an exception above skips it.
    setPrepared();
    ZV_TRACE_DEBUG(JobTrace) << "Use moveVelocity with mode " << getCsxOperationMode();
}

MotionJobIf* MoveVelocityJob::performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter)
{
    return performBasicCalculationAndReturnJobForNextCycle(cycleCounter);
}

} // namespace RefValueChain
