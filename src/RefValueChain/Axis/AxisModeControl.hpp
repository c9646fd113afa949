#pragma once

#include "Cds/MotionInterfaceResults.hpp"

#include <cstdint>

namespace RefValueChain {

class PositionInMovementRangeVerifierAdapter;

namespace Axis {

// What the power control of an axis decides on, once per cycle.
struct PowerInput {
    bool powerRequested = false;
    bool busInOperation = false;
    bool driveEnabled = false;
    bool driveError = false;
};

} // namespace Axis

// The power state machine of one axis: from the PLC's power request, the bus state and
// the drive's enable and error flags it decides whether the axis is off, on or in a power
// error, which power error the PLC sees, and which movement values the range verifier
// treats as the axis's and as the drive's.
//
// No lock of its own: the axis's context uses it from within its locked cycle.
class AxisModeControl final {
public:
    enum PowerState : std::uint32_t { PowerOff = 0, PowerOn = 1, PowerError = 2 };

    explicit AxisModeControl(PositionInMovementRangeVerifierAdapter& verifier) noexcept;
    AxisModeControl(const AxisModeControl&) = delete;
    AxisModeControl& operator=(const AxisModeControl&) = delete;
    virtual ~AxisModeControl() = default;

    virtual void updatePowerState(bool powerRequested, bool busInOperation, bool driveEnabled, bool driveError);
    virtual void updatePowerState(Axis::PowerInput& input);
    // On, with the bus in operation and the drive enabled in the last input.
    virtual bool axisIsPowered();
    // 0 unless in power error; otherwise the code for the input captured when the error
    // was first asked for, the same as long as the error lasts.
    virtual Cds::MotionInterfaceResults::Type getPowerError();

    std::uint32_t getPowerState() const noexcept { return powerState_; }
    // Leaves a power error and decides again from the last input, without counting the
    // enable as lost. Does nothing outside a power error.
    void resetPowerError();
    Cds::MotionInterfaceResults::Type getErrorForPowerInput(Axis::PowerInput& input) const noexcept;
    // As getPowerError, whatever the power state.
    Cds::MotionInterfaceResults::Type getCurrentPowerError() noexcept;
    // The bus is not in operation, the drive has an error, or its enable was lost since the
    // last input while power was requested.
    bool errorSituationOccured(Axis::PowerInput& input) const noexcept;
    void updateRefActValueSwitchWhileDisabling(unsigned int operationModeStatus, unsigned int cycleCounter) noexcept;
    // operationModeStatus is what the drive reports (OperationModeStatus), operationMode
    // what the active job commands (OperationMode).
    void updateRefActValueSwitches(bool commandActive, bool driveEnabled, bool driveError,
                                   unsigned int operationModeStatus, unsigned int operationMode,
                                   unsigned int cycleCounter) noexcept;

private:
    void latchLastInput() noexcept;

    PositionInMovementRangeVerifierAdapter& verifier_;
    Axis::PowerInput lastInput_;
    std::uint32_t powerState_ = PowerOff;
    bool errorLatched_ = false;
    Axis::PowerInput latchedInput_;
};

} // namespace RefValueChain
