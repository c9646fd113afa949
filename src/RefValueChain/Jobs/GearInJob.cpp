/*
 * Keeps an axis in step with a master by leaving planning and cycle work to one linear-following
 * algorithm. setMotionAlgorithm stores that algorithm a second time under its own type, prepare
 * uses it to find the master and plan the approach, and isSynchronousMovement reads the coupling
 * from its current section. The algorithm must therefore be set before prepare runs.
 */
#include "RefValueChain/Jobs/GearInJob.hpp"

#include "RefValueChain/Algorithms/LinearFollowingMotionAlgorithm.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

namespace RefValueChain {

GearInJob::GearInJob(unsigned int csxOperationMode)
    : SynchronizedMotionJob(Axis::PlcOpen::State::SynchronizedMotion, csxOperationMode, Axis::FollowType::Incremental)
{
}

MotionJobType::Type GearInJob::getMotionJobType() const
{
    return MotionJobType::Gear;
}

void GearInJob::setMotionAlgorithm(MotionAlgorithmIf* algorithm)
{
    // The base refuses null first, so a refused algorithm changes nothing.
    SynchronizedMotionJob::setMotionAlgorithm(algorithm);
    linearFollowingMotionAlgorithm_ = dynamic_cast<LinearFollowingMotionAlgorithm*>(algorithm);
}

void GearInJob::destroyAndFreeAlgorithm()
{
    // Cleared before the base frees the algorithm, so that neither the getter nor
    // isSynchronousMovement can reach a freed object.
    linearFollowingMotionAlgorithm_ = nullptr;
    SynchronizedMotionJob::destroyAndFreeAlgorithm();
}

void GearInJob::prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& /*verifier*/,
                        unsigned int /*cycleCounter*/, MotionJobIf* /*previousJob*/)
{
    if (linearFollowingMotionAlgorithm_ == nullptr) {
        throw RefPosGeneratorMotionJobInvalidAlgorithm("linearFollowingMotionAlgorithm NULL");
    }
    AxisIf* master = linearFollowingMotionAlgorithm_->getMasterAxis();
    if (master != nullptr && master->getCurrentStateEnum() == Axis::PlcOpen::State::Homing) {
        setState(JobState::error);
        throw RefPosGeneratorException_MasterIsCurrentlyHoming("Cannot start GearIn when master axis is currently homing");
    }
    // The loop is looked for before registering, so a job refused for it has not registered with
    // the master.
    recursiveLoopCheck();
    registerSynchronousMotion();
    linearFollowingMotionAlgorithm_->prepare(start);
    setPrepared();
}

MotionJobIf* GearInJob::performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter)
{
    return performBasicCalculationAndReturnJobForNextCycle(cycleCounter);
}

bool GearInJob::isSynchronousMovement() const
{
    // Without a linear-following algorithm the answer is false rather than an error.
    return linearFollowingMotionAlgorithm_ != nullptr &&
           linearFollowingMotionAlgorithm_->getCurrentDefinitionRangeSection() ==
               DefinitionRangeSection::SteadyStateInDefinitionRange;
}

} // namespace RefValueChain
