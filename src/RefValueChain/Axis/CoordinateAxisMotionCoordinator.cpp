#include "RefValueChain/Axis/CoordinateAxisMotionCoordinator.hpp"

#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"
#include "RefValueChain/Algorithms/HoldPositionAlgorithm.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmIf.hpp"
#include "RefValueChain/Algorithms/ParameterRecordChecks.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Axis/AxisInternalContextIf.hpp"
#include "RefValueChain/Axis/AxisInternalContextLockGuard.hpp"
#include "RefValueChain/Axis/AxisStateMachine.hpp"
#include "RefValueChain/Axis/AxisSynchronousMotionReferenceCounter.hpp"
#include "RefValueChain/Axis/JobExecuteCommandRefCounter.hpp"
#include "RefValueChain/Cam/CamInAlgorithmAbstract.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/MasterAsSeenBySlave/MasterAsSeenBySlaveGeneratorIf.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/RefValueChainFacadeIf.hpp"
#include "Util/Trace.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace RefValueChain {

namespace {

using PlcState = Axis::PlcOpen::State;

using Results = Cds::MotionInterfaceResults;

bool sameBits(double a, double b) noexcept
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Also compares the padding: values that are the same field by field may still differ
// there, and are then taken as different, which only costs a calculation.
bool sameBits(const Physics::MovementValues& a, const Physics::MovementValues& b) noexcept
{
    return std::memcmp(&a, &b, sizeof(Physics::MovementValues)) == 0;
}

template <typename Algorithm>
void buildAlgorithmInJob(MotionJobIf& job, const MotionJobParameter& parameter)
{
    auto* algorithm = ::new (job.reserveAndGetMemoryForAlgorithm()) Algorithm();
    algorithm->setParameters(parameter.getAlgorithmParameters());
    job.setMotionAlgorithm(algorithm);
}

// Adds how much faster the positions of the chain's active job move, and accelerate, than
// the velocity and acceleration it hands out: a move stretched to whole cycles hands out its
// profile's. Nothing for any other job, nor for one not prepared yet.
void addMotionOfPositions(const MovementValuesDeliverer& chain, Physics::MovementValues& values)
{
    const MotionJobIf* const job = chain.getActiveJob();
    if (job == nullptr || !job->isPrepared()) {
        return;
    }
    const Physics::MovementValues own = job->getMovementValuesOfPositions();
    const Physics::MovementValues& handedOut = job->getMovementValues();
    // What the job hands out comes off first: a value that dwarfs its positions' motion (a
    // set-point of 1e300 that PLC code wrote) would swallow the difference.
    values.velocity = (values.velocity - handedOut.velocity) + own.velocity;
    values.acceleration = (values.acceleration - handedOut.acceleration) + own.acceleration;
}

} // namespace

CoordinateAxisMotionCoordinator::CoordinateAxisMotionCoordinator(
    RefValueChainFacadeIf& facade, AxisInternalContextIf& context, PositionInMovementRangeVerifierAdapter* verifier,
    Axis::AxisSynchronousMotionReferenceCounter* synchronousMotionCounter,
    Axis::JobExecuteCommandRefCounter* jobExecuteCommandCounter, MovementValuesDeliverer* mainDeliverer)
    : facade_(facade),
      context_(context),
      superimposedDeliverer_(*mainDeliverer, *context.getAxisStateMachine(), superimposedVerifier_,
                             superimposedIdleJob_),
      internalGenerator_(*mainDeliverer, *context.getAxisStateMachine(), generatorVerifier_),
      currentGenerator_(&internalGenerator_)
{
    buildAlgorithmInJob<ChangeVelocityAlgorithm>(errorStopJob_, DefaultErrorStopJob::jobParameter);
    buildAlgorithmInJob<HoldPositionAlgorithm>(holdStopJob_, DefaultHoldStopJob::jobParameter);
    // A superimposed move is relative: it never waits for homing.
    superimposedDeliverer_.setHomedState(true);
    // Nothing below can fail: from here on the coordinator owns them.
    jobExecuteCommandCounter_.reset(jobExecuteCommandCounter);
    synchronousMotionCounter_.reset(synchronousMotionCounter);
    verifier_.reset(verifier);
    mainDeliverer_.reset(mainDeliverer);
}

// The members go in reverse order of declaration: the stop jobs, the generator with its
// phasing chain and the superimposed chain first, then the main chain, the verifier and
// the counters they referred to.
CoordinateAxisMotionCoordinator::~CoordinateAxisMotionCoordinator() = default;

// ---------------------------------------------------------------------------------------
// Chains

bool CoordinateAxisMotionCoordinator::chainHoldsJob(const MovementValuesDeliverer& deliverer)
{
    MotionJobIf& idleJob = deliverer.getIdleJob();
    if (deliverer.getActiveJob() != &idleJob) {
        return true;
    }
    const MotionJobIf* next = idleJob.getSubsequentJob();
    return next != nullptr && next != &idleJob;
}

bool CoordinateAxisMotionCoordinator::isMainActiveJobIdle() const
{
    return mainDeliverer_->getActiveJob() == &mainDeliverer_->getIdleJob();
}

// ---------------------------------------------------------------------------------------
// Cycle

void CoordinateAxisMotionCoordinator::performCyclicCalculationByActiveCommunication(double /*cycleTime*/,
                                                                                    unsigned int cycleCounter)
{
    internalGenerator_.beginCycle(cycleCounter);
    // What a recalculation of this cycle starts from. (Values taken from outside the chains
    // since the last calculated cycle move as they say.)
    handedOutBeforeThisCycle_ = currentMovementValues_;
    handedOutBeforeThisCycleOfPositions_ =
        sameBits(currentMovementValuesOfPositions_.position, currentMovementValues_.position)
            ? currentMovementValuesOfPositions_
            : currentMovementValues_;
    // Only a wrap needs the main chain's position from before the cycle. The range, and so
    // whether the verifier wraps, changes only under the axis lock that the cycle holds.
    const bool mayWrap =
        verifier_->getLimitType() == MovementLimitType::Modulo || verifier_->hasModuloOverflowOccured();
    const double mainSnapshotPosition = mayWrap ? mainDeliverer_->getMovementValues().position : 0.0;
    calculateMainMovementValues(cycleCounter);
    calculateSuperimposedMovementValues(cycleCounter);
    checkAndTakeCurrentMovementValues();
    if (mainDeliverer_->isHomed() && verifier_->hasPositionLeftMovementRange() &&
        context_.getCurrentStateEnum() != PlcState::ErrorStop) {
        limitBroken_ = true;
        throw RefPosGeneratorLimitsBroken("Last movement values invalid");
    }
    handlePossibleModuloOverflow(mainSnapshotPosition);
    if (currentGenerator_->isPhasingActive() &&
        (isMainActiveJobIdle() || mainDeliverer_->getActiveJob()->getMotionJobType() != MotionJobType::Cam)) {
        // The PLC sees the phasing end with the result, as when its master changes.
        currentGenerator_->terminatePhasingJobs(true, Results::MasterViewChanged);
    }
    if (currentGenerator_->isPreviousConnectedJobAborted()) {
        currentGenerator_ = &internalGenerator_;
    }
    currentMovementValues_ = verifier_->getVerifiedMovementValuesForAxis();
    currentMovementValuesOfPositions_ = getVerifiedMovementValuesOfPositions();
    changeAxisStateIfNecessary();
}

void CoordinateAxisMotionCoordinator::recalculateLastCycleByActiveCommunication(double /*cycleTime*/,
                                                                                unsigned int cycleCounter)
{
    limitBroken_ = false;
    // From the values handed out before the failing cycle: a failure as late as the state
    // change comes after the cycle's values were taken as the current ones.
    verifier_->checkAndTakeNewRefMovementValues(handedOutBeforeThisCycle_);
    verifier_->resetSetposMarker();
    // The job ended by the error has calculated the failing cycle already, so the motion of
    // its positions that the ending of the chain added is that cycle's: the error stop takes
    // over from the values handed out last, moving as their positions did then.
    mainDeliverer_->setMovementValues(handedOutBeforeThisCycleOfPositions_);
    calculateMainMovementValues(cycleCounter);
    verifier_->checkAndTakeNewRefMovementValues(mainDeliverer_->getMovementValues());
    context_.changeStateByEnum(mainDeliverer_->getActiveJob()->getTargetPlcState());
    currentMovementValues_ = verifier_->getVerifiedMovementValuesForAxis();
    currentMovementValuesOfPositions_ = currentMovementValues_;
}

void CoordinateAxisMotionCoordinator::checkAndTakeCurrentMovementValues()
{
    Physics::MovementValues sum = mainDeliverer_->getMovementValues();
    const Physics::MovementValues& superimposed = superimposedDeliverer_.getMovementValues();
    sum.position += superimposed.position;
    sum.velocity += superimposed.velocity;
    sum.acceleration += superimposed.acceleration;
    verifier_->checkAndTakeNewRefMovementValues(sum);
    takenFromTheChains_ = verifier_->getVerifiedMovementValuesForAxis();
    motionOfPositions_ = takenFromTheChains_;
    if (verifier_->seesReferenceValues()) {
        addMotionOfPositions(*mainDeliverer_, motionOfPositions_);
        addMotionOfPositions(superimposedDeliverer_, motionOfPositions_);
    }
}

void CoordinateAxisMotionCoordinator::throwCalculationDoesNotEnd() const
{
    ZV_TRACE_ERROR(8) << "calculateMainMovementValues took too long";
    throw AxisException_InvalidJobReference("job calculation does not end in two cycles", iecId_);
}

void CoordinateAxisMotionCoordinator::calculateMainMovementValues(std::uint32_t cycleCounter)
{
    // A pass whose job hands over makes the next job calculate the same cycle; a chain
    // that still hands over after the last pass is stuck. The last pass counts when it
    // calculates.
    for (int pass = 0; pass < MaximumPassesPerCycle; ++pass) {
        MotionJobIf* const previousActiveJob = mainDeliverer_->getActiveJob();
        const MotionJobCalculationState::Type state = mainDeliverer_->processActiveJob(cycleCounter);
        settleFusionAwaitingPreparation();
        fuseSuperimposeIntoMainMovementValuesIfNeccessary(previousActiveJob);
        if (state == MotionJobCalculationState::MovementValuesCalculated) {
            return;
        }
    }
    throwCalculationDoesNotEnd();
}

void CoordinateAxisMotionCoordinator::fuseSuperimposeIntoMainMovementValuesIfNeccessary(MotionJobIf* previousActiveJob)
{
    // The superimposed motion is on its way into the job taking over; until that job is
    // prepared it stays where it is.
    if (mainDeliverer_->isFusionAwaitingPreparation()) {
        return;
    }
    const unsigned int previousMode = previousActiveJob->getCsxOperationMode();
    // Superimposing is a position-mode matter: a main chain leaving position mode takes
    // the superimposed motion with it.
    if (fusePending_ || (previousMode == OperationMode::Position &&
                         mainDeliverer_->getActiveJob()->getCsxOperationMode() != previousMode)) {
        fuseSuperimposedIntoMainJob();
        return;
    }
    if (previousActiveJob->getState() != JobState::done) {
        return;
    }
    const double superimposedPosition = superimposedDeliverer_.getMovementValues().position;
    if (std::fabs(superimposedPosition) > Epsilon) {
        mainDeliverer_->setRelativePosition(superimposedPosition);
        superimposedDeliverer_.setRelativePosition(-superimposedPosition);
    }
}

void CoordinateAxisMotionCoordinator::fuseSuperimposedIntoMainJob()
{
    mainDeliverer_->fuseMovementValuesIntoCurrentMovement(superimposedDeliverer_.getMovementValues());
    fusePending_ = false;
    // A job taking over that is not prepared yet starts from them once it is; refused, it
    // leaves the superimposed move running on the job before it.
    if (!mainDeliverer_->isFusionAwaitingPreparation()) {
        endSuperimposedMotionFusedIntoMainChain();
    }
}

void CoordinateAxisMotionCoordinator::settleFusionAwaitingPreparation()
{
    if (mainDeliverer_->takeFusionOutcome() == MovementValuesDeliverer::Fusion::Taken) {
        endSuperimposedMotionFusedIntoMainChain();
    }
}

void CoordinateAxisMotionCoordinator::endSuperimposedMotionFusedIntoMainChain()
{
    superimposedDeliverer_.abortActiveJob();
    superimposedSnapshot_.position = 0.0;
    superimposedSnapshot_.velocity = 0.0;
    superimposedSnapshot_.acceleration = 0.0;
    superimposedDeliverer_.setMovementValues(superimposedSnapshot_);
}

// The superimposed chain spends nearly all its time at rest: its idle job alone, with
// nothing buffered. A cycle of it writes the axis state it sees and the target state that
// follows from it into the idle job, marks it executing, zeroes its velocity and
// acceleration, and hands its values to the chain and the snapshot, adding the distance
// they moved (none) to the covered distance. When every one of those fields already holds,
// bit for bit, what the cycle would write, the cycle changes nothing and is left out. A
// homing axis is always calculated: the idle job's target depends on its own history there.
bool CoordinateAxisMotionCoordinator::isSuperimposedRestCycleWithoutEffect()
{
    IdleJob& idle = superimposedIdleJob_;
    if (superimposedDeliverer_.getActiveJob() != &idle || idle.getSubsequentJob() != nullptr || !idle.isPrepared() ||
        idle.getState() != JobState::executing) {
        return false;
    }
    const PlcState::Type state = superimposedDeliverer_.getStateMachine().getCurrentStateEnum();
    if (state != idle.getLastAxisState() || state == PlcState::Homing) {
        return false;
    }
    const bool heldState = state == PlcState::ErrorStop || state == PlcState::Disabled;
    if (idle.getTargetPlcState() != (heldState ? state : PlcState::Standstill) ||
        (state == PlcState::Disabled && idle.getCsxOperationMode() != OperationMode::Position)) {
        return false;
    }
    const Physics::MovementValues& held = idle.getMovementValues();
    const double moved = held.position - held.position;
    return sameBits(held.velocity, 0.0) && sameBits(held.acceleration, 0.0) &&
           sameBits(held, superimposedDeliverer_.getLastDeliveredMovementValues()) &&
           sameBits(held, superimposedSnapshot_) &&
           sameBits(superimposedDeliverer_.getMovementDifferenceLastCycle(), moved) &&
           sameBits(superimposedCoveredDistance_ + moved, superimposedCoveredDistance_);
}

void CoordinateAxisMotionCoordinator::calculateSuperimposedMovementValues(std::uint32_t cycleCounter)
{
    if (isSuperimposedRestCycleWithoutEffect()) {
        return;
    }
    superimposedSnapshot_ = superimposedDeliverer_.getMovementValues();
    MotionJobIf* const previousActiveJob = superimposedDeliverer_.getActiveJob();
    for (int pass = 0; pass < MaximumPassesPerCycle; ++pass) {
        if (superimposedDeliverer_.processActiveJob(cycleCounter) ==
            MotionJobCalculationState::MovementValuesCalculated) {
            finalizeSuperimposedCalculation(previousActiveJob);
            return;
        }
    }
    throwCalculationDoesNotEnd();
}

void CoordinateAxisMotionCoordinator::finalizeSuperimposedCalculation(MotionJobIf* previousActiveJob)
{
    const double position = superimposedDeliverer_.getMovementValues().position;
    MotionJobIf* const activeJob = superimposedDeliverer_.getActiveJob();
    if (activeJob == previousActiveJob) {
        superimposedCoveredDistance_ += position - superimposedSnapshot_.position;
    } else if (activeJob->getMotionJobType() == MotionJobType::Idle) {
        // The superimposed job has ended: its offset belongs to the main chain now.
        mainDeliverer_->setRelativePosition(position);
        superimposedDeliverer_.setRelativePosition(-position);
    } else {
        superimposedCoveredDistance_ = position - superimposedSnapshot_.position;
    }
}

void CoordinateAxisMotionCoordinator::handlePossibleModuloOverflow(double mainSnapshotPosition)
{
    if (!verifier_->hasModuloOverflowOccured()) {
        return;
    }
    const double mainDistance = mainDeliverer_->getMovementValues().position - mainSnapshotPosition;
    const double superimposedDistance =
        superimposedDeliverer_.getMovementValues().position - superimposedSnapshot_.position;
    const double totalDistance = mainDistance + superimposedDistance;
    if (std::fabs(totalDistance) > Epsilon) {
        // Each chain takes the share of the wrapped position that it moved this cycle, so
        // their sum stays the verified position.
        const double wrappedPosition = verifier_->getVerifiedMovementValuesForAxis().position;
        mainDeliverer_->setCurrentPosition(mainDistance / totalDistance * wrappedPosition);
        superimposedDeliverer_.setCurrentPosition(superimposedDistance / totalDistance * wrappedPosition);
    } else {
        // A wrap without a movement to share: the main chain holds the verified position, so
        // that the chains' sum stays it. (Where the axis moved a rounding below 0 that is the
        // period's end less that rounding; 0 there would count as a step back by a period in
        // the next cycle.)
        mainDeliverer_->setCurrentPosition(verifier_->getVerifiedMovementValuesForAxis().position);
        superimposedDeliverer_.setCurrentPosition(0.0);
    }
}

void CoordinateAxisMotionCoordinator::changeAxisStateIfNecessary()
{
    if (context_.getCurrentStateEnum() == PlcState::ErrorStop) {
        return;
    }
    PlcState::Type target;
    const MotionJobIf* asking = mainDeliverer_->getActiveJob();
    const MotionJobIf* const superimposedJob = superimposedDeliverer_.getActiveJob();
    if (superimposedJob == &superimposedIdleJob_ || superimposedJob->getMotionJobType() == MotionJobType::Idle) {
        target = mainDeliverer_->getTargetPlcOpenState();
    } else if (mainDeliverer_->isIdleOrAboutToBeIdle()) {
        asking = superimposedDeliverer_.getActiveJob();
        target = asking->getTargetPlcState();
    } else {
        target = mainDeliverer_->getTargetPlcOpenState();
    }
    if (target == PlcState::ErrorStop && asking->getMotionJobType() != MotionJobType::ErrorStop) {
        // Only an error stop holds an axis in ErrorStop. Any other job that asks for it (a
        // custom job's PLC code can) reports an error: the axis makes its error reaction,
        // which ends the job, so that a reset can take the axis out of ErrorStop again.
        context_.triggerExternalError("Job asked for error stop", Results::Failed,
                                      Cds::MotionInterfaceErrorSource::convertMotionJobToErrorSourceEnum(
                                          asking->getMotionJobType()));
        return;
    }
    context_.changeStateByEnum(target);
}

// ---------------------------------------------------------------------------------------
// Forwarding

void CoordinateAxisMotionCoordinator::prepareForDeletion()
{
    // Every chain: a job left in one would stay blocked from deletion for good.
    mainDeliverer_->prepareForDeletion();
    superimposedDeliverer_.prepareForDeletion();
    currentGenerator_->terminatePhasingJobs(true, Results::AxisDeleted);
    if (currentGenerator_ != &internalGenerator_) {
        internalGenerator_.terminatePhasingJobs(true, Results::AxisDeleted);
    }
}

double CoordinateAxisMotionCoordinator::getPositionChangeSeenByAxis() const
{
    return verifier_->getPositionChangeSeenByAxis();
}

double CoordinateAxisMotionCoordinator::getPositionChangeSeenByDrive() const
{
    return verifier_->getPositionChangeSeenByDrive();
}

void CoordinateAxisMotionCoordinator::reactToUnintendedNoActiveCommunication()
{
    mainDeliverer_->setIdleJobAsActiveJobUnblockActiveJobForDeletionAndSwitchBackToPositioning();
}

void CoordinateAxisMotionCoordinator::freezePositionWhenNoActiveCommunication()
{
    verifier_->freezePositionWhenNoActiveCommunication();
}

void CoordinateAxisMotionCoordinator::resetSetposMarker()
{
    verifier_->resetSetposMarker();
}

void CoordinateAxisMotionCoordinator::resetModuloOverflowOccuredInThisCycleFlag()
{
    verifier_->resetModuloOverflowOccuredInThisCycleFlag();
}

void CoordinateAxisMotionCoordinator::setErrorStopJobToDoneAndActivateIdleJob()
{
    mainDeliverer_->setErrorStopJobToDoneAndActivateIdleJob();
}

MotionJobIf* CoordinateAxisMotionCoordinator::getActiveJob() const
{
    return mainDeliverer_->getActiveJob();
}

MotionJobIf* CoordinateAxisMotionCoordinator::getSubsequentJob() const
{
    return mainDeliverer_->getSubsequentJob();
}

int CoordinateAxisMotionCoordinator::getNumberOfBufferedJobs() const
{
    return mainDeliverer_->getNumberOfBufferedJobs();
}

bool CoordinateAxisMotionCoordinator::isHomed() const
{
    return mainDeliverer_->isHomed();
}

void CoordinateAxisMotionCoordinator::setHomedState(bool homed)
{
    mainDeliverer_->setHomedState(homed);
}

void CoordinateAxisMotionCoordinator::setIdleJobToCsp()
{
    mainDeliverer_->setIdleJobToCsp();
}

void CoordinateAxisMotionCoordinator::immediatePrepareAndChangeToSubsequentJob(double /*cycleTime*/,
                                                                               unsigned int cycleCounter)
{
    mainDeliverer_->immediatePrepareAndChangeToSubsequentJob(cycleCounter);
}

bool CoordinateAxisMotionCoordinator::resumeActiveJob(MotionJobIf* active, MotionJobIf* withdrawn)
{
    AxisInternalContextLockGuard lock(context_);
    const bool resumed = !chainHoldsJob(superimposedDeliverer_) && !fusePending_ &&
                         mainDeliverer_->resumeActiveJob(active, withdrawn);
    lock.give();
    return resumed;
}

MotionJobIf* CoordinateAxisMotionCoordinator::getSuperimposedJob() const
{
    return superimposedDeliverer_.getActiveJob();
}

Physics::MovementValues CoordinateAxisMotionCoordinator::getSuperimposedMovementValues() const
{
    return superimposedDeliverer_.getMovementValues();
}

double CoordinateAxisMotionCoordinator::getSuperimposedCoveredDistance() const
{
    return superimposedCoveredDistance_;
}

double CoordinateAxisMotionCoordinator::getAbsolutePhaseShift() const
{
    return currentGenerator_->getPhasingMovementValues().position;
}

const Physics::MovementValues& CoordinateAxisMotionCoordinator::getVerifiedMovementValuesForAxis() const
{
    return verifier_->getVerifiedMovementValuesForAxis();
}

Physics::MovementValues CoordinateAxisMotionCoordinator::getVerifiedMovementValuesOfPositions() const
{
    // A new position moves as before; a velocity or acceleration set in any other way than
    // by the chains' jobs (a hold, a reset, the drive's feedback) moves as it says.
    Physics::MovementValues values = verifier_->getVerifiedMovementValuesForAxis();
    if (sameBits(values.velocity, takenFromTheChains_.velocity) &&
        sameBits(values.acceleration, takenFromTheChains_.acceleration)) {
        values.velocity = motionOfPositions_.velocity;
        values.acceleration = motionOfPositions_.acceleration;
    }
    return values;
}

double CoordinateAxisMotionCoordinator::getEquivalentSetposIntoModuloRange(double shift) const
{
    return verifier_->getEquivalentSetposIntoModuloRange(shift);
}

double CoordinateAxisMotionCoordinator::getEquivalentPositionInModuloRange(double position) const
{
    return verifier_->getEquivalentPositionInModuloRange(position);
}

double CoordinateAxisMotionCoordinator::convertLinearPositionToCurrentLimitType(double position) const
{
    return verifier_->convertLinearPositionToCurrentLimitType(position);
}

double CoordinateAxisMotionCoordinator::convertCurrentLimitTypePositionToLinear(double position) const
{
    return verifier_->convertCurrentLimitTypePositionToLinear(position);
}

bool CoordinateAxisMotionCoordinator::isAxisLinearOrPositionInsideModuloRange(double position) const
{
    return verifier_->isAxisLinearOrPositionInsideModuloRange(position);
}

bool CoordinateAxisMotionCoordinator::isTargetPositionOutsideLimits(double position) const
{
    return verifier_->isTargetPositionOutsideLimits(position);
}

double CoordinateAxisMotionCoordinator::getModuloOverflowHeight() const
{
    return verifier_->getModuloOverflowHeight();
}

MovementLimitType::Type CoordinateAxisMotionCoordinator::getMovementLimitType() const
{
    return verifier_->getLimitType();
}

bool CoordinateAxisMotionCoordinator::isModulo() const
{
    return getMovementLimitType() == MovementLimitType::Modulo;
}

double CoordinateAxisMotionCoordinator::getModuloPeriod() const
{
    return isModulo() ? verifier_->getModuloPeriod() : 0.0;
}

double CoordinateAxisMotionCoordinator::getNegativeDirectionLimit() const
{
    return getMovementLimitType() == MovementLimitType::LinearWithLimits ? verifier_->getNegativeDirectionLimit() : 0.0;
}

double CoordinateAxisMotionCoordinator::getPositiveDirectionLimit() const
{
    return getMovementLimitType() == MovementLimitType::LinearWithLimits ? verifier_->getPositiveDirectionLimit() : 0.0;
}

bool CoordinateAxisMotionCoordinator::islimitbroken() const
{
    return limitBroken_;
}

double CoordinateAxisMotionCoordinator::getErrorStopDeceleration() const
{
    return errorStopJob_.getCurrentErrorStopDeceleration();
}

double CoordinateAxisMotionCoordinator::getErrorStopJerk() const
{
    return errorStopJob_.getCurrentErrorStopJerk();
}

void CoordinateAxisMotionCoordinator::addStopJobFbExecuteFlag()
{
    // A stop command on a disabled axis stops nothing and must not hold a later job.
    if (context_.getCurrentStateEnum() != PlcState::Disabled) {
        jobExecuteCommandCounter_->addRef();
    }
}

void CoordinateAxisMotionCoordinator::removeAddStopJobFbExecuteFlag()
{
    jobExecuteCommandCounter_->removeRef();
}

bool CoordinateAxisMotionCoordinator::isAnyStopJobFbExecuteFlagActive() const
{
    return jobExecuteCommandCounter_->isAnyCommandActive();
}

void CoordinateAxisMotionCoordinator::resetStopJobFbExecuteFlagCounter()
{
    jobExecuteCommandCounter_->reset();
}

void CoordinateAxisMotionCoordinator::registerSynchronousMotion(Axis::FollowType /*followType*/)
{
    // Followers of a coordinate axis are counted as absolute whatever they ask for.
    synchronousMotionCounter_->registerSynchronousMotion(Axis::FollowType::Absolute);
}

void CoordinateAxisMotionCoordinator::deregisterSynchronousMotion(Axis::FollowType /*followType*/)
{
    synchronousMotionCounter_->deregisterSynchronousMotion(Axis::FollowType::Absolute);
}

unsigned int CoordinateAxisMotionCoordinator::getNumberOfRegisteredSynchronousMotion() const
{
    return synchronousMotionCounter_->getNumberOfRegisteredSynchronousMotion();
}

bool CoordinateAxisMotionCoordinator::isMasterAsSeenBySlaveGeneratorActive()
{
    return internalGenerator_.getMasterAxis() != nullptr;
}

void CoordinateAxisMotionCoordinator::disconnectMasterAsSeenBySlaveGeneratorFromMaster()
{
    internalGenerator_.disconnectFromMaster();
}

void CoordinateAxisMotionCoordinator::resetMasterAsSeenBySlaveToInternalGenerator()
{
    // Only a cam follows another generator.
    if (isMainActiveJobIdle()) {
        return;
    }
    if (auto* const cam = dynamic_cast<CamInAlgorithmAbstract*>(mainDeliverer_->getActiveJob()->getMotionAlgorithm())) {
        cam->setMasterAsSeenBySlaveGenerator(&internalGenerator_);
        currentGenerator_ = &internalGenerator_;
    }
}

void CoordinateAxisMotionCoordinator::setStateOfIdleJob(Axis::PlcOpen::State::Type state)
{
    mainDeliverer_->getIdleJob().setTargetPlcState(state);
}

void CoordinateAxisMotionCoordinator::updateCycleTime()
{
    const double cycleTime = facade_.getCurrentCycleTime();
    mainDeliverer_->setCurrentCycleTime(cycleTime);
    superimposedDeliverer_.setCurrentCycleTime(cycleTime);
    internalGenerator_.setCurrentCycleTime(cycleTime);
}

void CoordinateAxisMotionCoordinator::terminateJobsFollowingMaster(const AxisIf& master, const char* what,
                                                                   Cds::MotionInterfaceResults::Type code)
{
    // The cycle of this axis must not meet the chain halfway.
    AxisInternalContextLockGuard lock(context_);
    // A logical encoder lends its view to the cam that follows it: that view goes with
    // the encoder, so the axis takes its own back before anything else.
    if (currentGenerator_ != &internalGenerator_ &&
        dynamic_cast<const MasterAsSeenBySlaveGeneratorIf*>(&master) == currentGenerator_) {
        resetMasterAsSeenBySlaveToInternalGenerator();
        currentGenerator_ = &internalGenerator_;
    }
    MotionJobIf* const activeJob = mainDeliverer_->getActiveJob();
    if (mainDeliverer_->terminateBufferedJobsFollowing(master, code)) {
        // The axis runs on its master's values: without them it can only stop.
        const Cds::MotionInterfaceErrorSource::Type source =
            Cds::MotionInterfaceErrorSource::convertMotionJobToErrorSourceEnum(activeJob->getMotionJobType());
        context_.triggerExternalError(what, code, source);
        // In ErrorStop or Disabled the error leaves the chain as it is.
        if (mainDeliverer_->getActiveJob() == activeJob) {
            terminateJobChain(currentMovementValues_, true, code, source);
        }
    }
    // Superimposed jobs follow no master.
    lock.give();
}

void CoordinateAxisMotionCoordinator::handDriveToJobs(DeviceAPI::Drives::MotionJobSpecificDriveIf& drive)
{
    AxisInternalContextLockGuard lock(context_);
    mainDeliverer_->handDriveToJobs(drive);
    // Handed its drive again before every start; meanwhile it keeps none that may go.
    errorStopJob_.setMotionJobSpecificDriveIf(drive);
    // Superimposed and phasing jobs work with no drive.
    lock.give();
}

void CoordinateAxisMotionCoordinator::setIecId(unsigned int iecId)
{
    iecId_ = iecId;
    mainDeliverer_->setIecId(iecId);
    superimposedDeliverer_.setIecId(iecId);
    verifier_->setIecId(iecId);
    synchronousMotionCounter_->setIecId(iecId);
}

// ---------------------------------------------------------------------------------------
// Jobs

void CoordinateAxisMotionCoordinator::startJob(MotionJobIf* job, Axis::BufferMode::Type bufferMode,
                                               double masterStartPosition)
{
    AxisInternalContextLockGuard lock(context_);
    const bool superimposing = chainHoldsJob(superimposedDeliverer_);
    if (superimposing && job != nullptr && job->getMotionJobType() == MotionJobType::Additive) {
        throw AxisException_StartAdditiveJobDuringSuperimpose("Cannot start additive job when axis is superimposing!",
                                                              iecId_);
    }
    mainDeliverer_->startJob(job, bufferMode, masterStartPosition);
    // The job the new one replaces carries the superimposed motion: it goes into the main
    // chain in the next main pass.
    if (superimposing && (bufferMode == Axis::BufferMode::Aborting || job->getMotionJobType() == MotionJobType::Stop)) {
        fusePending_ = true;
    }
    connectCamToMasterView(*job);
    lock.give();
}

void CoordinateAxisMotionCoordinator::connectCamToMasterView(MotionJobIf& job)
{
    auto* const cam = dynamic_cast<CamInAlgorithmAbstract*>(job.getMotionAlgorithm());
    if (cam == nullptr || cam->getMasterAxis() == nullptr) {
        return;
    }
    AxisIf* const master = cam->getMasterAxis();
    // A logical encoder is its own view of the master: every cam that follows it sees the
    // same phased master.
    if (master->getMotionInterfaceType() == Axes::LogicalEncoder) {
        if (auto* const encoderView = dynamic_cast<MasterAsSeenBySlaveGeneratorIf*>(master)) {
            cam->setMasterAsSeenBySlaveGenerator(encoderView);
            currentGenerator_ = encoderView;
            return;
        }
    }
    cam->setMasterAsSeenBySlaveGenerator(&internalGenerator_);
}

void CoordinateAxisMotionCoordinator::abortWithDefaultHoldJob()
{
    // A job is started once: the hold job already in the chain would otherwise be
    // appended to itself. A stop job the PLC started holds the axis as well, and would
    // refuse the hold job behind it.
    if (!holdStopJob_.isNotUsedAndDeletable() || isStopJobInMainChain()) {
        return;
    }
    startJob(&holdStopJob_, Axis::BufferMode::Aborting, 0.0);
}

bool CoordinateAxisMotionCoordinator::isStopJobInMainChain() const
{
    const MotionJobIf* const activeJob = mainDeliverer_->getActiveJob();
    const MotionJobIf* const next = activeJob->getConstReferenceToSubsequentJob();
    return (!isMainActiveJobIdle() && activeJob->getMotionJobType() == MotionJobType::Stop) ||
           (next != nullptr && next != activeJob && next->getMotionJobType() == MotionJobType::Stop);
}

void CoordinateAxisMotionCoordinator::startSuperimposedJob(MotionJobIf* job)
{
    AxisInternalContextLockGuard lock(context_);
    // Any other kind would run in the superimposed chain with what it needs of the axis
    // (a drive, a master) never given to it.
    if (job != nullptr && job->getMotionJobType() != MotionJobType::Superimpose) {
        throw AxisException_InvalidJobReference("Only a superimposed job can be started as superimposed job", iecId_);
    }
    static constexpr const char* RefusedInState = "Superimposed can not be started in this plcOpen state";
    switch (context_.getCurrentStateEnum()) {
    case PlcState::Disabled:
        throw AxisException_StartJobInDisabledState(RefusedInState, iecId_);
    case PlcState::ErrorStop:
        throw AxisException_StartJobInErrorStopState(RefusedInState, iecId_);
    case PlcState::Stopping:
        throw AxisException_StartJobInStoppingState(RefusedInState, iecId_);
    case PlcState::Homing:
        throw AxisException_StartJobInHomingState(RefusedInState, iecId_);
    default:
        break;
    }
    const unsigned int mainMode = mainDeliverer_->getActiveJob()->getCsxOperationMode();
    if (mainMode == OperationMode::Velocity) {
        throw AxisException_NotPossibleToStartMoveSuperImposedOnCsvOperationModeAxis(
            "Superimposed can not be starten in operation mode velocity", iecId_);
    }
    if (mainMode == OperationMode::Torque) {
        throw AxisException_NotPossibleToStartMoveSuperImposedOnCstOperationModeAxis(
            "Superimposed can not be starten in operation mode Torque", iecId_);
    }
    // A new superimposed move always replaces the running one.
    superimposedDeliverer_.startJob(job, Axis::BufferMode::Aborting, 0.0);
    lock.give();
}

void CoordinateAxisMotionCoordinator::startPhasingJob(MotionJobIf* job, AxisIf* master)
{
    // The motion task reads the active job and the generator in the same axis's cycle.
    AxisInternalContextLockGuard lock(context_);
    MotionJobIf* const activeJob = mainDeliverer_->getActiveJob();
    if (isMainActiveJobIdle() || activeJob->getMotionJobType() != MotionJobType::Cam) {
        throw AxisException_NoCamInJobOnSlaveAxis("Phasing can only be started if a camIn job is active", iecId_);
    }
    MotionAlgorithmIf* const cam = activeJob->getMotionAlgorithm();
    if (cam == nullptr || cam->getMasterAxis() != master) {
        throw AxisException_InvalidMasterAddress("Different Masters at Cam and Phasing", iecId_);
    }
    currentGenerator_->startPhasingJob(job);
    lock.give();
}

void CoordinateAxisMotionCoordinator::terminateJobChain(const Physics::MovementValues& values, bool withError,
                                                        Cds::MotionInterfaceResults::Type result,
                                                        Cds::MotionInterfaceErrorSource::Type /*source*/)
{
    AxisInternalContextLockGuard lock(context_);
    // With the error the motion is kept for the error stop, which goes on from it. The axis's
    // reference values carry the velocity and acceleration its jobs hand out; the error stop
    // goes on as their positions move, as any job that takes over does.
    Physics::MovementValues kept = values;
    if (withError && verifier_->seesReferenceValues()) {
        addMotionOfPositions(*mainDeliverer_, kept);
        addMotionOfPositions(superimposedDeliverer_, kept);
    }
    mainDeliverer_->terminateActiveAndAllSubsequentJobsAndSwitchToIdleJob(withError, result, kept);
    const Cds::MotionInterfaceResults::Type otherResult = withError ? Results::JobsEndedByError : result;
    superimposedSnapshot_.position = 0.0;
    superimposedSnapshot_.velocity = 0.0;
    superimposedSnapshot_.acceleration = 0.0;
    superimposedDeliverer_.terminateActiveAndAllSubsequentJobsAndSwitchToIdleJob(withError, otherResult,
                                                                                 superimposedSnapshot_);
    currentGenerator_->terminatePhasingJobs(withError, otherResult);
    verifier_->checkAndTakeNewRefMovementValues(values);
    // Values held for a job that the chain no longer has were dropped with it.
    (void)mainDeliverer_->takeFusionOutcome();
    fusePending_ = true;
    lock.give();
}

void CoordinateAxisMotionCoordinator::terminateJobChainAndAddErrorJob(const Physics::MovementValues& values,
                                                                      Cds::MotionInterfaceResults::Type result,
                                                                      Cds::MotionInterfaceErrorSource::Type source)
{
    terminateJobChain(values, true, result, source);
    if (context_.isInOperationState()) {
        startJob(&errorStopJob_, Axis::BufferMode::Aborting, 0.0);
    }
}

bool CoordinateAxisMotionCoordinator::jobOnAxisIsActive()
{
    if (isMainActiveJobIdle()) {
        return false;
    }
    MotionJobIf* const activeJob = mainDeliverer_->getActiveJob();
    if (activeJob->isNoReactiveStopMovement()) {
        return false;
    }
    return activeJob->getState() == JobState::executing;
}

bool CoordinateAxisMotionCoordinator::isActiveJobDifferentToIdleJob() const
{
    return !isMainActiveJobIdle();
}

bool CoordinateAxisMotionCoordinator::isSubsequentJobDifferentToIdleJob() const
{
    const MotionJobIf* next = mainDeliverer_->getActiveJob()->getSubsequentJob();
    return next != nullptr && next != &mainDeliverer_->getIdleJob();
}

// ---------------------------------------------------------------------------------------
// Movement values from outside the job chains

void CoordinateAxisMotionCoordinator::takeNewDeviceMovementValues(Physics::MovementValues values)
{
    currentMovementValues_ = verifier_->getVerifiedMovementValuesForAxis();
    verifier_->checkAndTakeNewRefMovementValues(values);
    verifier_->checkAndTakeNewFeedbackMovementValues(values);
    mainDeliverer_->setMovementValues(verifier_->getVerifiedMovementValuesForAxis());
    superimposedDeliverer_.setCurrentPosition(0.0);
}

void CoordinateAxisMotionCoordinator::takeNewFeedbackMovementValues(const Physics::MovementValues& values)
{
    verifier_->checkAndTakeNewFeedbackMovementValues(values);
}

void CoordinateAxisMotionCoordinator::checkAndTakeNewPosition(double position)
{
    verifier_->checkAndTakeNewPosition(position);
    mainDeliverer_->setCurrentPosition(verifier_->getVerifiedMovementValuesForAxis().position);
}

void CoordinateAxisMotionCoordinator::adaptMovementValuesOfActiveJob(Physics::MovementValues& values)
{
    verifier_->checkAndTakeNewRefMovementValues(values);
    verifier_->resetSetposMarker();
    mainDeliverer_->setMovementValues(values);
    superimposedDeliverer_.setCurrentPosition(0.0);
}

void CoordinateAxisMotionCoordinator::setInitialPosition(double position)
{
    const Physics::MovementValues values(position, 0.0, 0.0);
    verifier_->setInitialMovementValues(values);
    mainDeliverer_->setMovementValues(values);
}

void CoordinateAxisMotionCoordinator::resetVelocityAndAcceleration()
{
    verifier_->resetVelocityAndAcceleration();
    mainDeliverer_->setMovementValues(verifier_->getVerifiedMovementValuesForAxis());
    superimposedDeliverer_.setCurrentPosition(0.0);
}

void CoordinateAxisMotionCoordinator::setRelativePosition(double shift)
{
    // The main chain takes over the superimposed offset. The reported position already
    // is main plus that offset, so it is the main chain's new position; adding the offset
    // again would count it twice.
    const double superimposedPosition = superimposedDeliverer_.getMovementValues().position;
    mainDeliverer_->setCurrentPosition(verifier_->getVerifiedMovementValuesForAxis().position);
    superimposedSnapshot_.position -= superimposedPosition;
    superimposedDeliverer_.setCurrentPosition(0.0);
    verifier_->setRelativePosition(shift);
    mainDeliverer_->performUserSetPositionOnActiveJob(verifier_->getVerifiedMovementValuesForAxis().position);
    // What the chain is ended at, or a cycle calculated again from, moves with the
    // coordinates as well.
    for (Physics::MovementValues* const values : {&currentMovementValues_, &currentMovementValuesOfPositions_,
                                                  &handedOutBeforeThisCycle_, &handedOutBeforeThisCycleOfPositions_}) {
        values->position = verifier_->convertLinearPositionToCurrentLimitType(values->position + shift);
    }
}

// ---------------------------------------------------------------------------------------
// Range and error-stop ramp

void CoordinateAxisMotionCoordinator::activateMovementLimits(MovementLimitType::Type type, double a, double b)
{
    // The cycle of this axis reads the range: change it only between two cycles.
    AxisInternalContextLockGuard lock(context_);
    if (context_.getCurrentStateEnum() != PlcState::Disabled) {
        throw AxisException_MovementLimitsOnlyChangeableInDisabledState("Axis cannot change limit mode!", iecId_);
    }
    if (getNumberOfRegisteredSynchronousMotion() != 0) {
        throw AxisException_AxisIsUsedAsMasterForSynchronousMotion("Axis is used as master for synchronous motion",
                                                                   iecId_);
    }
    verifier_->setMovementRange(type, a, b);
    mainDeliverer_->setCurrentPosition(verifier_->getVerifiedMovementValuesForAxis().position);
    setHomedState(false);
    lock.give();
}

void CoordinateAxisMotionCoordinator::setErrorStopRamp(double deceleration, double jerk)
{
    // As for the ramp of any record: an error stop with a ramp that is no finite positive
    // number would never bring the axis to rest, and the axis could never be reset.
    if (ParameterRecordChecks::isNotPositiveOrNotFinite(deceleration)) {
        throw AxisException_NonPositiveDecThreshold("invalid error stop deceleration", iecId_);
    }
    if (ParameterRecordChecks::isNegativeOrNotFinite(jerk)) {
        throw AxisException_NegativeJerk("invalid error stop jerk", iecId_);
    }
    // The error stop may be running in this axis's cycle.
    AxisInternalContextLockGuard lock(context_);
    errorStopJob_.updateAlgorithmParameter(deceleration, jerk);
    lock.give();
}

// ---------------------------------------------------------------------------------------
// Superimposed chain on its own

void CoordinateAxisMotionCoordinator::resetSuperimposingAxis()
{
    superimposedDeliverer_.setCurrentPosition(0.0);
}

bool CoordinateAxisMotionCoordinator::isOnlySuperimposedActive() const
{
    MotionJobIf* const mainJob = mainDeliverer_->getActiveJob();
    const MotionJobIf* const mainNext = mainJob->getSubsequentJob();
    MotionJobIf* const superimposedJob = superimposedDeliverer_.getActiveJob();
    return (mainNext == nullptr || mainNext == &mainDeliverer_->getIdleJob()) &&
           (isMainActiveJobIdle() || mainJob->getState() != JobState::done) &&
           superimposedJob != &superimposedDeliverer_.getIdleJob() && superimposedJob->getState() != JobState::done &&
           context_.getCurrentStateEnum() == PlcState::Standstill;
}

bool CoordinateAxisMotionCoordinator::hasSuperimposedFinishedAndStateChangeIsNecesssary() const
{
    MotionJobIf* const mainJob = mainDeliverer_->getActiveJob();
    const MotionJobIf* const mainNext = mainJob->getSubsequentJob();
    MotionJobIf* const superimposedJob = superimposedDeliverer_.getActiveJob();
    const MotionJobIf* const superimposedNext = superimposedJob->getSubsequentJob();
    const bool noMainFollower = mainNext == nullptr || mainNext == &mainDeliverer_->getIdleJob();
    const bool noSuperimposedFollower =
        superimposedNext == nullptr || superimposedNext == &superimposedDeliverer_.getIdleJob();
    const bool superimposedEnded =
        superimposedJob == &superimposedDeliverer_.getIdleJob() ||
        (superimposedJob->getState() == JobState::done && !superimposedJob->isChangeToIdleJobImminent());
    return noMainFollower && noSuperimposedFollower &&
           (isMainActiveJobIdle() || mainJob->getState() != JobState::done) && superimposedEnded;
}

} // namespace RefValueChain
