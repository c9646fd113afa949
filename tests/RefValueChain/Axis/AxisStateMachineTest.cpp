#include "RefValueChain/Axis/AxisStateMachine.hpp"
#include "common/TestFileScope.hpp"

#include "Util/Exceptions.hpp"
#include "Util/TraceCapture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using RefValueChain::Axis::AxisStateMachine;
using State = RefValueChain::Axis::PlcOpen::State;

// Allowed[from][to]; the last column is a target above the last state (8).
constexpr bool Allowed[8][9] = {
    //        ES DI SS ST HO DM CM SM >7
    /* ES */ {1, 1, 1, 0, 0, 0, 0, 0, 0},
    /* DI */ {1, 1, 1, 0, 0, 0, 0, 0, 0},
    /* SS */ {1, 1, 1, 1, 1, 1, 1, 1, 1},
    /* ST */ {1, 1, 1, 1, 0, 0, 0, 0, 0},
    /* HO */ {1, 1, 1, 1, 1, 0, 0, 0, 0},
    /* DM */ {1, 1, 1, 1, 0, 1, 1, 1, 1},
    /* CM */ {1, 1, 0, 1, 0, 1, 1, 1, 1},
    /* SM */ {1, 1, 1, 1, 0, 1, 1, 1, 1},
};

State::Type state(unsigned value)
{
    return static_cast<State::Type>(value);
}

TEST(AxisStateMachine, StartsDisabled)
{
    AxisStateMachine machine;
    EXPECT_EQ(machine.getCurrentStateEnum(), State::Disabled);
}

// Every pair of the PLCopen transition table, through the rule and through a rule-bound
// change: an allowed change takes effect, a refused one throws, traces and keeps the state.
TEST(AxisStateMachine, TransitionTableCoversEveryPair)
{
    for (unsigned from = 0; from < 8; ++from) {
        for (unsigned to = 0; to < 9; ++to) {
            SCOPED_TRACE("from " + std::to_string(from) + " to " + std::to_string(to));
            const bool allowed = Allowed[from][to];
            EXPECT_EQ(AxisStateMachine::isStateChangeAllowed(state(from), state(to)), allowed);

            AxisStateMachine machine;
            machine.changeStateByEnumWithoutCheck(state(from));
            Util::Trace::Capture capture(8);
            if (allowed) {
                EXPECT_NO_THROW(machine.changeStateByEnum(state(to)));
                EXPECT_EQ(machine.getCurrentStateEnum(), state(to));
                EXPECT_EQ(capture.count("forbidden"), 0u);
            } else {
                try {
                    machine.changeStateByEnum(state(to));
                    ADD_FAILURE() << "no exception";
                } catch (const Util::StateMachineExceptionInvalidStateTransition& e) {
                    EXPECT_STREQ(e.what(), "Axis state machine transition forbidden");
                }
                EXPECT_EQ(machine.getCurrentStateEnum(), state(from));
                const std::string record = "Transition " + std::to_string(from) + " to " + std::to_string(to) +
                                           " forbidden";
                EXPECT_TRUE(capture.contains(record)) << record;
            }
        }
    }
}

TEST(AxisStateMachine, ChangeToTheCurrentStateConsultsNoRule)
{
    AxisStateMachine machine;
    machine.changeStateByEnumWithoutCheck(state(9));
    Util::Trace::Capture capture(8);

    EXPECT_NO_THROW(machine.changeStateByEnum(state(9)));
    EXPECT_TRUE(capture.lines().empty());

    // Any other change from a state outside the table is refused by the rule itself.
    try {
        machine.changeStateByEnum(State::Standstill);
        ADD_FAILURE() << "no exception";
    } catch (const Util::StateMachineExceptionInvalidStateTransition& e) {
        EXPECT_STREQ(e.what(), "Axis state machine is in unknown state");
    }
    EXPECT_EQ(machine.getCurrentStateEnum(), state(9));
    EXPECT_THROW(AxisStateMachine::isStateChangeAllowed(state(8), State::ErrorStop),
                 Util::StateMachineExceptionInvalidStateTransition);
}

TEST(AxisStateMachine, NoMotionOnlyInErrorStopDisabledAndStandstill)
{
    for (unsigned value = 0; value < 10; ++value) {
        EXPECT_EQ(AxisStateMachine::isNoMotion(state(value)), value <= 2) << value;
    }
}

} // namespace
