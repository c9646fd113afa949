/*
 * Checks the phase state machine together with the simulated hardware manager on a ring that moves
 * only under the test's control. The rig supplies fakes for the rest of the master, and no task
 * runs: goTo() and step() drive the transitions, while cycle() plays the motion task. That makes
 * the count of lost telegrams exact, which a free-running ring cannot offer. The tests cover the
 * way up and down, the loss of telegrams and a slave that refuses CP4.
 */
#include "RTMotionProcess/RuntimeLogSupport.hpp"
#include "Sercos/Master/Phase2.hpp"
#include "Sercos/Master/PhaseControlRig.hpp"
#include "SercosHw/SercosHWManagerFacade.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "SercosSim/Fault.hpp"
#include "SercosSim/Topology.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using PhaseControlTest::Rig;
using Phase = Sercos::Master::PhaseNumerical;
using ::testing::ElementsAre;

// The phase state machine against the simulated hardware manager on a manual ring of two
// drives; the master core's parts are fakes (no slaves are created).
class PhaseControlOnRingTest : public RTMotionProcessTest::RuntimeLogFixture {
protected:
    PhaseControlOnRingTest()
    {
        std::istringstream text("ring cycle=1ms clock=manual txram=16384\ndrive address=1\ndrive address=2\n");
        ring = &Sercos::Master::CoSeMa::testing::installRing(SercosSim::Topology::parse(text));
        auto& manager = Sercos::Master::CoSeMa::SercosHWManagerFacade::Instance();
        // The holder takes ownership of the created master; the facade fetched next is a plain
        // pointer and has to be released before the holder lets go.
        holder.reset(manager.createMaster());
        hardware = manager.getCoSeMaFacade();
        rig = std::make_unique<Rig>(hardware);
        // Without the master core's slaves there is no one to give an IP address to: CP2
        // runs without its IP address assigner here (the end-to-end tests keep it).
        Sercos::Master::Phase2* phase2 = rig->machine->getPhase2State();
        // Takes out the element the iterator starts at, the first one. This therefore depends on
        // the order in which Phase2 puts its elements together.
        phase2->removePhaseElement(*phase2->CreateIterator());
    }
    ~PhaseControlOnRingTest() override
    {
        // The rig's state machine uses the hardware facade, so it goes first; then the master is
        // released, and only then is its object deleted.
        rig.reset();
        hardware->releaseMaster();
        holder.reset();
    }

    // One motion cycle as the motion task runs it, with the read error supervision.
    void cycle()
    {
        // The supervision comes after the receive, so it judges the telegrams just read. The ring
        // steps after the send, so what it produces is read by the next call.
        hardware->receiveCyclicData();
        rig->machine->checkForReadAtError();
        hardware->sendCyclicData();
        ring->step(1);
        hardware->processEndOfCycle();
    }

    SercosSim::Ring* ring = nullptr;
    std::unique_ptr<Sercos::Master::CoSeMa::CoSeMaMaster> holder;
    Sercos::Master::CoSeMa::CoSeMaFacadeIf* hardware = nullptr;
    std::unique_ptr<Rig> rig;
};

TEST_F(PhaseControlOnRingTest, UpToCp4AndBackToNrt)
{
    rig->goTo(Phase::Cp4);
    ASSERT_EQ(rig->phase(), Phase::Cp4);
    EXPECT_EQ(hardware->getDetectedSlaveCount(), 2u);
    EXPECT_EQ(rig->connectionManager.activations.load(), 1u);
    EXPECT_THAT(loggedTexts(), ElementsAre("Sercos Phase NRT active", "Sercos Phase 0 active", "Sercos Phase 1 active",
                                           "Number of detected Sercos slaves is 2", "Sercos Phase 2 active",
                                           "Sercos Cycle Time is 1000000 ns", "Sercos Phase 3 active",
                                           "Sercos Phase 4 active"));
    cycle();
    rig->goTo(Phase::Nrt);
    EXPECT_EQ(rig->phase(), Phase::Nrt);
    EXPECT_EQ(hardware->getDetectedSlaveCount(), 0u) << "NRT forgets the slaves";
    // A lower bound only: the count of reports below CP2 is left open.
    EXPECT_GE(rig->connectionManager.fallsBelowPhase2.load(), 1u);
    EXPECT_THAT(loggedTexts(), ElementsAre("Sercos Phase 0 active", "Sercos Phase NRT active"));

    // And up again: the ring finds its slaves once more.
    rig->goTo(Phase::Cp4);
    EXPECT_EQ(rig->phase(), Phase::Cp4);
    EXPECT_EQ(rig->machine->getPhaseChangeErrorNumber(), 0);
    (void)loggedTexts();
}

TEST_F(PhaseControlOnRingTest, LostTelegramsForMoreThanTenCyclesSendTheBusToErrorOnce)
{
    rig->goTo(Phase::Cp4);
    ASSERT_EQ(rig->phase(), Phase::Cp4);
    (void)loggedTexts();
    SercosSim::Fault lost;
    lost.kind = SercosSim::FaultKind::lostAt;
    // The fault starts with the cycle that the next ring step produces, so the first cycle() below
    // still reads a good telegram.
    lost.fromCycle = ring->cycle() + 1;
    lost.cycles = 0;
    ring->injectFault(0, lost);
    // Of these 11 calls the first reads the telegram from before the fault, and the other 10 read
    // a loss. The count is then 10, which is still within the limit.
    for (int i = 0; i < 11; ++i) {
        cycle();
    }
    EXPECT_EQ(rig->machine->getDesiredPhase(), Phase::Cp4) << "10 cycles are allowed";
    // The first of these calls brings the count to 11 and asks for the error phase; the other four
    // show that it is not reported again.
    for (int i = 0; i < 5; ++i) {
        cycle();
    }
    EXPECT_EQ(rig->machine->getDesiredPhase(), Phase::Error);
    EXPECT_EQ(rig->machine->getPhaseChangeErrorNumber(), -8);
    // Up to here the error phase was only requested. The state machine takes it up in its next
    // step.
    rig->step();
    EXPECT_EQ(rig->phase(), Phase::Error);
    EXPECT_EQ(rig->machine->getPhaseBeforeError(), Phase::Cp4);
    EXPECT_THAT(loggedTexts(), ElementsAre("DoubleAtFail error raised by Sercos master for 11 consecutively cycles"));

    ring->clearFaults(0, SercosSim::FaultKind::lostAt);
    rig->goTo(Phase::Nrt);
    rig->goTo(Phase::Cp4);
    EXPECT_EQ(rig->phase(), Phase::Cp4);
    (void)loggedTexts();
}

TEST_F(PhaseControlOnRingTest, ASlaveRefusingCp4IsNamed)
{
    rig->goTo(Phase::Cp3);
    (void)loggedTexts();
    SercosSim::Fault refusal;
    refusal.kind = SercosSim::FaultKind::phaseRefusal;
    // The refusal applies to the change to phase 4, so the bus gets as far as CP3 without notice
    // of it.
    refusal.phase = 4;
    refusal.fromCycle = ring->cycle() + 1;
    refusal.cycles = 1;
    ring->injectFault(1, refusal);
    // CP4 is not reached, so goTo() uses up all its steps; the machine must stay in the error
    // phase through the remaining ones.
    rig->goTo(Phase::Cp4);
    EXPECT_EQ(rig->phase(), Phase::Error);
    EXPECT_EQ(rig->machine->getPhaseChangeErrorNumber(), 0x0002100B);
    const auto texts = loggedTexts();
    ASSERT_EQ(texts.size(), 2u);
    // Drive index 1 is reported as topological address 2, since the message counts from one. Only
    // the start is compared, as an error code follows.
    EXPECT_EQ(texts[0].rfind("Sercos slave at topological address 2 reports error: Sercos phase change to Phase 4", 0),
              0u)
        << texts[0];
    EXPECT_EQ(texts[1].rfind("Switch to Sercos Phase 4 was unsuccessful with ", 0), 0u) << texts[1];
}

} // namespace ZV_TEST_FILE_NAMESPACE
