/*
 * Sits between the axis context and the movement range verifier: the context hands in the
 * encoder's values, and what the verifier makes of them is what this class reports. In a cycle
 * that reads the encoder, the context calls takeNewDeviceMovementValues, then
 * performCyclicCalculationByActiveCommunication, then islimitbroken, and on a broken limit
 * recalculateLastCycleByActiveCommunication. These calls share the limit flag, the homed state and
 * the values saved before the take, so their order matters. Calls that start a job throw, while
 * many that would end or query one do nothing or return a neutral value.
 */
#include "RefValueChain/Axis/FeedbackAxisMotionCoordinator.hpp"

#include "RefValueChain/Algorithms/ParameterRecordChecks.hpp"
#include "RefValueChain/Axis/AxisInternalContextIf.hpp"
#include "RefValueChain/Axis/AxisInternalContextLockGuard.hpp"
#include "RefValueChain/Axis/AxisSynchronousMotionReferenceCounter.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/AxisException.hpp"

namespace RefValueChain {

namespace {

constexpr const char* NoJobsText = "No jobs allowed on feedback axes!";
constexpr const char* NotSupportedText = "Not supported on feedback axis!";

} // namespace

// Takes ownership of the verifier and the counter, which the destructor deletes; the context is
// only referenced and must outlive the use made of it here. The verifier is used at once, so it
// may not be null.
FeedbackAxisMotionCoordinator::FeedbackAxisMotionCoordinator(AxisInternalContextIf& context,
                                                             PositionInMovementRangeVerifierAdapter* verifier,
                                                             Axis::AxisSynchronousMotionReferenceCounter* counter)
    : context_(context), verifier_(verifier), counter_(counter)
{
    // Axis and followers alike see the encoder's values.
    verifier_->setWhatMovementIsSeen(MovementValuesSeenByAxis::FeedbackValues, MovementValuesSeenByDrive::FeedbackValues,
                                     0);
}

FeedbackAxisMotionCoordinator::~FeedbackAxisMotionCoordinator()
{
    // Pointers to the counter or the verifier held elsewhere, such as the one in FeedbackAxis,
    // dangle from here on.
    delete counter_;
    delete verifier_;
}

void FeedbackAxisMotionCoordinator::prepareForDeletion() {}

// Moves nothing itself: it judges the values the verifier took earlier in the same cycle, so
// takeNewDeviceMovementValues has to come first.
void FeedbackAxisMotionCoordinator::performCyclicCalculationByActiveCommunication(double /*cycleTime*/,
                                                                                  unsigned int /*cycleCounter*/)
{
    // An unhomed axis has no meaningful limits: it follows its encoder anywhere.
    if (isHomed() && verifier_->hasPositionLeftMovementRange()) {
        // Only raised here; nothing but the rollback lowers it. The context asks for it right
        // after this call, puts the axis into error stop and then rolls the cycle back.
        limitBroken_ = true;
    }
}

// Goes back exactly one take. With a limit of 100, an axis that stood at 99.5 and read 100.3 is
// put back to 99.5 at zero speed, stamped with the current cycle. It relies on
// takeNewDeviceMovementValues having saved the 99.5.
void FeedbackAxisMotionCoordinator::recalculateLastCycleByActiveCommunication(double /*cycleTime*/,
                                                                              unsigned int cycleCounter)
{
    limitBroken_ = false;
    // Back where it stood in the last cycle, standing: over this cycle it did not move, so it
    // hands what follows it no step (neither the encoder's nor the one back) and no speed.
    Physics::MovementValues stood = lastMovementValues_;
    stood.velocity = 0.0;
    stood.acceleration = 0.0;
    stood.timeStamp = cycleCounter;
    verifier_->setInitialMovementValues(stood);
    verifier_->resetVelocityAndAcceleration();
}

double FeedbackAxisMotionCoordinator::getPositionChangeSeenByAxis() const
{
    return verifier_->getPositionChangeSeenByAxis();
}

double FeedbackAxisMotionCoordinator::getPositionChangeSeenByDrive() const
{
    // The verifier of a feedback axis reports the feedback change to both sides.
    return verifier_->getPositionChangeSeenByAxis();
}

// The context does not come this way when the bus is out of operation: its cycle calls
// freezePositionWhenNoActiveCommunication instead.
void FeedbackAxisMotionCoordinator::reactToUnintendedNoActiveCommunication()
{
    throw AxisException_NotSupportedWithFeedbackAxis(NoJobsText, iecId());
}

void FeedbackAxisMotionCoordinator::resetVelocityAndAcceleration() { verifier_->resetVelocityAndAcceleration(); }

void FeedbackAxisMotionCoordinator::freezePositionWhenNoActiveCommunication()
{
    verifier_->freezePositionWhenNoActiveCommunication();
}

void FeedbackAxisMotionCoordinator::resetSetposMarker() { verifier_->resetSetposMarker(); }

void FeedbackAxisMotionCoordinator::resetModuloOverflowOccuredInThisCycleFlag()
{
    verifier_->resetModuloOverflowOccuredInThisCycleFlag();
}

void FeedbackAxisMotionCoordinator::startJob(MotionJobIf* /*job*/, Axis::BufferMode::Type /*bufferMode*/,
                                             double /*masterStartPosition*/)
{
    throw AxisException_NotSupportedWithFeedbackAxis(NoJobsText, iecId());
}

void FeedbackAxisMotionCoordinator::abortWithDefaultHoldJob()
{
    throw AxisException_NotSupportedWithFeedbackAxis(NoJobsText, iecId());
}

// No start call here accepts a job, so there is no chain to end and this call and the two below do
// nothing.
void FeedbackAxisMotionCoordinator::setErrorStopJobToDoneAndActivateIdleJob() {}

void FeedbackAxisMotionCoordinator::terminateJobChain(const Physics::MovementValues& /*values*/, bool /*withError*/,
                                                      Cds::MotionInterfaceResults::Type /*result*/,
                                                      Cds::MotionInterfaceErrorSource::Type /*source*/)
{
}

// The result and source are dropped here; the context records the axis error itself in
// triggerExternalError.
void FeedbackAxisMotionCoordinator::terminateJobChainAndAddErrorJob(const Physics::MovementValues& /*values*/,
                                                                    Cds::MotionInterfaceResults::Type /*result*/,
                                                                    Cds::MotionInterfaceErrorSource::Type /*source*/)
{
}

void FeedbackAxisMotionCoordinator::takeNewDeviceMovementValues(Physics::MovementValues values)
{
    // Must be saved before the verifier takes the new values, as the rollback has no other record
    // of where the axis stood. A second take in one cycle would overwrite it with the first one's
    // result. After a gap, setInitialPosition runs before the take, so a rollback returns to the
    // position just set, not to the one before the gap.
    lastMovementValues_ = verifier_->getVerifiedMovementValuesForAxis();
    verifier_->checkAndTakeNewFeedbackMovementValues(values);
}

// Feedback comes in through takeNewDeviceMovementValues; values offered here, or to the two
// methods below, are dropped without an error.
void FeedbackAxisMotionCoordinator::takeNewFeedbackMovementValues(const Physics::MovementValues& /*values*/) {}

void FeedbackAxisMotionCoordinator::checkAndTakeNewPosition(double /*position*/) {}

void FeedbackAxisMotionCoordinator::checkAndTakeCurrentMovementValues() {}

bool FeedbackAxisMotionCoordinator::jobOnAxisIsActive() { return false; }

bool FeedbackAxisMotionCoordinator::isActiveJobDifferentToIdleJob() const { return false; }

// Throws instead of returning null, so a caller that serves several kinds of axis has to ask
// jobOnAxisIsActive or isActiveJobDifferentToIdleJob first.
MotionJobIf* FeedbackAxisMotionCoordinator::getActiveJob() const
{
    throw AxisException_InvalidJobReference("No active job", iecId());
}

bool FeedbackAxisMotionCoordinator::isSubsequentJobDifferentToIdleJob() const { return false; }

MotionJobIf* FeedbackAxisMotionCoordinator::getSubsequentJob() const
{
    throw AxisException_InvalidJobReference("No new job", iecId());
}

void FeedbackAxisMotionCoordinator::startSuperimposedJob(MotionJobIf* /*job*/)
{
    throw AxisException_NotSupportedWithFeedbackAxis(NoJobsText, iecId());
}

MotionJobIf* FeedbackAxisMotionCoordinator::getSuperimposedJob() const
{
    throw AxisException_InvalidJobReference("No active job on superimposed axis", iecId());
}

double FeedbackAxisMotionCoordinator::getSuperimposedCoveredDistance() const { return 0.0; }

// Refused with a different exception from the other start calls: the result names the lack of a
// phasing axis, as getAbsolutePhaseShift does.
void FeedbackAxisMotionCoordinator::startPhasingJob(MotionJobIf* /*job*/, AxisIf* /*master*/)
{
    throw AxisException_NoCamInJobOnSlaveAxis("No phasing axis existing", iecId());
}

double FeedbackAxisMotionCoordinator::getAbsolutePhaseShift() const
{
    throw AxisException_NoCamInJobOnSlaveAxis("No phasing axis existing", iecId());
}

bool FeedbackAxisMotionCoordinator::isModulo() const { return getMovementLimitType() == MovementLimitType::Modulo; }

double FeedbackAxisMotionCoordinator::getModuloPeriod() const
{
    // 0.0 means that there is no period. Check isModulo before dividing by it.
    return isModulo() ? verifier_->getModuloPeriod() : 0.0;
}

double FeedbackAxisMotionCoordinator::getEquivalentSetposIntoModuloRange(double shift) const
{
    return verifier_->getEquivalentSetposIntoModuloRange(shift);
}

double FeedbackAxisMotionCoordinator::getEquivalentPositionInModuloRange(double position) const
{
    return verifier_->getEquivalentPositionInModuloRange(position);
}

double FeedbackAxisMotionCoordinator::convertLinearPositionToCurrentLimitType(double position) const
{
    return verifier_->convertLinearPositionToCurrentLimitType(position);
}

double FeedbackAxisMotionCoordinator::convertCurrentLimitTypePositionToLinear(double position) const
{
    return verifier_->convertCurrentLimitTypePositionToLinear(position);
}

bool FeedbackAxisMotionCoordinator::isHomed() const { return homed_.load(); }

// Also switches the limit check: once true, a position outside the range breaks the limit in the
// next calculation; once false, the axis may stand anywhere.
void FeedbackAxisMotionCoordinator::setHomedState(bool homed) { homed_ = homed; }

// Callers that need the values beyond the next take copy them, as holdPosition in the context
// does.
const Physics::MovementValues& FeedbackAxisMotionCoordinator::getVerifiedMovementValuesForAxis() const
{
    return verifier_->getVerifiedMovementValuesForAxis();
}

// A feedback axis's values are its encoder's: its positions move as they say.
Physics::MovementValues FeedbackAxisMotionCoordinator::getVerifiedMovementValuesOfPositions() const
{
    return verifier_->getVerifiedMovementValuesForAxis();
}

Physics::MovementValues FeedbackAxisMotionCoordinator::getSuperimposedMovementValues() const
{
    return Physics::MovementValues{};
}

bool FeedbackAxisMotionCoordinator::isAxisLinearOrPositionInsideModuloRange(double position) const
{
    return verifier_->isAxisLinearOrPositionInsideModuloRange(position);
}

bool FeedbackAxisMotionCoordinator::isTargetPositionOutsideLimits(double position) const
{
    return verifier_->isTargetPositionOutsideLimits(position);
}

// Shifts the axis side only; the context shifts the encoder separately. Both have to move by the
// same distance: with both at 10 and only the axis shifted by 5, the next reading of 10 would look
// like a step of -5.
void FeedbackAxisMotionCoordinator::setRelativePosition(double shift) { verifier_->setRelativePosition(shift); }

// Signed as the shift the encoder needs. With a period of 360, a reading of 361 wraps to 1 and the
// height is -360, which the context adds to the encoder so that it reads 1 too.
double FeedbackAxisMotionCoordinator::getModuloOverflowHeight() const { return verifier_->getModuloOverflowHeight(); }

void FeedbackAxisMotionCoordinator::activateMovementLimits(MovementLimitType::Type type, double a, double b)
{
    // The cycle of this axis checks the feedback against the range: change it only between
    // two cycles.
    AxisInternalContextLockGuard lock(context_);
    // Checked under the lock, so that the context cannot enter error stop between the check and
    // the change. An axis in error stop is refused too and needs a reset first. Either refusal
    // leaves range and homed state as they were.
    if (context_.getCurrentStateEnum() != Axis::PlcOpen::State::Disabled) {
        throw AxisException_MovementLimitsOnlyChangeableInDisabledState("Axis cannot change limit mode!", iecId());
    }
    if (getNumberOfRegisteredSynchronousMotion() != 0) {
        throw AxisException_AxisIsUsedAsMasterForSynchronousMotion("Axis is used as master for synchronous motion",
                                                                   iecId());
    }
    verifier_->setMovementRange(type, a, b);
    // The old homing says nothing about the new range. An axis standing at 500 can therefore be
    // given limits of -100 and 100: they are not checked until it is homed again.
    setHomedState(false);
    lock.give();
}

MovementLimitType::Type FeedbackAxisMotionCoordinator::getMovementLimitType() const { return verifier_->getLimitType(); }

// 0.0 can be a real limit or mean that there is none; getMovementLimitType tells which. The same
// holds for the positive limit.
double FeedbackAxisMotionCoordinator::getNegativeDirectionLimit() const
{
    return getMovementLimitType() == MovementLimitType::LinearWithLimits ? verifier_->getNegativeDirectionLimit() : 0.0;
}

double FeedbackAxisMotionCoordinator::getPositiveDirectionLimit() const
{
    return getMovementLimitType() == MovementLimitType::LinearWithLimits ? verifier_->getPositiveDirectionLimit() : 0.0;
}

int FeedbackAxisMotionCoordinator::getNumberOfBufferedJobs() const { return 0; }

bool FeedbackAxisMotionCoordinator::islimitbroken() const { return limitBroken_; }

void FeedbackAxisMotionCoordinator::setErrorStopRamp(double deceleration, double jerk)
{
    // A feedback axis never stops by a ramp of its own, but a ramp that no axis could run
    // is refused here as on a coordinate axis: the PLC learns of its bad value either way.
    if (ParameterRecordChecks::isNotPositiveOrNotFinite(deceleration)) {
        throw AxisException_NonPositiveDecThreshold("invalid error stop deceleration", iecId());
    }
    // Zero jerk passes, whereas zero deceleration was refused above: 10 and 0 are accepted, 0 and
    // 10 are not. Accepted values are not stored, and the getters below go on returning 0.0.
    if (ParameterRecordChecks::isNegativeOrNotFinite(jerk)) {
        throw AxisException_NegativeJerk("invalid error stop jerk", iecId());
    }
}

double FeedbackAxisMotionCoordinator::getErrorStopDeceleration() const { return 0.0; }

double FeedbackAxisMotionCoordinator::getErrorStopJerk() const { return 0.0; }

void FeedbackAxisMotionCoordinator::addStopJobFbExecuteFlag()
{
    throw AxisException_NotSupportedWithFeedbackAxis(NotSupportedText, iecId());
}

void FeedbackAxisMotionCoordinator::removeAddStopJobFbExecuteFlag()
{
    throw AxisException_NotSupportedWithFeedbackAxis(NotSupportedText, iecId());
}

bool FeedbackAxisMotionCoordinator::isAnyStopJobFbExecuteFlagActive() const { return false; }

void FeedbackAxisMotionCoordinator::registerSynchronousMotion(Axis::FollowType /*followType*/)
{
    // The caller's follow type is ignored, and deregistering does the same. Both must use one
    // fixed type, or a follower that signs off with another type than it signed on with would
    // unbalance the count.
    counter_->registerSynchronousMotion(Axis::FollowType::Absolute);
}

void FeedbackAxisMotionCoordinator::deregisterSynchronousMotion(Axis::FollowType /*followType*/)
{
    counter_->deregisterSynchronousMotion(Axis::FollowType::Absolute);
}

// While this is not zero, activateMovementLimits refuses a new range and the context's cycle
// blocks scaling changes in the encoder.
unsigned int FeedbackAxisMotionCoordinator::getNumberOfRegisteredSynchronousMotion() const
{
    return counter_->getNumberOfRegisteredSynchronousMotion();
}

void FeedbackAxisMotionCoordinator::immediatePrepareAndChangeToSubsequentJob(double /*cycleTime*/,
                                                                             unsigned int /*cycleCounter*/)
{
    throw AxisException_NotSupportedWithFeedbackAxis(NotSupportedText, iecId());
}

void FeedbackAxisMotionCoordinator::setIecId(unsigned int iecId)
{
    // Relaxed order is enough for the number itself, but it publishes no other data to a thread
    // that reads it. Inside this method the name iecId means the parameter, not the getter.
    iecId_.store(iecId, std::memory_order_relaxed);
    verifier_->setIecId(iecId);
    counter_->setIecId(iecId);
}

void FeedbackAxisMotionCoordinator::adaptMovementValuesOfActiveJob(Physics::MovementValues& /*values*/)
{
    throw AxisException_NotSupportedWithFeedbackAxis(NotSupportedText, iecId());
}

// The verifier may bring the position into the modulo range, so the context reads it back
// afterwards: with a period of 360, 370 becomes 10 and the encoder is shifted by -360.
void FeedbackAxisMotionCoordinator::setInitialPosition(double position)
{
    Physics::MovementValues values{};
    values.position = position;
    verifier_->setInitialMovementValues(values);
}

void FeedbackAxisMotionCoordinator::setIdleJobToCsp()
{
    throw AxisException_NotSupportedWithFeedbackAxis(NotSupportedText, iecId());
}

// Even this query throws rather than answering false, unlike jobOnAxisIsActive.
bool FeedbackAxisMotionCoordinator::isMasterAsSeenBySlaveGeneratorActive()
{
    throw AxisException_NotSupportedWithFeedbackAxis(NotSupportedText, iecId());
}

void FeedbackAxisMotionCoordinator::disconnectMasterAsSeenBySlaveGeneratorFromMaster()
{
    throw AxisException_NotSupportedWithFeedbackAxis(NotSupportedText, iecId());
}

void FeedbackAxisMotionCoordinator::resetMasterAsSeenBySlaveToInternalGenerator()
{
    throw AxisException_NotSupportedWithFeedbackAxis(NotSupportedText, iecId());
}

void FeedbackAxisMotionCoordinator::setStateOfIdleJob(Axis::PlcOpen::State::Type /*state*/) {}

void FeedbackAxisMotionCoordinator::resetStopJobFbExecuteFlagCounter() {}

void FeedbackAxisMotionCoordinator::updateCycleTime() {}

// This axis follows an encoder, not a master, so it has no such jobs. Jobs on other axes that
// follow this one are ended by FeedbackAxis.
void FeedbackAxisMotionCoordinator::terminateJobsFollowingMaster(const AxisIf& /*master*/, const char* /*what*/,
                                                                 Cds::MotionInterfaceResults::Type /*code*/)
{
}

} // namespace RefValueChain
