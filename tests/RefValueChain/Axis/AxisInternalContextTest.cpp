/*
 * Exercises an axis context against a test bus, a mocked motion coordinator and mocked device
 * calls, covering state changes, position setting, resets, leaving ErrorStop and the axis lock.
 * The fixture wires one context through baseClassInit; a test then brings it into a starting
 * condition with forceState, bus flags or injected mutex failures, sets its expectations and makes
 * the call. Expectations have to stand before the call they watch, and loops verify and clear them
 * per pass so that call counts do not carry over. Several tests end by checking that the axis lock
 * is free, on success as well as after an exception. The last two tests build their own context,
 * because they watch its lifetime and the lock guard directly.
 */
#include "RefValueChain/Axis/AxisInternalContext.hpp"
#include "common/TestFileScope.hpp"

#include "Os/testing/OsTestHooks.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Axis/AxisInternalContextLockGuard.hpp"
#include "RefValueChain/Axis/AxisModeControl.hpp"
#include "RefValueChain/Axis/AxisStateMachine.hpp"
#include "RefValueChain/Axis/AxisContextTestSupport.hpp"
#include "Util/Exceptions.hpp"
#include "Util/TraceCapture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include <stdexcept>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using AxisTestSupport::isLockFreeForOtherTasks;
using AxisTestSupport::TestAxisInternalContext;
using AxisTestSupport::TestBus;
using AxisTestSupport::thrownBy;
using RefValueChain::AxisException;
using State = RefValueChain::Axis::PlcOpen::State;
using ResetState = RefValueChain::Axis::PlcLibDefined::ResetState;
using Source = Cds::MotionInterfaceErrorSource;
using ::testing::_;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrictMock;

// Member order matters: the context keeps using the bus, the verifier and the coordinator, so it
// is declared last and destroyed first. NiceMock lets calls without an expectation pass quietly,
// so a test states just the calls it cares about.
class AxisInternalContextTest : public ::testing::Test {
protected:
    AxisInternalContextTest()
    {
        // The mode control is handed over with a raw new and the fixture never deletes it; the
        // coordinator is passed by address and stays the fixture's own.
        context.baseClassInit(&coordinator, new RefValueChain::AxisModeControl(verifier));
    }
    // Injected mutex failures live in the Os test hooks, outside this object, so one that was not
    // used up would otherwise strike in the next test.
    ~AxisInternalContextTest() override { Os::testing::clearMutexFailures(); }

    TestBus bus;
    RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
    NiceMock<Fakes::FakeAxisMotionCoordinator> coordinator;
    NiceMock<TestAxisInternalContext> context{&bus, verifier};
};

TEST_F(AxisInternalContextTest, StartsDisabledWithoutPowerResetOrError)
{
    EXPECT_EQ(context.getCurrentStateEnum(), State::Disabled);
    EXPECT_EQ(context.getResetState(), ResetState::NoResetPending);
    EXPECT_FALSE(context.isPowerRequested());
    EXPECT_EQ(context.getAxisErrorID(), Cds::MotionInterfaceResults::NoError);
    EXPECT_EQ(context.getAxisErrorSource(), Source::NoErrorSource);
    EXPECT_EQ(context.powerStateOfLastCycle(), RefValueChain::AxisInternalContext::NoPowerStateYet);
    EXPECT_TRUE(context.resetMovementOnNextActiveCycle());
    EXPECT_EQ(context.getMotionCoordinator(), &coordinator);
    // ASSERT instead of EXPECT, because the next line dereferences the pointer.
    ASSERT_NE(context.getModeControl(), nullptr);
    EXPECT_EQ(context.getModeControl()->getPowerState(), 0u);
}

TEST_F(AxisInternalContextTest, FollowsTheBus)
{
    // Runs all four combinations, so a context that mixed up the two flags or derived one from the
    // other would fail.
    for (bool inOperation : {false, true}) {
        for (bool aboutToEnd : {false, true}) {
            bus.inOperation = inOperation;
            bus.aboutToEndOperation = aboutToEnd;
            EXPECT_EQ(context.isInOperationState(), inOperation);
            EXPECT_EQ(context.isAboutToEndOperation(), aboutToEnd);
        }
    }
}

TEST_F(AxisInternalContextTest, ReactsOnApplicationStopOnlyWhileMoving)
{
    // Indexed by the numeric value of the state: 0 to 2 expect no reaction, 3 to 7 expect one.
    // Renumbering the enumeration means reordering this table.
    const bool expected[] = {false, false, false, true, true, true, true, true};
    for (std::uint32_t state = 0; state <= 7; ++state) {
        // forceState bypasses the transition rule; changeStateByEnum would throw for states that
        // cannot be entered from the current one.
        context.forceState(static_cast<State::Type>(state));
        EXPECT_EQ(context.isReactingOnPlcApplicationStopNecessary(), expected[state]) << "state " << state;
    }
}

TEST_F(AxisInternalContextTest, StateChangesObeyTheTransitionRule)
{
    context.changeStateByEnum(State::Standstill);
    EXPECT_EQ(context.getCurrentStateEnum(), State::Standstill);
    context.forceState(State::Disabled);
    // Disabled may go to Standstill but not straight to DiscreteMotion. The refused change has to
    // leave the old state in place, which the next line checks.
    EXPECT_THROW(context.changeStateByEnum(State::DiscreteMotion), Util::StateMachineExceptionInvalidStateTransition);
    EXPECT_EQ(context.getCurrentStateEnum(), State::Disabled);
}

TEST_F(AxisInternalContextTest, IecIdReachesTheStateMachine)
{
    // Set on the context but read back from the state machine, which shows that the id is passed
    // on.
    context.setIecId(17);
    EXPECT_EQ(context.getAxisStateMachine()->getIecIdForLogging(), 17u);
}

TEST_F(AxisInternalContextTest, AbsolutePositionShiftsByTheDistanceToTheReportedPosition)
{
    // Reported position 30 and target 100 give a distance of 70. The mock turns 70 into -290, a
    // value unlike the raw distance, so code that skipped the modulo conversion and shifted by 70
    // would fail.
    coordinator.verifiedMovementValues.position = 30.0;
    {
        // The order is part of the contract: convert the distance, shift the coordinator, shift
        // the device, then set the homed state. With homing last, an exception from either shift
        // leaves the homed state untouched.
        InSequence order;
        EXPECT_CALL(coordinator, getEquivalentSetposIntoModuloRange(70.0)).WillOnce(Return(-290.0));
        EXPECT_CALL(coordinator, setRelativePosition(-290.0));
        EXPECT_CALL(context, setRelativePositionOnDevice(-290.0));
        EXPECT_CALL(coordinator, setHomedState(true));
    }
    context.setAbsolutePosition(100.0, true);
    // Asked on behalf of other tasks, since the holder itself can take this lock a second time, as
    // the nested guards in the last test show.
    EXPECT_TRUE(isLockFreeForOtherTasks(context));
}

TEST_F(AxisInternalContextTest, AbsolutePositionOutsideTheModuloRangeRaisesTheAxisErrorAndThrows)
{
    // The refusal comes from the mock's answer, not from a configured range, so 400 has no meaning
    // beyond this test.
    EXPECT_CALL(coordinator, isAxisLinearOrPositionInsideModuloRange(400.0)).WillOnce(Return(false));
    // The failure is reported twice with the same code 5: as an axis error with source
    // McSetPosition and as an exception to the caller. The two texts differ, so a change to one
    // does not cover the other.
    EXPECT_CALL(context, triggerExternalError(::testing::StrEq("invalid target position"),
                                              Cds::MotionInterfaceResults::Type{5},
                                              Source::McSetPosition));
    // The range check has to come before any shift; a refused position may not leave the
    // coordinator moved or the axis homed.
    EXPECT_CALL(coordinator, setRelativePosition(_)).Times(0);
    EXPECT_CALL(coordinator, setHomedState(_)).Times(0);

    const AxisException e = thrownBy([&] { context.setAbsolutePosition(400.0, true); });
    EXPECT_STREQ(e.what(), "Absolute position outside modulo range");
    EXPECT_EQ(e.getResultCode(), Cds::MotionInterfaceResults::Type{5});
    EXPECT_TRUE(isLockFreeForOtherTasks(context));
}

TEST_F(AxisInternalContextTest, RelativePositionIsRefusedWhileTheBusIsNotOperating)
{
    bus.inOperation = false;
    // These two expectations stay active to the end of the test, so they also forbid a shift by
    // the setAbsolutePosition call further down.
    EXPECT_CALL(coordinator, setRelativePosition(_)).Times(0);
    EXPECT_CALL(context, setRelativePositionOnDevice(_)).Times(0);

    const AxisException e = thrownBy([&] { context.setRelativePosition(5.0); });
    // For this refusal the exception text is the name of the method, while code 4 carries the
    // reason.
    EXPECT_STREQ(e.what(), "AxisInternalContext::setRelativePosition");
    EXPECT_EQ(e.getResultCode(), Cds::MotionInterfaceResults::Type{4});
    // setHomed goes the same way and leaves the homed state alone.
    EXPECT_CALL(coordinator, setHomedState(_)).Times(0);
    EXPECT_THROW(context.setAbsolutePosition(1.0, true), RefValueChain::AxisException_BusIsNotOperational);
}

// Whatever leaves a position setting, also an exception outside the module's families,
// the axis lock is free afterwards.
TEST_F(AxisInternalContextTest, AnExceptionFromTheCoordinatorLeavesTheLockFree)
{
    // Throws on the first call and returns on later ones. The second half needs the plain return,
    // because setRelativePosition passes through the coordinator before it reaches the device that
    // throws there.
    EXPECT_CALL(coordinator, setRelativePosition(_))
        .WillOnce([](double) { throw std::runtime_error("boom"); })
        .WillRepeatedly(Return());
    EXPECT_THROW(context.setAbsolutePosition(3.0, false), std::runtime_error);
    EXPECT_TRUE(isLockFreeForOtherTasks(context));

    // Here the coordinator has already been shifted when the device fails, so the lock has to be
    // given back from a later point than in the first half.
    EXPECT_CALL(context, setRelativePositionOnDevice(_)).WillOnce([](double) {
        throw RefValueChain::AxisException_DriveError("Drive is in error", 0);
    });
    EXPECT_THROW(context.setRelativePosition(1.0), RefValueChain::AxisException_DriveError);
    EXPECT_TRUE(isLockFreeForOtherTasks(context));
}

TEST_F(AxisInternalContextTest, LockFailuresAreReportedWithTheirOwnCode)
{
    // relativeMoves is the number of shifts the coordinator sees: 0 if the lock cannot be taken,
    // because the work never starts, and 1 if giving it back fails, because the work is already
    // done by then. A caller who receives code 71 therefore cannot conclude that nothing moved.
    struct Case {
        Os::testing::MutexOperation operation;
        const char* message;
        int relativeMoves;
    };
    for (const Case& c : {Case{Os::testing::MutexOperation::lock, "takeMovementValuesChangeLock", 0},
                          Case{Os::testing::MutexOperation::unlock, "giveMovementValuesChangeLock", 1}}) {
        EXPECT_CALL(coordinator, setRelativePosition(2.0)).Times(c.relativeMoves);
        // The failure is selected by the name of the mutex and the operation, so renaming the axis
        // lock would leave this injection without effect.
        Os::testing::injectMutexFailure("axis lock", c.operation);
        const AxisException e = thrownBy([&] { context.setRelativePosition(2.0); });
        EXPECT_STREQ(e.what(), c.message);
        EXPECT_EQ(e.getResultCode(), Cds::MotionInterfaceResults::Type{71});
        // Holds for the unlock case too: the failure is reported, yet the lock does not stay
        // taken.
        EXPECT_TRUE(isLockFreeForOtherTasks(context));
        ::testing::Mock::VerifyAndClearExpectations(&coordinator);
    }
}

TEST_F(AxisInternalContextTest, ResetInErrorStopStartsTheDeviceReset)
{
    // Has to exist before startReset, since the trace line is looked up in it afterwards.
    Util::Trace::Capture capture(7);
    context.forceState(State::ErrorStop);
    EXPECT_CALL(context, startResetOnDevice());
    EXPECT_CALL(context, resetTimeoutOnDevice()).Times(0);

    context.startReset();

    // Two separate records are kept: the reset state says that a device reset is under way, while
    // resetRequested counts as 1 in the Disabled and Standstill tests below as well, where no
    // device reset starts.
    EXPECT_EQ(context.getResetState(), ResetState::ResetRequested);
    EXPECT_EQ(context.resetRequested(), 1u);
    EXPECT_TRUE(capture.contains(">>> Reset start"));
    EXPECT_TRUE(isLockFreeForOtherTasks(context));
}

TEST_F(AxisInternalContextTest, ResetInDisabledClearsTheTimeoutAndTheAxisError)
{
    // An error is planted first so that its clearing can be seen. In Disabled no device reset is
    // started, so nothing stays pending: the error goes at once and the reset state remains
    // NoResetPending.
    context.setAxisErrorIdAndSource(Cds::MotionInterfaceResults::Type{4}, Source::McPower);
    EXPECT_CALL(context, resetTimeoutOnDevice());
    EXPECT_CALL(context, startResetOnDevice()).Times(0);

    context.startReset();

    EXPECT_EQ(context.getResetState(), ResetState::NoResetPending);
    EXPECT_EQ(context.getAxisErrorID(), Cds::MotionInterfaceResults::NoError);
    EXPECT_EQ(context.getAxisErrorSource(), Source::NoErrorSource);
    EXPECT_EQ(context.resetRequested(), 1u);
}

TEST_F(AxisInternalContextTest, ResetInStandstillOnlyNotesTheRequest)
{
    context.forceState(State::Standstill);
    context.setAxisErrorIdAndSource(Cds::MotionInterfaceResults::Type{4}, Source::McPower);
    EXPECT_CALL(context, startResetOnDevice()).Times(0);
    EXPECT_CALL(context, resetTimeoutOnDevice()).Times(0);

    context.startReset();

    EXPECT_EQ(context.resetRequested(), 1u);
    EXPECT_EQ(context.getResetState(), ResetState::NoResetPending);
    // Error 4 survives, in contrast to Disabled. In Standstill the call leaves nothing behind but
    // the noted request.
    EXPECT_EQ(context.getAxisErrorID(), Cds::MotionInterfaceResults::Type{4});
}

// The four flags up to stopCommandActive are the input, everything from state on is the expected
// result. Rows are filled by position, so a new or moved field means changing each row of the
// table.
struct LeaveCase {
    std::string name;
    bool powerRequested;
    bool busInOperation;
    bool deviceEnabled;
    bool stopCommandActive;
    State::Type state;
    unsigned int errorId;
    Source::Type errorSource;
    bool holdJobStarted;
};

// Adds the parameter to the existing fixture, which gives each case a fresh context, bus and
// coordinator.
class LeaveErrorStop : public AxisInternalContextTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeaveErrorStop, EndsInTheStateThatPowerBusAndDeviceAllow)
{
    const LeaveCase& c = GetParam();
    context.forceState(State::ErrorStop);
    // Error 35 with source Drive appears in no expected result, so both outcomes are visible:
    // cleared to 0, or replaced by 4 from McPower.
    context.setAxisErrorIdAndSource(Cds::MotionInterfaceResults::Type{35}, Source::Drive);
    // The flag is true on a new context. Without clearing it here, the last check would pass even
    // if leaveErrorStopState never set it.
    context.clearResetMovementOnNextActiveCycle();
    context.requestPower(c.powerRequested);
    bus.inOperation = c.busInOperation;
    // Defaults rather than expectations: the test does not fix how often, or whether, the device
    // and the stop command are asked.
    ON_CALL(context, getEnabledFromDevice()).WillByDefault(Return(c.deviceEnabled));
    ON_CALL(coordinator, isAnyStopJobFbExecuteFlagActive()).WillByDefault(Return(c.stopCommandActive));
    // Wanted exactly once in each case, also where the axis ends in ErrorStop again.
    EXPECT_CALL(coordinator, setErrorStopJobToDoneAndActivateIdleJob());
    EXPECT_CALL(coordinator, abortWithDefaultHoldJob()).Times(c.holdJobStarted ? 1 : 0);

    context.leaveErrorStopState();

    EXPECT_EQ(context.getCurrentStateEnum(), c.state);
    EXPECT_EQ(static_cast<unsigned int>(context.getAxisErrorID()), c.errorId);
    EXPECT_EQ(context.getAxisErrorSource(), c.errorSource);
    EXPECT_TRUE(context.resetMovementOnNextActiveCycle());
}

// A disabled axis runs no job: what its chains still hold ends as at a power-off, and a
// held stop command starts no hold job that could never take the axis to Stopping.
TEST_F(AxisInternalContextTest, LeavingErrorStopForDisabledEndsTheJobsOfTheChains)
{
    // With the device not enabled the axis ends in Disabled whether power is requested or not, and
    // the chains have to be ended on both ways there.
    for (const bool powerRequested : {false, true}) {
        SCOPED_TRACE(powerRequested);
        context.forceState(State::ErrorStop);
        context.requestPower(powerRequested);
        ON_CALL(context, getEnabledFromDevice()).WillByDefault(Return(false));
        ON_CALL(coordinator, isAnyStopJobFbExecuteFlagActive()).WillByDefault(Return(true));
        // Without a Times clause this demands exactly one call per pass. The first argument is
        // left open; the jobs end with code 12 and no error source.
        EXPECT_CALL(coordinator, terminateJobChain(_, false, Cds::MotionInterfaceResults::Type{12},
                                                   Source::NoErrorSource));
        EXPECT_CALL(coordinator, abortWithDefaultHoldJob()).Times(0);
        context.leaveErrorStopState();
        EXPECT_EQ(context.getCurrentStateEnum(), State::Disabled);
        ::testing::Mock::VerifyAndClearExpectations(&coordinator);
    }
    // Left for Standstill or ErrorStop, the chains stay as they are.
    for (const bool busInOperation : {true, false}) {
        // Power is still requested from the last pass of the loop above, so an operating bus leads
        // to Standstill and a stopped one back to ErrorStop.
        context.forceState(State::ErrorStop);
        bus.inOperation = busInOperation;
        ON_CALL(context, getEnabledFromDevice()).WillByDefault(Return(true));
        EXPECT_CALL(coordinator, terminateJobChain(_, _, _, _)).Times(0);
        context.leaveErrorStopState();
        ::testing::Mock::VerifyAndClearExpectations(&coordinator);
    }
}

// A position that is no finite number would become every set-point of the axis.
TEST_F(AxisInternalContextTest, APositionThatIsNoFiniteNumberIsRefusedWithFiveAndChangesNothing)
{
    // NaN needs its own row: each comparison with it is false, so a check of the form "below
    // minimum or above maximum" would let it through.
    for (const double position : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(position);
        EXPECT_CALL(coordinator, setRelativePosition(_)).Times(0);
        EXPECT_CALL(coordinator, setHomedState(_)).Times(0);
        // Unlike a finite position outside the modulo range, which gives the same code 5, this
        // refusal raises no axis error; only the caller learns of it.
        EXPECT_CALL(context, triggerExternalError(_, _, _)).Times(0);
        EXPECT_CALL(context, setRelativePositionOnDevice(_)).Times(0);
        EXPECT_EQ(thrownBy([&] { context.setAbsolutePosition(position, true); }).getResultCode(),
                  Cds::MotionInterfaceResults::Type{5});
        EXPECT_EQ(thrownBy([&] { context.setRelativePosition(position); }).getResultCode(),
                  Cds::MotionInterfaceResults::Type{5});
        ::testing::Mock::VerifyAndClearExpectations(&coordinator);
        ::testing::Mock::VerifyAndClearExpectations(&context);
    }
}

// The rows show two rules. No power request or no device enable leads to Disabled, and a requested
// axis on a stopped bus stays in ErrorStop with 4 from McPower. The hold job starts when a stop
// command is held and the axis does not end in Disabled: NoPowerRequested has the command but no
// job, PoweredWithStopCommand has both. The name becomes part of the test name, so it must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    AxisInternalContext, LeaveErrorStop,
    ::testing::Values(
        LeaveCase{"NoPowerRequested", false, true, true, true, State::Disabled, 0, Source::NoErrorSource, false},
        LeaveCase{"PoweredEnabled", true, true, true, false, State::Standstill, 0, Source::NoErrorSource, false},
        LeaveCase{"PoweredNotEnabled", true, true, false, false, State::Disabled, 0, Source::NoErrorSource, false},
        LeaveCase{"PoweredWithStopCommand", true, true, true, true, State::Standstill, 0, Source::NoErrorSource, true},
        LeaveCase{"BusNotOperating", true, false, true, false, State::ErrorStop, 4, Source::McPower, false},
        LeaveCase{"BusNotOperatingWithStopCommand", true, false, true, true, State::ErrorStop, 4, Source::McPower,
                  true}),
    [](const ::testing::TestParamInfo<LeaveCase>& info) { return info.param.name; });

TEST(AxisInternalContextLifetime, DeletesItsLockStateMachineAndModeControl)
{
    // Taken as a baseline, because the count covers all live sync objects and need not be zero
    // here.
    const std::size_t before = Os::testing::liveSyncObjectCount();
    {
        TestBus bus;
        RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
        NiceMock<TestAxisInternalContext> context(&bus, verifier);
        // No coordinator is needed, as nothing in this test moves the axis. The mode control goes
        // in before the count, so the one extra object is the total for the wired context.
        context.baseClassInit(nullptr, new RefValueChain::AxisModeControl(verifier));
        EXPECT_EQ(Os::testing::liveSyncObjectCount(), before + 1);
    }
    EXPECT_EQ(Os::testing::liveSyncObjectCount(), before);
}

TEST(AxisInternalContextLockGuard, GivesTheLockBackOnEveryWayOut)
{
    TestBus bus;
    RefValueChain::PositionInMovementRangeVerifierAdapter verifier;
    NiceMock<TestAxisInternalContext> context(&bus, verifier);

    // The int belongs to no exception family, so the lock can only come back through the guard's
    // destructor during unwinding.
    EXPECT_THROW(
        {
            RefValueChain::AxisInternalContextLockGuard lock(context);
            throw 42;
        },
        int);
    EXPECT_TRUE(isLockFreeForOtherTasks(context));

    {
        // Both guards are taken by the same task, so the lock has to be recursive; otherwise the
        // second line would block or fail. Their destructors still run after give and must not
        // release a second time.
        RefValueChain::AxisInternalContextLockGuard outer(context);
        RefValueChain::AxisInternalContextLockGuard inner(context);
        inner.give();
        outer.give();
    }
    EXPECT_TRUE(isLockFreeForOtherTasks(context));

    // An explicit give reports a failed unlock by throwing. The guard's destructor then runs
    // during unwinding, where a second exception leaving it would terminate the program.
    Os::testing::injectMutexFailure("axis lock", Os::testing::MutexOperation::unlock);
    EXPECT_THROW(
        {
            RefValueChain::AxisInternalContextLockGuard lock(context);
            lock.give();
        },
        RefValueChain::AxisException_MovementChangeLock);
    EXPECT_TRUE(isLockFreeForOtherTasks(context));
    // No fixture destructor does this here, so the hooks are cleared by hand.
    Os::testing::clearMutexFailures();
}

} // namespace
