#pragma once

#include "RefValueChain/Axis/PlcOpenState.hpp"

#include <cstdint>

namespace RefValueChain::Axis {

// The PLCopen state of one axis and the rule which state may follow which. The rule is
// also used on its own when a job is chained behind another.
//
// No lock of its own: it is used only under the axis lock or from the motion cycle.
class AxisStateMachine final {
public:
    AxisStateMachine() = default;
    AxisStateMachine(const AxisStateMachine&) = delete;
    AxisStateMachine& operator=(const AxisStateMachine&) = delete;
    virtual ~AxisStateMachine() = default;

    virtual PlcOpen::State::Type getCurrentStateEnum() const { return currentState_; }
    // Changes the state when the rule allows it; otherwise throws
    // Util::StateMachineExceptionInvalidStateTransition and keeps the state.
    virtual void changeStateByEnum(PlcOpen::State::Type newState);
    // For callers that must force a state.
    virtual void changeStateByEnumWithoutCheck(PlcOpen::State::Type newState);

    void setIecIdForLogging(std::uint32_t iecId) noexcept { iecIdForLogging_ = iecId; }
    std::uint32_t getIecIdForLogging() const noexcept { return iecIdForLogging_; }

    // The PLCopen transition rule. Compares numbers only, so a target above the last
    // state counts as refused where the row lists allowed targets and as allowed where it
    // lists refused ones. A source outside the states throws "Axis state machine is in
    // unknown state".
    static bool isStateChangeAllowed(PlcOpen::State::Type from, PlcOpen::State::Type to);
    // ErrorStop, Disabled and Standstill.
    static bool isNoMotion(PlcOpen::State::Type state) noexcept;

private:
    PlcOpen::State::Type currentState_ = PlcOpen::State::Disabled;
    std::uint32_t iecIdForLogging_ = 0;
};

} // namespace RefValueChain::Axis
