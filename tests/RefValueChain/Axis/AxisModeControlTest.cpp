/*
 * Feeds the power control of an axis with cycles of four inputs and checks the power state (0 off,
 * 1 on, 2 error), the error code and the movement values chosen for axis and drive. The outcome
 * depends on history, so each test keeps one control object and the order of its updatePowerState
 * calls matters. Asking for the error is a step of its own: in state 2 the first getPowerError
 * fixes the code until the request is withdrawn or resetPowerError decides again from the last
 * input. The switch tests first set a power state, then call updateRefActValueSwitches, and read
 * its decision back from the verifier shared with the control.
 */
#include "RefValueChain/Axis/AxisModeControl.hpp"
#include "common/TestFileScope.hpp"

#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/Axis/VirtualDrive.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/Jobs/OperationModeStatus.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using RefValueChain::AxisModeControl;
using RefValueChain::PositionInMovementRangeVerifierAdapter;
using RefValueChain::Axis::PowerInput;
using RefValueChain::Physics::MovementValues;

// Lets the tables hold plain numbers, and failed comparisons print them as such.
unsigned int code(Cds::MotionInterfaceResults::Type result)
{
    return static_cast<unsigned int>(result);
}

// Inputs: power requested, bus in operation, drive enabled, drive error.
constexpr PowerInput Off{false, true, false, false};
// No enable is reported here either, yet the expected error is 4 and not 59: a stopped bus
// outranks a missing enable.
constexpr PowerInput OnNoBus{true, false, false, false};
constexpr PowerInput OnWaitingForEnable{true, true, false, false};
constexpr PowerInput OnEnabled{true, true, true, false};
constexpr PowerInput OnDriveError{true, true, true, true};
// Two causes at once; the sequences expect 35, so the drive error outranks the stopped bus.
constexpr PowerInput OnDriveErrorNoBus{true, false, false, true};
constexpr PowerInput OffDriveError{false, true, false, true};
// The cycle right after the request is withdrawn, in which the drive still reports its enable.
constexpr PowerInput OffStillEnabled{false, true, true, false};

struct Step {
    PowerInput input;
    std::uint32_t state;
    // Asked after the step; the error is captured at its first asking in power error.
    unsigned int powerError;
    // Expected axisIsPowered, which is not the same as state 1. It is true in state 2 while the
    // drive is enabled (OnDriveError), false in state 1 before the enable arrives
    // (OnWaitingForEnable), and false when off even if the enable is still there
    // (OffStillEnabled).
    bool powered;
};

struct PowerSequence {
    std::string name;
    std::vector<Step> steps;
};

class PowerStateSequence : public ::testing::TestWithParam<PowerSequence> {};

TEST_P(PowerStateSequence, FollowsTheRequestTheBusAndTheDrive)
{
    PositionInMovementRangeVerifierAdapter verifier;
    // One control for the whole sequence, since a step's result depends on the steps before it.
    AxisModeControl control(verifier);
    int stepNumber = 0;
    for (const Step& step : GetParam().steps) {
        // Passes a copy, so the table entry stays as written whatever the call does with its
        // argument.
        PowerInput input = step.input;
        control.updatePowerState(input);
        SCOPED_TRACE("step " + std::to_string(stepNumber++));
        EXPECT_EQ(control.getPowerState(), step.state);
        // Asking after each step is what latches the code at the first step in state 2, so later
        // steps of an error sequence expect that same code.
        EXPECT_EQ(code(control.getPowerError()), step.powerError);
        EXPECT_EQ(control.axisIsPowered(), step.powered);
    }
}

// A missing enable is an error only if the step before was on with the drive enabled. OnEnabled
// then OnWaitingForEnable gives state 2 with 59, while OnWaitingForEnable twice stays in state 1,
// because no enable was there to lose. State 2 is held while the request stays, even when the
// inputs are good again; one step of Off returns to 0 with error 0, and the next request starts
// afresh.
INSTANTIATE_TEST_SUITE_P(
    AxisModeControl, PowerStateSequence,
    ::testing::Values(
        PowerSequence{"RequestWhileBusNotOperating", {{Off, 0, 0, false}, {OnNoBus, 2, 4, false}}},
        // On in the cycle of the request; the enable need not be there yet.
        PowerSequence{"OnBeforeTheDriveIsEnabled",
                      {{OnWaitingForEnable, 1, 0, false}, {OnWaitingForEnable, 1, 0, false}, {OnEnabled, 1, 0, true}}},
        PowerSequence{"DriveErrorWhilePoweredThenWithdrawn",
                      {{OnEnabled, 1, 0, true}, {OnDriveError, 2, 35, true}, {Off, 0, 0, false}}},
        PowerSequence{"RequestWithDriveError", {{OnDriveError, 2, 35, true}}},
        PowerSequence{"DriveErrorWithoutRequestStaysOff", {{OffDriveError, 0, 0, false}}},
        PowerSequence{"EnableLostWhilePowered", {{OnEnabled, 1, 0, true}, {OnWaitingForEnable, 2, 59, false}}},
        // Power taken away and requested again in the next cycle: the drive gave its
        // enable back because it was told to, which is not a lost enable.
        PowerSequence{"OnAgainRightAfterOff",
                      {{OnEnabled, 1, 0, true}, {OffStillEnabled, 0, 0, false}, {OnWaitingForEnable, 1, 0, false}}},
        // The error stays what it was when first asked for, however the inputs change.
        PowerSequence{"ErrorCodeIsLatched",
                      {{OnNoBus, 2, 4, false}, {OnDriveError, 2, 4, true}, {OnEnabled, 2, 4, true}}},
        PowerSequence{"WithdrawingClearsTheLatch",
                      {{OnNoBus, 2, 4, false}, {Off, 0, 0, false}, {OnDriveErrorNoBus, 2, 35, false}}},
        PowerSequence{"StaysInErrorWhileRequested",
                      {{OnDriveError, 2, 35, true}, {OnEnabled, 2, 35, true}, {OnWaitingForEnable, 2, 35, false}}}),
    [](const ::testing::TestParamInfo<PowerSequence>& info) { return info.param.name; });

TEST(AxisModeControl, TheErrorIsCapturedAtTheFirstAskingNotWhenItArose)
{
    PositionInMovementRangeVerifierAdapter verifier;
    AxisModeControl control(verifier);
    control.updatePowerState(true, true, true, false);
    // The bus drops and the state becomes 2. Asking now would give 4, but the test deliberately
    // does not ask.
    control.updatePowerState(true, false, true, false);
    // Nobody asked while the bus was down; when it is asked for the drive is enabled again.
    control.updatePowerState(true, true, true, false);

    EXPECT_EQ(control.getPowerState(), 2u);
    // State 2 persists although the last input shows no cause any more: no drive error, bus
    // operating, drive enabled. For such an input the code is 34.
    EXPECT_EQ(code(control.getPowerError()), 34u);
    // This input on its own would give 35, but the first asking has already fixed 34.
    control.updatePowerState(true, true, false, true);
    EXPECT_EQ(code(control.getPowerError()), 34u);
}

// The inputs in before have to end in state 2, since the test stops at its ASSERT otherwise; the
// other two fields are what resetPowerError leaves behind.
struct ResetCase {
    std::string name;
    std::vector<PowerInput> before;
    std::uint32_t stateAfterReset;
    unsigned int errorAfterReset;
};

class PowerErrorReset : public ::testing::TestWithParam<ResetCase> {};

TEST_P(PowerErrorReset, DecidesAgainFromTheLastInput)
{
    PositionInMovementRangeVerifierAdapter verifier;
    AxisModeControl control(verifier);
    for (PowerInput input : GetParam().before) {
        control.updatePowerState(input);
    }
    ASSERT_EQ(control.getPowerState(), 2u);
    // Called for its side effect: it latches a code, so that the test shows the reset dropping it.
    // The value itself is not needed.
    static_cast<void>(control.getPowerError());

    control.resetPowerError();

    EXPECT_EQ(control.getPowerState(), GetParam().stateAfterReset);
    EXPECT_EQ(code(control.getPowerError()), GetParam().errorAfterReset);
}

// LostEnableIsNotCountedAgain, traced: OnEnabled gives state 1, OnWaitingForEnable gives 2 with
// 59, and the reset judges that same last input like a fresh request, which may wait for its
// enable, so state 1 with error 0 follows. A stopped bus or a drive error is judged by the input
// alone and therefore leads straight back to 2.
INSTANTIATE_TEST_SUITE_P(
    AxisModeControl, PowerErrorReset,
    ::testing::Values(
        // The drive error is gone and the drive enabled again.
        ResetCase{"CauseGone", {OnDriveError, OnEnabled}, 1, 0},
        // The enable was lost; the re-evaluation does not count that loss again.
        ResetCase{"LostEnableIsNotCountedAgain", {OnEnabled, OnWaitingForEnable}, 1, 0},
        // A fresh latch: the error now reported is the present one.
        ResetCase{"CausePersists", {OnNoBus, OnDriveError}, 2, 35},
        ResetCase{"BusStillDown", {OnEnabled, OnNoBus}, 2, 4}),
    [](const ::testing::TestParamInfo<ResetCase>& info) { return info.param.name; });

TEST(AxisModeControl, ResetOutsideAPowerErrorChangesNothing)
{
    PositionInMovementRangeVerifierAdapter verifier;
    AxisModeControl control(verifier);
    control.updatePowerState(true, true, true, false);
    // In state 1 there is nothing to decide again, so the axis has to stay powered; a reset that
    // restarted the power-up could interrupt it.
    control.resetPowerError();
    EXPECT_EQ(control.getPowerState(), 1u);
    EXPECT_TRUE(control.axisIsPowered());

    // The same from the off state, with the drive still reporting its enable: the reset must not
    // bring the power back without a request.
    control.updatePowerState(false, true, true, false);
    control.resetPowerError();
    EXPECT_EQ(control.getPowerState(), 0u);
}

TEST(AxisModeControl, ErrorHelpersFollowTheRule)
{
    PositionInMovementRangeVerifierAdapter verifier;
    AxisModeControl control(verifier);
    // Each input carries more than one property, which fixes the ranking. This one has a drive
    // error and a stopped bus and gives 35; noBus has the drive enabled and still gives 4; only
    // then does the enable decide between 34 and 59.
    PowerInput driveError{true, false, true, true};
    PowerInput noBus{true, false, true, false};
    PowerInput enabled{true, true, true, false};
    PowerInput disabled{true, true, false, false};
    EXPECT_EQ(code(control.getErrorForPowerInput(driveError)), 35u);
    EXPECT_EQ(code(control.getErrorForPowerInput(noBus)), 4u);
    EXPECT_EQ(code(control.getErrorForPowerInput(enabled)), 34u);
    EXPECT_EQ(code(control.getErrorForPowerInput(disabled)), 59u);

    // Makes this the last input. The check for a lost enable depends on it, since the same
    // disabled input after a power-off would count as waiting for the enable.
    control.updatePowerState(enabled);
    EXPECT_TRUE(control.errorSituationOccured(disabled)) << "enable lost";
    EXPECT_TRUE(control.errorSituationOccured(noBus));
    EXPECT_FALSE(control.errorSituationOccured(enabled));

    // Whatever the power state, the current error is the one of the latched last input.
    EXPECT_EQ(code(control.getCurrentPowerError()), 34u);
    // The state is 1, so getPowerError reports 0, although the same last input maps to 34 on the
    // line above.
    EXPECT_EQ(code(control.getPowerError()), 0u);
}

// The power control and the stand-by drive over the cycles of a power-up and power-down:
// the context enables the drive when the power state becomes on, and the drive's flags
// feed the next cycle.
TEST(AxisModeControl, PowerSequenceWithTheDriveFlags)
{
    PositionInMovementRangeVerifierAdapter verifier;
    AxisModeControl control(verifier);
    RefValueChain::VirtualDrive drive;
    bool requested = false;

    struct Expected {
        std::uint32_t state;
        bool driveEnabled;
        bool driveReady;
        bool driveActive;
        bool hasToBeFollowed;
        bool powered;
    };
    // Plays one cycle in the order that matters: the control sees the drive flags left by the
    // previous cycle, and only then is the drive switched. The drive status is read after
    // switching, so it can be a cycle ahead of axisIsPowered.
    auto cycle = [&](const Expected& expected, int number) {
        // The drive is told something only when the state changes, so the old state has to be kept
        // before the update.
        const std::uint32_t before = control.getPowerState();
        control.updatePowerState(requested, true, drive.isEnabled(), drive.getError());
        if (before != 1 && control.getPowerState() == 1) {
            drive.enable(true);
        } else if (before != 0 && control.getPowerState() == 0) {
            // Covers leaving state 1 as well as state 2, because it asks only whether the control
            // was not off before.
            drive.enable(false);
        }
        const auto status = drive.getCurrentAxisSpecificDriveStatus();
        SCOPED_TRACE("cycle " + std::to_string(number));
        EXPECT_EQ(control.getPowerState(), expected.state);
        EXPECT_EQ(status.enabled, expected.driveEnabled);
        EXPECT_EQ(drive.isReadyToOperate(), expected.driveReady);
        EXPECT_EQ(status.statusActive, expected.driveActive);
        EXPECT_EQ(status.hasToBeFollowed, expected.hasToBeFollowed);
        EXPECT_FALSE(status.error);
        EXPECT_EQ(control.axisIsPowered(), expected.powered);
    };

    cycle({0, false, false, false, true, false}, 1);
    requested = true;
    // On at once; the drive is told to enable and reports it from now on.
    cycle({1, true, true, true, false, false}, 2);
    // The enable set in cycle 2 now arrives as an input, so powered turns true one cycle after the
    // state became 1.
    cycle({1, true, true, true, false, true}, 3);
    requested = false;
    // The drive still reports its enable when this cycle starts, but without a request the state
    // is 0 at once and the drive is disabled in the same cycle.
    cycle({0, false, false, false, true, false}, 4);
    // Repeats the off cycle without any change of state, to show that nothing flips back once the
    // enable is gone.
    cycle({0, false, false, false, true, false}, 5);
}

// Decodes which movement values the verifier reports after a switch: reference values
// (10, 1, 1) and feedback values (20, 2, 2) are taken from zero, so the reported record
// tells what the axis sees, and the position change the drive sees tells whether the
// drive sees the reference (10) or the feedback (20).
struct Seen {
    // The quantity the axis sees from the reference: 1 position, 2 velocity, 3 acceleration, 0
    // none of them.
    unsigned int byAxis;
    bool driveSeesReference;
    // EXPECT_EQ on two Seen values needs this comparison; the stream operator below gives its
    // failure message readable text.
    bool operator==(const Seen& other) const
    {
        return byAxis == other.byAxis && driveSeesReference == other.driveSeesReference;
    }
};

std::ostream& operator<<(std::ostream& out, const Seen& seen)
{
    return out << "{axis " << seen.byAxis << ", drive sees " << (seen.driveSeesReference ? "reference" : "feedback")
               << "}";
}

Seen decode(const PositionInMovementRangeVerifierAdapter& verifier)
{
    const MovementValues& reported = verifier.getVerifiedMovementValuesForAxis();
    // The 99 never leaves this function, as each branch below overwrites it. Exact comparison with
    // 10.0 works because the test feeds small whole numbers that start from zero and need no
    // rounding.
    Seen seen{99, verifier.getPositionChangeSeenByDrive() == 10.0};
    // Position is asked first, so it wins if several quantities come from the reference. Example:
    // position 20 with velocity 1 falls through the first test and gives 2.
    if (reported.position == 10.0) {
        seen.byAxis = 1;
    } else if (reported.velocity == 1.0) {
        seen.byAxis = 2;
    } else if (reported.acceleration == 1.0) {
        seen.byAxis = 3;
    } else {
        seen.byAxis = 0;
    }
    return seen;
}

struct SwitchCase {
    std::string name;
    PowerInput power;
    bool commandActive;
    // Independent of the enable inside power: that one only helps to set the power state, while
    // this one goes straight to updateRefActValueSwitches. OnNotEnabled uses this to combine state
    // 1 with a drive that is not enabled.
    bool driveEnabled;
    bool driveError;
    unsigned int reportedMode;
    unsigned int commandedMode;
    Seen expected;
};

class RefActValueSwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(RefActValueSwitches, TellTheVerifierWhatIsSeen)
{
    const SwitchCase& c = GetParam();
    PositionInMovementRangeVerifierAdapter verifier;
    AxisModeControl control(verifier);
    PowerInput power = c.power;
    // One update from a new control is enough to reach the wanted state: 0 for Off, 1 for On, 2
    // for OnNoBus.
    control.updatePowerState(power);

    // A known starting point that no switch produces.
    verifier.setWhatMovementIsSeen(RefValueChain::MovementValuesSeenByAxis::FeedbackValues,
                                   RefValueChain::MovementValuesSeenByDrive::ReferenceValues, 1);
    control.updateRefActValueSwitches(c.commandActive, c.driveEnabled, c.driveError, c.reportedMode,
                                      c.commandedMode, 2);
    // Both records go in after the switch, so that what decode reads back follows the new choice
    // and not the starting point.
    verifier.checkAndTakeNewRefMovementValues(MovementValues(10.0, 1.0, 1.0));
    verifier.checkAndTakeNewFeedbackMovementValues(MovementValues(20.0, 2.0, 2.0));

    EXPECT_EQ(decode(verifier), c.expected);
}

constexpr PowerInput On = OnEnabled;
constexpr unsigned int P = RefValueChain::OperationMode::Position;
constexpr unsigned int V = RefValueChain::OperationMode::Velocity;
constexpr unsigned int T = RefValueChain::OperationMode::Torque;
constexpr unsigned int NA = RefValueChain::OperationModeStatus::NotAvailable;
// Equals what the starting point set in the test decodes to: feedback for the axis, reference for
// the drive. A row expecting it says that the call left the verifier's choice alone.
constexpr Seen Unchanged{0, true};

// An inactive command, a drive error or a missing enable gives feedback to both sides, {0, false}.
// Otherwise, while power is requested, the commanded mode picks the axis value (P 1, V 2, T 3) and
// the reported mode picks the drive's view: feedback for V, reference for P and T. So reported V
// with commanded T gives {3, false}. Two rows match no rule and change nothing: T with V, and no
// reported mode. With power off only the reported mode counts. The last row shows that state 2
// with an enabled drive is treated like state 1.
INSTANTIATE_TEST_SUITE_P(
    AxisModeControl, RefActValueSwitches,
    ::testing::Values(SwitchCase{"CommandNotActive", On, false, true, false, P, P, {0, false}},
                      SwitchCase{"DriveError", On, true, true, true, P, P, {0, false}},
                      SwitchCase{"OffPositionMode", Off, true, true, false, P, P, {0, false}},
                      SwitchCase{"OffVelocityMode", Off, true, true, false, V, V, {3, true}},
                      SwitchCase{"OffNoMode", Off, true, true, false, NA, P, {3, true}},
                      SwitchCase{"OnNotEnabled", On, true, false, false, P, P, {0, false}},
                      SwitchCase{"ErrorNotEnabled", OnNoBus, true, false, false, P, P, {0, false}},
                      SwitchCase{"PositionPosition", On, true, true, false, P, P, {1, true}},
                      SwitchCase{"PositionVelocity", On, true, true, false, P, V, {2, true}},
                      SwitchCase{"PositionTorque", On, true, true, false, P, T, {3, true}},
                      SwitchCase{"VelocityVelocity", On, true, true, false, V, V, {2, false}},
                      SwitchCase{"VelocityPosition", On, true, true, false, V, P, {1, false}},
                      SwitchCase{"VelocityTorque", On, true, true, false, V, T, {3, false}},
                      SwitchCase{"TorquePosition", On, true, true, false, T, P, {1, true}},
                      SwitchCase{"TorqueTorque", On, true, true, false, T, T, {3, true}},
                      SwitchCase{"TorqueVelocityUnchanged", On, true, true, false, T, V, Unchanged},
                      SwitchCase{"NoModeUnchanged", On, true, true, false, NA, P, Unchanged},
                      SwitchCase{"ErrorStateEnabled", OnNoBus, true, true, false, P, P, {1, true}}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

} // namespace
