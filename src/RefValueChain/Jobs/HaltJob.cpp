/*
 * Brings an axis to rest with the cycle calculation of the shared job base and decides when the
 * job linked behind it may take over. The algorithm is kept both in the base and under its own
 * type, and the two are set and dropped together. canChangeToSubsequentJob is more than a query:
 * it can move the job's own state on.
 */
#include "RefValueChain/Jobs/HaltJob.hpp"

#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"

namespace RefValueChain {

HaltJob::HaltJob() : MotionJobAbstract(Axis::PlcOpen::State::DiscreteMotion, OperationMode::Position) {}

MotionJobType::Type HaltJob::getMotionJobType() const
{
    return MotionJobType::Halt;
}

void HaltJob::setMotionAlgorithm(MotionAlgorithmIf* algorithm)
{
    // The base refuses null first, so a refused algorithm changes nothing.
    MotionJobAbstract::setMotionAlgorithm(algorithm);
    changeVelocityAlgorithm_ = dynamic_cast<ChangeVelocityAlgorithm*>(algorithm);
}

void HaltJob::destroyAndFreeAlgorithm()
{
    changeVelocityAlgorithm_ = nullptr;
    MotionJobAbstract::destroyAndFreeAlgorithm();
}

MotionJobIf* HaltJob::performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter)
{
    return performBasicCalculationAndReturnJobForNextCycle(cycleCounter);
}

bool HaltJob::canChangeToSubsequentJob()
{
    const MotionJobIf* subsequent = getConstReferenceToSubsequentJob();
    if (subsequent == nullptr) {
        return false;
    }
    switch (getState()) {
    case JobState::done:
    case JobState::scheduledToBeDone:
    case JobState::aborted:
    case JobState::scheduledToBeAborted:
        return true;
    // At rest the halt ends only because a successor exists. The first call moves steady to
    // scheduledToBeDone, and a repeated call then returns true through the cases above without
    // another change.
    case JobState::steady:
        setState(JobState::scheduledToBeDone);
        return true;
    default:
        break;
    }
    const MotionJobType::Type subsequentType = subsequent->getMotionJobType();
    // Reached while the halt is still under way: a stop turns it to aborted and takes over, while
    // a buffered move gets false and has to ask again.
    if (subsequentType == MotionJobType::ErrorStop || subsequentType == MotionJobType::Stop) {
        setState(JobState::aborted);
        return true;
    }
    return false;
}

void HaltJob::takeOperationModeOf(const MotionJobIf* previousJob)
{
    setCsxOperationMode(previousJob != nullptr ? previousJob->getCsxOperationMode()
                                               : static_cast<unsigned int>(OperationMode::Position));
}

void HaltJob::checkAndAdaptToOperationModeOfPreviousJobOnAborting(MotionJobIf* previousJob)
{
    takeOperationModeOf(previousJob);
}

void HaltJob::checkAndAdaptToOperationModeOfPreviousJobOnBuffered(MotionJobIf* previousJob)
{
    takeOperationModeOf(previousJob);
}

bool HaltJob::automaticSwitchToStandstillWhenFinished() const
{
    return true;
}

} // namespace RefValueChain
