/*
 * Steps an action that writes two drive parameters over the asynchronous bus channel and then, if
 * asked, restarts the drive after a halt. The tests fill a shared parameter record, hand it over
 * through startWith and call process once per simulated cycle, while a mocked channel and drive
 * stand at the other end. A write state places a request and changes to waiting; a later process
 * call reads the result and goes on to the state stored for after the wait. The action stays in
 * progress until it rests and a requested restart has gone out. A failed write ends in a rest
 * state of its own, from which the restart is still carried out.
 */
#include "RefValueChain/Axis/AdditionalAction.hpp"
#include "common/TestFileScope.hpp"

#include "RefValueChain/Axis/AdditionalActionParameters.hpp"
#include "Support/Exception.hpp"
#include "Util/TraceCapture.hpp"
#include "fakes/FakeAsyncBusCommunication.hpp"
#include "fakes/FakeAxisSpecificDrive.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace ZV_TEST_FILE_NAMESPACE {

using RefValueChain::AdditionalAction;
using RefValueChain::AdditionalActionParameters;
using Handle = DeviceAPI::BusParameterListHandleType;
using DeviceAPI::DeviceApiResult;
using ::testing::_;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;

constexpr auto OperationData = DeviceAPI::BusParameterElement::OperationData;

class AdditionalActionTest : public ::testing::Test {
protected:
    AdditionalActionTest()
    {
        // Set as a default rather than an expectation, so that a test can replace it with a null
        // channel.
        ON_CALL(drive, getSlaveAsyncBusCommunicationAspect()).WillByDefault(Return(&communication));
        // The first value fills one 16-bit word and the second needs two, which is why the writes
        // below expect lengths of 2 and 4 bytes. The differing digits reveal swapped or truncated
        // words.
        parameters.ctrlIMaxValue = 0x1234;
        parameters.positionDiffLoadValue = 0x89ABCDEFu;
        parameters.drive = &drive;
    }

    // Only these two fields are overwritten. A requestHandle or stateAfterWait that a test put
    // into the record before the call is passed on as it is.
    void startWith(std::uint32_t initialState, bool restartAfterHalt = false)
    {
        parameters.initialState = initialState;
        parameters.restartAfterHalt = restartAfterHalt;
        action.start(&parameters);
    }

    // The mocks and the record are declared before the action, so they are destroyed after it and
    // its pointers stay valid in its destructor.
    NiceMock<Fakes::FakeAsyncBusCommunication> communication;
    NiceMock<Fakes::FakeAxisSpecificDrive> drive;
    AdditionalActionParameters parameters;
    AdditionalAction action;
};

TEST_F(AdditionalActionTest, FreshActionIsAtRest)
{
    EXPECT_EQ(action.getState(), AdditionalAction::AtRest);
    EXPECT_FALSE(action.isInProgress());
    // No drive has been handed over yet, so a cycle before the first start must cope without one.
    action.process();
    EXPECT_EQ(action.getState(), AdditionalAction::AtRest);
}

TEST_F(AdditionalActionTest, FullRunWritesBothParametersThenRestartsTheDrive)
{
    {
        // The sequence pins the order: the second write may not be placed before the result of
        // request 11 has been read, and the restart comes after the result of request 12.
        InSequence order;
        EXPECT_CALL(communication, writeAsyncDataNonBlocking(Handle::CtrlIMax, OperationData, _, 2u))
            .WillOnce([](Handle, DeviceAPI::BusParameterElement::Type, unsigned short* data, unsigned int) {
                EXPECT_EQ(*data, 0x1234);
                // RequestPending here and Success in the second write both count as a placed
                // request; either way the action goes on to wait for the returned handle.
                return DeviceAPI::AsyncBusCommunicationResult{DeviceApiResult::RequestPending, 11};
            });
        EXPECT_CALL(communication, readAsyncBusCommunicationResult(11u)).WillOnce(Return(DeviceApiResult::Success));
        EXPECT_CALL(communication, writeAsyncDataNonBlocking(Handle::PositionDiffLoad, OperationData, _, 4u))
            .WillOnce([](Handle, DeviceAPI::BusParameterElement::Type, unsigned short* data, unsigned int) {
                std::uint32_t written = 0;
                // The channel takes 16-bit words, so the 32-bit value is copied out bytewise
                // instead of being read through a cast pointer.
                std::memcpy(&written, data, sizeof(written));
                EXPECT_EQ(written, 0x89ABCDEFu);
                return DeviceAPI::AsyncBusCommunicationResult{DeviceApiResult::Success, 12};
            });
        EXPECT_CALL(communication, readAsyncBusCommunicationResult(12u)).WillOnce(Return(DeviceApiResult::Success));
        EXPECT_CALL(drive, restartAfterHalt());
    }
    startWith(AdditionalAction::WriteCtrlIMax, true);

    // Two process calls per parameter, one to place the write and one to read its result, make
    // four calls until rest.
    const std::uint32_t expectedStates[] = {AdditionalAction::WaitingForRequest, AdditionalAction::WritePositionDiffLoad,
                                            AdditionalAction::WaitingForRequest, AdditionalAction::AtRest};
    for (std::uint32_t expected : expectedStates) {
        EXPECT_TRUE(action.isInProgress());
        action.process();
        EXPECT_EQ(action.getState(), expected);
    }
    // At rest, the restart after halt is still pending, and happens once.
    EXPECT_TRUE(action.isInProgress());
    action.process();
    EXPECT_FALSE(action.isInProgress());
    // The expectation on restartAfterHalt allows one call, so a second restart in this cycle would
    // fail the test.
    action.process();
}

TEST_F(AdditionalActionTest, DriveWithoutAcyclicCommunicationEndsAtOnce)
{
    ON_CALL(drive, getSlaveAsyncBusCommunicationAspect()).WillByDefault(Return(nullptr));
    startWith(AdditionalAction::WriteCtrlIMax);
    // The failure is already visible after start, without a process call.
    EXPECT_EQ(action.getState(), AdditionalAction::AtRestAfterFailure);
    EXPECT_FALSE(action.isInProgress());

    startWith(AdditionalAction::WriteCtrlIMax, true);
    // Same failure, but the requested restart keeps the action in progress until a cycle has
    // carried it out.
    EXPECT_TRUE(action.isInProgress());
    EXPECT_CALL(drive, restartAfterHalt()).Times(1);
    action.process();
    action.process();
    EXPECT_FALSE(action.isInProgress());
    EXPECT_EQ(action.getState(), AdditionalAction::AtRestAfterFailure);
}

TEST_F(AdditionalActionTest, WriteThatIsToBePlacedAgainIsRepeatedEachCycle)
{
    // RequestStillRunning means the write was not placed: the state stays at the write, and the
    // next cycle tries again. Only the fourth answer brings a handle to wait for, so three cycles
    // stay put and the fourth moves on.
    EXPECT_CALL(communication, writeAsyncDataNonBlocking(Handle::CtrlIMax, OperationData, _, 2u))
        .WillOnce(Return(DeviceAPI::AsyncBusCommunicationResult{DeviceApiResult::RequestStillRunning, 0}))
        .WillOnce(Return(DeviceAPI::AsyncBusCommunicationResult{DeviceApiResult::RequestStillRunning, 0}))
        .WillOnce(Return(DeviceAPI::AsyncBusCommunicationResult{DeviceApiResult::RequestStillRunning, 0}))
        .WillOnce(Return(DeviceAPI::AsyncBusCommunicationResult{DeviceApiResult::Success, 5}));
    startWith(AdditionalAction::WriteCtrlIMax);
    for (int cycle = 0; cycle < 3; ++cycle) {
        action.process();
        EXPECT_EQ(action.getState(), AdditionalAction::WriteCtrlIMax);
        EXPECT_TRUE(action.isInProgress());
    }
    action.process();
    EXPECT_EQ(action.getState(), AdditionalAction::WaitingForRequest);
    EXPECT_EQ(action.getStateAfterWait(), AdditionalAction::WritePositionDiffLoad);
    EXPECT_EQ(action.getRequestHandle(), 5u);
}

TEST_F(AdditionalActionTest, RunningRequestKeepsTheActionWaiting)
{
    // A run started in the waiting state takes the handle to poll and the state that follows from
    // the record, as no write of its own has supplied them.
    parameters.requestHandle = 77;
    parameters.stateAfterWait = AdditionalAction::WritePositionDiffLoad;
    EXPECT_CALL(communication, readAsyncBusCommunicationResult(77u))
        .Times(5)
        .WillRepeatedly(Return(DeviceApiResult::RequestPending));
    startWith(AdditionalAction::WaitingForRequest);
    for (int cycle = 0; cycle < 5; ++cycle) {
        action.process();
        EXPECT_EQ(action.getState(), AdditionalAction::WaitingForRequest);
        EXPECT_TRUE(action.isInProgress());
    }
}

TEST_F(AdditionalActionTest, RunStartingAtPositionDiffLoadWritesOnlyThat)
{
    EXPECT_CALL(communication, writeAsyncDataNonBlocking(Handle::CtrlIMax, _, _, _)).Times(0);
    // No result is given here, so the defaults of the fake apply; one process call places the
    // write and the next one ends the wait.
    EXPECT_CALL(communication, writeAsyncDataNonBlocking(Handle::PositionDiffLoad, OperationData, _, 4u));
    startWith(AdditionalAction::WritePositionDiffLoad);
    action.process();
    action.process();
    EXPECT_EQ(action.getState(), AdditionalAction::AtRest);
    EXPECT_FALSE(action.isInProgress());
}

TEST_F(AdditionalActionTest, RefusedWriteOrFailedRequestEndsInTheFailedState)
{
    // Unlike RequestStillRunning, a full queue is not retried: one process call ends the run.
    EXPECT_CALL(communication, writeAsyncDataNonBlocking(Handle::CtrlIMax, _, _, _))
        .WillOnce(Return(DeviceAPI::AsyncBusCommunicationResult{DeviceApiResult::ServiceChannelQueueFull, 0}));
    startWith(AdditionalAction::WriteCtrlIMax, true);
    action.process();
    EXPECT_EQ(action.getState(), AdditionalAction::AtRestAfterFailure);
    // The restart after halt is still carried out.
    EXPECT_CALL(drive, restartAfterHalt());
    action.process();
    EXPECT_FALSE(action.isInProgress());

    parameters.requestHandle = 3;
    // The follow-up state is plain rest, so the failed state expected below can only come from the
    // timed-out result.
    parameters.stateAfterWait = AdditionalAction::AtRest;
    EXPECT_CALL(communication, readAsyncBusCommunicationResult(3u)).WillOnce(Return(DeviceApiResult::RequestTimedOut));
    startWith(AdditionalAction::WaitingForRequest);
    // Calls the waiting step directly instead of going through process.
    action.waitTillCompletedAndSetNewAdditionalActionState();
    EXPECT_EQ(action.getState(), AdditionalAction::AtRestAfterFailure);
}

TEST_F(AdditionalActionTest, DeviceLayerExceptionOnWriteEndsTheRunInsteadOfRepeating)
{
    // The capture has to exist before process runs, because the caught exception is looked for in
    // the trace afterwards.
    Util::Trace::Capture capture(8);
    // Only one write is allowed, so a retry in a later cycle would fail the test.
    EXPECT_CALL(communication, writeAsyncDataNonBlocking(Handle::CtrlIMax, _, _, _))
        .WillOnce([](auto&&...) -> DeviceAPI::AsyncBusCommunicationResult {
            throw Util::Exception("writeAsyncDataNonBlocking", -2);
        });
    startWith(AdditionalAction::WriteCtrlIMax, true);

    EXPECT_NO_THROW(action.process());
    EXPECT_EQ(action.getState(), AdditionalAction::AtRestAfterFailure);
    EXPECT_TRUE(capture.contains("writeAsyncDataNonBlocking"));

    // Later cycles write nothing more; the requested restart is carried out once.
    EXPECT_CALL(drive, restartAfterHalt());
    action.process();
    action.process();
    EXPECT_FALSE(action.isInProgress());
}

TEST_F(AdditionalActionTest, UnknownStateFallsBackToRest)
{
    EXPECT_CALL(communication, writeAsyncDataNonBlocking(::testing::An<Handle>(), _, _, _)).Times(0);
    EXPECT_CALL(drive, restartAfterHalt()).Times(0);
    startWith(7, true);
    // The cycle that resolves the unknown state only changes the state; it does not carry out the
    // requested restart as well.
    action.process();
    EXPECT_EQ(action.getState(), AdditionalAction::AtRest);
}

TEST_F(AdditionalActionTest, AbortReturnsToRestAndDropsTheRestart)
{
    startWith(AdditionalAction::WriteCtrlIMax, true);
    // An abort forgets the restart, whereas a failed run still performs it.
    action.abortCurrentRun();
    EXPECT_EQ(action.getState(), AdditionalAction::AtRest);
    EXPECT_EQ(action.getStateAfterWait(), AdditionalAction::AtRest);
    EXPECT_FALSE(action.isInProgress());
    EXPECT_CALL(drive, restartAfterHalt()).Times(0);
    EXPECT_CALL(communication, writeAsyncDataNonBlocking(::testing::An<Handle>(), _, _, _)).Times(0);
    action.process();
}

// Its axis lets go of the drive (deleted by the device layer, or the axis deleted): the write on
// its way, which the channel takes from the action's words, is aborted while the drive is still
// there, and nothing reaches the drive afterwards, not even the restart after the halt.
TEST_F(AdditionalActionTest, LettingGoOfTheDriveAbortsTheRequestOnItsWayAndReachesTheDriveNoMore)
{
    parameters.requestHandle = 77;
    parameters.stateAfterWait = AdditionalAction::WritePositionDiffLoad;
    startWith(AdditionalAction::WaitingForRequest, true);
    // The action must hand the channel the handle it was waiting for, 77, so that this very
    // request is withdrawn.
    EXPECT_CALL(communication, abortAsyncBusCommunicationRequestCauseOfTimeout(77u));
    action.letGoOfDrive();
    EXPECT_FALSE(action.isInProgress());
    ::testing::Mock::VerifyAndClearExpectations(&communication);
    // From here on the action may neither poll the aborted request nor write, and the restart
    // asked for at the start is dropped.
    EXPECT_CALL(communication, readAsyncBusCommunicationResult(_)).Times(0);
    EXPECT_CALL(communication, writeAsyncDataNonBlocking(::testing::An<Handle>(), _, _, _)).Times(0);
    EXPECT_CALL(drive, restartAfterHalt()).Times(0);
    action.process();
    // Letting go a second time must be tolerated.
    action.letGoOfDrive();
}

TEST_F(AdditionalActionTest, StartWithoutParametersOrDriveIsHarmless)
{
    action.start(nullptr);
    EXPECT_EQ(action.getState(), AdditionalAction::AtRest);

    parameters.drive = nullptr;
    startWith(AdditionalAction::WriteCtrlIMax, true);
    EXPECT_EQ(action.getState(), AdditionalAction::AtRestAfterFailure);
    // The restart was requested but there is no drive to receive it; the cycle must still clear
    // the request, or the action would stay in progress for good.
    action.process();
    EXPECT_FALSE(action.isInProgress());
}

} // namespace
