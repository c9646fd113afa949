/*
 * Gives the coordinate and feedback axis contexts their common behaviour: it guards position
 * shifts and resets with the axis lock, keeps the error code and its source, and picks the PLCopen
 * state after an error stop. Position and velocity come from the coordinator, the state from the
 * state machine, and device effects go through virtual hooks that the axis kind fills in.
 * baseClassInit must run before a method that reaches the coordinator, since coordinator_ is null
 * until then and is used unchecked. A reset takes two steps: startReset records the request and
 * starts the device, and leaveErrorStopState later completes it.
 */
#include "RefValueChain/Axis/AxisInternalContext.hpp"

#include "MotionBus/BusIf.hpp"
#include "Os/OsFacadeIf.hpp"
#include "RefValueChain/Axis/AxisInternalContextLockGuard.hpp"
#include "RefValueChain/Axis/AxisModeControl.hpp"
#include "RefValueChain/Axis/AxisMotionCoordinatorIf.hpp"
#include "RefValueChain/Axis/AxisStateMachine.hpp"
#include "RefValueChain/AxisException.hpp"
#include "Util/Trace.hpp"

#include <cmath>

namespace RefValueChain {

namespace {

using State = Axis::PlcOpen::State;
using ResetState = Axis::PlcLibDefined::ResetState;
using Result = Cds::MotionInterfaceResults::Type;
using Results = Cds::MotionInterfaceResults;
using Source = Cds::MotionInterfaceErrorSource;

constexpr int AxisTrace = 7;

} // namespace

// If createMutex throws, the destructor does not run and the state machine is still the caller's
// to delete. Once this constructor has finished, a failure in a derived constructor deletes it
// through the destructor instead.
AxisInternalContext::AxisInternalContext(Os::OsFacadeIf& os, MotionBus::BusIf* bus,
                                         Axis::AxisStateMachine* stateMachine,
                                         PositionInMovementRangeVerifierAdapter* /*verifier*/)
    : os_(os), stateMachine_(stateMachine), bus_(bus), axisLock_(os.createMutex("axis lock"))
{
}

// The coordinator is only borrowed and is not deleted here. modeControl_ is still null if
// baseClassInit never ran, which delete accepts.
AxisInternalContext::~AxisInternalContext()
{
    delete stateMachine_;
    delete modeControl_;
    if (axisLock_ != nullptr) {
        os_.deleteMutex(axisLock_);
    }
}

void AxisInternalContext::baseClassInit(AxisMotionCoordinatorIf* coordinator, AxisModeControl* modeControl) noexcept
{
    coordinator_ = coordinator;
    modeControl_ = modeControl;
}

void AxisInternalContext::keepVelocityBeforeCycle(unsigned int cycleCounter) noexcept
{
    // A repeated calculation of the same cycle would read the velocity the first one produced. If
    // cycle 8 is entered at 10 and yields 12, a second pass with counter 8 returns here and the
    // kept value stays 10.
    if (lastCalculatedCycle_.load(std::memory_order_relaxed) == cycleCounter) {
        return;
    }
    velocityBeforeLastCalculatedCycle_ = coordinator_->getVerifiedMovementValuesForAxis().velocity;
    velocityBeforeKept_ = true;
}

double AxisInternalContext::getVelocityBeforeLastCalculatedCycle() const
{
    return velocityBeforeKept_ ? velocityBeforeLastCalculatedCycle_
                               : coordinator_->getVerifiedMovementValuesForAxis().velocity;
}

bool AxisInternalContext::isInOperationState() const
{
    // The pointer is loaded once, so a bus exchanged by another task cannot turn null between the
    // check and the call. An axis without a bus counts as not in operation.
    const MotionBus::BusIf* bus = getBus();
    return bus != nullptr && bus->isInOperationState();
}

bool AxisInternalContext::isAboutToEndOperation() const
{
    const MotionBus::BusIf* bus = getBus();
    return bus != nullptr && bus->isAboutToEndOperation();
}

State::Type AxisInternalContext::getCurrentStateEnum() const
{
    return stateMachine_->getCurrentStateEnum();
}

void AxisInternalContext::changeStateByEnum(State::Type newState)
{
    stateMachine_->changeStateByEnum(newState);
}

bool AxisInternalContext::isReactingOnPlcApplicationStopNecessary()
{
    return !Axis::AxisStateMachine::isNoMotion(getCurrentStateEnum());
}

void AxisInternalContext::setAbsolutePosition(double position, bool homed)
{
    throwExceptionIfPositionIsNoNumber(position);
    // Checked before the lock is taken and before anything is shifted, so a refused position
    // leaves the coordinates as they were, though the axis goes into error stop.
    if (!coordinator_->isAxisLinearOrPositionInsideModuloRange(position)) {
        triggerExternalError("invalid target position", Results::PositionOutsideLimits, Source::McSetPosition);
        throw AxisException_PositionOutsideLimits("Absolute position outside modulo range", getIecId());
    }

    // Held from reading the position until the shift is done; setRelativePosition takes it again
    // inside. At 30 with target 100 the distance is 70; if a cycle moved the axis to 32 in
    // between, the shift would end at 102.
    AxisInternalContextLockGuard lock(*this);
    const double distance = position - coordinator_->getVerifiedMovementValuesForAxis().position;
    setRelativePosition(distance);
    // Reached only after the shift succeeded: when setRelativePosition throws, for example because
    // the bus is not in operation, the homed flag keeps its old value.
    coordinator_->setHomedState(homed);
    lock.give();
}

void AxisInternalContext::setRelativePosition(double distance)
{
    throwExceptionIfPositionIsNoNumber(distance);
    if (!isInOperationState()) {
        throw AxisException_BusIsNotOperational("AxisInternalContext::setRelativePosition", getIecId());
    }

    AxisInternalContextLockGuard lock(*this);
    // Nor may the shift carry the position beyond the doubles.
    throwExceptionIfPositionIsNoNumber(coordinator_->getVerifiedMovementValuesForAxis().position + distance);
    // The coordinator and the device get this same converted shift, not the raw distance, so that
    // their coordinates stay in step.
    const double shift = coordinator_->getEquivalentSetposIntoModuloRange(distance);
    coordinator_->setRelativePosition(shift);
    setRelativePositionOnDevice(shift);
    lock.give();
}

void AxisInternalContext::throwExceptionIfPositionIsNoNumber(double position) const
{
    // A position that is no finite number would become every set-point of the axis.
    if (!std::isfinite(position)) {
        throw AxisException_PositionOutsideLimits("Position is no finite number", getIecId());
    }
}

void AxisInternalContext::startReset()
{
    AxisInternalContextLockGuard lock(*this);
    // Set in every state, while the branches below act on ErrorStop and Disabled only.
    resetRequested_ = 1;
    const State::Type state = getCurrentStateEnum();
    if (state == State::ErrorStop) {
        ZV_TRACE_DEBUG(AxisTrace) << ">>> Reset start";
        // Written before the device call, so that a progress value set by an override of
        // startResetOnDevice is not overwritten here.
        resetState_ = ResetState::ResetRequested;
        startResetOnDevice();
    } else if (state == State::Disabled) {
        // A disabled axis has no error stop to leave, so its error is cleared at once and its
        // state and resetState_ stay unchanged.
        resetTimeoutOnDevice();
        setAxisErrorIdAndSource(Cds::MotionInterfaceResults::NoError, Source::NoErrorSource);
    }
    lock.give();
}

Axis::PlcLibDefined::ResetState::Type AxisInternalContext::getResetState() const
{
    return resetState_.load();
}

bool AxisInternalContext::isPowerRequested()
{
    return powerRequested_.load();
}

Result AxisInternalContext::getAxisErrorID()
{
    return axisErrorId_.load();
}

Cds::MotionInterfaceErrorSource::Type AxisInternalContext::getAxisErrorSource()
{
    return axisErrorSource_.load();
}

void AxisInternalContext::takeMovementValuesChangeLock()
{
    // A missing mutex is treated like a failed lock, so a caller that gets past this call does
    // hold the lock.
    if (axisLock_ == nullptr || axisLock_->lock() != 0) {
        throw AxisException_MovementChangeLock("takeMovementValuesChangeLock", getIecId());
    }
}

void AxisInternalContext::giveMovementValuesChangeLock()
{
    if (axisLock_ == nullptr || axisLock_->unlock() != 0) {
        throw AxisException_MovementChangeLock("giveMovementValuesChangeLock", getIecId());
    }
}

void AxisInternalContext::setIecId(unsigned int iecId)
{
    iecId_.store(iecId, std::memory_order_relaxed);
    stateMachine_->setIecIdForLogging(iecId);
}

Axis::AxisStateMachine* AxisInternalContext::getAxisStateMachine()
{
    return stateMachine_;
}

void AxisInternalContext::setAxisErrorIdAndSource(Result result, Cds::MotionInterfaceErrorSource::Type source)
{
    axisErrorId_ = result;
    axisErrorSource_ = source;
}

void AxisInternalContext::setConnectedDrive(DeviceAPI::Drives::AxisSpecificDriveIf* /*drive*/) {}

void AxisInternalContext::leaveErrorStopState()
{
    coordinator_->setErrorStopJobToDoneAndActivateIdleJob();
    resetMovementOnNextActiveCycle_ = true;
    // Must come before the state is chosen, because the branch for a bus out of operation records
    // a new error that this would wipe out.
    setAxisErrorIdAndSource(Cds::MotionInterfaceResults::NoError, Source::NoErrorSource);

    // The power request is judged first: without it the axis becomes Disabled even if the bus is
    // down. With it, a bus out of operation puts the axis back into ErrorStop under a new error,
    // and only with the bus running does the device decide between Standstill and Disabled.
    if (!powerRequested_.load()) {
        changeStateByEnum(State::Disabled);
    } else if (!isInOperationState()) {
        changeStateByEnum(State::ErrorStop);
        setAxisErrorIdAndSource(Results::BusIsNotOperational, Source::McPower);
    } else {
        changeStateByEnum(getEnabledFromDevice() ? State::Standstill : State::Disabled);
    }
    // The idle job judges the next job from the state the axis has now, as after a power-on:
    // an error stop that had no job of its own to finish (an error raised while the axis was
    // disabled, a ramp cut short by a power-off) left it at ErrorStop, from which no move may
    // follow.
    coordinator_->setStateOfIdleJob(getCurrentStateEnum());
    if (getCurrentStateEnum() == State::Disabled) {
        // A disabled axis runs no job: what its chains still hold (a hold job started by a
        // reset while the bus was down) ends as at a power-off. It could not take the axis
        // to Stopping and would fail in the next cycle.
        coordinator_->terminateJobChain(coordinator_->getVerifiedMovementValuesForAxis(), false, Results::AxisDisabled,
                                        Source::NoErrorSource);
        // Leaves before the stop check below, which would otherwise start a new hold job on the
        // disabled axis.
        return;
    }
    // A stop command still held keeps the axis at rest.
    if (coordinator_->isAnyStopJobFbExecuteFlagActive()) {
        coordinator_->abortWithDefaultHoldJob();
    }
}

} // namespace RefValueChain
