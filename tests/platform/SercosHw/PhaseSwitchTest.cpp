/*
 * Takes a Sercos master's hardware layer through its phases on a simulated ring and checks cycle
 * times, slave detection and the error numbers of refused steps. A test installs a topology text
 * as the ring and then creates a MiniMaster, in that order, because a ring cannot be replaced
 * while a master exists. The phases are stepped one call at a time, or in one go with upToPhase2,
 * configureDrives and upToPhase4, where connections and timing have to be set up in CP2 before
 * CP3. Refusals are compared by number through errorNumberOf, and the slaves behind them through
 * rejected.
 */
#include "SercosHwTestSupport.hpp"

#include "SercosHw/SercosHWManagerFacade.hpp"
#include "SercosSim/Ring.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace SercosHwTest;
using Sercos::IDN;
using Sercos::Master::CoSeMa::CoSeMaConnection;
using Sercos::Master::CoSeMa::CoSeMaConnectionConfiguration;
using Sercos::Master::CoSeMa::PhaseChangeExtendedDiag;

// The 250 us cycle differs from the 1 ms that runs up to CP2, so a test can see from the current
// cycle time which of the two is in force.
constexpr const char* TwoDrives = "ring cycle=250us clock=manual\ndrive address=1\ndrive address=2\n";

// Flattens the refusals into (device index, error code) pairs, in the order the hardware gives
// them, so a test compares the whole list at once. The first number is an index from 0, not a
// Sercos address: the two drives sharing address 5 further down appear as 0 and 1.
std::vector<std::pair<std::uint32_t, std::uint32_t>> rejected(MiniMaster& master)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> list;
    for (const PhaseChangeExtendedDiag& entry : master.hardware().getRejectedSlaves()) {
        list.emplace_back(entry.getDeviceIndex(), entry.getErrorCode());
    }
    return list;
}

// A master-driven ring has no timing of its own: its cycles are the master's simulated
// cycles, at the configured cycle time (up to CP2 at no more than 1 ms), and the timing
// object says so too.
TEST(HardwarePhases, AMasterDrivenRingRunsAtTheConfiguredCycleInEveryPhase)
{
    // With clock=master the hardware reports itself as a simulation; NrtToCp4AndBack expects the
    // opposite for clock=manual.
    install("ring cycle=250us clock=master\ndrive address=1\n");
    MiniMaster master;
    auto& hw = master.hardware();
    EXPECT_TRUE(hw.isSimulation());
    EXPECT_EQ(hw.getCurrentCycleTime(), 250000u) << "in NRT";
    EXPECT_EQ(hw.getTimingObject()->getCurrentCycleTime(), 250000u);
    // 500 us stays below the 1 ms limit that holds up to CP2, so the same value has to show in
    // each phase checked below.
    hw.setConfiguredCycleTime(500000);
    EXPECT_EQ(hw.getCurrentCycleTime(), 500000u) << "a new configured cycle at once";
    // 300 us lies between the accepted 250 us and 500 us and is still refused, so the check is
    // more than a range. The refused call must leave the earlier 500 us in force.
    EXPECT_EQ(errorNumberOf([&] { hw.setConfiguredCycleTime(300000); }), CoSeMaResult::CycleTimeInvalid);
    EXPECT_EQ(hw.getCurrentCycleTime(), 500000u);

    // Leaving NRT takes these three calls in this order; RefusesTheWrongOrderAndStaysWhereItIs
    // shows the error for leaving out either of the first two.
    hw.initializeHardware();
    hw.prepareCp0Switch();
    hw.switchToPhase0(1);
    EXPECT_EQ(hw.getCurrentCycleTime(), 500000u) << "in CP0";
    hw.switchToPhase1(1);
    hw.completePhase1Switch();
    hw.switchToPhase2();
    EXPECT_EQ(hw.getCurrentCycleTime(), 500000u) << "in CP2";
    hw.switchToNrt();
    EXPECT_EQ(hw.getCurrentCycleTime(), 500000u) << "back in NRT";
}

// Up to CP2 the master's procedure commands must fit their fixed time-outs (1100 ms for a
// diagnosis reset): a long cycle there would leave them a handful of service-channel steps.
TEST(HardwarePhases, AMasterDrivenRingWithALongCycleRunsOneMillisecondUpToCp2)
{
    for (const std::uint32_t configured : {32000000u, 65000000u}) {
        // Both values are whole milliseconds, so the integer division loses nothing: 32000000 /
        // 1000000 gives "32ms".
        install("ring cycle=" + std::to_string(configured / 1000000u) + "ms clock=master\ndrive address=1\n");
        MiniMaster master;
        auto& hw = master.hardware();
        EXPECT_EQ(hw.getConfiguredCycleTime(), configured);
        EXPECT_EQ(hw.getCurrentCycleTime(), 1000000u) << "in NRT";
        hw.initializeHardware();
        hw.prepareCp0Switch();
        hw.switchToPhase0(1);
        hw.switchToPhase1(1);
        hw.completePhase1Switch();
        hw.switchToPhase2();
        EXPECT_EQ(hw.getCurrentCycleTime(), 1000000u) << "in CP2";
        // The timing has to be transferred to the slaves while in CP2; without it switchToPhase3
        // is refused with ConfigurationSequenceViolated.
        master.configureDrives();
        hw.switchToPhase3();
        EXPECT_EQ(hw.getCurrentCycleTime(), configured) << "from CP3 on";
        hw.switchToNrt();
        EXPECT_EQ(hw.getCurrentCycleTime(), 1000000u) << "back in NRT";
    }
}

// The ring's time goes on by the time of each cycle it runs, at the cycle time of its phase.
TEST(HardwarePhases, TheRingsTimeSumsTheTimesOfItsCycles)
{
    SercosSim::Ring& ring = install("ring cycle=32ms clock=manual\ndrive address=1\n");
    MiniMaster master;
    master.upToPhase2();
    // Time and cycle time are read after CP2 is reached, so the cycles of the phase-up do not
    // enter the difference.
    const std::uint64_t inCp2 = ring.timeNs();
    const std::uint32_t cp2Cycle = ring.cycleTimeNs();
    master.runCycles(3);
    EXPECT_EQ(ring.timeNs() - inCp2, 3u * cp2Cycle);
    master.configureDrives();
    master.upToPhase4();
    // The sum below counts on this value: two cycles of 32000000 ns make 64000000 ns. With another
    // cycle time it would say nothing, hence the assertion that ends the test.
    ASSERT_EQ(ring.cycleTimeNs(), 32000000u);
    const std::uint64_t inCp4 = ring.timeNs();
    master.runCycles(2);
    EXPECT_EQ(ring.timeNs() - inCp4, 64000000u);
}

TEST(HardwarePhases, NrtToCp4AndBack)
{
    install(TwoDrives);
    MiniMaster master;
    auto& hw = master.hardware();
    // The return value tells whether this call did the initialising: 1 the first time, 0 when it
    // was already done. Repeating the call is no error.
    EXPECT_EQ(hw.initializeHardware(), 1u);
    EXPECT_EQ(hw.initializeHardware(), 0u) << "already initialised";
    EXPECT_EQ(hw.getDetectedSlaveCount(), 0u);
    EXPECT_FALSE(hw.isSimulation());
    EXPECT_EQ(hw.getConfiguredCycleTime(), 250000u);
    // In NRT this manually clocked ring already reports 1 ms although 250 us is configured,
    // whereas the master-clocked ring of the first test reports its configured 250 us there.
    EXPECT_EQ(hw.getCurrentCycleTime(), 1000000u);

    hw.prepareCp0Switch();
    hw.switchToPhase0(2);
    EXPECT_EQ(hw.getDetectedSlaveCount(), 2u);
    // Two leading words come before one word per slave found. Both are 4 for two slaves, which
    // matches two entries of two bytes, and an empty list is {0, 0}, as checked after the return
    // to NRT.
    EXPECT_EQ(hw.getRecognizedDeviceList(), (std::vector<std::uint16_t>{4, 4, 1, 2}));
    EXPECT_EQ(hw.getScpEntry(0, 0), 0x0101);
    EXPECT_EQ(hw.getScpEntry(1, 1), 0x1801);
    EXPECT_EQ(hw.getScpEntry(1, 2), 0) << "past the end of the class list";
    EXPECT_EQ(hw.getScpEntry(1, 63), 0);
    // Index 63 is the last one accepted, and reads as 0 where the slave has no class; 64 is
    // refused. A device index beyond the slaves found gets an error number of its own.
    EXPECT_EQ(errorNumberOf([&] { hw.getScpEntry(1, 64); }), CoSeMaResult::InvalidArgument);
    EXPECT_EQ(errorNumberOf([&] { hw.getScpEntry(2, 0); }), CoSeMaResult::DeviceIndexInvalid);
    hw.switchToPhase1(2);
    // This step has to come between CP1 and CP2, otherwise switchToPhase2 is refused.
    hw.completePhase1Switch();
    hw.switchToPhase2();
    EXPECT_EQ(hw.getCurrentCycleTime(), 1000000u) << "1 ms up to CP2";
    master.configureDrives();
    hw.switchToPhase3();
    EXPECT_EQ(hw.getCurrentCycleTime(), 250000u) << "the configured cycle from CP3 on";
    // 0 means the telegrams fit the transmit RAM; ReportsTransmitRamExceeded covers the other
    // result.
    EXPECT_EQ(hw.checkTxRam(), 0u);
    hw.switchToPhase4();
    EXPECT_EQ(hw.getCurrentCycleTime(), 250000u);
    master.runCycles(5);
    // Only bit 8 is compared, so the other status bits may take any value.
    EXPECT_EQ(hw.getDeviceStatusWord(0) & 0x0100u, 0x0100u) << "slave valid";

    // From CP4 the way down to CP0 needs no new prepareCp0Switch, unlike the way up from NRT. The
    // slaves are found again and the cycle returns to 1 ms.
    hw.switchToPhase0(2);
    EXPECT_EQ(hw.getCurrentCycleTime(), 1000000u);
    EXPECT_EQ(hw.getDetectedSlaveCount(), 2u);
    hw.switchToNrt();
    // NRT drops the detected slaves, count and list alike, so the next phase-up has to find them
    // afresh.
    EXPECT_EQ(hw.getDetectedSlaveCount(), 0u);
    EXPECT_EQ(hw.getRecognizedDeviceList(), (std::vector<std::uint16_t>{0, 0}));
    // And up again from NRT.
    master.upToPhase2();
    EXPECT_EQ(hw.getDetectedSlaveCount(), 2u);
}

TEST(HardwarePhases, Cp0FindsTheSlavesThatAnswer)
{
    SercosSim::Ring& ring = install("ring clock=manual\ndrive address=1\ndrive address=2\nio address=3\n");
    SercosSim::Fault silent;
    silent.kind = SercosSim::FaultKind::silent;
    // The fault covers just the next cycle the ring runs. Missing that one cycle is enough for the
    // slave to be left out of the whole phase-up.
    silent.fromCycle = ring.cycle() + 1;
    silent.cycles = 1;
    // The 1 is a ring position counted from 0, so the silent slave is the drive with address 2.
    ring.injectFault(1, silent);
    MiniMaster master;
    master.upToPhase2();
    auto& hw = master.hardware();
    EXPECT_EQ(hw.getDetectedSlaveCount(), 2u);
    EXPECT_EQ(hw.getRecognizedDeviceList(), (std::vector<std::uint16_t>{4, 4, 1, 3})) << "the silent slave is not found";
    const auto log = ring.faultLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().kind, SercosSim::FaultKind::silent);

    // Device indices number the slaves found, not the ring positions. With position 1 silent,
    // index 0 is position 0 and index 1 is position 2, which is why slave(2) is looked at below.
    EXPECT_EQ(hw.identifyDevice(1, true), 0);
    EXPECT_EQ(hw.getDeviceControlWord(1), 0x8000);
    EXPECT_TRUE(ring.slave(2).identificationActive()) << "device index 1 is the slave at ring position 2";
    EXPECT_EQ(hw.identifyDevice(1, false), 0);
    EXPECT_EQ(hw.getDeviceControlWord(1), 0);
    // The ring holds three slaves but only two were found, so index 2 is already out of range.
    EXPECT_EQ(hw.identifyDevice(2, true), CoSeMaResult::DeviceIndexInvalid);
}

TEST(HardwarePhases, RingsOfNoneAndOf255SlavesUpToAddress511)
{
    {
        // A ring without slaves must come up and run cycles too. The braces end this master's life
        // before the next install, which would be refused while it exists.
        install("ring clock=manual\n");
        MiniMaster master;
        master.bringUp();
        EXPECT_EQ(master.hardware().getDetectedSlaveCount(), 0u);
        master.runCycles(3);
    }
    std::string largest = "ring cycle=2ms clock=manual\n";
    // 257 to 511 makes 255 slaves, so the last device index is 254 and its address is 257 + 254 =
    // 511, the value read back below.
    for (int i = 257; i <= 511; ++i) {
        largest += "io address=" + std::to_string(i) + "\n";
    }
    install(largest);
    MiniMaster master;
    master.bringUp();
    EXPECT_EQ(master.hardware().getDetectedSlaveCount(), 255u);
    std::uint16_t address = 0;
    EXPECT_EQ(runRequest(master, 254, ServiceChannelOperation::Read, IDN::SercosAddressParameter, 7, &address, 2).result, 0);
    EXPECT_EQ(address, 511);
}

TEST(HardwarePhases, RefusesTheWrongOrderAndStaysWhereItIs)
{
    // The setup brings a fresh master to the state before the wrong step, and the call is that
    // step alone. Only the call runs inside errorNumberOf, so an error in the setup fails the test
    // instead of passing for the expected refusal.
    struct Case {
        const char* name;
        std::function<void(MiniMaster&)> setup;
        std::function<void(MiniMaster&)> call;
        int expected;
    };
    using M = MiniMaster;
    // Leaves the master in NRT with everything done that CP0 requires. The case with a cycle time
    // of 0 starts here because setting the cycle is allowed in NRT, so the value itself is what
    // gets refused.
    const auto toNrtReady = [](M& m) {
        m.hardware().initializeHardware();
        m.hardware().prepareCp0Switch();
    };
    // Stops in CP1 without completePhase1Switch; the CP2 case and the recovery at the end of the
    // test depend on that step being open.
    const auto toCp1 = [&](M& m) {
        toNrtReady(m);
        // The argument 0 is accepted on a ring of two drives, and the end of this test goes on
        // from here to CP4; NrtToCp4AndBack passes 2 instead.
        m.hardware().switchToPhase0(0);
        m.hardware().switchToPhase1(0);
    };
    const auto toCp2 = [](M& m) { m.upToPhase2(); };
    // Two kinds of sequence error are told apart: PhaseSequenceViolated when the call does not
    // belong to the present phase or its switch, and ConfigurationSequenceViolated when the phase
    // is CP2 but an earlier connection or timing step is missing.
    const Case cases[] = {
        {"CP0 before initialising", [](M&) {}, [](M& m) { m.hardware().switchToPhase0(0); },
         CoSeMaResult::HardwareNotInitialised},
        {"CP0 without preparing", [](M& m) { m.hardware().initializeHardware(); },
         [](M& m) { m.hardware().switchToPhase0(0); }, CoSeMaResult::PhaseSequenceViolated},
        {"CP1 from NRT", toNrtReady, [](M& m) { m.hardware().switchToPhase1(0); }, CoSeMaResult::PhaseSequenceViolated},
        {"CP2 before the step after CP1", toCp1, [](M& m) { m.hardware().switchToPhase2(); },
         CoSeMaResult::PhaseSequenceViolated},
        {"CP3 without timing", toCp2, [](M& m) { m.hardware().switchToPhase3(); },
         CoSeMaResult::ConfigurationSequenceViolated},
        {"CP4 from CP2", toCp2, [](M& m) { m.hardware().switchToPhase4(); }, CoSeMaResult::PhaseSequenceViolated},
        {"begin before prepare", toCp2, [](M& m) { m.hardware().beginConnectionConfiguration(); },
         CoSeMaResult::ConfigurationSequenceViolated},
        {"connection before begin", toCp2,
         [](M& m) {
             // The connection gets a type and a length, so what is left out is
             // beginConnectionConfiguration between the prepare and the add.
             CoSeMaConnection connection;
             connection.setTelegramType(1);
             connection.setConnectionLength_S_0_1050_SE5(4);
             m.hardware().prepareConnectionConfiguration();
             m.hardware().addConnection(&connection);
         },
         CoSeMaResult::ConfigurationSequenceViolated},
        {"timing step 2 before 1", toCp2,
         [](M& m) {
             // The full order is prepare, begin, calculateTelegramLayout, calculateSlaveTiming,
             // transferTimingToSlaves. Here the layout is skipped.
             m.hardware().prepareConnectionConfiguration();
             m.hardware().beginConnectionConfiguration();
             m.hardware().calculateSlaveTiming();
         },
         CoSeMaResult::ConfigurationSequenceViolated},
        {"timing step 3 after 1", toCp2,
         [](M& m) {
             // Here the layout is done but calculateSlaveTiming is skipped, so having done the
             // first timing step is not enough for the third.
             m.hardware().prepareConnectionConfiguration();
             m.hardware().beginConnectionConfiguration();
             m.hardware().calculateTelegramLayout();
             m.hardware().transferTimingToSlaves();
         },
         CoSeMaResult::ConfigurationSequenceViolated},
        {"connections in CP1", toCp1, [](M& m) { m.hardware().prepareConnectionConfiguration(); },
         CoSeMaResult::PhaseSequenceViolated},
        {"cycle time in CP1", toCp1, [](M& m) { m.hardware().setConfiguredCycleTime(500000); },
         CoSeMaResult::PhaseSequenceViolated},
        {"cycle time of 0", toNrtReady, [](M& m) { m.hardware().setConfiguredCycleTime(0); },
         CoSeMaResult::CycleTimeInvalid},
    };
    for (const Case& c : cases) {
        // Each case gets its own ring and master. The master of the previous pass is destroyed at
        // the end of the loop body, which is what permits the new install.
        install(TwoDrives);
        MiniMaster master;
        c.setup(master);
        EXPECT_EQ(errorNumberOf([&] { c.call(master); }), c.expected) << c.name;
    }

    // A refused switch leaves the phase as it was: the right next step still works.
    install(TwoDrives);
    MiniMaster master;
    toCp1(master);
    EXPECT_NE(errorNumberOf([&] { master.hardware().switchToPhase2(); }), 0);
    master.hardware().completePhase1Switch();
    master.hardware().switchToPhase2();
    master.configureDrives();
    master.upToPhase4();
}

TEST(HardwarePhases, SharedAddressGivesNotUniqueSercosAddressWithTheSlaves)
{
    // The first two drives share address 5. The phases up to CP2 and the configuration still work,
    // and the conflict comes up only at the switch to CP3.
    install("ring cycle=250us clock=manual\ndrive address=5\ndrive address=5\ndrive address=6\n");
    MiniMaster master;
    master.upToPhase2();
    master.configureDrives();
    // Catching the specific class checks the exception's type along with its number. Any other
    // exception leaves the test and fails it.
    try {
        master.hardware().switchToPhase3();
        FAIL() << "CP3 with a shared address";
    } catch (const Sercos::Master::CoSeMa::CoSeMaException_NotUniqueSercosAddress& error) {
        EXPECT_EQ(error.getErrorNumber(), CoSeMaResult::NotUniqueSercosAddress);
    }
    // Both holders of the address are listed, by device index; the drive with address 6 is not.
    EXPECT_EQ(rejected(master), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                    {0, CoSeMaResult::SlaveSercosAddressShared}, {1, CoSeMaResult::SlaveSercosAddressShared}}));

    // As the master resolves it: a new address over the service channel, then CP3 again.
    std::uint16_t address = 9;
    // The service channel goes by device index, so the write reaches the first drive although its
    // address is not unique.
    EXPECT_EQ(runRequest(master, 0, ServiceChannelOperation::Write, IDN::SercosAddressParameter, 7, &address, 2).result, 0);
    // CP3 is tried again without another configureDrives: the refused switch has left the phase at
    // CP2 and the timing in place.
    master.hardware().switchToPhase3();
    master.hardware().switchToPhase4();
    // Accepted switches leave no refusals behind, so the two entries from the failed attempt are
    // gone.
    EXPECT_TRUE(rejected(master).empty());
}

TEST(HardwarePhases, RefusedCp4GivesSlavesRefusedPhaseWithTheSlave)
{
    SercosSim::Ring& ring = install(TwoDrives);
    MiniMaster master;
    master.upToPhase2();
    master.configureDrives();
    // CP3 has to be reached before the fault is set, because its start is counted from the ring's
    // present cycle.
    master.hardware().switchToPhase3();
    SercosSim::Fault refusal;
    refusal.kind = SercosSim::FaultKind::phaseRefusal;
    refusal.phase = 4;
    refusal.fromCycle = ring.cycle() + 1;
    refusal.cycles = 1;
    ring.injectFault(1, refusal);
    // The error number is written out, so the check pins its numeric value and not just the name
    // of a constant.
    EXPECT_EQ(errorNumberOf([&] { master.hardware().switchToPhase4(); }), 0x0002100B);
    EXPECT_EQ(rejected(master),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, CoSeMaResult::SlaveRefusesPhase}}));
    const auto log = ring.faultLog();
    ASSERT_EQ(log.size(), 1u);
    // The logged cycle is still one ahead of the ring's count, so the refused attempt has not
    // advanced the ring.
    EXPECT_EQ(log[0], (SercosSim::FaultLogEntry{ring.cycle() + 1, 1, SercosSim::FaultKind::phaseRefusal}));
    // Runs the one cycle the fault covers; without it the next attempt would meet the same
    // refusal.
    master.cycle();
    master.hardware().switchToPhase4();
    EXPECT_TRUE(rejected(master).empty()) << "the refusal lasted one cycle";
}

// One connection of slave 0 with the given IDNs and lengths, the slave consuming an MDT
// or producing an AT, then the timing.
void configureOne(MiniMaster& master, bool slaveProduces, const std::vector<std::pair<IDN, std::uint16_t>>& idns)
{
    auto& hw = master.hardware();
    Sercos::IDNList masterList(100, 1492);
    Sercos::IDNList slaveList(100, 1492);
    // Both ends get the same IDNs with the same lengths, so master and slave agree on the layout
    // and only the slave's own rules can object.
    for (const auto& [idn, length] : idns) {
        masterList.mapIDN(idn, length);
        slaveList.mapIDN(idn, length);
    }
    hw.prepareConnectionConfiguration();
    hw.beginConnectionConfiguration();
    CoSeMaConnection connection;
    // Type 2 is the AT, which slaves produce, and type 1 the MDT, which the master produces.
    connection.setTelegramType(slaveProduces ? 2 : 1);
    // The 2 extra bytes are the connection control word ahead of the data. SetPos with 4 bytes
    // gives a connection length of 6.
    connection.setConnectionLength_S_0_1050_SE5(static_cast<std::uint16_t>(masterList.getTotalDataLength() + 2));
    const std::uint32_t number = hw.addConnection(&connection);
    CoSeMaConnectionConfiguration masterEnd;
    CoSeMaConnectionConfiguration slaveEnd;
    masterEnd.setConfigurationList_S_0_1050_SE6(masterList);
    slaveEnd.setConfigurationList_S_0_1050_SE6(slaveList);
    (slaveProduces ? slaveEnd : masterEnd).setConnectionConfigurationForProducer_S_0_1050_SE1();
    (slaveProduces ? masterEnd : slaveEnd).setConnectionConfigurationForConsumer_S_0_1050_SE1();
    // The number from addConnection ties both ends to the same connection. The last argument of
    // configureSlavePartner counts from 1, so 1 means the slave with device index 0.
    hw.configureMasterPartner(&masterEnd, number);
    hw.configureSlavePartner(&slaveEnd, number, 1);
    hw.calculateTelegramLayout();
    hw.calculateSlaveTiming();
    hw.transferTimingToSlaves();
}

// The refusal's text names the slave and its reason: the master logs it as the reason the
// phase-up ended.
TEST(HardwarePhases, SlavesRefuseCp3ForWhatTheyCannotTake)
{
    struct Case {
        const char* name;
        const char* topology;
        bool slaveProduces;
        std::vector<std::pair<IDN, std::uint16_t>> idns;
        std::uint32_t code;
        const char* says;
    };
    // Each case has one flaw. DriveStatus and SetPos are put in the telegram of the wrong
    // direction, and the first case sets a known IDN before the unknown one. The last case has a
    // correct length; its drive reaches CP2 because that runs at 1 ms, and refuses only when CP3
    // brings 250 us.
    const Case cases[] = {
        {"unknown IDN", TwoDrives, false, {{IDN::DriveControl, 2}, {IDN::compose('P', 0, 3500, 0, 0), 4}},
         CoSeMaResult::SlaveUnknownIdnInConnection, "unknown IDN in a connection"},
        {"not configurable in the MDT", TwoDrives, false, {{IDN::DriveStatus, 2}},
         CoSeMaResult::SlaveIdnNotConfigurableInMdt, "IDN not configurable in the MDT"},
        {"not configurable in the AT", TwoDrives, true, {{IDN::SetPos, 4}}, CoSeMaResult::SlaveIdnNotConfigurableInAt,
         "IDN not configurable in the AT"},
        {"wrong IDN length", TwoDrives, false, {{IDN::SetPos, 2}}, CoSeMaResult::SlaveConnectionLengthWrong,
         "wrong connection length"},
        {"cycle below the slave's minimum", "ring cycle=250us clock=manual\ndrive address=1 mincycle=1ms\n", false,
         {{IDN::SetPos, 4}}, CoSeMaResult::SlaveCycleTimeBelowMinimum, "cycle time below its minimum"},
    };
    for (const Case& c : cases) {
        install(c.topology);
        MiniMaster master;
        master.upToPhase2();
        configureOne(master, c.slaveProduces, c.idns);
        std::string text;
        // ADD_FAILURE does not leave the test, so the remaining cases still run after a wrongly
        // accepted CP3.
        try {
            master.hardware().switchToPhase3();
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const Sercos::Master::CoSeMa::CoSeMaException& e) {
            EXPECT_EQ(e.getErrorNumber(), CoSeMaResult::SlavesRefusedPhase) << c.name;
            text = e.what();
        }
        EXPECT_EQ(text, std::string("the slave at topological address 1 refused phase 3: ") + c.says);
        // The text before the reason takes 52 characters and the longest reason here 31, so 83 is
        // the most these cases reach.
        EXPECT_LT(text.size(), 100u) << "the controller's log takes 99 characters of it";
        EXPECT_EQ(rejected(master), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, c.code}})) << c.name;
    }
}

TEST(HardwarePhases, RefusesTelegramsThatDoNotFitTheCycle)
{
    std::string eight = "ring cycle=31.25us clock=manual\n";
    for (int i = 1; i <= 8; ++i) {
        eight += "drive address=" + std::to_string(i) + "\n";
    }
    {
        install(eight);
        MiniMaster master;
        master.upToPhase2();
        // The master itself refuses here, during the configuration in CP2; the slaves are never
        // asked to enter CP3.
        EXPECT_EQ(errorNumberOf([&] { master.configureDrives(); }), CoSeMaResult::TelegramsDoNotFitCycle);
    }
    install(TwoDrives);
    MiniMaster fits;
    fits.upToPhase2();
    fits.configureDrives();
}

TEST(HardwarePhases, ReportsTransmitRamExceeded)
{
    install("ring cycle=250us clock=manual txram=64\ndrive address=1\ndrive address=2\n");
    MiniMaster master;
    master.upToPhase2();
    master.configureDrives();
    // The switch to CP3 succeeds even with too little transmit RAM. Only checkTxRam reports it, so
    // a caller has to ask.
    master.hardware().switchToPhase3();
    EXPECT_NE(master.hardware().checkTxRam(), 0u);
}

TEST(HardwarePhases, OneMasterAtATimeAndNoRingChangeUnderIt)
{
    install(TwoDrives);
    auto& facade = Sercos::Master::CoSeMa::SercosHWManagerFacade::Instance();
    {
        MiniMaster master;
        EXPECT_TRUE(facade.isMasterCreated());
        // If createMaster throws as expected, the delete is never reached; if it did return a
        // second master, the delete would free it.
        EXPECT_EQ(errorNumberOf([&] { delete facade.createMaster(); }), CoSeMaResult::InvalidArgument);
        EXPECT_EQ(errorNumberOf([] { install(TwoDrives); }), CoSeMaResult::InvalidArgument);
        // The hardware object can still be called after the release, but initialising it now fails
        // with MasterNotAttached.
        master.hardware().releaseMaster();
        EXPECT_EQ(errorNumberOf([&] { master.hardware().initializeHardware(); }), CoSeMaResult::MasterNotAttached);
    }
    EXPECT_FALSE(facade.isMasterCreated());
    // With the master gone the ring may be replaced again. The call stands outside errorNumberOf,
    // so a refusal would fail the test.
    install(TwoDrives);
}

} // namespace
