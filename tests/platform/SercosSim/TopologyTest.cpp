/*
 * Checks how a topology text becomes a description of a ring, and how broken texts are refused.
 * Accepted texts go through parse and are compared field by field, in places also through a Ring
 * built from them; refused ones go through refusal, which turns the exception into its message so
 * that line number and reason are compared as one string. Line numbers count from 1, and expected
 * messages have to follow the parser's wording exactly. The limits for slave count and wire time
 * are tested on both sides of their edge.
 */
#include "SercosSim/Attribute.hpp"
#include "SercosSim/Ring.hpp"
#include "SercosSim/Topology.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace SercosSim;
using Sercos::IDN;

// Gives no default clock, so a text without a clock key ends up free running.
Topology parse(const std::string& text)
{
    std::istringstream in(text);
    return Topology::parse(in);
}

// Returns the message of the refusal, or "(accepted)" when there was none, so both outcomes can be
// compared as text. An exception of another type is not caught here and fails the test.
std::string refusal(const std::string& text)
{
    try {
        parse(text);
    } catch (const TopologyError& error) {
        return error.what();
    }
    return "(accepted)";
}

TEST(Topology, DefaultIsTwoDrivesWithFixCfgAndNrtpc)
{
    const Topology topology = Topology::defaultTopology();
    EXPECT_EQ(topology.cycleTimeNs, 1000000u);
    EXPECT_EQ(topology.clock, ClockMode::freeRunning);
    ASSERT_EQ(topology.slaves.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(topology.slaves[i].kind, SlaveKind::drive);
        // Addresses count from 1 while the index counts from 0.
        EXPECT_EQ(topology.slaves[i].sercosAddress, i + 1);
        EXPECT_EQ(topology.slaves[i].scpClasses, (std::vector<std::uint16_t>{0x0101, 0x1801}));
    }
    // The line is written back in the form the parser reads: 1000000 ns become 1ms, and the size
    // of the transmit memory appears as well.
    EXPECT_EQ(topology.ringLine(), "ring cycle=1ms clock=free txram=16384");
}

TEST(Topology, ReadsEveryKey)
{
    // The text also carries a comment on a line of its own and one behind a value, and it mixes
    // quoted with bare values; none of this may show in the result.
    const Topology topology = parse(R"(# a ring of three
ring cycle=31.25us clock=manual txram=4096
drive address=7 vendor=0x1234 deviceid="VT64S" name="Big drive" hardware="VT64 rev 2" firmware="FW 3.1" serial=S42 order=O-1 loader=BL2 application="Servo" scp=FixCfg:2,NRT,0x1C03 svc=8 svcopen=0 mincycle=31.25us resolution=4096 stalltorque=1.5 inertia=0.002 enabledelay=5 halt=1200 kv=25
param P-0-3999 attr=0x00220000 value=-5 name="Offset" unit=incr min=-10 max=10 cyclic=both readonly=no
param P-0-3998 attr=0x00440000 value="hello world"
param P-0-3997 attr=0x00090000 command=fail cycles=3
io address=8   # an I/O module
slc address=0
)" );
    // 31.25us is a fraction of a microsecond, so the time is kept in whole nanoseconds: 31.25 *
    // 1000 = 31250.
    EXPECT_EQ(topology.cycleTimeNs, 31250u);
    EXPECT_EQ(topology.clock, ClockMode::manual);
    EXPECT_EQ(topology.txRamBytes, 4096u);
    ASSERT_EQ(topology.slaves.size(), 3u);
    const SlaveDescription& drive = topology.slaves[0];
    EXPECT_EQ(drive.sercosAddress, 7);
    EXPECT_EQ(drive.typePlate.vendorCode, 0x1234);
    EXPECT_EQ(drive.typePlate.vendorDeviceId, "VT64S");
    EXPECT_EQ(drive.typePlate.deviceName, "Big drive");
    EXPECT_EQ(drive.typePlate.hardwareRevision, "VT64 rev 2");
    EXPECT_EQ(drive.typePlate.softwareRevision, "FW 3.1");
    EXPECT_EQ(drive.typePlate.serialNumber, "S42");
    EXPECT_EQ(drive.typePlate.orderNumber, "O-1");
    EXPECT_EQ(drive.typePlate.firmwareLoaderRevision, "BL2");
    EXPECT_EQ(drive.typePlate.applicationType, "Servo");
    // Three ways to write a class: FixCfg:2 puts the 2 in the low byte and gives 0x0102, NRT
    // without a number gets 1 there and gives 0x0A01, and a hexadecimal number is taken as it
    // stands.
    EXPECT_EQ(drive.scpClasses, (std::vector<std::uint16_t>{0x0102, 0x0A01, 0x1C03}));
    EXPECT_EQ(drive.serviceChannelBytesPerCycle, 8u);
    // An explicit 0 must stay distinct from a missing key, for which the next slave gets 2.
    EXPECT_EQ(drive.serviceChannelOpeningCycles, 0u);
    EXPECT_EQ(topology.slaves[1].serviceChannelOpeningCycles, 2u) << "the default";
    EXPECT_EQ(drive.minimumCycleTimeNs, 31250u);
    EXPECT_EQ(drive.plant.incrementsPerRevolution, 4096u);
    EXPECT_DOUBLE_EQ(drive.plant.stallTorqueNm, 1.5);
    EXPECT_DOUBLE_EQ(drive.plant.inertiaKgm2, 0.002);
    EXPECT_EQ(drive.plant.enableDelayCycles, 5u);
    EXPECT_DOUBLE_EQ(drive.plant.haltDecelerationRpmPerSecond, 1200.0);
    EXPECT_DOUBLE_EQ(drive.plant.positionGainPerSecond, 25.0);
    ASSERT_EQ(drive.parameters.size(), 3u);
    const ParameterSpec& offset = drive.parameters[0];
    EXPECT_EQ(offset.idn, IDN::compose('P', 0, 3999, 0, 0));
    // The attribute gives 4 bytes, stored with the low byte first: -5 is 0xFFFFFFFB, hence FB FF
    // FF FF.
    EXPECT_EQ(offset.value, (std::vector<std::uint8_t>{0xFB, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(*offset.name, "Offset");
    EXPECT_EQ(*offset.unit, "incr");
    EXPECT_EQ(*offset.minimum, -10);
    EXPECT_EQ(*offset.maximum, 10);
    // The one key cyclic=both sets both directions.
    EXPECT_TRUE(offset.mdtConfigurable && offset.atConfigurable);
    // A text is kept as its bare characters, here 11 bytes, without a length header or a
    // terminating zero.
    EXPECT_EQ(std::string(drive.parameters[1].value.begin(), drive.parameters[1].value.end()), "hello world");
    EXPECT_EQ(drive.parameters[2].commandOutcome, CommandOutcome::fail);
    EXPECT_EQ(drive.parameters[2].commandCycles, 3u);
    EXPECT_EQ(topology.slaves[1].kind, SlaveKind::io);
    EXPECT_EQ(topology.slaves[2].kind, SlaveKind::slc);
    EXPECT_EQ(topology.slaves[2].sercosAddress, 0);

    // The ring takes the topology's parameters over the defaults.
    Ring ring(topology);
    // The slave is found by its place in the ring, 0, and not by its address, 7.
    const Parameter* parameter = ring.slave(0).parameters().find(IDN::compose('P', 0, 3999, 0, 0));
    ASSERT_NE(parameter, nullptr);
    EXPECT_EQ(parameter->asInteger(), -5);
    EXPECT_EQ(ring.slave(0).sercosAddress(), 7);
}

TEST(Topology, RefusesBrokenFilesWithLineAndReason)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"ring cycle=0", "topology line 1: cycle '0' is no Sercos cycle time"},
        {"ring cycle=300us", "topology line 1: cycle '300us' is no Sercos cycle time"},
        {"ring clock=slow", "topology line 1: clock must be free, master or manual, not 'slow'"},
        {"ring txram=0", "topology line 1: txram must be a number of bytes above 0"},
        {"ring\nring", "topology line 2: second ring line"},
        {"drive address=1\nring", "topology line 2: the ring line must come before the slaves"},
        {"drive", "topology line 1: drive without address"},
        {"drive address=512", "topology line 1: address '512' is not in 0..511"},
        {"drive address=1 colour=red", "topology line 1: unknown key 'colour' for drive"},
        {"io address=1 resolution=4", "topology line 1: unknown key 'resolution' for io"},
        {"drive address=1 address=2", "topology line 1: key 'address' given twice"},
        {"drive address=1 name=\"open", "topology line 1: unterminated quote after name="},
        {"drive address=1 scp=Fast", "topology line 1: unknown communication class 'Fast'"},
        {"drive address=1 svc=0", "topology line 1: svc must be 1 to 64 bytes per cycle"},
        {"drive address=1 svcopen=17", "topology line 1: svcopen must be 0 to 16 cycles"},
        {"drive address=1 stalltorque=-1", "topology line 1: stalltorque must be a positive number"},
        {"drive address=1 kv=0", "topology line 1: kv must be a positive number"},
        {"io address=1 kv=20", "topology line 1: unknown key 'kv' for io"},
        {"bus speed=fast", "topology line 1: unknown line 'bus'"},
        {"drive address=1 extra", "topology line 1: 'extra' is no key=value"},
        {"param S-0-0047 attr=0x20000", "topology line 1: param without a slave above it"},
        {"drive address=1\nparam attr=1", "topology line 2: param without IDN"},
        {"drive address=1\nparam S-9-0047 attr=1", "topology line 2: 'S-9-0047' is no IDN"},
        {"drive address=1\nparam S-0-0047", "topology line 2: param S-0-0047 without attr"},
        {"drive address=1\nparam S-0-0047 attr=0", "topology line 2: attr of S-0-0047 has no data length"},
        {"drive address=1\nparam S-0-0047 attr=0x10000 value=70000", "topology line 2: value 70000 does not fit 2 bytes"},
        {"drive address=1\nparam S-0-0047 attr=0x20000 value=x", "topology line 2: 'x' is no number"},
    };
    for (const Case& c : cases) {
        // Both sides are compared by content, as refusal returns a std::string. The text is
        // printed on failure because the rows have no names.
        EXPECT_EQ(refusal(c.text), c.message) << c.text;
    }
}

TEST(Topology, HoldsNoneOrUpTo255SlavesAtAnySercosAddress)
{
    // A ring line alone is enough. The ring built from it simply has no slaves.
    const Topology empty = parse("# no slaves\nring clock=manual\n");
    EXPECT_TRUE(empty.slaves.empty());
    Ring emptyRing(empty);
    EXPECT_EQ(emptyRing.slaveCount(), 0u);

    // As many slaves as the bus master takes, up to the largest Sercos address.
    std::string full = "ring clock=manual\n";
    for (int i = 257; i <= 511; ++i) {
        full += "io address=" + std::to_string(i) + "\n";
    }
    const Topology largest = parse(full);
    EXPECT_EQ(largest.slaves.size(), 255u);
    EXPECT_EQ(refusal(full + "io address=1\n"),
              "topology line 257: more than 255 slaves: the bus master takes at most 255");
    Ring ring(largest);
    EXPECT_EQ(ring.slave(254).sercosAddress(), 511);
}

// The telegrams of every slave, before any cyclic data, take their time on the wire.
TEST(Topology, RefusesMoreSlavesThanTheCycleCarries)
{
    const auto ring = [](const char* cycle, int slaves) {
        std::string text = std::string("ring cycle=") + cycle + "\n";
        for (int i = 1; i <= slaves; ++i) {
            text += "drive address=" + std::to_string(i) + "\n";
        }
        return text;
    };
    // The edge lies between 106 and 107 slaves at 250us. Twice the cycle takes 213, since 214 need
    // 502us.
    EXPECT_EQ(refusal(ring("250us", 106)), "(accepted)");
    EXPECT_EQ(refusal(ring("250us", 107)), "topology line 108: 107 slaves need 251us on the wire, more than the cycle of 250us");
    EXPECT_EQ(refusal(ring("500us", 213)), "(accepted)");
    EXPECT_EQ(refusal(ring("500us", 214)), "topology line 215: 214 slaves need 502us on the wire, more than the cycle of 500us");
    // At 1ms the count of 255 is reached before the wire is full, so here the wire sets no limit.
    EXPECT_EQ(refusal(ring("1ms", 255)), "(accepted)");
}

TEST(Topology, SkipsAByteOrderMarkOnlyAtTheStart)
{
    const Topology topology = parse("\xEF\xBB\xBFring cycle=2ms\ndrive address=1\n");
    EXPECT_EQ(topology.cycleTimeNs, 2000000u);
    EXPECT_EQ(topology.slaves.size(), 1u);
    // The literal is split because a hexadecimal escape takes in as many hex digits as follow, and
    // the d of "drive" is one. In the middle of the text the mark becomes part of the first word,
    // so the line is unknown.
    EXPECT_EQ(refusal("ring\n\xEF\xBB\xBF" "drive address=1\n"), "topology line 2: unknown line '\xEF\xBB\xBF" "drive'");
}

TEST(Topology, GivesARingWithoutClockTheDefaultClockAsked)
{
    struct Case {
        const char* text;
        ClockMode expected;
    };
    // The default asked for applies both without a ring line and with one that has no clock key. A
    // clock written in the text wins, even when it differs from that default.
    const Case cases[] = {
        {"drive address=1\n", ClockMode::masterDriven},
        {"ring cycle=2ms\ndrive address=1\n", ClockMode::masterDriven},
        {"ring clock=free\n", ClockMode::freeRunning},
        {"ring clock=manual\n", ClockMode::manual},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        EXPECT_EQ(Topology::parse(in, ClockMode::masterDriven).clock, c.expected) << c.text;
    }
    EXPECT_EQ(parse("drive address=1\n").clock, ClockMode::freeRunning) << "without a default asked";
}

TEST(Topology, RefusesAFileThatIsNoRegularFile)
{
    const std::string directory = ::testing::TempDir();
    struct Case {
        std::string path;
        std::string message;
    };
    // The expected messages are built from the same path strings that are passed in, so it does
    // not matter whether the temporary directory ends in a slash. The device file exists but is
    // not a regular file, which has a message of its own.
    const Case cases[] = {
        {directory, "topology file '" + directory + "' is a directory"},
        {"/dev/null", "topology file '/dev/null' is not a regular file"},
        {directory + "/no-such-topology", "topology file '" + directory + "/no-such-topology' cannot be read"},
    };
    for (const Case& c : cases) {
        try {
            (void)Topology::parseFile(c.path);
            // Reached only when parseFile returns without throwing. It records the failure and
            // lets the remaining cases run.
            ADD_FAILURE() << c.path << " accepted";
        } catch (const TopologyError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(Topology, ShowsTheRingAsTheFileWouldDescribeIt)
{
    const Topology topology = parse("ring cycle=250us clock=master\ndrive address=3 name=\"Axis X\"\nio address=4\n");
    Ring ring(topology);
    std::ostringstream shown;
    ring.show(shown);
    const std::string text = shown.str();
    // Parts of the output are searched for instead of the whole, so further text around them does
    // not break the test. The memory size was not in the input and is shown with its default.
    EXPECT_NE(text.find("ring cycle=250us clock=master txram=16384"), std::string::npos) << text;
    EXPECT_NE(text.find("2 slaves"), std::string::npos) << text;
    // The listing numbers the slaves from 1, unlike Ring::slave, which counts from 0.
    EXPECT_NE(text.find("1: drive address=3"), std::string::npos) << text;
    EXPECT_NE(text.find("name=\"Axis X\""), std::string::npos) << text;
    EXPECT_NE(text.find("2: io address=4"), std::string::npos) << text;
}

} // namespace
