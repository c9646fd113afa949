/*
 * Checks what the phase state machine leaves behind when a phase change fails: the actual phase,
 * the error number, the phase before the error, the published diagnostics and the log. A test
 * brings a rig to the phase before the failing step, empties the log, arranges a failure in one of
 * the fakes and then steps the machine by hand. Diagnostics are collected globally, and the
 * fixture clears them before a test. The final part covers the order in which a composite phase
 * runs its elements and the default answers of the phase classes.
 */
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/OpenSafety/OpenSafetyException.hpp"
#include "RTMotionProcess/RuntimeLogSupport.hpp"
#include "Sercos/Master/CompositePhase.hpp"
#include "Sercos/Master/Phase4.hpp"
#include "Sercos/Master/PhaseControlRig.hpp"
#include "Sercos/Master/SercosStateMachineError.hpp"
#include "Support/DiagnosticsRecord.hpp"
#include "Util/TraceCapture.hpp"

#include <gtest/gtest.h>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using PhaseControlTest::Rig;
using Phase = Sercos::Master::PhaseNumerical;
using ::testing::ElementsAre;

// Adds access to the published diagnostics to the log fixture, as a failure is reported in both
// places.
class PhaseFailureReportTest : public RTMotionProcessTest::RuntimeLogFixture {
protected:
    PhaseFailureReportTest() { Support::Diagnostics::clear(); }

    // Returns the message indexes in the order of publication, repeats included, so a test can
    // compare the complete sequence.
    static std::vector<std::uint32_t> publishedIndexes()
    {
        std::vector<std::uint32_t> indexes;
        for (const auto& publication : Support::Diagnostics::published()) {
            indexes.push_back(publication.messageIndex);
        }
        return indexes;
    }
    // Tells only whether the index occurred at all; other publications do not matter to it.
    static bool published(std::uint32_t index)
    {
        const auto all = publishedIndexes();
        return std::find(all.begin(), all.end(), index) != all.end();
    }
};

// A hardware manager failure of each step up: Error with the manager's code, the phase
// the step began in, the diagnostic and the message of the phase switched to.
TEST_F(PhaseFailureReportTest, RefusedSwitchesReportTheirPhase)
{
    struct Case {
        const char* operation;
        Phase::Type from;
        // The index follows the phase switched to: 227 for phase 0, 228 for phase 1, and so on up
        // to 231 for phase 4.
        unsigned int diagnostic;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"switchToPhase0", Phase::Nrt, 227, "Switch to Sercos Phase 0 was unsuccessful with refused by the test 0x00001234"},
        {"switchToPhase1", Phase::Cp0, 228, "Switch to Sercos Phase 1 was unsuccessful with refused by the test 0x00001234"},
        {"switchToPhase2", Phase::Cp1, 229, "Switch to Sercos Phase 2 was unsuccessful with refused by the test 0x00001234"},
        {"switchToPhase3", Phase::Cp2, 230, "Switch to Sercos Phase 3 was unsuccessful with refused by the test 0x00001234"},
        {"switchToPhase4", Phase::Cp3, 231, "Switch to Sercos Phase 4 was unsuccessful with refused by the test 0x00001234"},
    };
    for (const Case& c : cases) {
        // A new rig for each case, because the previous one ended in the error phase with a
        // failure still set in its hardware.
        Rig rig;
        rig.goTo(c.from);
        ASSERT_EQ(rig.phase(), c.from);
        (void)loggedTexts();
        // Reaching the start phase may have published something already; only what the failing
        // step adds is to count.
        Support::Diagnostics::clear();
        rig.hardware.fail(c.operation, 0x1234);
        // CP4 is the target in each case. As the machine goes up one phase at a time, the next
        // step is the one that is set to fail.
        rig.machine->setDesiredPhase(Phase::Cp4);
        rig.step();
        EXPECT_EQ(rig.phase(), Phase::Error) << c.operation;
        EXPECT_EQ(rig.machine->getPhaseChangeErrorNumber(), 0x1234) << c.operation;
        // The failing switch belongs to the next phase, but the phase recorded is the one the
        // machine still stood in.
        EXPECT_EQ(rig.machine->getPhaseBeforeError(), c.from) << c.operation;
        EXPECT_TRUE(published(c.diagnostic)) << c.operation;
        // Only the last message is compared, since a step may log others before it, such as the
        // number of slaves found.
        EXPECT_EQ(loggedTexts().back(), c.text);
        // Whatever failed, the service channels are open again above CP1.
        if (c.from >= Phase::Cp2) {
            // Entering a phase can close the channels for a while; a failure on the way must not
            // leave them closed.
            EXPECT_TRUE(rig.channels.isServiceChannelEnabled()) << c.operation;
        }
    }
}

TEST_F(PhaseFailureReportTest, TxRamExcessEndsCp3With93)
{
    Rig rig;
    rig.goTo(Phase::Cp2);
    (void)loggedTexts();
    // The switch to phase 3 itself succeeds here; the excess is found afterwards.
    rig.hardware.txRamExceeded = 1;
    rig.machine->setDesiredPhase(Phase::Cp4);
    rig.step();
    EXPECT_EQ(rig.phase(), Phase::Error);
    // The same number ends the message below in hexadecimal: 93 is 0x5d.
    EXPECT_EQ(rig.machine->getPhaseChangeErrorNumber(), 93);
    EXPECT_EQ(rig.machine->getPhaseBeforeError(), Phase::Cp2);
    // The switch is the last call made to the hardware, so nothing more is asked of it once the
    // excess is known.
    EXPECT_EQ(rig.hardware.takeCalls().back(), "switchToPhase3");
    EXPECT_TRUE(rig.channels.isServiceChannelEnabled());
    EXPECT_TRUE(published(230));
    EXPECT_THAT(loggedTexts(),
                ElementsAre("Switch to Sercos Phase 3 was unsuccessful with Tx Ram size was exceeded 0x0000005d"));
}

TEST_F(PhaseFailureReportTest, RefusedCp2ListsTheRejectingSlavesOnlyForItsCode)
{
    // The same slaves are rejected in both passes; only the error code differs, and it decides
    // whether they are listed.
    for (int code : {0x0002100B, 0x1234}) {
        Rig rig;
        rig.goTo(Phase::Cp1);
        (void)loggedTexts();
        // The fake counts slaves from zero, the messages from one: 0 and 2 appear as addresses 1
        // and 3.
        rig.hardware.setRejected({{0, 0x77}, {2, 0x78}});
        rig.hardware.fail("switchToPhase2", code);
        rig.machine->setDesiredPhase(Phase::Cp4);
        // The second step shows that a machine in the error phase stays there and logs nothing
        // more.
        rig.step(2);
        EXPECT_EQ(rig.phase(), Phase::Error);
        const auto texts = loggedTexts();
        if (code == 0x0002100B) {
            EXPECT_THAT(texts, ElementsAre("Sercos slave at topological address 1 reports error: Sercos phase change to "
                                           "Phase 2 with CoSeMa Error code: 0x00000077",
                                           "Sercos slave at topological address 3 reports error: Sercos phase change to "
                                           "Phase 2 with CoSeMa Error code: 0x00000078",
                                           "Switch to Sercos Phase 2 was unsuccessful with refused by the test "
                                           "0x0002100b"));
        } else {
            // With the other code, just the message about the failed switch remains.
            EXPECT_EQ(texts.size(), 1u);
        }
    }
}

TEST_F(PhaseFailureReportTest, RefusedCp4LogsEachRejectingSlave)
{
    Rig rig;
    rig.goTo(Phase::Cp3);
    (void)loggedTexts();
    Support::Diagnostics::clear();
    rig.hardware.setRejected({{0, 0x11}, {3, 0x22}});
    // A different code from the one needed in CP2: at CP4 the rejecting slaves are listed for this
    // one as well.
    rig.hardware.fail("switchToPhase4", 0x00021234);
    rig.machine->setDesiredPhase(Phase::Cp4);
    rig.step();
    EXPECT_EQ(rig.phase(), Phase::Error);
    EXPECT_EQ(rig.machine->getPhaseChangeErrorNumber(), 0x00021234);
    EXPECT_TRUE(rig.channels.isServiceChannelEnabled());
    // One 208 for each of the two rejecting slaves, then 231 for the failed switch, in the same
    // order as the messages.
    EXPECT_THAT(publishedIndexes(), ElementsAre(208u, 208u, 231u));
    EXPECT_THAT(loggedTexts(),
                ElementsAre("Sercos slave at topological address 1 reports error: Sercos phase change to Phase 4 with "
                            "CoSeMa Error: 0x00000011",
                            "Sercos slave at topological address 4 reports error: Sercos phase change to Phase 4 with "
                            "CoSeMa Error: 0x00000022",
                            "Switch to Sercos Phase 4 was unsuccessful with refused by the test 0x00021234"));
}

TEST_F(PhaseFailureReportTest, SlaveCountAbove255EndsCp2BeforeAnySlaveIsCreated)
{
    Rig rig;
    rig.goTo(Phase::Cp1);
    (void)loggedTexts();
    // The smallest count above the limit of 255.
    rig.hardware.detectedSlaves = 256;
    // Has to exist before the step, since it captures what is traced during its lifetime.
    const Util::Trace::Capture trace(3, Util::Trace::Severity::error);
    rig.machine->setDesiredPhase(Phase::Cp2);
    rig.step();
    EXPECT_EQ(rig.phase(), Phase::Error);
    EXPECT_TRUE(trace.contains("256 slaves detected, the master takes at most 255")) << "the cause, not only the bound";
    // The trace names the cause, while the error number is the general -99 that other failures of
    // the CP2 entry give as well.
    EXPECT_EQ(rig.machine->getPhaseChangeErrorNumber(), -99);
    // The count is checked before the container is asked for the first slave, so there is nothing
    // half built to take back.
    EXPECT_TRUE(rig.container.created.empty());
    const auto texts = loggedTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Number of detected Sercos slaves is 256");
    EXPECT_EQ(texts[1].rfind("Transition to Sercos Phase 2 unsuccessful with error ", 0), 0u) << texts[1];
    EXPECT_TRUE(rig.channels.isServiceChannelEnabled());
}

// A device that cannot be bound ends CP2 with the device layer's code and its meaning in the
// log: not the name of the operation that found it out, which is the failure's own text.
TEST_F(PhaseFailureReportTest, ADeviceFailureEndsCp2WithItsCodeAndMeaningInTheUsersWords)
{
    Rig rig;
    rig.goTo(Phase::Cp1);
    (void)loggedTexts();
    // connectPhysicalSlaves() is called while CP2 is entered, so the exception passes through the
    // state machine's own handling.
    EXPECT_CALL(rig.devices, connectPhysicalSlaves())
        .WillOnce(::testing::Throw(
            DeviceAPI::DeviceApiException_NoTopologicalAddressConfigured("getConfiguredTopologicalAddress")));
    rig.machine->setDesiredPhase(Phase::Cp2);
    rig.step();
    EXPECT_EQ(rig.phase(), Phase::Error);
    // The text given to the exception, getConfiguredTopologicalAddress, must not appear; the log
    // carries the meaning of the code and the result -10.
    EXPECT_EQ(loggedTexts().back(), "Transition to Sercos Phase 2 unsuccessful with error the device has no "
                                    "topological address configured (result -10)");
}

// A safe module whose firmware does not suit the safety logic controller ends the CP2
// entry in Error with -99, diagnostic 309 and message 11; the steps after the safety
// configuration are not made.
TEST_F(PhaseFailureReportTest, IncompatibleSafetyFirmwareEndsCp2WithItsOwnMessage)
{
    Rig rig;
    rig.goTo(Phase::Cp1);
    (void)loggedTexts();
    Support::Diagnostics::clear();
    EXPECT_CALL(rig.devices, configureSafeCommunicationForSlc())
        .WillOnce(::testing::Throw(OpenSafety::OpenSafetyException_IncompatibleFirmwareVersionOfSafeNode()));
    // Updating the connections comes after the safety configuration, so a failure there has to
    // keep it from being called.
    EXPECT_CALL(rig.devices, updateDeviceConnections()).Times(0);
    rig.machine->setDesiredPhase(Phase::Cp2);
    rig.step();
    EXPECT_EQ(rig.phase(), Phase::Error);
    EXPECT_EQ(rig.machine->getPhaseChangeErrorNumber(), -99);
    // This failure has its own diagnostic, 309, in place of 188, which the other failures of the
    // CP2 entry use.
    EXPECT_TRUE(published(309));
    EXPECT_FALSE(published(188)) << "not reported as any other failure";
    EXPECT_EQ(loggedTexts().back(), "Switch to Sercos Phase 2 was unsuccessful due to incompatible firmware version "
                                    "of safety I/O module.");
    EXPECT_TRUE(rig.channels.isServiceChannelEnabled());
}

TEST_F(PhaseFailureReportTest, AnAddressConflictIsResolvedOnceThenEndsInError)
{
    Rig rig;
    rig.goTo(Phase::Cp2);
    (void)loggedTexts();
    rig.hardware.setRejected({{1, 0x33}});
    // The number of times that CP3 reports a conflict: once here, so the repeated way up succeeds.
    rig.hardware.notUniqueAddressAtCp3 = 1;
    rig.machine->setDesiredPhase(Phase::Cp4);
    rig.step();
    // Still in CP3's arrival: the addresses were reassigned and the walk restarts from CP0.
    EXPECT_EQ(rig.phase(), Phase::Cp3);
    EXPECT_TRUE(rig.channels.isServiceChannelEnabled());
    EXPECT_THAT(rig.container.takeCalls(), ::testing::Contains("resolveSercosAddressConflicts"));
    const auto texts = loggedTexts();
    // The first message is left open; the second one tells that the phase-up starts again.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "New sercos phase up triggered due to sercos address reassignment");
    std::vector<Phase::Type> seen;
    // One phase for each step, from CP0 up to CP4, without a new request from the test.
    for (int i = 0; i < 5; ++i) {
        rig.step();
        seen.push_back(rig.phase());
    }
    EXPECT_THAT(seen, ElementsAre(Phase::Cp0, Phase::Cp1, Phase::Cp2, Phase::Cp3, Phase::Cp4));
    // The restart keeps the original target, which is why the bus does not stop at CP0.
    EXPECT_EQ(rig.machine->getDesiredPhase(), Phase::Cp4);

    // A second conflict before the next request is not resolved again.
    Rig again;
    again.goTo(Phase::Cp2);
    // Two conflicts, so the repeated way up meets one again.
    again.hardware.notUniqueAddressAtCp3 = 2;
    again.machine->setDesiredPhase(Phase::Cp4);
    // The first step meets the conflict in CP3, the next three go through CP0, CP1 and CP2, and
    // the fifth meets it again. Six steps are therefore enough to see the error phase.
    again.step(6);
    EXPECT_EQ(again.phase(), Phase::Error);
    EXPECT_EQ(again.machine->getPhaseChangeErrorNumber(), -3);
    // The second time the conflicting addresses are logged for the user.
    EXPECT_THAT(again.container.takeCalls(), ::testing::Contains("logConflictingSercosAddresses"));
    (void)loggedTexts();
}

TEST_F(PhaseFailureReportTest, AFailedReassignmentDoesNotRestart)
{
    Rig rig;
    rig.goTo(Phase::Cp2);
    rig.hardware.notUniqueAddressAtCp3 = 1;
    // Makes the reassignment itself fail; this number becomes the machine's error number.
    rig.container.resolveFails = 0x4711;
    rig.machine->setDesiredPhase(Phase::Cp4);
    // After a successful reassignment the second step would lead to CP0, so standing in the error
    // phase shows that no restart took place.
    rig.step(2);
    EXPECT_EQ(rig.phase(), Phase::Error);
    EXPECT_EQ(rig.machine->getPhaseChangeErrorNumber(), 0x4711);
    (void)loggedTexts();
}

TEST_F(PhaseFailureReportTest, ARefusedWayDownGoesToErrorWithoutMessage)
{
    // From each of these phases the way down begins with the switch to phase 0, so a single
    // failure covers them all.
    for (Phase::Type from : {Phase::Cp1, Phase::Cp2, Phase::Cp3, Phase::Cp4}) {
        Rig rig;
        rig.goTo(from);
        (void)loggedTexts();
        rig.hardware.fail("switchToPhase0", 0x5555);
        rig.machine->setDesiredPhase(Phase::Nrt);
        rig.step(2);
        EXPECT_EQ(rig.phase(), Phase::Error) << from;
        EXPECT_EQ(rig.machine->getPhaseChangeErrorNumber(), 0x5555);
        // The phase before the error is the one the way down started in, not a phase in between.
        EXPECT_EQ(rig.machine->getPhaseBeforeError(), from);
        EXPECT_TRUE(loggedTexts().empty());
    }
}

// --- Composite phases and defaults ---------------------------------------------------------

class RecordingExtension : public Sercos::Master::StateExtension {
public:
    // The name is kept as a pointer and the list as a reference, so both must outlive the object.
    // The test passes string literals.
    RecordingExtension(std::vector<std::string>& log, const char* name) : log_(log), name_(name) {}
    void phaseUp() override { log_.push_back(std::string(name_) + ".up"); }
    void phaseDown() override { log_.push_back(std::string(name_) + ".down"); }
    void enter() override { log_.push_back(std::string(name_) + ".enter"); }
    void setDeviceFacade(DeviceAPI::DeviceFacadeIf*) override {}

private:
    std::vector<std::string>& log_;
    const char* name_;
};

TEST_F(PhaseFailureReportTest, CompositePhaseRunsItsElementsInOrder)
{
    Rig rig;
    Sercos::Master::CompositePhase composite(*rig.machine, rig.hardware, rig.events, Phase::Cp2, nullptr);
    // A composite without elements accepts all three calls and does nothing.
    composite.enter();
    composite.phaseUp();
    composite.phaseDown();

    std::vector<std::string> log;
    RecordingExtension a(log, "A");
    RecordingExtension b(log, "B");
    composite.addPhaseElement(&a);
    composite.addPhaseElement(&b);
    // The same element may be added twice and is then run twice, as the three entries below show.
    composite.addPhaseElement(&a);
    // The iterator starts at the first element, and what it yields is the stored pointer.
    EXPECT_EQ(*composite.CreateIterator(), &a);
    composite.enter();
    EXPECT_THAT(log, ElementsAre("A.enter", "B.enter", "A.enter"));
    log.clear();
    // Removes both entries of the element. If one were left, "A.up" and "A.down" would show up in
    // the list.
    composite.removePhaseElement(&a);
    composite.phaseUp();
    composite.phaseDown();
    EXPECT_THAT(log, ElementsAre("B.up", "B.down"));
    // An element on its own stands for no phase and answers with Error; the composite returns the
    // phase it was constructed with.
    EXPECT_EQ(a.getNumericalPhaseRepresentation(), Phase::Error);
    EXPECT_EQ(composite.getNumericalPhaseRepresentation(), Phase::Cp2);

    try {
        // CP4 is the highest phase, so going up from it is refused with an exception. The state is
        // called directly here, since the machine would not ask for this step.
        rig.machine->getPhase4State()->phaseUp();
        FAIL() << "no exception";
    } catch (const Sercos::Master::SercosStateMachineError& e) {
        EXPECT_EQ(e.getErrorNumber(), -1);
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
