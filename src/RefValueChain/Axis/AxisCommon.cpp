/*
 * Splits the operations of an axis between two owned objects. The context takes the cycle, power,
 * reset, errors, the bus and position setting; the coordinator takes jobs, movement values,
 * limits, the homed flag and followers. Methods that alter what the cycle calculates with take the
 * context's lock before they call the coordinator, so the context is needed even where its data is
 * not. Neither pointer is checked, so both must be valid from construction to destruction.
 */
#include "RefValueChain/Axis/AxisCommon.hpp"

#include "Cds/CdsLogger.hpp"
#include "RefValueChain/Axis/AxisInternalContextIf.hpp"
#include "RefValueChain/Axis/AxisInternalContextLockGuard.hpp"
#include "RefValueChain/Axis/AxisMotionCoordinatorIf.hpp"
#include "Util/Trace.hpp"

#include <iostream>

namespace RefValueChain {

namespace {

constexpr int AxisTrace = 7;

} // namespace

AxisCommon::AxisCommon(AxisInternalContextIf* context, AxisMotionCoordinatorIf* coordinator) noexcept
    : context_(context), coordinator_(coordinator)
{
}

AxisCommon::~AxisCommon()
{
    ZV_TRACE_DEBUG(AxisTrace) << ">>>Axis Destructor - " << static_cast<const void*>(this);
    // The coordinator is deleted while the context still exists; the reverse order would leave it
    // alive beside a destroyed context. The followers object is merely referenced and is not
    // deleted here.
    delete coordinator_;
    delete context_;
    ZV_TRACE_DEBUG(AxisTrace) << "<<<Axis Destructor";
}

void AxisCommon::performCyclicCalculation(double cycleTime, unsigned int cycleCounter)
{
    context_->performCyclicCalculation(cycleTime, cycleCounter);
}

// This getter and the next two hand out a reference into the movement values, not a copy. A caller
// that needs a fixed number across cycles has to copy it, and must not keep the reference beyond
// the life of the axis.
const double& AxisCommon::getCurrentPosition() const
{
    return coordinator_->getVerifiedMovementValuesForAxis().position;
}

const double& AxisCommon::getCurrentVelocity() const
{
    return coordinator_->getVerifiedMovementValuesForAxis().velocity;
}

const double& AxisCommon::getCurrentAcceleration() const
{
    return coordinator_->getVerifiedMovementValuesForAxis().acceleration;
}

const Physics::MovementValues& AxisCommon::getCurrentMovementValues() const
{
    return coordinator_->getVerifiedMovementValuesForAxis();
}

// Returned by value, so unlike the result of getCurrentMovementValues() it stays as it was when
// asked for.
Physics::MovementValues AxisCommon::getCurrentMovementValuesOfPositions() const
{
    return coordinator_->getVerifiedMovementValuesOfPositions();
}

Physics::MovementValues AxisCommon::getSuperimposedMovementValues() const
{
    return coordinator_->getSuperimposedMovementValues();
}

double AxisCommon::getPositionChangeSeenByAxis() const
{
    return coordinator_->getPositionChangeSeenByAxis();
}

double AxisCommon::getPositionDifferenceInLastRealTimeCycle() const
{
    // The same coordinator value as in getPositionChangeSeenByAxis(); a change to one of the two
    // methods has to consider the other.
    return coordinator_->getPositionChangeSeenByAxis();
}

std::uint64_t AxisCommon::getLastCalculatedCycle() const { return context_->getLastCalculatedCycle(); }

double AxisCommon::getVelocityBeforeLastCalculatedCycle() const
{
    return context_->getVelocityBeforeLastCalculatedCycle();
}

// Runs ahead of the destructor, while the coordinator and the context are both still there to be
// used.
void AxisCommon::prepareForDeletion()
{
    coordinator_->prepareForDeletion();
}

void AxisCommon::setErrorStopRamp(double deceleration, double jerk)
{
    // The error-stop job may be calculating with the ramp right now.
    AxisInternalContextLockGuard lock(*context_);
    // Both values change under one lock, so a running error stop cannot combine the new
    // deceleration with the old jerk.
    coordinator_->setErrorStopRamp(deceleration, jerk);
    lock.give();
}

Axis::PlcOpen::State::Type AxisCommon::getCurrentStateEnum() const
{
    return context_->getCurrentStateEnum();
}

double AxisCommon::getErrorStopDeceleration() const
{
    return coordinator_->getErrorStopDeceleration();
}

double AxisCommon::getErrorStopJerk() const
{
    return coordinator_->getErrorStopJerk();
}

bool AxisCommon::isActiveJobDifferentToIdleJob() const
{
    return coordinator_->isActiveJobDifferentToIdleJob();
}

MotionJobIf* AxisCommon::getActiveJob() const
{
    return coordinator_->getActiveJob();
}

bool AxisCommon::isSubsequentJobDifferentToIdleJob() const
{
    return coordinator_->isSubsequentJobDifferentToIdleJob();
}

MotionJobIf* AxisCommon::getSubsequentJob() const
{
    return coordinator_->getSubsequentJob();
}

double AxisCommon::getSuperimposedCoveredDistance() const
{
    return coordinator_->getSuperimposedCoveredDistance();
}

MotionJobIf* AxisCommon::getSuperimposedJob() const
{
    return coordinator_->getSuperimposedJob();
}

double AxisCommon::getAbsolutePhaseShift() const
{
    return coordinator_->getAbsolutePhaseShift();
}

void AxisCommon::setHomed(double position)
{
    // Homing is an absolute position set with the homed flag true: setHomed(12.5) does the same as
    // setAbsolutePosition(12.5, true).
    context_->setAbsolutePosition(position, true);
}

void AxisCommon::setRelativePosition(double distance)
{
    context_->setRelativePosition(distance);
}

void AxisCommon::setAbsolutePosition(double position, bool homed)
{
    context_->setAbsolutePosition(position, homed);
}

bool AxisCommon::isAxisLinearOrPositionInsideModuloRange(double position) const
{
    return coordinator_->isAxisLinearOrPositionInsideModuloRange(position);
}

bool AxisCommon::isTargetPositionOutsideLimits(double position) const
{
    return coordinator_->isTargetPositionOutsideLimits(position);
}

bool AxisCommon::getPowerStatus()
{
    return context_->getPowerStatus();
}

Cds::MotionInterfaceResults::Type AxisCommon::getPowerError()
{
    return context_->getPowerError();
}

void AxisCommon::setPowerState(bool on)
{
    context_->setPowerState(on);
}

void AxisCommon::startReset()
{
    context_->startReset();
}

Axis::PlcLibDefined::ResetState::Type AxisCommon::getResetState()
{
    return context_->getResetState();
}

void AxisCommon::triggerExternalError(const char* message, Cds::MotionInterfaceResults::Type result,
                                      Cds::MotionInterfaceErrorSource::Type source)
{
    context_->triggerExternalError(message, result, source);
}

// A movement lock is counted like one more active stop command, so it adds to those already there.
// Calls must be paired: after two adds and one remove, one lock still stands.
void AxisCommon::addMovementLock()
{
    AxisInternalContextLockGuard lock(*context_);
    coordinator_->addStopJobFbExecuteFlag();
    lock.give();
}

void AxisCommon::removeMovementLock()
{
    AxisInternalContextLockGuard lock(*context_);
    coordinator_->removeAddStopJobFbExecuteFlag();
    lock.give();
}

bool AxisCommon::isHomed() const
{
    return coordinator_->isHomed();
}

// Passes on the flag alone, without a position, in contrast to setHomed().
void AxisCommon::setHomedState(bool homed)
{
    coordinator_->setHomedState(homed);
}

bool AxisCommon::isCommunicationActive()
{
    return context_->isInOperationState();
}

void AxisCommon::setMovementRangeLinearWithoutLimits()
{
    AxisInternalContextLockGuard lock(*context_);
    // This type has no limits, so the two zeros merely fill the parameters.
    coordinator_->activateMovementLimits(MovementLimitType::LinearWithoutLimits, 0.0, 0.0);
    lock.give();
}

void AxisCommon::setMovementRangeWithModuloPeriod(double period)
{
    AxisInternalContextLockGuard lock(*context_);
    // The period is handed over as the upper end of a range that starts at zero: a period of 360.0
    // gives the limits 0.0 and 360.0.
    coordinator_->activateMovementLimits(MovementLimitType::Modulo, 0.0, period);
    // Done under the same lock as the change of range, so no cycle calculates with the new period
    // and a marker from the old range.
    coordinator_->resetSetposMarker();
    lock.give();
}

bool AxisCommon::isModulo() const
{
    return coordinator_->isModulo();
}

double AxisCommon::getModuloPeriod() const
{
    return coordinator_->getModuloPeriod();
}

void AxisCommon::setMovementRangeLinearWithLimits(double negativeLimit, double positiveLimit)
{
    AxisInternalContextLockGuard lock(*context_);
    // The limits are not compared here. Both are plain doubles, so swapped arguments would
    // compile; the order is negative, then positive.
    coordinator_->activateMovementLimits(MovementLimitType::LinearWithLimits, negativeLimit, positiveLimit);
    lock.give();
}

MovementLimitType::Type AxisCommon::getMovementLimitType() const
{
    return coordinator_->getMovementLimitType();
}

double AxisCommon::getNegativeDirectionLimit() const
{
    return coordinator_->getNegativeDirectionLimit();
}

double AxisCommon::getPositiveDirectionLimit() const
{
    return coordinator_->getPositiveDirectionLimit();
}

// Read atomically, so callers need no axis lock. The value is 0 until a derived axis kind stores a
// handle through setConnectedDeviceHandle().
unsigned int AxisCommon::getConnectedDeviceHandle() const
{
    return connectedDeviceHandle_.load();
}

void AxisCommon::setBus(MotionBus::BusIf* bus)
{
    AxisInternalContextLockGuard lock(*context_);
    context_->setBus(bus);
    lock.give();
}

double AxisCommon::convertLinearPositionToCurrentLimitType(double position) const
{
    return coordinator_->convertLinearPositionToCurrentLimitType(position);
}

double AxisCommon::convertCurrentLimitTypePositionToLinear(double position) const
{
    return coordinator_->convertCurrentLimitTypePositionToLinear(position);
}

// Followers are counted, so each registration needs one matching deregisterSynchronousMotion()
// call with the same follow type.
void AxisCommon::registerSynchronousMotion(Axis::FollowType followType)
{
    AxisInternalContextLockGuard lock(*context_);
    coordinator_->registerSynchronousMotion(followType);
    lock.give();
}

void AxisCommon::deregisterSynchronousMotion(Axis::FollowType followType)
{
    AxisInternalContextLockGuard lock(*context_);
    coordinator_->deregisterSynchronousMotion(followType);
    lock.give();
}

unsigned int AxisCommon::getNumberOfRegisteredSynchronousMotion() const
{
    return coordinator_->getNumberOfRegisteredSynchronousMotion();
}

Cds::MotionInterfaceResults::Type AxisCommon::getAxisErrorID()
{
    return context_->getAxisErrorID();
}

Cds::MotionInterfaceErrorSource::Type AxisCommon::getAxisErrorSource()
{
    return context_->getAxisErrorSource();
}

// Prints to standard output and takes no lock of its own, so while the axis is being calculated
// the lines may stem from different cycles.
void AxisCommon::showAxisInformation() const
{
    std::cout << "-- powerIsRequested:           " << (context_->isPowerRequested() ? 1 : 0) << '\n'
              << "-- errorStopDeceleration: " << getErrorStopDeceleration() << '\n'
              << "-- errorStopJerk: " << getErrorStopJerk() << '\n'
              << "-- stopJobFbExecuteFlagCounter.isAnyCommandActive(): "
              << (coordinator_->isAnyStopJobFbExecuteFlagActive() ? 1 : 0) << '\n'
              << "-- resetState: " << static_cast<unsigned int>(context_->getResetState()) << '\n'
              << "-- positionChangeAtLastCalculation: " << coordinator_->getPositionChangeSeenByDrive() << '\n';
}

void AxisCommon::setIecId(unsigned int iecId)
{
    context_->setIecId(iecId);
    coordinator_->setIecId(iecId);
    // Relaxed order is enough: the id announces no other data, and readers need just the number
    // itself.
    iecId_.store(iecId, std::memory_order_relaxed);
}

void AxisCommon::reactOnPlcApplicationStop(Util::Handle<AxisIf> handle)
{
    // An axis for which the context sees no need to react leaves neither a log entry nor an error.
    if (!context_->isReactingOnPlcApplicationStopNecessary()) {
        return;
    }
    // The handle comes from the caller and identifies the axis in the log entry, which is written
    // before the error is raised.
    Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
                                                 Cds::MessageDictionary::AxisNotStoppedBeforeApplicationStop,
                                                 handle.getValue(), 0, 0);
    // Goes through the virtual method, so an axis kind that overrides triggerExternalError() also
    // handles this case.
    triggerExternalError("Application stopped while axis was still executing a job!",
                         Cds::MotionInterfaceResults::ApplicationStoppedWhileExecuting,
                         Cds::MotionInterfaceErrorSource::PlcApplication);
}

// Runs on the axis being told, not on the one going away; deletedAxis serves to find the jobs that
// have it as master.
void AxisCommon::reactOnDeletionOfAxis(const AxisIf& deletedAxis)
{
    coordinator_->terminateJobsFollowingMaster(deletedAxis, "Master axis deleted",
                                               Cds::MotionInterfaceResults::MasterAxisDeleted);
}

void AxisCommon::reactOnStopAtOnceOfAxis(const AxisIf& axis, const char* what)
{
    // Differs from the deletion case in the result code and in the text, which the caller supplies
    // to say what stopped the master.
    coordinator_->terminateJobsFollowingMaster(axis, what, Cds::MotionInterfaceResults::MasterAxisStoppedAtOnce);
}

} // namespace RefValueChain
