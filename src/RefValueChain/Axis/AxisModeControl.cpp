/*
 * Tracks the power of one axis through off, on and error, and picks which movement values the
 * range verifier uses for the axis and for the drive. Each update compares the new power input
 * with the stored one and then replaces it, so a lost enable is seen as a change between two
 * updates. The error code is worked out only when asked for, and the value switches depend on the
 * power state the last update left behind.
 */
#include "RefValueChain/Axis/AxisModeControl.hpp"

#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/Jobs/OperationModeStatus.hpp"

namespace RefValueChain {

namespace {

using Result = Cds::MotionInterfaceResults::Type;
using SeenByAxis = MovementValuesSeenByAxis;
using SeenByDrive = MovementValuesSeenByDrive;

using Results = Cds::MotionInterfaceResults;

} // namespace

AxisModeControl::AxisModeControl(PositionInMovementRangeVerifierAdapter& verifier) noexcept : verifier_(verifier) {}

void AxisModeControl::updatePowerState(bool powerRequested, bool busInOperation, bool driveEnabled, bool driveError)
{
    Axis::PowerInput input{powerRequested, busInOperation, driveEnabled, driveError};
    updatePowerState(input);
}

void AxisModeControl::updatePowerState(Axis::PowerInput& input)
{
    // Copied first: the caller may hand in the last input itself.
    Axis::PowerInput in = input;

    // Off and on share one decision, so a request made while the bus is down leads from off
    // straight to the error state.
    switch (powerState_) {
    case PowerOff:
    case PowerOn:
        if (!in.powerRequested) {
            powerState_ = PowerOff;
        } else if (errorSituationOccured(in)) {
            powerState_ = PowerError;
        } else {
            // The enable need not be there yet: only a lost enable counts.
            powerState_ = PowerOn;
        }
        break;
    // A recovered bus or drive does not end the error: it lasts until the request is dropped or
    // resetPowerError is called. Clearing the latch lets the next error capture its own input.
    case PowerError:
        if (!in.powerRequested) {
            powerState_ = PowerOff;
            errorLatched_ = false;
        }
        break;
    default:
        break;
    }
    // Stored last, because errorSituationOccured compares against the previous input; storing it
    // earlier would hide every lost enable.
    lastInput_ = in;
}

bool AxisModeControl::axisIsPowered()
{
    // Power error counts as powered too, as long as the bus runs and the drive is enabled, for
    // example when a drive reports an error before it disables.
    return powerState_ != PowerOff && lastInput_.busInOperation && lastInput_.driveEnabled;
}

Result AxisModeControl::getPowerError()
{
    if (powerState_ != PowerError) {
        return Cds::MotionInterfaceResults::NoError;
    }
    return getCurrentPowerError();
}

void AxisModeControl::resetPowerError()
{
    if (powerState_ != PowerError) {
        return;
    }
    powerState_ = PowerOn;
    errorLatched_ = false;
    // The copy keeps the real enable flag, and the update writes it back into lastInput_, so a
    // loss in the next cycle is still noticed. With the bus still down or the drive still in
    // error, the axis is back in power error at once.
    Axis::PowerInput input = lastInput_;
    lastInput_.driveEnabled = false;
    updatePowerState(input);
}

Result AxisModeControl::getErrorForPowerInput(Axis::PowerInput& input) const noexcept
{
    // The order is the priority: a drive error together with a stopped bus gives DriveError.
    // DriveStillEnabled needs both causes gone, as when they cleared before the code was first
    // asked for.
    if (input.driveError) {
        return Results::DriveError;
    }
    if (!input.busInOperation) {
        return Results::BusIsNotOperational;
    }
    if (input.driveEnabled) {
        return Results::DriveStillEnabled;
    }
    return Results::EnableLost;
}

Result AxisModeControl::getCurrentPowerError() noexcept
{
    if (!errorLatched_) {
        latchLastInput();
    }
    return getErrorForPowerInput(latchedInput_);
}

bool AxisModeControl::errorSituationOccured(Axis::PowerInput& input) const noexcept
{
    // Only while power was requested: a drive that is still disabling after a power-off is
    // not an enable lost when power is requested again.
    const bool enableLost = lastInput_.powerRequested && lastInput_.driveEnabled && !input.driveEnabled;
    return !input.busInOperation || input.driveError || enableLost;
}

void AxisModeControl::updateRefActValueSwitchWhileDisabling(unsigned int operationModeStatus,
                                                            unsigned int cycleCounter) noexcept
{
    if (operationModeStatus == OperationModeStatus::Position) {
        verifier_.setWhatMovementIsSeen(SeenByAxis::FeedbackValues, SeenByDrive::FeedbackValues, cycleCounter);
    } else {
        verifier_.setWhatMovementIsSeen(SeenByAxis::FeedbackPositionAndVelocity, SeenByDrive::FeedbackPositionAndVelocity,
                                        cycleCounter);
    }
}

void AxisModeControl::updateRefActValueSwitches(bool commandActive, bool driveEnabled, bool driveError,
                                                unsigned int operationModeStatus, unsigned int operationMode,
                                                unsigned int cycleCounter) noexcept
{
    // The order of the checks matters: a powered-off axis takes the disabling branch even if its
    // drive is already disabled, while one in power error with an enabled drive can still reach
    // the mode switches.
    if (!commandActive || driveError) {
        verifier_.setWhatMovementIsSeen(SeenByAxis::FeedbackValues, SeenByDrive::FeedbackValues, cycleCounter);
        return;
    }
    if (powerState_ == PowerOff) {
        updateRefActValueSwitchWhileDisabling(operationModeStatus, cycleCounter);
        return;
    }
    if (!driveEnabled) {
        verifier_.setWhatMovementIsSeen(SeenByAxis::FeedbackValues, SeenByDrive::FeedbackValues, cycleCounter);
        return;
    }

    // What the axis sees follows the commanded mode, what the drive sees the mode it
    // reports. A drive in torque mode that is commanded velocity, or one without a mode,
    // is between modes: the switches stay as they are.
    SeenByAxis::Type seenByAxis = SeenByAxis::FeedbackValues;
    switch (operationMode) {
    case OperationMode::Position:
        seenByAxis = SeenByAxis::ReferenceValues;
        break;
    case OperationMode::Velocity:
        seenByAxis = SeenByAxis::FeedbackPositionReferenceVelocity;
        break;
    case OperationMode::Torque:
        seenByAxis = SeenByAxis::FeedbackPositionAndVelocity;
        break;
    default:
        return;
    }

    // The two sides can differ during a mode change: with velocity commanded and position still
    // reported, the axis sees reference velocity only, the drive full reference values.
    SeenByDrive::Type seenByDrive = SeenByDrive::FeedbackValues;
    switch (operationModeStatus) {
    case OperationModeStatus::Position:
        seenByDrive = SeenByDrive::ReferenceValues;
        break;
    case OperationModeStatus::Velocity:
        seenByDrive = SeenByDrive::FeedbackPositionReferenceVelocity;
        break;
    case OperationModeStatus::Torque:
        if (operationMode == OperationMode::Velocity) {
            return;
        }
        seenByDrive = SeenByDrive::FeedbackPositionAndVelocity;
        break;
    default:
        return;
    }
    verifier_.setWhatMovementIsSeen(seenByAxis, seenByDrive, cycleCounter);
}

void AxisModeControl::latchLastInput() noexcept
{
    latchedInput_ = lastInput_;
    errorLatched_ = true;
}

} // namespace RefValueChain
