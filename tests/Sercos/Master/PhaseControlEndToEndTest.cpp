/*
 * Runs the complete master facade, with its own state machine task, against a simulated ring of
 * two drives that advances by itself. The tests only ask for a phase and then wait in ring time
 * with reach(), while the task does the transitions, fires the events and writes the log.
 * Recorders append the events to one shared list, so their order across event types can be
 * compared. One test walks up to CP4 and back; the others inject a fault into one drive, expect
 * the error phase, clear the fault and bring the bus up again through NRT.
 */
#include "Cds/CoDeSysFacade.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "RTMotionProcess/RuntimeLogSupport.hpp"
#include "Runtime/PlcPlatformTestHooks.hpp"
#include "Sercos/Master/PhaseControlRig.hpp"
#include "Sercos/Master/PhysicalDeviceInfoSnapshotIf.hpp"
#include "Sercos/Master/SercosMasterFacade.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "SercosSim/Fault.hpp"
#include "SercosSim/Topology.hpp"
#include "common/RingTime.hpp"
#include "fakes/FakeRefValueChainFacade.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using Phase = Sercos::Master::PhaseNumerical;
using PhaseControlTest::EventRecorder;
using ::testing::ElementsAre;

// The master facade with its own phase control on a free-running ring of two drives,
// started as the Sercos component starts it: the task started, NRT asked for, then CP4. The
// test waits, and the phase-up's blocking service channel calls time out, in the ring's time.
class PhaseControlEndToEndTest : public RTMotionProcessTest::RuntimeLogFixture {
protected:
    PhaseControlEndToEndTest()
    {
        // clock=free lets the ring run without being stepped, so a test cannot count on an exact
        // cycle and has to wait for a state.
        std::istringstream text("ring cycle=1ms clock=free\ndrive address=1\ndrive address=2\n");
        ring = &Sercos::Master::CoSeMa::testing::installRing(SercosSim::Topology::parse(text));
        // Created here and not in the member list, because it needs the ring that was installed
        // just above.
        ringTime.emplace(*ring);
        events.inPhaseNrt.registerForEvent(nrt, 1);
        events.beforePhase0.registerForEvent(before0, 1);
        events.inPhase0.registerForEvent(in0, 1);
        events.preparePhaseUp.registerForEvent(prepare, 1);
        events.inPhase1.registerForEvent(in1, 1);
        events.inPhase3.registerForEvent(in3, 1);
        events.inPhase4.registerForEvent(in4, 1);
        // Built after the recorders are registered, so no event of the master can be missed.
        master = std::make_unique<Sercos::Master::SercosMasterFacade>(kernel, events, realTimeEvents, plc);
        // Platform 2 is the LED that the tests read with ledState(2).
        master->getSercosStateLed()->setPlatform(2);
        // This only creates the task. The tests start it themselves, which leaves them room to
        // change settings first, such as the read error limit.
        master->createStateMachineTask();
    }
    ~PhaseControlEndToEndTest() override
    {
        // The master goes before the recorders are taken off, so that it can no longer fire events
        // while the dispatchers' listeners change.
        master.reset();
        events.inPhaseNrt.deregisterFromEvent(nrt, 1);
        events.beforePhase0.deregisterFromEvent(before0, 1);
        events.inPhase0.deregisterFromEvent(in0, 1);
        events.preparePhaseUp.deregisterFromEvent(prepare, 1);
        events.inPhase1.deregisterFromEvent(in1, 1);
        events.inPhase3.deregisterFromEvent(in3, 1);
        events.inPhase4.deregisterFromEvent(in4, 1);
    }

    bool reach(Phase::Type phase)
    {
        // The limit of ten seconds is in ring time, so a slow host does not by itself use it up.
        // False is returned if the phase was not reached by then.
        return TestCommon::waitInRingTime(*ring, [&] { return master->getActualPhase() == phase; },
                                          std::chrono::seconds(10));
    }

    // Refers to the ring that installRing() handed out; the fixture does not delete it.
    SercosSim::Ring* ring = nullptr;
    std::optional<TestCommon::ServiceChannelWaitsInRingTime> ringTime;
    ::testing::NiceMock<Fakes::FakeRefValueChainFacade> kernel;
    Sercos::SercosEventManager events;
    RTMotionProcess::RealTimeMotionEventManager realTimeEvents;
    Cds::CoDeSysFacade plc;
    // Declared before the recorders, since they keep a reference to it.
    std::vector<std::string> fired;
    EventRecorder<Sercos::Event_SercosInPhaseNrt> nrt{fired};
    EventRecorder<Sercos::Event_SercosBeforePhase0> before0{fired};
    EventRecorder<Sercos::Event_SercosInPhase0> in0{fired};
    EventRecorder<Sercos::Event_SercosPreparePhaseUp> prepare{fired};
    EventRecorder<Sercos::Event_SercosInPhase1> in1{fired};
    EventRecorder<Sercos::Event_SercosInPhase3> in3{fired};
    EventRecorder<Sercos::Event_SercosInPhase4> in4{fired};
    // The last member, so it can use everything above; the destructor still resets it by hand
    // before it deregisters the recorders.
    std::unique_ptr<Sercos::Master::SercosMasterFacade> master;
};

TEST_F(PhaseControlEndToEndTest, NrtToCp4AndBackWithEventsMessagesAndLed)
{
    master->startStateMachineTask();
    master->setDesiredPhase(Phase::Nrt);
    ASSERT_TRUE(reach(Phase::Nrt));
    // The LED values used in these tests are 0 in NRT, 2 in CP4 and 3 in the error phase.
    EXPECT_EQ(Runtime::testing::ledState(2), 0) << "not running";
    EXPECT_TRUE(master->runInEconomicModusDuringNonOperational());

    master->setDesiredPhase(Phase::Cp4);
    ASSERT_TRUE(reach(Phase::Cp4));
    EXPECT_EQ(Runtime::testing::ledState(2), 2) << "running";
    EXPECT_FALSE(master->runInEconomicModusDuringNonOperational());
    EXPECT_TRUE(master->isBusCommunicationInOperational());
    // CP2 is missing from the list because the fixture registers no recorder for its event. The
    // first text also differs from its type name: Event_SercosInPhaseNrt shows itself as
    // Event_SercosInNrt.
    EXPECT_THAT(fired, ElementsAre("::Sercos::Event_SercosInNrt", "::Sercos::Event_SercosBeforePhase0",
                                   "::Sercos::Event_SercosInPhase0", "::Sercos::Event_SercosPreparePhaseUp",
                                   "::Sercos::Event_SercosInPhase1", "::Sercos::Event_SercosInPhase3",
                                   "::Sercos::Event_SercosInPhase4"));
    const auto texts = loggedTexts();
    // A free-running ring is a real bus to the master: the "active" messages without "Simulated".
    EXPECT_THAT(texts, ::testing::Contains("Sercos Phase 2 active"));
    EXPECT_THAT(texts, ::testing::Contains("Sercos Phase 3 active"));
    EXPECT_THAT(texts, ::testing::Contains("Sercos Phase 4 active"));
    EXPECT_EQ(master->getPhaseChangeErrorNumber(), 0);

    // Emptied so that the next comparison sees only the events of the way down.
    fired.clear();
    master->setDesiredPhase(Phase::Nrt);
    ASSERT_TRUE(reach(Phase::Nrt));
    EXPECT_TRUE(master->runInEconomicModusDuringNonOperational());
    EXPECT_EQ(Runtime::testing::ledState(2), 0);
    // The way down goes through phase 0 before NRT, and the event that prepares a phase-up is not
    // fired.
    EXPECT_THAT(fired, ElementsAre("::Sercos::Event_SercosBeforePhase0", "::Sercos::Event_SercosInPhase0",
                                   "::Sercos::Event_SercosInNrt"));
    // The highest phase is a record of what was reached and does not fall with the actual phase.
    EXPECT_EQ(master->getHighestReachedPhase(), Phase::Cp4);
    (void)loggedTexts();
}

TEST_F(PhaseControlEndToEndTest, LostTelegramsInCp4EndInErrorAndTheBusComesBack)
{
    master->startStateMachineTask();
    master->setDesiredPhase(Phase::Nrt);
    ASSERT_TRUE(reach(Phase::Nrt));
    master->setDesiredPhase(Phase::Cp4);
    ASSERT_TRUE(reach(Phase::Cp4));
    (void)loggedTexts();

    SercosSim::Fault lost;
    lost.kind = SercosSim::FaultKind::lostAt;
    // Begins with a cycle still to come, as the current one may already be under way.
    lost.fromCycle = ring->cycle() + 1;
    // Zero sets no end: the fault lasts until clearFaults() below, long enough to pass the limit
    // of lost telegrams.
    lost.cycles = 0;
    ring->injectFault(0, lost);
    ASSERT_TRUE(reach(Phase::Error));
    // -8 is the number the read error supervision leaves behind; the same loss gives it on the
    // manual ring too.
    EXPECT_EQ(master->getPhaseChangeErrorNumber(), -8);
    EXPECT_EQ(master->getPhaseBeforeError(), Phase::Cp4);
    EXPECT_EQ(Runtime::testing::ledState(2), 3) << "error";
    // Once, however many cycles the counter ran past the limit before the motion task saw it
    // (a loaded host may miss a cycle; the exact count is the manual ring's test). The motion
    // task logs it after it asked for the error phase, which the phase control may have
    // reached first: waited for, then some dozens of cycles for a second one.
    std::vector<std::string> texts;
    // Counts by the start of the text, because the number of cycles that follows it can vary on a
    // free-running ring.
    const auto reports = [&texts] {
        return std::count_if(texts.begin(), texts.end(), [](const std::string& text) {
            return text.rfind("DoubleAtFail error raised by Sercos master for ", 0) == 0;
        });
    };
    // loggedTexts() hands over what was logged since its last call, so the messages are gathered
    // here; otherwise a report seen in one poll would be lost to the final count.
    const auto drain = [&texts] {
        for (std::string& text : loggedTexts()) {
            texts.push_back(std::move(text));
        }
    };
    (void)TestCommon::waitInRingTime(
        *ring,
        [&] {
            drain();
            return reports() != 0;
        },
        std::chrono::seconds(10));
    TestCommon::letRingCyclesPass(*ring, 30);
    drain();
    EXPECT_EQ(reports(), 1) << ::testing::PrintToString(texts);

    // The fault has to be gone before the new phase-up, or the telegrams would be lost again in
    // CP4.
    ring->clearFaults(0, SercosSim::FaultKind::lostAt);
    // The way out of the error phase leads through NRT; CP4 is asked for only once that is
    // reached.
    master->setDesiredPhase(Phase::Nrt);
    ASSERT_TRUE(reach(Phase::Nrt));
    master->setDesiredPhase(Phase::Cp4);
    ASSERT_TRUE(reach(Phase::Cp4));
    // A successful phase-up clears the -8 of the earlier failure.
    EXPECT_EQ(master->getPhaseChangeErrorNumber(), 0);
    EXPECT_EQ(master->getHighestReachedPhase(), Phase::Cp4);
    (void)loggedTexts();
}

TEST_F(PhaseControlEndToEndTest, ASlaveSilentDuringIdentificationEndsCp2AndTheBusComesBack)
{
    // The silent slave's lost telegrams are not what this test is about.
    master->setMaxAllowedReadAtErrors(0, 0, 1000000);
    master->startStateMachineTask();
    master->setDesiredPhase(Phase::Nrt);
    ASSERT_TRUE(reach(Phase::Nrt));
    // The drive still answers up to CP1 and falls silent only afterwards, which places the failure
    // in the step to CP2.
    master->setDesiredPhase(Phase::Cp1);
    ASSERT_TRUE(reach(Phase::Cp1));
    (void)loggedTexts();

    SercosSim::Fault silent;
    silent.kind = SercosSim::FaultKind::silent;
    silent.fromCycle = ring->cycle() + 1;
    silent.cycles = 0;
    // Drives are counted from zero here, so this is the second one, with address 2.
    ring->injectFault(1, silent);
    master->setDesiredPhase(Phase::Cp4);
    ASSERT_TRUE(reach(Phase::Error));
    EXPECT_EQ(master->getPhaseChangeErrorNumber(), -99);
    // CP2 was being entered but not reached, so the phase before the error is still CP1.
    EXPECT_EQ(master->getPhaseBeforeError(), Phase::Cp1);
    // The failed step must leave the service channels enabled, or the next phase-up could not use
    // them.
    EXPECT_TRUE(master->getServiceChannelFacadeManager()->isServiceChannelEnabled());
    const auto texts = loggedTexts();
    EXPECT_THAT(texts, ::testing::Contains("Transition to Sercos Phase 2 unsuccessful with error Typeplate SVC read failed"))
        << ::testing::PrintToString(texts);

    ring->clearFaults(1, SercosSim::FaultKind::silent);
    master->setDesiredPhase(Phase::Nrt);
    ASSERT_TRUE(reach(Phase::Nrt));
    master->setDesiredPhase(Phase::Cp4);
    ASSERT_TRUE(reach(Phase::Cp4));
    EXPECT_EQ(master->getPhaseChangeErrorNumber(), 0);
    // Both drives were identified again, including the one that had been silent.
    EXPECT_EQ(master->getPhysicalDeviceInfoSnapshotInPhase2()->getPhysicalSlaveCount(), 2u);
    (void)loggedTexts();
}

} // namespace ZV_TEST_FILE_NAMESPACE
