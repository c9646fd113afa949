#include "RefValueChain/Axis/FeedbackAxisInternalContext.hpp"

#include "DeviceAPI/AxisSpecificDeviceIf.hpp"
#include "DeviceAPI/Encoders/EncoderException.hpp"
#include "RefValueChain/Axis/AxisInternalContextLockGuard.hpp"
#include "RefValueChain/Axis/AxisModeControl.hpp"
#include "RefValueChain/Axis/AxisMotionCoordinatorIf.hpp"
#include "RefValueChain/AxisException.hpp"
#include "Util/Trace.hpp"

#include <cmath>
#include <exception>

namespace RefValueChain {

namespace {

using State = Axis::PlcOpen::State;
using ResetState = Axis::PlcLibDefined::ResetState;
using DeviceResetState = DeviceAPI::PlcLibDefined::DeviceResetState;
using Result = Cds::MotionInterfaceResults::Type;
using Source = Cds::MotionInterfaceErrorSource;

constexpr int AxisTrace = 7;
constexpr int CalculationTrace = 8;

using Results = Cds::MotionInterfaceResults;

} // namespace

FeedbackAxisInternalContext::FeedbackAxisInternalContext(Os::OsFacadeIf& os, MotionBus::BusIf* bus,
                                                         Axis::AxisStateMachine* stateMachine,
                                                         PositionInMovementRangeVerifierAdapter* verifier)
    : AxisInternalContext(os, bus, stateMachine, verifier)
{
}

FeedbackAxisInternalContext::~FeedbackAxisInternalContext() = default;

void FeedbackAxisInternalContext::init(AxisMotionCoordinatorIf* coordinator, AxisModeControl* modeControl) noexcept
{
    baseClassInit(coordinator, modeControl);
}

void FeedbackAxisInternalContext::setConnectedEncoder(DeviceAPI::AxisSpecificDeviceIf* encoder) noexcept
{
    encoder_.store(encoder);
    awaitingEncoderPosition_ = false;
    // An encoder connected is taken where it stands (where the axis stands, for the stand-by
    // one): a setting made for the one before is not carried over to it.
    pendingSetting_ = PendingSetting{};
}

// ---------------------------------------------------------------------------------------
// The cycle

void FeedbackAxisInternalContext::performCyclicCalculation(double cycleTime, unsigned int cycleCounter)
{
    if (lastCycleCounter_ == cycleCounter) {
        return;
    }
    AxisInternalContextLockGuard lock(*this);
    keepVelocityBeforeCycle(cycleCounter);
    try {
        DeviceAPI::AxisSpecificDeviceIf& encoder = *encoder_.load();
        modeControl_->updatePowerState(powerRequested_.load(), isInOperationState(), encoder.isEnabled(),
                                       encoder.getError());
        updateDeviceAndAxisStates();
        if (isInOperationState()) {
            performCyclicCalculationByActiveCommunication(cycleTime, cycleCounter);
        } else {
            performCyclicCalculationByNoActiveCommunication();
        }
        // While followers use the axis as their master, the encoder's scaling must stay.
        encoder_.load()->setScalerParameterChangeBlock(coordinator_->getNumberOfRegisteredSynchronousMotion() != 0);
    } catch (const AxisException& e) {
        triggerExternalError("Common AxisException", e.getResultCode(), e.getErrorSource());
    } catch (const Util::Exception& e) {
        // Already in error stop (79) from the active calculation, or put there now: what
        // fails in one axis stops that axis, not the motion cycle of every axis after it.
        ZV_TRACE_FATAL(CalculationTrace) << "Feedback axis cycle failed: " << e.what();
        triggerExternalError("Common Util::Exception", Results::UnexpectedFeedbackAxisFailure,
                             Source::InternalFirmware);
    } catch (const std::exception& e) {
        ZV_TRACE_FATAL(CalculationTrace) << "Feedback axis cycle failed: " << e.what();
        triggerExternalError("Common Util::Exception", Results::UnexpectedFeedbackAxisFailure,
                             Source::InternalFirmware);
    }
    markCycleCalculated(cycleCounter);
    lock.give();
}

Physics::MovementValues FeedbackAxisInternalContext::encoderMovementValues(unsigned int cycleCounter) const
{
    const DeviceAPI::AxisSpecificDeviceIf& encoder = *encoder_.load();
    Physics::MovementValues values;
    values.position = encoder.getScaledPositionFeedback();
    values.velocity = encoder.getScaledVelocityFeedback();
    values.acceleration = encoder.getScaledAccelerationFeedback();
    values.timeStamp = cycleCounter;
    return values;
}

void FeedbackAxisInternalContext::performCyclicCalculationByActiveCommunication(double cycleTime,
                                                                                unsigned int cycleCounter)
{
    if (lastCycleCounter_ == cycleCounter) {
        return;
    }
    lastCycleCounter_ = cycleCounter;
    bool taken = false;
    try {
        const bool afterGap = resetMovementOnNextActiveCycle_.load();
        if (afterGap) {
            coordinator_->resetVelocityAndAcceleration();
            // What the axis knew before the gap is gone; a position the PLC set since is not.
            if (!homedBySettingSinceGap_) {
                coordinator_->setHomedState(false);
            }
            homedBySettingSinceGap_ = false;
            resetMovementOnNextActiveCycle_ = false;
        }
        if (getCurrentStateEnum() != State::ErrorStop) {
            DeviceAPI::AxisSpecificDeviceIf& encoder = *encoder_.load();
            encoder.throwExceptionOnDeviceError();
            if (!encoder.deliversPosition()) {
                // What it reports is a stand-in, no position: not yet (still initialising,
                // not read), or no more (a cold reset, its partner gone or configured anew).
                // The axis stands where it stood until the encoder has one again.
                awaitingEncoderPosition_ = true;
                holdPosition(cycleCounter);
                coordinator_->performCyclicCalculationByActiveCommunication(cycleTime, cycleCounter);
                checkAndExecuteAxisReset();
                return;
            }
            if (afterGap || awaitingEncoderPosition_.load() || pendingSetting_.made) {
                // The axis has not read the encoder for a while (no bus, its error stop, the
                // encoder silent), or reads a new one: how far the encoder is from where the
                // axis stood is no movement anything following the axis could have kept to.
                // Its position is taken as a position setting is, with what the PLC set
                // meanwhile applied to it.
                takePositionWithoutMovement(*coordinator_, encoder, positionToTake(encoder));
                pendingSetting_ = PendingSetting{};
                awaitingEncoderPosition_ = false;
            }
            taken = true;
            coordinator_->takeNewDeviceMovementValues(encoderMovementValues(cycleCounter));
            coordinator_->performCyclicCalculationByActiveCommunication(cycleTime, cycleCounter);
            if (coordinator_->islimitbroken()) {
                triggerExternalError("Encoder movement invalid", Results::EncoderMovementInvalid, Source::RealTimeTask);
                coordinator_->recalculateLastCycleByActiveCommunication(cycleTime, cycleCounter);
            }
            // A modulo wrap of the feedback is made in the encoder too, so that both stay
            // in the same range.
            encoder.setRelativePosition(coordinator_->getModuloOverflowHeight());
            coordinator_->resetSetposMarker();
        } else {
            // The encoder is not read in ErrorStop: the axis holds its last position.
            holdPosition(cycleCounter);
            coordinator_->performCyclicCalculationByActiveCommunication(cycleTime, cycleCounter);
        }
        checkAndExecuteAxisReset();
    } catch (const DeviceAPI::Encoders::EncoderException& e) {
        coordinator_->setHomedState(false);
        if (!taken) {
            // Not read in this cycle: the axis stands, and its last cycle's step is not
            // handed out again as this one's.
            holdPosition(cycleCounter);
        }
        triggerExternalEncoderError(e.what(), e.getResultCode());
    } catch (const AxisException&) {
        throw;
    } catch (const Util::Exception& e) {
        ZV_TRACE_ERROR(CalculationTrace) << "Common Util::Exception " << e.what();
        triggerExternalError("Common Util::Exception", Results::UnexpectedFeedbackAxisFailure,
                             Source::InternalFirmware);
        throw;
    }
}

void FeedbackAxisInternalContext::holdPosition(unsigned int cycleCounter)
{
    Physics::MovementValues held = coordinator_->getVerifiedMovementValuesForAxis();
    held.timeStamp = cycleCounter;
    // It stands: the speed it had would go on telling its followers that it moves, and
    // they would hand it to their drives while standing.
    held.velocity = 0.0;
    held.acceleration = 0.0;
    coordinator_->takeNewDeviceMovementValues(held);
}

void FeedbackAxisInternalContext::takePositionWithoutMovement(AxisMotionCoordinatorIf& coordinator,
                                                              DeviceAPI::AxisSpecificDeviceIf& encoder)
{
    takePositionWithoutMovement(coordinator, encoder, encoder.getScaledPositionFeedback());
}

void FeedbackAxisInternalContext::takePositionWithoutMovement(AxisMotionCoordinatorIf& coordinator,
                                                              DeviceAPI::AxisSpecificDeviceIf& encoder,
                                                              double position)
{
    const double at = encoder.getScaledPositionFeedback();
    if (!std::isfinite(at) || !std::isfinite(position)) {
        // Nothing to take: the cycle's checks meet it.
        return;
    }
    coordinator.setInitialPosition(position);
    // The encoder is shifted to the position taken, as a position setting shifts it; on a
    // modulo axis that position lies in the axis's range, and the encoder moves by whole
    // periods to it, as the cycle's wrap moves it.
    const double taken = coordinator.getVerifiedMovementValuesForAxis().position;
    if (taken != at) {
        encoder.setRelativePosition(taken - at);
    }
}

double FeedbackAxisInternalContext::positionToTake(const DeviceAPI::AxisSpecificDeviceIf& encoder) const
{
    if (pendingSetting_.absolute) {
        // Set where it stood: the axis stands at the position set (with the distances set
        // after it), and the encoder is taken as standing there.
        return coordinator_->getVerifiedMovementValuesForAxis().position;
    }
    return encoder.getScaledPositionFeedback() + pendingSetting_.distance;
}

bool FeedbackAxisInternalContext::settingWaitsForPosition() const
{
    return pendingSetting_.made || awaitingEncoderPosition_.load() || !encoder_.load()->deliversPosition();
}

void FeedbackAxisInternalContext::performCyclicCalculationByNoActiveCommunication()
{
    const State::Type state = getCurrentStateEnum();
    if (state != State::ErrorStop && state != State::Disabled) {
        triggerExternalError("State not possible", Results::StateNotPossible, Source::InternalFirmware);
    }
    resetMovementOnNextActiveCycle_ = true;
    homedBySettingSinceGap_ = false;
    coordinator_->freezePositionWhenNoActiveCommunication();
    checkAndExecuteAxisReset();
}

void FeedbackAxisInternalContext::updateDeviceAndAxisStates()
{
    // No power is ever requested, so the mode control stays off: there is no transition to
    // make, only the state to remember.
    powerStateOfLastCycle_ = modeControl_->getPowerState();
}

// ---------------------------------------------------------------------------------------
// Reset and errors

void FeedbackAxisInternalContext::checkAndExecuteAxisReset()
{
    if (resetState_.load() == ResetState::ResetRequested) {
        const DeviceResetState::Type result = encoder_.load()->checkAndExecuteDeviceReset();
        if (result == DeviceResetState::Done) {
            executeAxisReset();
        } else if (result == DeviceResetState::Failed) {
            ZV_TRACE_DEBUG(AxisTrace) << "--- Unexpected result from Encoder, Axis Reset not done";
            resetState_ = ResetState::ResetRefusedOrFailed;
        }
        return;
    }
    if (resetRequested_ == 1) {
        resetRequested_ = 0;
        modeControl_->resetPowerError();
    }
}

void FeedbackAxisInternalContext::executeAxisReset()
{
    modeControl_->resetPowerError();
    leaveErrorStopState();
    coordinator_->setHomedState(false);
    homedBySettingSinceGap_ = false;
    resetState_ = ResetState::NoResetPending;
    ZV_TRACE_DEBUG(AxisTrace) << "<<< Reset successful";
}

void FeedbackAxisInternalContext::triggerExternalError(const char* message, Result result,
                                                       Cds::MotionInterfaceErrorSource::Type source)
{
    AxisInternalContextLockGuard lock(*this);
    if (getCurrentStateEnum() != State::ErrorStop) {
        setAxisErrorIdAndSource(result, source);
        ZV_TRACE_DEBUG(CalculationTrace) << "--> triggerExternalError() " << message;
        changeStateByEnum(State::ErrorStop);
    }
    lock.give();
}

Result FeedbackAxisInternalContext::resultOfEncoderError(DeviceAPI::DeviceApiResult::Type deviceCode) noexcept
{
    using Device = DeviceAPI::DeviceApiResult;
    const std::int32_t code = static_cast<std::int32_t>(deviceCode);
    switch (code) {
    case Device::EncoderInitialisationTimedOut: return Results::EncoderInitialisationTimedOut;
    case Device::EncoderSystemFaultBit0: return Results::EncoderSystemFaultBit0;
    case Device::EncoderSystemFaultBit17: return Results::EncoderSystemFaultBit17;
    case Device::EncoderCommunicationError: return Results::EncoderCommunicationError;
    case Device::EncoderDataNotValid: return Results::EncoderDataNotValid;
    default: return Results::Failed;
    }
}

void FeedbackAxisInternalContext::triggerExternalEncoderError(const char* message,
                                                              DeviceAPI::DeviceApiResult::Type deviceCode)
{
    triggerExternalError(message, resultOfEncoderError(deviceCode), Source::Encoder);
}

// ---------------------------------------------------------------------------------------
// PLC operations

void FeedbackAxisInternalContext::startJob(MotionJobIf* /*job*/, Axis::BufferMode::Type /*bufferMode*/,
                                           double /*masterStartPosition*/)
{
    throw AxisException_NotSupportedWithFeedbackAxis("No jobs allowed on feedback axes!", getIecId());
}

bool FeedbackAxisInternalContext::getPowerStatus() { return false; }

Result FeedbackAxisInternalContext::getPowerError() { return Cds::MotionInterfaceResults::NoError; }

void FeedbackAxisInternalContext::setPowerState(bool /*on*/)
{
    throw AxisException_NotSupportedWithFeedbackAxis("No power allowed on feedback axis!", getIecId());
}

void FeedbackAxisInternalContext::setBus(MotionBus::BusIf* bus)
{
    if (bus == nullptr) {
        throw AxisException_InvalidBus("Invalid bus!", getIecId());
    }
    // The cycle reads the bus twice: change it only between two cycles.
    AxisInternalContextLockGuard lock(*this);
    setBusPointer(bus);
    lock.give();
}

void FeedbackAxisInternalContext::startAdditionalAction(AdditionalActionParameters* /*parameters*/)
{
    throw AxisException_NotSupportedWithFeedbackAxis("No additional action on feedback axes!", 0);
}

void FeedbackAxisInternalContext::startResetOnDevice() { encoder_.load()->startReset(); }

void FeedbackAxisInternalContext::setAbsolutePosition(double position, bool homed)
{
    AxisInternalContextLockGuard lock(*this);
    AxisInternalContext::setAbsolutePosition(position, homed);
    if (pendingSetting_.made) {
        pendingSetting_.absolute = true;
    }
    // Set before the first cycle that reads the encoder (of a new axis, after a gap or a
    // reset): that cycle unhomes what came before, not this.
    homedBySettingSinceGap_ = homed && resetMovementOnNextActiveCycle_.load();
    lock.give();
}

void FeedbackAxisInternalContext::setRelativePositionOnDevice(double distance)
{
    if (settingWaitsForPosition()) {
        // Shifted now, the encoder's stand-in would carry the distance onto the position it
        // delivers next, from wherever that is: the setting is applied to that position.
        pendingSetting_.made = true;
        pendingSetting_.distance += distance;
        return;
    }
    encoder_.load()->setRelativePosition(distance);
}

bool FeedbackAxisInternalContext::getEnabledFromDevice() { return false; }

} // namespace RefValueChain
