/*
 * Runs a small master against the simulated ring and checks the cyclic exchange from both ends.
 * Commands leave in a drive's MDT buffer, the ring steps, and the feedback arrives in its AT
 * buffer, so an answer shows up a cycle after the drive acted. The ring has to be installed before
 * the MiniMaster is created, and the connections configured before buffers are registered. On this
 * path the tests check drive motion, cycle counts, injected faults, halting without feedback,
 * buffer registration, release, allocations and CPU accounting. Where the master cannot see an
 * effect, the slave's parameters are read from the ring.
 */
#include "SercosHwTestSupport.hpp"

#include "Os/OsFacadeIf.hpp"
#include "Os/SimulatedInterrupt.hpp"
#include "SercosSim/ConnectionControlWord.hpp"
#include "SercosSim/Ring.hpp"
#include "common/AllocationCounter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace SercosHwTest;
using Sercos::IDN;
using SercosSim::Fault;
using SercosSim::FaultKind;

constexpr const char* TwoDrives = "ring cycle=250us clock=manual\ndrive address=1\ndrive address=2\n";

constexpr std::uint16_t On = 0x8000;
constexpr std::uint16_t Enable = 0x4000;
constexpr std::uint16_t RunBit = 0x2000;
// Mode bits in the control word; neither of them set means position mode. The drive returns them
// in the same place of its status, so Csv turns 0xC008 into 0xC108.
constexpr std::uint16_t Csv = 0x0100;
constexpr std::uint16_t Cst = 0x0200;

// The meaning of code depends on the kind: the diagnosis number for class1Diagnosis, the new
// address for newAddress. Tests that need a fault to last until it is cleared pass 0 cycles.
Fault fault(FaultKind kind, std::uint64_t from, std::uint32_t cycles, std::uint32_t code = 0)
{
    Fault made;
    made.kind = kind;
    made.fromCycle = from;
    made.cycles = cycles;
    made.code = code;
    return made;
}

class CyclicData : public ::testing::Test {
protected:
    // The ring is installed first because the master is brought up on it. The clock is manual, so
    // the ring advances only when a test runs a cycle, which makes exact cycle counts possible.
    void SetUp() override
    {
        ring = &install(TwoDrives);
        master = std::make_unique<MiniMaster>();
        master->bringUp();
    }

    // Enables drive 0 in the given mode and waits until it follows.
    std::uint32_t enable(std::uint16_t mode)
    {
        MiniMaster::Drive& drive = master->drive(0);
        drive.setControl(static_cast<std::uint16_t>(On | Enable | RunBit | mode));
        std::uint32_t cycles = 0;
        // Waits for ready, operating and following together (0xC008). The bound of 20 keeps a
        // drive that never follows from hanging the test; the count is returned so that a caller
        // can check it.
        while ((drive.status() & 0xC008u) != 0xC008u && cycles < 20) {
            master->cycle();
            ++cycles;
        }
        return cycles;
    }

    SercosSim::Ring* ring = nullptr;
    std::unique_ptr<MiniMaster> master;
};

// Takes one drive through position, velocity and torque mode and then a halt, each stage starting
// from the motion the one before left behind. A new command needs one cycle to reach the drive and
// another for its effect to come back, hence the runs of at least two cycles before a check.
TEST_F(CyclicData, DrivesFollowPositionVelocityAndTorque)
{
    MiniMaster::Drive& drive = master->drive(0);
    master->runCycles(2);
    EXPECT_EQ(drive.status(), 0x8000) << "ready, not operating";
    EXPECT_EQ(enable(0), 2u + 2u) << "the enable delay of 2 cycles, then one cycle to the master";
    EXPECT_EQ(drive.status(), 0xC008);
    EXPECT_EQ(master->drive(1).status(), 0x8000) << "the other drive was not enabled";

    // Position: the feedback is the command of the cycle before.
    drive.setPosition(123456);
    master->cycle();
    EXPECT_EQ(drive.position(), 0);
    master->cycle();
    EXPECT_EQ(drive.position(), 123456);

    // Velocity in rpm: 600 rpm at 2^20 increments per revolution is 2621.44 per 250 us.
    drive.setControl(On | Enable | RunBit | Csv);
    drive.setVelocity(600);
    master->runCycles(2);
    EXPECT_EQ(drive.status(), 0xC108) << "the mode is echoed";
    const std::int32_t start = drive.position();
    master->runCycles(100);
    // 100 cycles of 2621.44 increments make 262144; the tolerance of 1 covers the fraction lost
    // when positions are read as whole increments.
    EXPECT_NEAR(drive.position() - start, 262144, 1);
    EXPECT_EQ(drive.velocity(), 600);

    // Torque: 500 per mille of 2.5 Nm on 0.001 kg m^2 from standstill.
    drive.setControl(On | Enable | RunBit);
    // Position mode with the last received position as its command stops the drive, so that the
    // torque stage does not start at 600 rpm.
    drive.setPosition(drive.position());
    master->runCycles(3);
    drive.setControl(On | Enable | RunBit | Cst);
    drive.setTorque(500);
    master->runCycles(2);
    // The mask keeps just the echoed mode. The test ends here if torque mode was not taken over,
    // as the speed gain below would mean nothing.
    ASSERT_EQ(drive.status() & 0x0700u, 0x0200u);
    const std::int32_t velocityBefore = drive.velocity();
    master->runCycles(40);
    // 500 per mille of 2.5 Nm is 1.25 Nm, which gives 1250 rad/s² or about 199 rev/s². Over 40
    // cycles (0.01 s) that adds about 119.4 rpm. The gain is compared, not the speed, because the
    // drive has already been accelerating for some cycles.
    const double expectedRpm = 1.25 / 0.001 / (2 * M_PI) * 40 * 250e-6 * 60;
    EXPECT_NEAR(drive.velocity() - velocityBefore, expectedRpm, 1.0);
    EXPECT_EQ(drive.torque(), 500);

    // RunBit cleared: the drive brakes, then reports halt and ignores its commands.
    drive.setControl(On | Enable | Cst);
    std::uint32_t cycles = 0;
    while ((drive.status() & 0x0010u) == 0 && cycles < 100) {
        master->cycle();
        ++cycles;
    }
    EXPECT_EQ(drive.status(), 0xC210) << "halted at standstill, not following";
    EXPECT_EQ(drive.velocity(), 0);
    drive.setControl(0);
    master->runCycles(2);
    EXPECT_EQ(drive.status(), 0x8000);
}

// With a position gain kv the drive closes kv * cycle time of the distance left each cycle
// (100/s at 250 us: 2.5 %), a first-order lag, and stands on the command once within half an
// increment; a gain that closes the whole distance in a cycle is no lag.
TEST(CyclicDataPositionGain, ADriveWithAPositionGainLagsItsCommandAndArrivesOnIt)
{
    // The second gain is 4000/s * 250 us = 1, exactly the whole distance in one cycle, while the
    // first closes 0.025 of it.
    install("ring cycle=250us clock=manual\ndrive address=1 kv=100\ndrive address=2 kv=4000\n");
    MiniMaster master;
    master.bringUp();
    for (std::uint32_t i = 0; i < 2; ++i) {
        master.drive(i).setControl(On | Enable | RunBit);
    }
    master.runCycles(6);
    ASSERT_EQ(master.drive(0).status(), 0xC008);
    ASSERT_EQ(master.drive(1).status(), 0xC008);

    master.drive(0).setPosition(100000);
    master.drive(1).setPosition(100000);
    master.runCycles(2);
    EXPECT_EQ(master.drive(0).position(), 2500) << "2.5 % of the distance in the first cycle";
    EXPECT_EQ(master.drive(1).position(), 100000) << "the whole distance in one cycle: no lag";
    EXPECT_GT(master.drive(0).velocity(), 0);
    master.runCycles(99);
    // With the one step already seen, 100 steps are done and 0.975^100, about 8 %, of the distance
    // is left, so the drive stands near 92050.
    EXPECT_NEAR(master.drive(0).position(), 100000.0 - 100000.0 * std::pow(0.975, 100), 2.0);
    // The lag alone would only approach the command; after this many cycles the rest is far below
    // half an increment, so position and standstill can be compared exactly.
    master.runCycles(1000);
    EXPECT_EQ(master.drive(0).position(), 100000);
    EXPECT_EQ(master.drive(0).velocity(), 0);
}

// A reader that comes late or early: the count of the received data tells how many ring
// cycles the drive's feedback moved in since the last read, however many the reader
// missed or however often it read the same telegrams again. A drive in CSV at 600 rpm
// moves 2621.44 increments a cycle of 250 us at 2^20 increments per revolution.
TEST_F(CyclicData, TheCountOfTheReceivedDataIsTheRingCyclesTheFeedbackMovedIn)
{
    MiniMaster::Drive& drive = master->drive(0);
    drive.setVelocity(600);
    ASSERT_LT(enable(Csv), 20u);
    master->runCycles(4);
    auto& hw = master->hardware();
    // Reads once without a cycle in between, so that the count and the position kept for
    // comparison belong to the same telegrams.
    hw.receiveCyclicData();
    std::uint32_t count = hw.getCycleCountOfReceivedData();
    EXPECT_EQ(count, static_cast<std::uint32_t>(ring->cycle()));
    std::int32_t position = drive.position();
    // The zeros read the same telegrams again, even twice running, and must report no progress; 3
    // and 7 stand for reads the master missed.
    for (const std::uint32_t between : {1u, 0u, 3u, 0u, 0u, 1u, 7u}) {
        // The master's MDT goes on every cycle, as the hardware sends it; only the reads fall
        // out.
        for (std::uint32_t i = 0; i < between; ++i) {
            // Only drive 0's control word is advanced by hand here, which is enough because the
            // checks below look at that drive alone.
            std::uint16_t* control = drive.mdt.connectionControl();
            *control = SercosSim::nextConnectionControl(*control);
            hw.sendCyclicData();
            ring->step(1);
        }
        hw.receiveCyclicData();
        const std::uint32_t now = hw.getCycleCountOfReceivedData();
        // Unsigned subtraction keeps the difference right even when the 32-bit count wraps between
        // two reads.
        EXPECT_EQ(now - count, between);
        EXPECT_NEAR(drive.position() - position, 2621.44 * between, 1.0) << between << " cycles between the reads";
        count = now;
        position = drive.position();
    }
}

// The ring the master drives runs one cycle at each end of cycle; a free-running one runs by
// itself and the count is the cycle whose telegrams the read found.
TEST(CyclicDataCount, TheCountFollowsTheRingWhateverDrivesItsCycles)
{
    {
        // The braces end this master's life before the next ring is installed for the free-running
        // case.
        SercosSim::Ring& ring = install("ring cycle=250us clock=master\ndrive address=1\n");
        MiniMaster master;
        master.bringUp();
        auto& hw = master.hardware();
        hw.receiveCyclicData();
        const std::uint32_t first = hw.getCycleCountOfReceivedData();
        EXPECT_EQ(first, static_cast<std::uint32_t>(ring.cycle()));
        master.runCycles(5);
        hw.receiveCyclicData();
        EXPECT_EQ(hw.getCycleCountOfReceivedData() - first, 5u) << "one ring cycle a master cycle";
        hw.receiveCyclicData();
        EXPECT_EQ(hw.getCycleCountOfReceivedData() - first, 5u) << "read again without a cycle";
    }
    {
        SercosSim::Ring& ring = install("ring cycle=250us clock=free\ndrive address=1\n");
        MiniMaster master;
        master.bringUp();
        auto& hw = master.hardware();
        std::uint32_t last = 0;
        for (int i = 0; i < 20; ++i) {
            // The ring may move on during the read, so no exact value can be expected. The cycle
            // taken before and after the read brackets the count instead.
            const auto before = static_cast<std::uint32_t>(ring.cycle());
            hw.receiveCyclicData();
            const std::uint32_t count = hw.getCycleCountOfReceivedData();
            const auto after = static_cast<std::uint32_t>(ring.cycle());
            EXPECT_LE(before, count);
            EXPECT_LE(count, after);
            EXPECT_LE(last, count) << "it never goes back";
            last = count;
            // Longer than the ring's 250 us cycle, so that the ring has time to move on between
            // reads.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }
}

TEST_F(CyclicData, ProducedConnectionControlsAdvanceEveryCycle)
{
    master->runCycles(2);
    std::uint16_t previous = master->drive(1).atConnectionControl();
    ASSERT_TRUE(SercosSim::isConnectionControlValid(previous));
    // The top four bits count the cycles, so 40 steps take them past their wrap from 15 to 0 more
    // than once.
    for (int i = 0; i < 40; ++i) {
        master->cycle();
        const std::uint16_t now = master->drive(1).atConnectionControl();
        EXPECT_EQ(now, SercosSim::nextConnectionControl(previous));
        previous = now;
    }
    EXPECT_EQ(SercosSim::nextConnectionControl(0x0000), 0x1003);
    EXPECT_EQ(SercosSim::nextConnectionControl(0x1003), 0x2001);
    // Bit 1 follows the lowest bit of the new count and is not simply toggled: after 15 comes 0,
    // so it stays clear here. In the next line the count becomes 1 and the bit is set, while bits
    // 2 to 11 pass through unchanged.
    EXPECT_EQ(SercosSim::nextConnectionControl(0xF001), 0x0001);
    EXPECT_EQ(SercosSim::nextConnectionControl(0x0FFE), 0x1FFF);
}

TEST_F(CyclicData, EachFaultHitsExactlyItsCycles)
{
    auto& hw = master->hardware();
    struct Case {
        const char* name;
        FaultKind kind;
        std::size_t slave;
        // Whether the fault shows in the cycle just run (the master has received it).
        std::function<bool(std::uint16_t previousAt)> shows;
    };
    // A missing AT reaches the master with an invalid connection control (0).
    const auto atMissing = [&](std::uint16_t) {
        // The value of the error getter must describe the latest receive only: the same check is
        // expected to fail again as soon as the fault is over.
        return master->drive(1).atConnectionControl() == 0 && hw.getDeviceStatusWord(1) == 0 &&
               hw.getReadAtErrorsDoubleAtFail() > 0;
    };
    // Where the link is down decides what the master reports: before the first slave it has no
    // link at all, further on it sees a line break. A lost MDT leaves no such mark at the master,
    // so that case reads the loss count kept by the slave.
    const Case cases[] = {
        {"lost AT", FaultKind::lostAt, 1, atMissing},
        {"silent", FaultKind::silent, 1, atMissing},
        {"lost MDT", FaultKind::lostMdt, 1,
         [&](std::uint16_t) { return ring->slave(1).connectionEnd(1).consecutiveLosses > 0; }},
        {"link down before the first slave", FaultKind::linkDown, 0,
         [&](std::uint16_t) { return hw.getReadAtErrorsNoLink() > 0 && hw.getReadAtErrorsLineBreak() == 0; }},
        {"link down further on", FaultKind::linkDown, 1,
         [&](std::uint16_t) { return hw.getReadAtErrorsLineBreak() > 0 && hw.getReadAtErrorsNoLink() == 0; }},
        {"line break", FaultKind::lineBreak, 0, [&](std::uint16_t) { return hw.getReadAtErrorsLineBreak() > 0; }},
        {"class 2 diagnosis", FaultKind::class2Diagnosis, 1,
         [&](std::uint16_t) {
             return (hw.getDeviceStatusWord(1) & 0x0040u) != 0 && (master->drive(1).status() & 0x1000u) != 0;
         }},
    };
    for (const Case& c : cases) {
        // The three clean cycles let the effects of the previous case fade before the next fault
        // is planned.
        ring->clearAllFaults();
        master->runCycles(3);
        // With from three cycles ahead, the loop of nine sees two clean cycles, three with the
        // fault and four clean ones, so a fault that starts early or ends late is caught too.
        const std::uint64_t from = ring->cycle() + 3;
        // The log still holds the hits of earlier cases; entries are compared from this size on.
        const std::size_t logged = ring->faultLog().size();
        ring->injectFault(c.slave, fault(c.kind, from, 3));
        for (int i = 0; i < 9; ++i) {
            const std::uint16_t previousAt = master->drive(1).atConnectionControl();
            master->cycle();
            hw.receiveCyclicData(); // what the cycle just run delivered
            const std::uint64_t cycle = ring->cycle();
            EXPECT_EQ(c.shows(previousAt), cycle >= from && cycle < from + 3) << c.name << " in cycle " << cycle;
        }
        const auto log = ring->faultLog();
        const std::vector<SercosSim::FaultLogEntry> hits(log.begin() + static_cast<std::ptrdiff_t>(logged), log.end());
        const std::vector<SercosSim::FaultLogEntry> expected = {{from, static_cast<std::uint32_t>(c.slave), c.kind},
                                                                {from + 1, static_cast<std::uint32_t>(c.slave), c.kind},
                                                                {from + 2, static_cast<std::uint32_t>(c.slave), c.kind}};
        EXPECT_EQ(hits, expected) << c.name;
    }
    // Unlike the error getters used above, this count adds up over the cases, and clearing the
    // faults does not reset it.
    EXPECT_EQ(hw.getReadAtMissingTelegramCount(), 6u) << "three lost ATs and three silent cycles";
    Sercos::Master::CoSeMa::CommErrorCounterList port;
    hw.getCommErrorCounters(1, port);
    EXPECT_EQ(port.currentLength, 16);
    EXPECT_EQ(port.fcsErrors, 6);
    EXPECT_GT(port.transmittedFrames, 0);
}

TEST_F(CyclicData, DiagnosesLatchOrFollowTheirFault)
{
    auto& hw = master->hardware();
    // The cause acts for two cycles starting with the second, so it has been gone for some cycles
    // when the status is read after six.
    ring->injectFault(1, fault(FaultKind::class1Diagnosis, ring->cycle() + 2, 2, 0xF1001234));
    ring->injectFault(0, fault(FaultKind::newAddress, ring->cycle() + 2, 1, 77));
    master->runCycles(6);
    EXPECT_EQ(hw.getDeviceStatusWord(1) & 0x0080u, 0x0080u) << "class 1 stays after its cause";
    EXPECT_EQ(master->drive(1).status(), 0xA000);
    EXPECT_EQ(ring->slave(1).parameters().find(IDN::DiagnosticNumber)->asInteger(), 0xF1001234);
    EXPECT_EQ(ring->slave(0).sercosAddress(), 77);
}

TEST_F(CyclicData, ADriveErrsPastTheAllowedLosses)
{
    enable(0);
    ring->injectFault(0, fault(FaultKind::lostMdt, ring->cycle() + 1, 1));
    // The cycles after the lost one bring valid MDTs again, so this loss does not add to the two
    // injected next.
    master->runCycles(4);
    EXPECT_EQ(master->drive(0).status(), 0xC008) << "one loss is allowed";
    ring->injectFault(0, fault(FaultKind::lostMdt, ring->cycle() + 1, 2));
    master->runCycles(4);
    // Two MDTs arrive again after the losses, yet the drive stays in error: the operating and
    // following bits are gone and 0x2000 is set.
    EXPECT_EQ(master->drive(0).status(), 0xA000) << "the second in a row is not";
    EXPECT_EQ(ring->slave(0).parameters().find(IDN::DiagnosticNumber)->asInteger(),
              SercosSim::FaultDefaults::CommunicationError);
}

// What a master that no longer receives a drive's AT relies on: the drive still takes its MDT,
// so its halt reaches it whatever the mode it runs in (position, velocity, torque); it brakes at
// its own halt deceleration (the topology's "halt", here 30000 rpm/s: 7.5 rpm a cycle of
// 250 us), never faster, reports the halt once it stands and stays there. Read on the drive
// itself: the master sees none of it while the AT is lost.
TEST(CyclicDataHalt, ADriveWhoseAtIsLostStillTakesItsHaltAndBrakesAtItsOwnDecelerationInEveryMode)
{
    // The factors of 60 cancel: 30000 rpm/s * 250 us = 7.5 rpm a cycle.
    constexpr double BrakePerCycleRpm = 30000.0 / 60.0 * 60.0 * 250e-6;
    struct Row {
        const char* mode;
        std::uint16_t modeBits;
    };
    for (const Row& row : {Row{"position", 0}, Row{"velocity", Csv}, Row{"torque", Cst}}) {
        SCOPED_TRACE(row.mode);
        SercosSim::Ring& ring = install("ring cycle=250us clock=manual\ndrive address=1 halt=30000\n");
        MiniMaster master;
        master.bringUp();
        MiniMaster::Drive& drive = master.drive(0);
        // Reads the slave's own parameter under the ring's lock. The lock is released when the
        // call returns, so no cycle is run while the test holds it.
        const auto actual = [&](const Sercos::IDN& idn) {
            SercosSim::Ring::Lock held = ring.lock();
            return static_cast<std::int32_t>(ring.slave(0).parameters().find(idn)->asInteger());
        };
        drive.setControl(static_cast<std::uint16_t>(On | Enable | RunBit | row.modeBits));
        master.runCycles(6);
        ASSERT_EQ(drive.status() & 0xC008u, 0xC008u);
        // About 300 rpm: position steps of 5242 increments, a velocity command, or a torque
        // until the drive gets there.
        drive.setVelocity(300);
        // Torque is applied in torque mode only. At 500 per mille the drive gains about 3 rpm a
        // cycle, as computed in the motion test, so it needs about 100 of the 400 cycles allowed
        // to reach 300 rpm.
        drive.setTorque(row.modeBits == Cst ? 500 : 0);
        std::int32_t position = drive.position();
        for (int i = 0; i < 400 && std::abs(actual(IDN::ActVel)) < 300; ++i) {
            position += 5242;
            drive.setPosition(position);
            master.cycle();
        }
        // Together with the cleared RunBit below this goes out in the next MDT. The velocity
        // command and the last position command stay as they are, so the halt has to win over
        // them.
        drive.setTorque(0);
        const std::int32_t running = std::abs(actual(IDN::ActVel));
        ASSERT_GE(running, 290);

        // Starts with the next cycle and, with 0 cycles, lasts until clearAllFaults, so the whole
        // braking happens without an AT.
        ring.injectFault(0, fault(FaultKind::lostAt, ring.cycle() + 1, 0));
        drive.setControl(static_cast<std::uint16_t>(On | Enable | row.modeBits));
        std::int32_t before = running;
        int cycles = 0;
        while ((actual(IDN::DriveStatus) & 0x0010) == 0 && cycles < 200) {
            master.cycle();
            ++cycles;
            const std::int32_t now = std::abs(actual(IDN::ActVel));
            // The speed must not rise from one cycle to the next, nor fall by more than 7.5 rpm
            // plus 1 for the rounding to whole rpm.
            EXPECT_LE(now, before) << "cycle " << cycles;
            EXPECT_GE(static_cast<double>(now), before - BrakePerCycleRpm - 1.0) << "cycle " << cycles;
            before = now;
        }
        // The mask leaves out the echoed mode, so one expected value serves the three modes.
        EXPECT_EQ(actual(IDN::DriveStatus) & 0xC018, 0xC010) << "halted at standstill, not following";
        // Uses the speed actually reached: 300 rpm would take 300 / 7.5 = 40 cycles, plus one.
        EXPECT_NEAR(cycles, std::ceil(running / BrakePerCycleRpm) + 1, 2.0);
        const std::int32_t stood = actual(IDN::ActPos);
        master.runCycles(20);
        EXPECT_EQ(actual(IDN::ActPos), stood);
        ring.clearAllFaults();
    }
}

TEST(CyclicDataRegistration, RefusesBuffersOfNoConnection)
{
    install(TwoDrives);
    MiniMaster master;
    master.upToPhase2();
    master.configureDrives();
    auto& hw = master.hardware();
    const auto refused = [] { return Sercos::Master::CoSeMa::testing::refusedBufferRegistrations(); };
    MiniMaster::Drive& drive = master.drive(0);
    // Registration returns nothing, so this count is how the test notices a refusal.
    // configureDrives has already registered the proper buffers without one.
    EXPECT_EQ(refused(), 0u);
    hw.registerMdtBuffer(0, drive.mdt.connectionControl(), drive.mdtLength);
    EXPECT_EQ(refused(), 1u) << "number 0 is never handed out";
    hw.registerMdtBuffer(drive.atConnection, drive.mdt.connectionControl(), drive.atLength);
    EXPECT_EQ(refused(), 2u) << "an AT connection";
    hw.registerAtBuffer(999, drive.at.connectionControl(), drive.atLength);
    EXPECT_EQ(refused(), 3u);
    hw.registerMdtBuffer(drive.mdtConnection, drive.mdt.connectionControl(), static_cast<std::uint16_t>(drive.mdtLength + 2));
    EXPECT_EQ(refused(), 4u) << "another length";
    hw.registerMdtBuffer(drive.mdtConnection, nullptr, drive.mdtLength);
    EXPECT_EQ(refused(), 5u);
    hw.registerMdtBuffer(drive.mdtConnection, drive.mdt.connectionControl(), drive.mdtLength);
    EXPECT_EQ(refused(), 5u);
    // The refused attempts must not have disturbed the buffers in use: the AT still arrives in the
    // drive's own buffer.
    master.upToPhase4();
    master.runCycles(3);
    EXPECT_TRUE(SercosSim::isConnectionControlValid(drive.atConnectionControl()));
}

// What a test of the master reads to tell which buffer a connection number carries: the
// buffer the ring copies, the last one accepted for that number; none for a number that
// was not handed out, and none once the master is released.
TEST(CyclicDataRegistration, TellsWhichBufferEachConnectionNumberCarries)
{
    namespace hooks = Sercos::Master::CoSeMa::testing;
    SercosSim::Ring& ring = install(TwoDrives);
    MiniMaster master;
    master.upToPhase2();
    master.configureDrives();
    MiniMaster::Drive& first = master.drive(0);
    MiniMaster::Drive& second = master.drive(1);
    for (MiniMaster::Drive* drive : {&first, &second}) {
        EXPECT_EQ(hooks::registeredBuffer(drive->mdtConnection), drive->mdt.connectionControl());
        EXPECT_EQ(hooks::registeredBuffer(drive->atConnection), drive->at.connectionControl());
    }
    EXPECT_EQ(hooks::registeredBuffer(0), nullptr);
    EXPECT_EQ(hooks::registeredBuffer(5), nullptr) << "four connections were handed out";

    auto& hw = master.hardware();
    hw.registerMdtBuffer(second.mdtConnection, first.mdt.connectionControl(),
                         static_cast<std::uint16_t>(second.mdtLength + 2));
    EXPECT_EQ(hooks::registeredBuffer(second.mdtConnection), second.mdt.connectionControl()) << "a refused one";
    // The first drive's buffer under the second drive's number (the same length): accepted,
    // and the second slave takes the first drive's control word from then on.
    hw.registerMdtBuffer(second.mdtConnection, first.mdt.connectionControl(), second.mdtLength);
    EXPECT_EQ(hooks::refusedBufferRegistrations(), 1u);
    EXPECT_EQ(hooks::registeredBuffer(second.mdtConnection), first.mdt.connectionControl());
    master.upToPhase4();
    first.setControl(0x1234);
    // This word must not arrive anywhere: the second number now carries the first drive's buffer,
    // so the second slave reads 0x1234.
    second.setControl(0x0042);
    master.runCycles(3);
    {
        SercosSim::Ring::Lock held = ring.lock();
        EXPECT_EQ(ring.slave(1).parameters().find(IDN::DriveControl)->asInteger(), 0x1234);
    }
    hw.releaseMaster();
    EXPECT_EQ(hooks::registeredBuffer(first.mdtConnection), nullptr);
}

class InterruptCounter : public Os::InterruptIf {
public:
    // Interrupts are delivered asynchronously, which is why the count is atomic and the tests wait
    // for pending ones before reading it.
    void processInterrupt(void*) override { count.fetch_add(1); }
    std::atomic<int> count{0};
};

TEST(CyclicDataRelease, NoBufferTouchedAndNoInterruptAfterRelease)
{
    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    InterruptCounter interrupts;
    // The counter outlives the master in the block below and is disconnected before it is
    // destroyed, so no interrupt can reach a dead handler.
    os.connectInterrupt(os.getSercosInterruptNumber(), &interrupts, nullptr);
    // Interrupts of a handler connected before this test may still be on their way.
    Os::waitForSimulatedInterrupts();
    const int before = interrupts.count.load();
    {
        install(TwoDrives);
        MiniMaster master;
        master.bringUp();
        master.runCycles(3);
        Os::waitForSimulatedInterrupts();
        EXPECT_EQ(interrupts.count.load() - before, 3) << "one per manual cycle";

        MiniMaster::Drive& drive = master.drive(0);
        struct Read {
            std::uint16_t current = 0xCCCC;
            std::uint16_t maximum = 64;
            std::uint8_t data[64];
        } read;
        // The fill pattern and the 0xCCCC length make any later write by the service channel
        // visible.
        std::fill(std::begin(read.data), std::end(read.data), 0xCC);
        auto& hw = master.hardware();
        ASSERT_EQ(hw.svcStart(0, ServiceChannelOperation::Read, IDN::DeviceName.getIdnNumber(), 7,
                              reinterpret_cast<std::uint16_t*>(&read), 0),
                  0);
        // The read is still under way after these two cycles, so the release has to drop a request
        // that holds a pointer to the caller's buffer.
        master.runCycles(2);
        const auto atBefore = drive.at.bytes;
        hw.releaseMaster();
        SercosSim::Ring& ring = Sercos::Master::CoSeMa::testing::ring();
        // Drives the ring and both transfer calls after the release; a buffer still registered
        // would be written here.
        ring.step(10);
        hw.sendCyclicData();
        hw.receiveCyclicData();
        EXPECT_EQ(hw.svcPoll(0), CoSeMaResult::NoRequest);
        EXPECT_EQ(read.current, 0xCCCC);
        EXPECT_EQ(read.data[0], 0xCC);
        EXPECT_EQ(drive.at.bytes, atBefore);
        EXPECT_EQ(hw.svcStart(0, ServiceChannelOperation::Read, IDN::DeviceName.getIdnNumber(), 7,
                              reinterpret_cast<std::uint16_t*>(&read), 0),
                  CoSeMaResult::MasterNotAttached);
        Os::waitForSimulatedInterrupts();
        // Three from the first run and two from the cycles before the release; the ten ring steps
        // after it add none.
        EXPECT_EQ(interrupts.count.load() - before, 5) << "none after the release";
    }
    os.disconnectInterrupt(os.getSercosInterruptNumber());
}

TEST(CyclicDataAllocation, ACycleAllocatesNothing)
{
    // With the master's clock a ring cycle runs with each master cycle, so the simulation's work
    // falls into the measured loop as well.
    SercosSim::Ring& ring = install("ring cycle=250us clock=master\ndrive address=1\ndrive address=2\n");
    MiniMaster master;
    master.bringUp();
    auto& hw = master.hardware();
    EXPECT_TRUE(hw.isSimulation());
    master.drive(0).setControl(On | Enable | RunBit | Csv);
    master.drive(0).setVelocity(100);
    // The warm-up of five cycles ends with the first lost AT, which leaves 19 lost ones for the
    // measured loop, so the error path is measured too.
    ring.injectFault(1, fault(FaultKind::lostAt, ring.cycle() + 5, 20));
    ring.injectFault(1, fault(FaultKind::class2Diagnosis, ring.cycle() + 5, 0));
    master.runCycles(5);
    SercosHwTest::Word32 value;
    std::size_t allocations = 0;
    {
        // The counter has its own scope and the result is copied out, so that allocations made by
        // the test's own checks are not counted.
        TestSupport::AllocationCounter counter;
        for (int i = 0; i < 200; ++i) {
            master.cycle();
            // Starts a service channel read in 20 of the 200 cycles and polls in each one, so that
            // path is measured along with the cyclic data.
            if (i % 10 == 0) {
                hw.svcStart(0, ServiceChannelOperation::Read, IDN::ActPos.getIdnNumber(), 7,
                            reinterpret_cast<std::uint16_t*>(&value), 4);
            }
            hw.svcPoll(0);
            (void)hw.getDeviceStatusWord(1);
            (void)hw.getReadAtErrorsDoubleAtFail();
        }
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    // Shows that the drive really moved, so the measured cycles were not idle ones.
    EXPECT_GT(master.drive(0).position(), 0);
}

TEST(CyclicDataCpuAccounting, TheRingsCyclesAreTimedOnlyWhileAccountingIsOn)
{
    SercosSim::Ring& ring = install("ring cycle=250us clock=master\ndrive address=1\ndrive address=2\n");
    MiniMaster master;
    master.bringUp();
    master.runCycles(50);
    EXPECT_EQ(ring.accountedCpuNs(), 0u) << "nothing timed before accounting is on";

    ring.setCpuAccounting(true);
    // Counts the ring's cycles separately to show that the master ran exactly 200 of them while
    // the time was being taken.
    const std::uint64_t cyclesBefore = ring.cycle();
    master.runCycles(200);
    ring.setCpuAccounting(false);
    EXPECT_EQ(ring.cycle() - cyclesBefore, 200u);
    // Kept after switching off: the total has to remain readable and must not grow in the 50
    // cycles that follow.
    const std::uint64_t accounted = ring.accountedCpuNs();
    EXPECT_GT(accounted, 0u);

    master.runCycles(50);
    EXPECT_EQ(ring.accountedCpuNs(), accounted) << "nothing timed once accounting is off";
}

} // namespace
