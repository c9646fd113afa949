/*
 * Keeps one axis's PLCopen state and decides which state may follow it. A checked change asks the
 * static transition rule first and stores the target only if the rule permits it; a forced change
 * stores it unasked, and later checks start from there.
 */
#include "RefValueChain/Axis/AxisStateMachine.hpp"

#include "Util/Exceptions.hpp"
#include "Util/Trace.hpp"

namespace RefValueChain::Axis {

namespace {
constexpr int StateMachineTrace = 8;
} // namespace

void AxisStateMachine::changeStateByEnum(PlcOpen::State::Type newState)
{
    // Repeating the current state returns before the rule is asked, so it neither traces nor
    // throws.
    if (newState == currentState_) {
        return;
    }
    if (!isStateChangeAllowed(currentState_, newState)) {
        ZV_TRACE_FATAL(StateMachineTrace) << "Transition " << static_cast<std::uint32_t>(currentState_) << " to "
                                          << static_cast<std::uint32_t>(newState) << " forbidden";
        throw Util::StateMachineExceptionInvalidStateTransition("Axis state machine transition forbidden");
    }
    currentState_ = newState;
}

void AxisStateMachine::changeStateByEnumWithoutCheck(PlcOpen::State::Type newState)
{
    currentState_ = newState;
}

bool AxisStateMachine::isStateChangeAllowed(PlcOpen::State::Type from, PlcOpen::State::Type to)
{
    using State = PlcOpen::State;
    // The rows with <= rely on the numeric order of the enumerators: reordering them or inserting
    // one changes which targets are allowed.
    switch (from) {
    case State::ErrorStop:
    case State::Disabled:
        return to <= State::Standstill;
    case State::Standstill:
        return true;
    case State::Stopping:
        return to <= State::Stopping;
    case State::Homing:
        return to <= State::Homing;
    case State::DiscreteMotion:
    case State::SynchronizedMotion:
        return to != State::Homing;
    // Unlike the two motion states above, this one cannot enter Standstill directly; Stopping, for
    // instance, is allowed.
    case State::ContinuousMotion:
        return to != State::Standstill && to != State::Homing;
    }
    throw Util::StateMachineExceptionInvalidStateTransition("Axis state machine is in unknown state");
}

bool AxisStateMachine::isNoMotion(PlcOpen::State::Type state) noexcept
{
    return state == PlcOpen::State::ErrorStop || state == PlcOpen::State::Disabled ||
           state == PlcOpen::State::Standstill;
}

} // namespace RefValueChain::Axis
