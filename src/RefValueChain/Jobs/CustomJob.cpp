/*
 * Passes the work of a synchronized job on to an algorithm that PLC code drives.
 * setMotionAlgorithm must have accepted such an algorithm before prepare and the cyclic
 * calculation can run; without one both throw, while the state and position queries fall back to
 * the base or to a fixed answer. customJobAlgorithm_ is a typed second pointer to the algorithm
 * handed to the base, so both have to be set and cleared together.
 */
#include "RefValueChain/Jobs/CustomJob.hpp"

#include "RefValueChain/Algorithms/CustomJobAlgorithm.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Trace.hpp"

namespace RefValueChain {

namespace {
constexpr int JobTrace = 8;
}

CustomJob::CustomJob(Axis::PlcOpen::State::Type targetPlcState, unsigned int operationMode)
    : SynchronizedMotionJob(targetPlcState, operationMode, Axis::FollowType::Absolute)
{
}

MotionJobType::Type CustomJob::getMotionJobType() const
{
    return MotionJobType::Custom;
}

Axis::PlcOpen::State::Type CustomJob::getTargetPlcState() const
{
    ZV_TRACE_DEBUG(JobTrace) << "CustomJob::getTargetPlcState: ";
    if (customJobAlgorithm_ == nullptr) {
        return SynchronizedMotionJob::getTargetPlcState();
    }
    const Axis::PlcOpen::State::Type requested = customJobAlgorithm_->getTargetPlcState();
    return requested == Axis::PlcOpen::State::Disabled ? Axis::PlcOpen::State::Standstill : requested;
}

bool CustomJob::hasFixedTargetPlcState() const
{
    return false;
}

bool CustomJob::isSynchronousMovement() const
{
    // Compares the state as the PLC code requested it, before the replacement of Disabled that
    // getTargetPlcState makes.
    return customJobAlgorithm_ != nullptr &&
           customJobAlgorithm_->getTargetPlcState() == Axis::PlcOpen::State::SynchronizedMotion;
}

bool CustomJob::isUserSetPositionAllowed() const
{
    return false;
}

Physics::MovementValues CustomJob::getMovementValuesOfPositions() const
{
    if (customJobAlgorithm_ == nullptr) {
        return SynchronizedMotionJob::getMovementValuesOfPositions();
    }
    return customJobAlgorithm_->getMovementValuesOfPositions();
}

void CustomJob::setMotionAlgorithm(MotionAlgorithmIf* algorithm)
{
    if (algorithm == nullptr) {
        throw RefPosGeneratorMotionJobInvalidAlgorithm("motionAlgorithm NULL");
    }
    // A failed cast yields null, which the base gets to refuse. Its call stands before the
    // assignment so that an exception leaves customJobAlgorithm_ at its former value.
    auto* customJobAlgorithm = dynamic_cast<CustomJobAlgorithm*>(algorithm);
    SynchronizedMotionJob::setMotionAlgorithm(customJobAlgorithm);
    customJobAlgorithm_ = customJobAlgorithm;
}

void CustomJob::destroyAndFreeAlgorithm()
{
    // The base withdraws the registration through the algorithm first.
    SynchronizedMotionJob::destroyAndFreeAlgorithm();
    // Cleared so that later queries take the fallback instead of reaching a destroyed algorithm.
    customJobAlgorithm_ = nullptr;
}

void CustomJob::throwExceptionIfCspToCsvIsNotAllowed(MotionJobIf* previousJob) const
{
    throwExceptionIfFollowedAxisSwitchesCspToCsv(previousJob);
}

void CustomJob::prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& /*verifier*/,
                        unsigned int /*cycleCounter*/, MotionJobIf* previousJob)
{
    ZV_TRACE_DEBUG(JobTrace) << "CustomJob::prepare: ";
    if (customJobAlgorithm_ == nullptr) {
        throw RefPosGeneratorMotionJobInvalidAlgorithm("customJobAlgorithm NULL");
    }
    // Both checks come before the registration with the master, so a refusal here leaves no
    // follower entry behind.
    throwExceptionIfCspToCsvIsNotAllowed(previousJob);
    recursiveLoopCheck();
    if (AxisIf* master = customJobAlgorithm_->getMasterAxis()) {
        if (master->getCurrentStateEnum() == Axis::PlcOpen::State::Homing) {
            setState(JobState::error);
            throw RefPosGeneratorException_MasterIsCurrentlyHoming(
                "Cannot start Custom Job when master axis is currently homing");
        }
        registerSynchronousMotion();
    }
    // An exception from the algorithm skips setPrepared, so the job does not count as prepared by
    // this call.
    customJobAlgorithm_->prepare(start);
    setPrepared();
}

MotionJobIf* CustomJob::performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter)
{
    if (customJobAlgorithm_ == nullptr) {
        throw RefPosGeneratorMotionJobInvalidAlgorithm("customJobAlgorithm NULL");
    }
    // The calculation goes first: the state taken over below is then the one reported for this
    // cycle, not the previous one.
    customJobAlgorithm_->calculateMovement(cycleCounter);
    setState(customJobAlgorithm_->getJobState());
    return this;
}

} // namespace RefValueChain
