#include "RefValueChain/Jobs/IdleJob.hpp"

#include "RefValueChain/Axis/AxisStateMachine.hpp"

namespace RefValueChain {

namespace {

using PlcState = Axis::PlcOpen::State;

// Every homing job hands over to the idle job in the cycle its homing ends, the drive-based
// one too: the idle job then finds the axis still in Homing and shows Standstill once.
bool isHomingJobType(MotionJobType::Type type) noexcept
{
    return type == MotionJobType::ControllerBasedHomingDigitalInput ||
           type == MotionJobType::ControllerBasedHomingTouchProbe || type == MotionJobType::TorqueHoming ||
           type == MotionJobType::DriveBasedHoming;
}

} // namespace

IdleJob::IdleJob() : MotionJobAbstract(PlcState::Disabled, OperationMode::Position) {}

MotionJobType::Type IdleJob::getMotionJobType() const
{
    return MotionJobType::Idle;
}

void IdleJob::prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& /*verifier*/,
                      unsigned int /*cycleCounter*/, MotionJobIf* previousJob)
{
    takeOperationModeOf(previousJob);
    heldMovementValues_ = start;
    setPrepared();
    previousJobWasHoming_ = previousJob != nullptr && isHomingJobType(previousJob->getMotionJobType());
}

bool IdleJob::performCyclicCalculationAndTraceActiveJob(unsigned int /*cycleCounter*/, MotionJobIf** activeJob)
{
    PlcState::Type target = PlcState::Standstill;
    // Without an axis the idle job keeps reporting what it saw last.
    const Axis::AxisStateMachine* stateMachine = getAxisStateMachine();
    if (stateMachine != nullptr) {
        lastAxisState_ = stateMachine->getCurrentStateEnum();
    }
    const PlcState::Type axisState = lastAxisState_;
    MotionJobIf* const subsequent = getSubsequentJob();

    if (axisState == PlcState::ErrorStop || axisState == PlcState::Disabled) {
        target = axisState;
        if (axisState == PlcState::Disabled) {
            setCsxOperationMode(OperationMode::Position);
        }
    } else if (axisState == PlcState::Homing) {
        // Right after a homing job the axis is shown at standstill once; otherwise a homing
        // that nothing follows keeps the axis homing.
        if (!previousJobWasHoming_ && subsequent == nullptr) {
            target = PlcState::Homing;
        } else {
            previousJobWasHoming_ = false;
        }
    }
    setTargetPlcState(target);

    if (subsequent != nullptr) {
        setState(JobState::idle);
        removePreparedFlag();
        if (activeJob != nullptr) {
            *activeJob = subsequent;
        }
        resetSubsequentJob();
        return false;
    }
    setState(JobState::executing);
    heldMovementValues_.velocity = 0.0;
    heldMovementValues_.acceleration = 0.0;
    return true;
}

const Physics::MovementValues& IdleJob::getMovementValues() const
{
    return heldMovementValues_;
}

void IdleJob::forceMovementValues(const Physics::MovementValues& movementValues)
{
    heldMovementValues_ = movementValues;
}

void IdleJob::setPositionRelative(const double& distance)
{
    heldMovementValues_.position += distance;
}

void IdleJob::setCycleTime(double cycleTime)
{
    cycleTime_ = cycleTime;
}

double IdleJob::getCycleTime() const
{
    return cycleTime_;
}

void IdleJob::takeOperationModeOf(const MotionJobIf* previousJob)
{
    setCsxOperationMode(previousJob != nullptr ? previousJob->getCsxOperationMode()
                                               : static_cast<unsigned int>(OperationMode::Position));
}

void IdleJob::checkAndAdaptToOperationModeOfPreviousJobOnAborting(MotionJobIf* previousJob)
{
    takeOperationModeOf(previousJob);
}

void IdleJob::checkAndAdaptToOperationModeOfPreviousJobOnBuffered(MotionJobIf* previousJob)
{
    takeOperationModeOf(previousJob);
}

void IdleJob::setOperationModeToCsp()
{
    setCsxOperationMode(OperationMode::Position);
}

bool IdleJob::readyToBeInterruptedBySubsequentJob() const
{
    return getConstReferenceToSubsequentJob() != nullptr;
}

std::uint32_t IdleJob::getCallbackEventID() const
{
    return 0;
}

void IdleJob::prepareForDeletion(MotionJobManagerIf* /*manager*/) {}

} // namespace RefValueChain
