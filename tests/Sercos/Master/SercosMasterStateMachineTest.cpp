/*
 * Steps the Sercos master's phase state machine by hand and checks where it ends up and what it
 * does on the way. A test states a wish with setDesiredPhase or raises a fake error counter; the
 * machine changes phase in a later rig.step(), so request and transition can be checked apart.
 * Effects are read back from recorded hardware calls, fired events, log texts and published
 * message indexes. Reading the hardware calls or the log texts also empties them, which is why
 * tests discard them before the part they compare exactly. The published diagnostics are shared
 * between fixtures and have to be cleared explicitly.
 */
#include "RTMotionProcess/RuntimeLogSupport.hpp"
#include "Sercos/Master/PhaseControlRig.hpp"
#include "Sercos/Master/SercosStateMachineError.hpp"
#include "Support/DiagnosticsRecord.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using PhaseControlTest::Rig;
using Phase = Sercos::Master::PhaseNumerical;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class SercosMasterStateMachineTest : public RTMotionProcessTest::RuntimeLogFixture {
protected:
    // The diagnostics store is static, so records of an earlier test in the same process would
    // otherwise turn up in publishedIndexes(). The rig is already built when this body runs, so
    // anything published during its construction goes too.
    SercosMasterStateMachineTest() { Support::Diagnostics::clear(); }

    static std::vector<std::uint32_t> publishedIndexes()
    {
        // Keeps the order of publication and any repeats, so an ElementsAre on the result checks
        // order and number as well as the values.
        std::vector<std::uint32_t> indexes;
        for (const auto& publication : Support::Diagnostics::published()) {
            indexes.push_back(publication.messageIndex);
        }
        return indexes;
    }

    Rig rig;
};

TEST_F(SercosMasterStateMachineTest, StartsInInitAndWaitsForARequest)
{
    // Without a request the machine stays in Init however often it is stepped, and it touches no
    // hardware.
    rig.step(3);
    EXPECT_EQ(rig.phase(), Phase::Init);
    EXPECT_TRUE(rig.hardware.takeCalls().empty());
    EXPECT_EQ(rig.machine->getDesiredPhase(), Phase::Init);
    EXPECT_EQ(rig.machine->getHighestReachedPhase(), Phase::Init);
    EXPECT_EQ(rig.machine->getPhaseBeforeError(), Phase::Init);
    EXPECT_TRUE(rig.machine->runInEconomicModusDuringNonOperational());

    rig.machine->setDesiredPhase(Phase::Nrt);
    // Has to be set before the step that triggers it. Without Times() it demands exactly one call.
    EXPECT_CALL(rig.devices, resetCurrentWorkingModeForAllDevices());
    rig.step();
    EXPECT_EQ(rig.phase(), Phase::Nrt);
    EXPECT_THAT(rig.hardware.takeCalls(), ElementsAre("initializeHardware"));
    EXPECT_THAT(rig.fired, ElementsAre("::Sercos::Event_SercosInNrt"));
    EXPECT_THAT(loggedTexts(), ElementsAre("Sercos Phase NRT active"));
    // One entry in total, so the three idle steps published nothing.
    EXPECT_THAT(publishedIndexes(), ElementsAre(176u));
}

TEST_F(SercosMasterStateMachineTest, WalksUpFromNrtToCp4OnePhasePerCallWithItsEventsAndMessages)
{
    rig.goTo(Phase::Nrt);
    (void)rig.hardware.takeCalls();
    // Unlike the hardware calls, fired is a plain member that keeps its content when read, so it
    // is cleared by hand.
    rig.fired.clear();
    (void)loggedTexts();

    // One request is enough for the whole climb; the target stays in force while each step takes
    // the machine one phase nearer.
    rig.machine->setDesiredPhase(Phase::Cp4);
    std::vector<Phase::Type> phases;
    for (int i = 0; i < 5; ++i) {
        rig.step();
        phases.push_back(rig.phase());
        // Economic mode is still on in CP0 and is off by the time CP4 is reached.
        if (rig.phase() == Phase::Cp0) {
            EXPECT_TRUE(rig.machine->runInEconomicModusDuringNonOperational());
        }
    }
    EXPECT_THAT(phases, ElementsAre(Phase::Cp0, Phase::Cp1, Phase::Cp2, Phase::Cp3, Phase::Cp4));
    EXPECT_FALSE(rig.machine->runInEconomicModusDuringNonOperational());
    EXPECT_TRUE(rig.machine->isInOperationState());
    EXPECT_TRUE(rig.channels.isServiceChannelEnabled());
    EXPECT_EQ(rig.hardware.lastDeviceCount.load(), 2u);
    // Event names are compared as exact text and in order, so renaming an event or moving where it
    // fires breaks this list.
    EXPECT_THAT(rig.fired,
                ElementsAre("::Sercos::Event_SercosBeforePhase0", "::Sercos::Event_SercosInPhase0",
                            "::Sercos::Event_SercosPreparePhaseUp", "::Sercos::Event_SercosInPhase1",
                            "::Sercos::Event_SercosBeforConnect", "::Sercos::Event_SercosInPhase2",
                            "::Sercos::Event_SercosInPhase3", "::Sercos::Event_SercosInPhase4"));
    // The order matters: telegram layout and slave timing are calculated after the switch to CP2
    // and transferred to the slaves before the switch to CP3. CP1 takes two hardware calls, the
    // switch and its completion.
    EXPECT_THAT(rig.hardware.takeCalls(),
                ElementsAre("prepareCp0Switch", "switchToPhase0", "switchToPhase1", "completePhase1Switch",
                            "switchToPhase2", "setMaxAllowedMstLossesInCp3And4ForDetectedSlaves", "checkVersion",
                            "calculateTelegramLayout", "calculateSlaveTiming", "transferTimingToSlaves",
                            "switchToPhase3", "switchToPhase4"));
    EXPECT_THAT(loggedTexts(), ElementsAre("Sercos Phase 0 active", "Sercos Phase 1 active",
                                           "Number of detected Sercos slaves is 0", "Sercos Phase 2 active",
                                           "Sercos Cycle Time is 1000000 ns", "Sercos Phase 3 active",
                                           "Sercos Phase 4 active"));
    // Snapshot and motion task reset happen once in the climb, not once per phase.
    EXPECT_EQ(rig.master.snapshots, 1);
    EXPECT_EQ(rig.motionTask.resets, 1);
    EXPECT_TRUE(rig.motionTask.loggerOn);
    EXPECT_EQ(rig.machine->getHighestReachedPhase(), Phase::Cp4);
    EXPECT_NO_THROW((void)rig.machine->getStartTimeCP2());
    EXPECT_NO_THROW((void)rig.machine->getStartTimeCP3());
}

// Down steps wait for a call that finds the request unchanged; every state above CP0 goes
// straight to CP0.
TEST_F(SercosMasterStateMachineTest, StepsDownOnlyAfterAnIdleCall)
{
    struct Case {
        Phase::Type from;
        Phase::Type to;
        // The phase expected after each step; its length also sets how many steps the case runs.
        std::vector<Phase::Type> afterEachCall;
    };
    // For example, CP3 to NRT: the first call only notes the request and stays in CP3, the second
    // goes to CP0 without passing CP2 or CP1, the third reaches NRT. The wait is paid once, not
    // again at CP0.
    const std::vector<Case> cases = {
        {Phase::Cp4, Phase::Cp0, {Phase::Cp4, Phase::Cp0}},
        {Phase::Cp3, Phase::Nrt, {Phase::Cp3, Phase::Cp0, Phase::Nrt}},
        {Phase::Cp1, Phase::Nrt, {Phase::Cp1, Phase::Cp0, Phase::Nrt}},
        {Phase::Cp0, Phase::Nrt, {Phase::Cp0, Phase::Nrt}},
    };
    for (const Case& c : cases) {
        // A new rig for each case keeps the phases reached in one case out of the next.
        Rig local;
        local.goTo(c.from);
        ASSERT_EQ(local.phase(), c.from);
        local.machine->setDesiredPhase(c.to);
        std::vector<Phase::Type> seen;
        for (std::size_t i = 0; i < c.afterEachCall.size(); ++i) {
            local.step();
            seen.push_back(local.phase());
        }
        EXPECT_EQ(seen, c.afterEachCall) << "from " << c.from << " to " << c.to;
        EXPECT_TRUE(local.machine->runInEconomicModusDuringNonOperational());
        // Going down does not lower the highest reached phase: after CP4 to CP0 it still reads
        // CP4.
        EXPECT_EQ(local.machine->getHighestReachedPhase(), std::max(c.from, Phase::Nrt));
    }
    (void)loggedTexts();
}

TEST_F(SercosMasterStateMachineTest, ErrorIsLeftOnlyForNrt)
{
    rig.goTo(Phase::Cp2);
    rig.machine->setDesiredPhase(Phase::Error);
    EXPECT_CALL(rig.devices, resetCurrentWorkingModeForAllDevices()).Times(::testing::AtLeast(1));
    (void)rig.hardware.takeCalls();
    // One step is enough here, whereas an ordinary way down first needs an idle call.
    rig.step();
    EXPECT_EQ(rig.phase(), Phase::Error);
    // Straight in: no way down was taken, and the phase it left is kept.
    EXPECT_TRUE(rig.hardware.takeCalls().empty());
    EXPECT_EQ(rig.machine->getPhaseBeforeError(), Phase::Cp2);

    // Two steps per request, so that a request served only after an idle call would show up as
    // well.
    for (Phase::Type desired : {Phase::Cp2, Phase::Cp4, Phase::Init, Phase::Cp0}) {
        rig.machine->setDesiredPhase(desired);
        rig.step(2);
        EXPECT_EQ(rig.phase(), Phase::Error) << desired;
    }
    rig.machine->setDesiredPhase(Phase::Nrt);
    rig.step();
    EXPECT_EQ(rig.phase(), Phase::Nrt);
    EXPECT_EQ(rig.machine->getPhaseChangeErrorNumber(), 0);
    // On the hardware the way out passes through CP0, yet both switches happen inside one step and
    // the machine shows no phase in between.
    EXPECT_THAT(rig.hardware.takeCalls(), ElementsAre("switchToPhase0", "switchToNrt"));
    EXPECT_EQ(rig.channels.isServiceChannelEnabled(), false);
    EXPECT_GE(rig.interrupt.switchToDefaultCalls.load(), 1u);
    (void)loggedTexts();
}

TEST_F(SercosMasterStateMachineTest, LeavingErrorIgnoresARefusedCp0ButNotARefusedNrt)
{
    rig.goTo(Phase::Cp1);
    rig.goTo(Phase::Error);
    // The last argument limits the refusal to one call. The refused CP0 switch is passed over: NRT
    // is still reached and the error number stays 0.
    rig.hardware.fail("switchToPhase0", 0x1111, 1);
    rig.goTo(Phase::Nrt);
    EXPECT_EQ(rig.phase(), Phase::Nrt);
    EXPECT_EQ(rig.machine->getPhaseChangeErrorNumber(), 0);

    rig.goTo(Phase::Error);
    rig.hardware.fail("switchToNrt", 0x2222, 1);
    rig.machine->setDesiredPhase(Phase::Nrt);
    rig.step();
    EXPECT_EQ(rig.phase(), Phase::Error);
    EXPECT_EQ(rig.machine->getPhaseChangeErrorNumber(), 0x2222);
    // A refused NRT counts as a fresh entry into Error, so the phase before the error is now Error
    // itself and CP1 is forgotten.
    EXPECT_EQ(rig.machine->getPhaseBeforeError(), Phase::Error);
    // No new request is needed: NRT is still desired, so the next step tries again, and this time
    // the switch is accepted.
    rig.step();
    EXPECT_EQ(rig.phase(), Phase::Nrt);
    (void)loggedTexts();
}

// Error asked for before Init's step ran: the way up initialises the hardware first.
TEST_F(SercosMasterStateMachineTest, ErrorBeforeInitStillInitialisesOnTheWayToNrt)
{
    rig.machine->setDesiredPhase(Phase::Error);
    rig.step();
    EXPECT_EQ(rig.phase(), Phase::Error);
    EXPECT_EQ(rig.machine->getPhaseBeforeError(), Phase::Init);
    EXPECT_TRUE(rig.hardware.takeCalls().empty());
    rig.machine->setDesiredPhase(Phase::Nrt);
    rig.step();
    EXPECT_EQ(rig.phase(), Phase::Nrt);
    // Taken once into a local, because a second takeCalls() would come back empty.
    const auto calls = rig.hardware.takeCalls();
    // Must stop the test here, since front() and back() on an empty container are undefined.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "initializeHardware");
    EXPECT_EQ(calls.back(), "switchToNrt");
    (void)loggedTexts();
}

TEST_F(SercosMasterStateMachineTest, ARequestBelowNrtEndsInErrorWithMinus99)
{
    rig.goTo(Phase::Nrt);
    rig.machine->setDesiredPhase(Phase::Init);
    // Init lies below NRT, so this is treated as a way down: the first step is the idle call, and
    // the second ends in Error with -99.
    rig.step();
    EXPECT_EQ(rig.phase(), Phase::Nrt);
    rig.step();
    EXPECT_EQ(rig.phase(), Phase::Error);
    EXPECT_EQ(rig.machine->getPhaseChangeErrorNumber(), -99);
    EXPECT_EQ(rig.machine->getPhaseBeforeError(), Phase::Nrt);
    (void)loggedTexts();
}

TEST_F(SercosMasterStateMachineTest, DesiredAboveCp4MakesTheStepThrow)
{
    rig.goTo(Phase::Cp4);
    // CP4 is the highest phase, so 5 is the first value past it. The machine does not turn this
    // into the Error phase; the exception leaves step() and reaches the caller.
    rig.machine->setDesiredPhase(static_cast<Phase::Type>(5));
    try {
        rig.step();
        FAIL() << "no exception";
    } catch (const Sercos::Master::SercosStateMachineError& e) {
        EXPECT_EQ(e.getErrorNumber(), -1);
    }
    (void)loggedTexts();
}

TEST_F(SercosMasterStateMachineTest, ReadErrorLimitsSendTheBusToErrorOnceUntilNrt)
{
    rig.goTo(Phase::Cp4);
    (void)loggedTexts();
    // Drops what the climb to CP4 published, so that the list below holds the read error's message
    // alone.
    Support::Diagnostics::clear();

    // The limit itself is still tolerated: 10 changes nothing, 11 is the first count that raises
    // the error.
    rig.hardware.doubleAtFail = 10;
    rig.machine->checkForReadAtError();
    EXPECT_EQ(rig.machine->getDesiredPhase(), Phase::Cp4);

    rig.hardware.doubleAtFail = 11;
    rig.machine->checkForReadAtError();
    // The second check finds the same count and must stay silent, hence one log text and one
    // published index below.
    rig.machine->checkForReadAtError();
    EXPECT_EQ(rig.machine->getDesiredPhase(), Phase::Error);
    EXPECT_EQ(rig.machine->getPhaseChangeErrorNumber(), -8);
    EXPECT_THAT(loggedTexts(), ElementsAre("DoubleAtFail error raised by Sercos master for 11 consecutively cycles"));
    EXPECT_THAT(publishedIndexes(), ElementsAre(221u));
    // The check only asks for Error; the phase changes in the next step, and CP4 is kept as the
    // phase before it.
    rig.step();
    EXPECT_EQ(rig.phase(), Phase::Error);
    EXPECT_EQ(rig.machine->getPhaseBeforeError(), Phase::Cp4);

    // Still latched in Error; NRT re-arms it.
    rig.machine->checkForReadAtError();
    // The counter still stands at 11, so the silence comes from the latch and not from a lower
    // count.
    EXPECT_TRUE(loggedTexts().empty());
    rig.hardware.doubleAtFail = 0;
    rig.goTo(Phase::Nrt);
    (void)loggedTexts();
    // The same count as before raises the error again, because reaching NRT released the latch.
    rig.hardware.doubleAtFail = 11;
    rig.machine->checkForReadAtError();
    EXPECT_EQ(rig.machine->getDesiredPhase(), Phase::Error);
    EXPECT_EQ(loggedTexts().size(), 1u);
}

// A PLC task that asks for a phase between the read error's request and the machine's
// next step (one asking for CP4 every cycle, one taking the bus down) does not take the
// error's place: the machine enters Error, and the request counts from there on.
TEST_F(SercosMasterStateMachineTest, APhaseAskedForWhileAReadErrorWaitsForTheErrorPhaseIsTakenFromThere)
{
    struct Case {
        Phase::Type asked;
        Phase::Type afterwards;
    };
    // Of the four requests only NRT leads out of Error; the other three leave the machine there.
    const std::vector<Case> cases = {
        {Phase::Cp4, Phase::Error}, {Phase::Cp0, Phase::Error}, {Phase::Cp2, Phase::Error}, {Phase::Nrt, Phase::Nrt}};
    for (const Case& c : cases) {
        Rig local;
        local.goTo(Phase::Cp4);
        ASSERT_EQ(local.phase(), Phase::Cp4);
        local.hardware.lineBreak = 1;
        // The order is the point: the read error asks for Error, another request overwrites the
        // desired phase, and only then does the machine step.
        local.machine->checkForReadAtError();
        local.machine->setDesiredPhase(c.asked);
        local.step();
        EXPECT_EQ(local.phase(), Phase::Error) << "asked for " << c.asked;
        EXPECT_EQ(local.machine->getPhaseChangeErrorNumber(), -7) << "asked for " << c.asked;
        // The later request is not lost. It stays the desired phase while the machine is in Error,
        // and the error code of the line break is kept beside it.
        EXPECT_EQ(local.machine->getDesiredPhase(), c.asked) << "asked for " << c.asked;
        local.step(3);
        EXPECT_EQ(local.phase(), c.afterwards) << "asked for " << c.asked;
        (void)loggedTexts();
    }
    // Publications outlive the local rigs, so they are removed here.
    Support::Diagnostics::clear();
}

// An address conflict's restart from CP0 does not cancel the error phase a read error asked
// for meanwhile.
TEST_F(SercosMasterStateMachineTest, ARestartFromCp0DoesNotTakeTheReadErrorsPlace)
{
    rig.goTo(Phase::Cp2);
    rig.hardware.noLink = 1;
    rig.machine->checkForReadAtError();
    // Comes after the read error and before the step, so it would win if the last request simply
    // replaced the earlier one.
    rig.machine->restartPhaseUpFromZero();
    rig.step();
    EXPECT_EQ(rig.phase(), Phase::Error);
    EXPECT_EQ(rig.machine->getPhaseChangeErrorNumber(), -6);
    (void)loggedTexts();
    Support::Diagnostics::clear();
}

TEST_F(SercosMasterStateMachineTest, EachReadErrorCounterHasItsOwnCodeAndMessage)
{
    struct Case {
        // A pointer to member lets one loop raise a different counter in each case.
        std::atomic<std::uint32_t> Fakes::FakePhaseHardware::*counter;
        int code;
        const char* text;
    };
    const std::vector<Case> cases = {
        {&Fakes::FakePhaseHardware::noLink, -6,
         "Sercos cable disconnected from Master: NoLinkAttached error reported by Sercos master for 1 consecutively "
         "cycles"},
        {&Fakes::FakePhaseHardware::lineBreak, -7, "LineBreak error raised by Sercos master for 1 consecutively cycles"},
    };
    for (const Case& c : cases) {
        // A raised error stays latched in its machine, so each counter needs a new one. Here a
        // count of 1 is already too much, unlike the double fail counter, which tolerates 10.
        Rig local;
        (local.hardware.*c.counter) = 1;
        local.machine->checkForReadAtError();
        EXPECT_EQ(local.machine->getDesiredPhase(), Phase::Error);
        EXPECT_EQ(local.machine->getPhaseChangeErrorNumber(), c.code);
        EXPECT_THAT(loggedTexts(), ElementsAre(c.text));
    }
    // Raised limits keep the bus up.
    Rig local;
    // Each counter then equals its limit, which is still allowed, so the desired phase stays at
    // the Init of a new machine.
    local.machine->setMaxAllowedReadAtErrors(5, 5, 5);
    local.hardware.noLink = 5;
    local.hardware.lineBreak = 5;
    local.hardware.doubleAtFail = 5;
    local.machine->checkForReadAtError();
    EXPECT_EQ(local.machine->getDesiredPhase(), Phase::Init);
}

TEST_F(SercosMasterStateMachineTest, StartTimesAreReadableOnlyOnceTheirPhaseIsDesired)
{
    // No step runs in this test: whether a start time can be read depends on the desired phase,
    // not on the phase reached.
    rig.machine->setDesiredPhase(Phase::Cp2);
    EXPECT_NO_THROW((void)rig.machine->getStartTimeCP2());
    try {
        (void)rig.machine->getStartTimeCP3();
        FAIL() << "no exception";
    } catch (const Sercos::Master::SercosStateMachine_TimeNotRecorded& e) {
        EXPECT_EQ(e.getErrorNumber(), 86);
        EXPECT_STREQ(e.what(), "In current phase up start of CP3 not recorded yet");
    }
    rig.machine->setDesiredPhase(Phase::Cp3);
    EXPECT_NO_THROW((void)rig.machine->getStartTimeCP3());
    // Lowering the desired phase below CP2 makes its start time unreadable again, although it
    // could be read before.
    rig.machine->setDesiredPhase(Phase::Cp1);
    EXPECT_THROW((void)rig.machine->getStartTimeCP2(), Sercos::Master::SercosStateMachine_TimeNotRecorded);
}

TEST_F(SercosMasterStateMachineTest, SignalErrorIsNotImplemented)
{
    try {
        // Throws a bare string literal, so a handler for std::exception would not catch it.
        rig.machine->signalError();
        FAIL() << "no exception";
    } catch (const char* text) {
        EXPECT_STREQ(text, "Not yet implemented");
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
