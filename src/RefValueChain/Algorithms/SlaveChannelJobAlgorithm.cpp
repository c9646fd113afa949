#include "RefValueChain/Algorithms/SlaveChannelJobAlgorithm.hpp"

#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"
#include "RefValueChain/Algorithms/PositioningAlgorithm.hpp"
#include "RefValueChain/Jobs/DefaultErrorStopJob.hpp"
#include "RefValueChain/MultiAxis/MultiAxisGroup.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Exceptions.hpp"

#include <cmath>

namespace RefValueChain {

namespace {

// Far below what any stop refuses to plan from, at any cycle time (a stop from 1e9 on the
// default ramp lasts some 28,000 s, at a cycle of a nanosecond 2.8e13 cycles of the 2^52 a
// plan may last): values within it are taken as they are, without a trial plan.
constexpr double PlainlyPlannable = 1e9;
constexpr double PlainlyPlannablePosition = 1e200;

// The result code with which a stop cannot be planned from the values, 0 where it can: a
// velocity or acceleration beyond what any move is planned from (their products would leave
// the doubles), or values from which the axis's error stop could not be planned even on its
// default ramp, the one it falls back to where its own cannot bring the axis to rest.
Cds::MotionInterfaceResults::Type refusalOfAStopFrom(const Physics::MovementValues& values, double cycleTime)
{
    if (std::fabs(values.velocity) <= PlainlyPlannable && std::fabs(values.acceleration) <= PlainlyPlannable &&
        std::fabs(values.position) <= PlainlyPlannablePosition) {
        return Cds::MotionInterfaceResults::NoError;
    }
    const Cds::MotionInterfaceResults::Type refused =
        RefPosGeneratorInvalidFloatingValue("Set-points no stop can be planned from").getResultCode();
    if (!(std::fabs(values.velocity) <= PositioningAlgorithm::LargestPlannedMagnitude &&
          std::fabs(values.acceleration) <= PositioningAlgorithm::LargestPlannedMagnitude)) {
        return refused;
    }
    ChangeVelocityAlgorithm stop;
    stop.setCycleTime(cycleTime);
    stop.setParameters(&DefaultErrorStopJob::algorithmParameter);
    return stop.canBePlannedFrom(values) ? Cds::MotionInterfaceResults::NoError : refused;
}

} // namespace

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

Physics::MovementValues SlaveChannelJobAlgorithm::getMovementValuesOfPositions() const
{
    Physics::MovementValues values;
    underGroupLock([this, &values] {
        values = MotionAlgorithmAbstract::getMovementValues();
        if (refusalOfAStop_ != Cds::MotionInterfaceResults::NoError) {
            values.velocity = velocityOfPositions_;
            values.acceleration = accelerationOfPositions_;
        }
    });
    return values;
}

Cds::MotionInterfaceResults::Type SlaveChannelJobAlgorithm::getRefusalOfAStopFromTheSetPoints() const
{
    Cds::MotionInterfaceResults::Type refusal = Cds::MotionInterfaceResults::NoError;
    underGroupLock([this, &refusal] { refusal = refusalOfAStop_; });
    return refusal;
}

void SlaveChannelJobAlgorithm::takeValues(const Physics::MovementValues& values)
{
    currentMovementValues_ = values;
    refusalOfAStop_ = refusalOfAStopFrom(values, getCycleTime());
}

void SlaveChannelJobAlgorithm::followThePositions(unsigned int cycleCounter)
{
    if (positionFollowed_ && cycleCounter == cycleOfLastPosition_) {
        return;
    }
    const double position = currentMovementValues_.position;
    const double velocity = (position - lastPosition_) / getCycleTime();
    accelerationOfPositions_ = (velocity - velocityOfPositions_) / getCycleTime();
    velocityOfPositions_ = velocity;
    lastPosition_ = position;
    cycleOfLastPosition_ = cycleCounter;
    positionFollowed_ = true;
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
        Physics::MovementValues values = start;
        values.torque = 0.0;
        takeValues(values);
        positionOffset_ = 0.0;
        // The positions move on from the job before.
        lastPosition_ = start.position;
        velocityOfPositions_ = start.velocity;
        accelerationOfPositions_ = start.acceleration;
        positionFollowed_ = false;
    });
}

void SlaveChannelJobAlgorithm::calculateMovement(unsigned int cycleCounter)
{
    MultiAxisGroup& group = requireGroup();
    group.performCyclicCalculation(getCycleTime(), cycleCounter);
    jobState_ = convertGroupStateToJobState(group.getState());
    underGroupLock([this, cycleCounter] { followThePositions(cycleCounter); });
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
    takeValues(values);
}

void SlaveChannelJobAlgorithm::setPositionRelative(const double& distance)
{
    underGroupLock([this, &distance] {
        currentMovementValues_.position += distance;
        lastPosition_ += distance;
    });
}

void SlaveChannelJobAlgorithm::forceMovementValues(const Physics::MovementValues& values)
{
    underGroupLock([this, &values] {
        lastPosition_ += values.position - MotionAlgorithmAbstract::getMovementValues().position;
        MotionAlgorithmAbstract::forceMovementValues(values);
        refusalOfAStop_ = refusalOfAStopFrom(values, getCycleTime());
    });
}

void SlaveChannelJobAlgorithm::continueRecursiveLoopCheck(const RefChainElementIf* origin,
                                                          bool throughSubsequentJob) const
{
    if (group_ != nullptr) {
        group_->continueRecursiveLoopCheck(origin, throughSubsequentJob);
    }
}

} // namespace RefValueChain
