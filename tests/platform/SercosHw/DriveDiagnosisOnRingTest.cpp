// A drive on the ring as the drive aspect sees it: many drives brought to CP4 following
// their position commands, a drive error seen in the status word, the device status and the
// diagnostic number carried in the AT, and the reset procedure command clearing it over
// several cycles.

#include "SercosHwTestSupport.hpp"

#include "SercosSim/Fault.hpp"
#include "SercosSim/Ring.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace SercosHwTest;
using Sercos::IDN;
using SercosSim::Fault;
using SercosSim::FaultKind;

// The first three bits belong to the control word the master sends, ErrorBit to the status word
// the drive returns. RunBit and ErrorBit share the value 0x2000, so which word is tested decides
// the meaning. Operating adds up to 0xE000.
constexpr std::uint16_t On = 0x8000;
constexpr std::uint16_t Enable = 0x4000;
constexpr std::uint16_t RunBit = 0x2000;
constexpr std::uint16_t Operating = On | Enable | RunBit;
constexpr std::uint16_t ErrorBit = 0x2000;
constexpr std::uint16_t DeviceStatusClass1 = 0x0080;
constexpr std::uint16_t DeviceStatusClass2 = 0x0040;

// Builds the ring description that install() takes: one ring line, then a line per drive with
// addresses counted from 1. The tests index drives from 0, so drives(2) gives addresses 1 and 2
// for drive(0) and drive(1).
std::string drives(int count, const char* cycle = "250us")
{
    std::string text = std::string("ring cycle=") + cycle + " clock=manual\n";
    for (int i = 1; i <= count; ++i) {
        text += "drive address=" + std::to_string(i) + "\n";
    }
    return text;
}

// A cycles value of 0 makes a fault that lasts until clearFaults; the test of the refused reset
// relies on this.
Fault fault(FaultKind kind, std::uint64_t from, std::uint32_t cycles, std::uint32_t code)
{
    Fault made;
    made.kind = kind;
    made.fromCycle = from;
    made.cycles = cycles;
    made.code = code;
    return made;
}

TEST(DriveRing, SixtyFourDrivesReachCp4AndEachFollowsItsOwnPositionCommand)
{
    // This master maps velocity, torque and the diagnostic number besides what the drive
    // aspect maps: 64 drives of it need more than 250 us on the wire.
    SercosSim::Ring& ring = install(drives(64, "500us"));
    MiniMaster master;
    master.mapDiagnosticNumber = true;
    master.bringUp();
    ASSERT_EQ(master.drives().size(), 64u);
    {
        // The lock lives in its own block so that it is released before the master runs further
        // cycles.
        SercosSim::Ring::Lock held = ring.lock();
        EXPECT_EQ(ring.phase(held), 4);
    }
    for (auto& drive : master.drives()) {
        drive->setControl(Operating);
    }
    master.runCycles(5);
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(master.drive(i).status(), 0xC008) << "drive " << i << " enabled and following";
    }
    for (int step = 1; step <= 10; ++step) {
        for (std::size_t i = 0; i < 64; ++i) {
            // Within one step the commands of neighbouring drives differ by 1000 * step, so a
            // value delivered to the wrong drive shows. At step 1 drive 0 gets 993 and drive 1
            // gets 1993; at step 10 drive 63 gets 639993.
            master.drive(i).setPosition(static_cast<std::int32_t>(1000 * (i + 1) * step) - 7);
        }
        master.runCycles(2);
        for (std::size_t i = 0; i < 64; ++i) {
            // ASSERT stops at the first mismatch, where EXPECT could report up to 640 of them.
            ASSERT_EQ(master.drive(i).position(), static_cast<std::int32_t>(1000 * (i + 1) * step) - 7)
                << "drive " << i << " at step " << step;
        }
    }
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(master.drive(i).diagnosticNumber(), 0u);
    }
}

// Starts each test with two enabled drives on a newly installed ring. The ring is installed before
// the master is created, and a failed check at the end of SetUp keeps the test body from running
// on a drive that does not follow.
class DriveDiagnosis : public ::testing::Test {
protected:
    void SetUp() override
    {
        ring = &install(drives(2));
        master = std::make_unique<MiniMaster>();
        master->mapDiagnosticNumber = true;
        master->bringUp();
        for (auto& drive : master->drives()) {
            drive->setControl(Operating);
        }
        master->runCycles(5);
        ASSERT_EQ(master->drive(0).status(), 0xC008);
    }

    // The cycles until the drive's status word has the error bit cleared again.
    std::uint32_t cyclesUntilErrorClears(std::uint32_t maxCycles)
    {
        std::uint32_t cycles = 0;
        // Returns 0 if the error bit is already clear. At the limit it returns maxCycles whether
        // or not the bit has cleared, so callers must check for a count below the limit.
        while ((master->drive(0).status() & ErrorBit) != 0 && cycles < maxCycles) {
            master->cycle();
            ++cycles;
        }
        return cycles;
    }

    std::uint32_t resetsInCp4(std::size_t position)
    {
        const SercosSim::Ring::Lock held = ring->lock();
        return ring->slave(position).class1ResetsIn(4);
    }

    // Points to the ring that install() returned; the fixture does not delete it.
    SercosSim::Ring* ring = nullptr;
    std::unique_ptr<MiniMaster> master;
};

TEST_F(DriveDiagnosis, ADriveErrorShowsInTheStatusWordTheDeviceStatusAndTheAtDiagnosticNumber)
{
    // The fault covers a single cycle, the next one to run, so whatever is still reported later
    // comes from the latched error.
    ring->injectFault(0, fault(FaultKind::driveError, ring->cycle() + 1, 1, 0xF2004711));
    master->runCycles(3);
    MiniMaster::Drive& drive = master->drive(0);
    EXPECT_EQ(drive.status(), 0xA000) << "ready with the error bit, no longer following";
    EXPECT_EQ(master->hardware().getDeviceStatusWord(0) & DeviceStatusClass1, DeviceStatusClass1);
    EXPECT_EQ(drive.diagnosticNumber(), 0xF2004711u);
    EXPECT_EQ(master->drive(1).status(), 0xC008) << "the other drive goes on";
    EXPECT_EQ(master->drive(1).diagnosticNumber(), 0u);

    // Latched: the cause is long gone, the error stays until it is reset.
    master->runCycles(20);
    EXPECT_EQ(drive.status(), 0xA000);
    EXPECT_EQ(drive.diagnosticNumber(), 0xF2004711u);
}

TEST_F(DriveDiagnosis, AWarningShowsItsNumberWithoutTheErrorBitAndGoesWithItsCause)
{
    // With the ring at cycle N the warning covers N+1 to N+4. The checks after three cycles fall
    // inside that span, those after five more, at N+8, beyond it.
    ring->injectFault(1, fault(FaultKind::class2Diagnosis, ring->cycle() + 1, 4, 0xE1000042));
    master->runCycles(3);
    EXPECT_EQ(master->drive(1).status() & ErrorBit, 0);
    EXPECT_EQ(master->hardware().getDeviceStatusWord(1) & DeviceStatusClass2, DeviceStatusClass2);
    EXPECT_EQ(master->drive(1).diagnosticNumber(), 0xE1000042u);
    master->runCycles(5);
    EXPECT_EQ(master->hardware().getDeviceStatusWord(1) & DeviceStatusClass2, 0);
    EXPECT_EQ(master->drive(1).diagnosticNumber(), 0u);
}

TEST_F(DriveDiagnosis, TheResetCommandClearsTheErrorOverSeveralCyclesAndTheDriveFollowsAgain)
{
    ring->injectFault(0, fault(FaultKind::driveError, ring->cycle() + 1, 1, 0xF2004711));
    master->runCycles(3);
    ASSERT_EQ(master->drive(0).status(), 0xA000);

    // Set the command without waiting, as the drive aspect starts it.
    Word32 none;
    auto& hardware = master->hardware();
    // The buffer must stay valid until svcPoll stops reporting Busy, which is why it is a local of
    // the whole test.
    ASSERT_EQ(hardware.svcStart(0, ServiceChannelOperation::SetProcedureCommand,
                                IDN::ResetClass1Diagnostic.getIdnNumber(), 0, reinterpret_cast<std::uint16_t*>(&none), 4),
              0);
    std::uint32_t setCycles = 0;
    std::int32_t result = CoSeMaResult::Busy;
    // The request advances with the cycles run here. After 50 of them the loop gives up with
    // result still Busy, and the ASSERT below fails.
    while (result == CoSeMaResult::Busy && setCycles < 50) {
        master->cycle();
        ++setCycles;
        result = hardware.svcPoll(0);
    }
    // A result of 0 says that the command was set, not that the reset is done: the error is still
    // there in the checks that follow.
    ASSERT_EQ(result, 0);
    EXPECT_EQ(master->drive(0).status(), 0xA000) << "the error stays while the command runs";
    EXPECT_EQ(master->drive(0).diagnosticNumber(), 0xF2004711u);

    EXPECT_EQ(resetsInCp4(0), 0u) << "not carried out while it runs";

    const std::uint32_t cycles = cyclesUntilErrorClears(20);
    EXPECT_GE(cycles, 2u) << "the command runs for more than one cycle";
    EXPECT_LT(cycles, 20u);
    EXPECT_EQ(master->drive(0).diagnosticNumber(), 0u);
    EXPECT_EQ(hardware.getDeviceStatusWord(0) & DeviceStatusClass1, 0);
    EXPECT_EQ(resetsInCp4(0), 1u) << "the slave counts the reset it carried out, in the phase it ran";
    EXPECT_EQ(resetsInCp4(1), 0u);
    {
        const SercosSim::Ring::Lock held = ring->lock();
        // The one reset must be counted under phase 4 and under none of the others, including -1
        // and 5.
        for (int phase : {-1, 0, 1, 2, 3, 5}) {
            EXPECT_EQ(ring->slave(0).class1ResetsIn(phase), 0u) << "phase " << phase;
        }
    }

    // Still enabled by its control word: after the enable delay it follows again.
    master->drive(0).setPosition(4242);
    // The control word was not written again since SetUp, and the position was commanded before
    // the drive follows, so these cycles cover both the enable delay and the move to 4242.
    master->runCycles(6);
    EXPECT_EQ(master->drive(0).status(), 0xC008);
    EXPECT_EQ(master->drive(0).position(), 4242);
}

TEST_F(DriveDiagnosis, TheResetCommandFailsWhileTheCauseLastsAndLeavesTheError)
{
    // Zero cycles keeps the cause present until clearFaults below, so the first reset meets an
    // error that is still active.
    ring->injectFault(0, fault(FaultKind::driveError, ring->cycle() + 1, 0, 0xF2000099));
    master->runCycles(3);
    Word32 none;
    // The request itself succeeds although the reset is refused; the refusal shows in the status
    // word and the reset count after the ten cycles.
    EXPECT_EQ(runRequest(*master, 0, ServiceChannelOperation::SetProcedureCommand, IDN::ResetClass1Diagnostic, 0,
                         &none, 4)
                  .result,
              0);
    master->runCycles(10);
    EXPECT_EQ(master->drive(0).status(), 0xA000);
    EXPECT_EQ(master->drive(0).diagnosticNumber(), 0xF2000099u);
    EXPECT_EQ(resetsInCp4(0), 0u) << "a refused reset is not counted";

    // The cause goes first, then the refused command is cleared, and then it is set anew.
    ring->clearFaults(0, FaultKind::driveError);
    EXPECT_EQ(runRequest(*master, 0, ServiceChannelOperation::ClearProcedureCommand, IDN::ResetClass1Diagnostic, 0,
                         &none, 4)
                  .result,
              0);
    EXPECT_EQ(runRequest(*master, 0, ServiceChannelOperation::SetProcedureCommand, IDN::ResetClass1Diagnostic, 0,
                         &none, 4)
                  .result,
              0);
    // There is no lower bound here, unlike in the test before: runRequest waits for its result and
    // so runs cycles of its own, which this count leaves out.
    EXPECT_LT(cyclesUntilErrorClears(20), 20u);
    EXPECT_EQ(master->drive(0).diagnosticNumber(), 0u);
    EXPECT_EQ(resetsInCp4(0), 1u);
}

} // namespace ZV_TEST_FILE_NAMESPACE
