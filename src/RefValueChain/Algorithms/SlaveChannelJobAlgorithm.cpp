#include "RefValueChain/Algorithms/SlaveChannelJobAlgorithm.hpp"

#include "RefValueChain/MultiAxis/MultiAxisGroup.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Exceptions.hpp"

namespace RefValueChain {

MultiAxisGroup& SlaveChannelJobAlgorithm::requireGroup() const
{
    if (group_ == nullptr) {
        throw RefPosGeneratorInvalideParameterType("No MultiaxisGroup connection given");
    }
    return *group_;
}

template <typename Change>
void SlaveChannelJobAlgorithm::underGroupLock(Change change) const
{
    if (group_ == nullptr) {
        change();
        return;
    }
    group_->takeWorkOnChannelLock();
    change();
    group_->giveWorkOnChannelLock();
}

void SlaveChannelJobAlgorithm::prepareForDeletion() { group_ = nullptr; }

const Physics::MovementValues& SlaveChannelJobAlgorithm::getMovementValues() const
{
    underGroupLock([this] { reported_ = MotionAlgorithmAbstract::getMovementValues(); });
    return reported_;
}

void SlaveChannelJobAlgorithm::setParameters(const MotionAlgorithmParameters* parameters)
{
    if (parameters == nullptr) {
        throw RefPosGeneratorInvalideParameterType(
            "In setParameter the parameter types doesn't fit to SlaveChannelJobParameters");
    }
}

void SlaveChannelJobAlgorithm::prepare(const Physics::MovementValues& start)
{
    MultiAxisGroup& group = requireGroup();
    group.checkIfAnyAddedMasterCreatesALoop();
    underGroupLock([this, &start] {
        currentMovementValues_ = start;
        currentMovementValues_.torque = 0.0;
        positionOffset_ = 0.0;
    });
}

void SlaveChannelJobAlgorithm::calculateMovement(unsigned int cycleCounter)
{
    MultiAxisGroup& group = requireGroup();
    group.performCyclicCalculation(getCycleTime(), cycleCounter);
    jobState_ = convertGroupStateToJobState(group.getState());
}

JobState::Type SlaveChannelJobAlgorithm::convertGroupStateToJobState(JobState::Type groupState)
{
    if (groupState == JobState::scheduledToBeAborted) {
        throw Util::EnumException_BadGroupStateToJobstateConversion(
            "GrouptState type could not be converted to jobtState type");
    }
    if (groupState > JobState::scheduledToBeAborted) {
        return JobState::idle;
    }
    return groupState;
}

void SlaveChannelJobAlgorithm::setMovementValues(const Physics::MovementValues& values)
{
    // The caller (the group's step or the facade) holds the group's lock.
    currentMovementValues_ = values;
}

void SlaveChannelJobAlgorithm::setPositionRelative(const double& distance)
{
    underGroupLock([this, &distance] { currentMovementValues_.position += distance; });
}

void SlaveChannelJobAlgorithm::continueRecursiveLoopCheck(const RefChainElementIf* origin,
                                                          bool throughSubsequentJob) const
{
    if (group_ != nullptr) {
        group_->continueRecursiveLoopCheck(origin, throughSubsequentJob);
    }
}

} // namespace RefValueChain
