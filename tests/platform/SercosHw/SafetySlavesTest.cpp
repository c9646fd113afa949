/*
 * Checks how simulated slaves with safe modules, and a safety logic controller, present themselves
 * and exchange data. One test parses topology texts directly; the others install a ring, attach a
 * MiniMaster and use the service channel in CP2 or CP4. The last test configures connections
 * between two slaves, writes patterns into the producers' parameters and looks for them in the
 * consumers' after some cycles. Where a test needs another ring, it destroys its master first,
 * because a ring cannot be replaced under one.
 */
#include "SercosHwTestSupport.hpp"

#include "SercosSim/ConnectionControlWord.hpp"
#include "SercosSim/Ring.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace SercosHwTest;
using Op = ServiceChannelOperation;
using Sercos::IDN;
using Sercos::Master::CoSeMa::CoSeMaConnection;
using Sercos::Master::CoSeMa::CoSeMaConnectionConfiguration;

// Builds S-0-1507.instance.element, so safety(3, 9) is S-0-1507.3.9. On a slave with safe modules
// the instance is the module's index.
IDN safety(std::uint32_t instance, std::uint32_t element) { return IDN::compose('S', 0, 1507, instance, element); }
IDN module(std::uint32_t instance, std::uint32_t element) { return IDN::compose('S', 0, 1300, instance, element); }
// The instance is fixed at 0; the one value below that names instance 1 is composed by hand.
IDN logger(std::uint32_t element) { return IDN::compose('P', 0, 1500, 0, element); }

// An I/O station with two safe modules, a drive with one and a safety logic controller.
constexpr const char* SafetyRing = R"(ring cycle=250us clock=manual
io address=1 safemodules="5:7615:332,4:47285:322:HW 7"
drive address=2 safemodules=20:46105:333
slc address=3
)";

// Gives each test a fresh SafetyRing and a master that has not left NRT, so the test chooses how
// far to bring it up. Device indices follow the topology lines: 0 is the I/O station, 1 the drive,
// 2 the controller.
class SafetySlaves : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The ring has to be there before the master is created, and cannot be exchanged
        // afterwards.
        install(SafetyRing);
        master = std::make_unique<MiniMaster>();
    }

    // Returns the outcome without judging it, so the same helper serves requests that must succeed
    // and requests that must be refused.
    SvcOutcome run(std::uint32_t device, Op::Type op, const IDN& idn, void* data, std::uint32_t length)
    {
        return runRequest(*master, device, op, idn, 7, data, length);
    }

    std::string readText(std::uint32_t device, const IDN& idn)
    {
        ListBuffer<1024> buffer;
        // A failed read is reported together with its IDN, but the test goes on with whatever the
        // buffer holds.
        EXPECT_EQ(run(device, Op::Read, idn, &buffer, 0).result, 0) << idn;
        return buffer.text();
    }

    std::uint32_t readWord(std::uint32_t device, const IDN& idn)
    {
        Word32 word;
        EXPECT_EQ(run(device, Op::Read, idn, &word, 4).result, 0) << idn;
        return word.value;
    }

    // Held by pointer so a test can destroy it, install another ring and create a new one.
    std::unique_ptr<MiniMaster> master;
};

TEST(SafetyTopology, ReadsSafeModulesAndRefusesBrokenOnes)
{
    std::istringstream good(SafetyRing);
    const SercosSim::Topology topology = SercosSim::Topology::parse(good);
    const auto& modules = topology.slaves[0].safeModules;
    ASSERT_EQ(modules.size(), 2u);
    // The topology names module 5 before module 4, so finding 4 first shows that the parser sorts.
    EXPECT_EQ(modules[0].index, 4) << "by rising index";
    EXPECT_EQ(modules[0].vendorDeviceId, "47285");
    EXPECT_EQ(modules[0].firmwareVersion, "322");
    EXPECT_EQ(modules[0].hardwareVersion, "HW 7");
    EXPECT_EQ(modules[1].index, 5);
    // Module 5 is given without a fourth field, and the hardware version then falls back to "HW
    // 1".
    EXPECT_EQ(modules[1].hardwareVersion, "HW 1");
    EXPECT_EQ(topology.slaves[2].typePlate.vendorDeviceId, "MVR200") << "the default controller model";

    // Indices 0 and 256 lie just outside the permitted 1 to 255. The next three have too few
    // fields, an empty field and too many fields; the last two repeat an index and use the key on
    // a slave type that does not know it.
    const std::pair<const char*, const char*> broken[] = {
        {"io address=1 safemodules=0:47285:322", "is not index:deviceid:firmware"},
        {"io address=1 safemodules=256:47285:322", "is not index:deviceid:firmware"},
        {"io address=1 safemodules=4:47285", "is not index:deviceid:firmware"},
        {"io address=1 safemodules=4::322", "is not index:deviceid:firmware"},
        {"io address=1 safemodules=4:1:2:3:4", "is not index:deviceid:firmware"},
        {"io address=1 safemodules=4:47285:322,4:7615:330", "index 4 given twice"},
        {"slc address=1 safemodules=4:47285:322", "unknown key 'safemodules' for slc"},
    };
    for (const auto& [line, reason] : broken) {
        std::istringstream text(std::string("ring cycle=1ms\n") + line + "\n");
        try {
            SercosSim::Topology::parse(text);
            ADD_FAILURE() << line;
        } catch (const SercosSim::TopologyError& error) {
            EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << line << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find("topology line 2"), std::string::npos);
        }
    }
}

TEST_F(SafetySlaves, SafeModulesShowTheirIdentity)
{
    master->bringUp();
    EXPECT_EQ(readText(0, module(4, 9)), "322");
    EXPECT_EQ(readText(0, module(4, 8)), "HW 7");
    EXPECT_EQ(readText(0, module(4, 5)), "47285");
    EXPECT_EQ(readText(0, module(5, 9)), "332");
    EXPECT_EQ(readText(0, module(5, 5)), "7615");
    EXPECT_EQ(readText(1, module(20, 5)), "46105");
    EXPECT_EQ(readText(2, IDN::VendorDeviceID), "MVR200");
    // A module's identity is the module's own: not writable, and absent for an index the
    // slave does not hold.
    ListBuffer<8> text;
    // The list's current length counts the bytes of the text, 3 for "999".
    text.current = 3;
    std::memcpy(text.data, "999", 3);
    // Writing to an existing identity gives the read-only error, while for a missing module only
    // some failure is required.
    EXPECT_EQ(run(0, Op::Write, module(4, 9), &text, 0).result, CoSeMaResult::SvcDataReadOnly);
    EXPECT_NE(run(0, Op::Read, module(6, 9), &text, 0).result, 0);
    EXPECT_NE(run(2, Op::Read, module(4, 9), &text, 0).result, 0) << "the controller holds no module";
}

// The routing entries and the safe logger take what the master writes in CP2, in both the
// controller and the slaves with safe modules, and give it back.
TEST_F(SafetySlaves, RoutingAndLoggerParametersTakeTheirValues)
{
    master->upToPhase2();
    struct Case {
        std::uint32_t device;
        IDN idn;
        std::uint32_t value;
    };
    // IDNs used as values travel as their 32-bit number, as in the entries for element 132. The
    // controller takes instances 1, 2 and 15 although the topology gives it no modules, whereas
    // the other slaves are written only under their own module indices.
    const Case words[] = {
        {0, safety(4, 131), 3},   {0, safety(4, 132), safety(1, 128).getIdnNumber()},
        {0, safety(4, 134), 0},   {0, safety(4, 130), 1},
        {1, safety(20, 131), 3},  {1, safety(20, 130), 1},
        {0, logger(8), 1},        {0, logger(9), IDN::compose('P', 0, 1500, 1, 3).getIdnNumber()},
        {0, logger(11), 0},       {0, logger(7), 1},
        {2, safety(1, 131), 1},   {2, safety(1, 132), safety(4, 128).getIdnNumber()},
        {2, safety(2, 130), 1},   {2, logger(8), 3},
        {2, logger(7), 1},        {2, safety(15, 134), 0},
    };
    for (const Case& entry : words) {
        Word32 word{entry.value};
        // A refused write ends the test, since reading the value back would then prove nothing.
        ASSERT_EQ(run(entry.device, Op::Write, entry.idn, &word, 4).result, 0) << entry.idn;
        EXPECT_EQ(readWord(entry.device, entry.idn), entry.value) << entry.idn;
    }
    // IP addresses go as a list of four bytes.
    for (const auto& [device, idn] : {std::pair{0u, safety(4, 133)}, std::pair{2u, safety(1, 133)},
                                      std::pair{0u, logger(10)}, std::pair{2u, logger(10)}}) {
        ListBuffer<4> address;
        address.current = 4;
        // The last byte depends on the device, 10 for device 0 and 12 for device 2, so a value
        // stored at the wrong slave would show.
        const std::uint8_t bytes[4] = {192, 168, 0, static_cast<std::uint8_t>(10 + device)};
        std::memcpy(address.data, bytes, 4);
        // The length of 8 is the 4 bytes of the list's header plus 4 of address. The list refused
        // below has 8 data bytes, which makes 12.
        ASSERT_EQ(run(device, Op::Write, idn, &address, 8).result, 0) << idn;
        ListBuffer<16> back;
        ASSERT_EQ(run(device, Op::Read, idn, &back, 0).result, 0) << idn;
        ASSERT_EQ(back.current, 4) << idn;
        EXPECT_EQ(std::memcmp(back.data, bytes, 4), 0) << idn;
        ListBuffer<8> tooLong;
        tooLong.current = 8;
        EXPECT_EQ(run(device, Op::Write, idn, &tooLong, 12).result, CoSeMaResult::SvcDataTooLong) << idn;
    }
    // A slave without safe modules has no routing, and no entry of a module it lacks.
    master.reset();
    // The master was destroyed just before, otherwise this install would be refused.
    install("ring cycle=250us clock=manual\nio address=1\n");
    master = std::make_unique<MiniMaster>();
    master->upToPhase2();
    Word32 word{1};
    EXPECT_NE(run(0, Op::Write, logger(7), &word, 4).result, 0);
    EXPECT_NE(run(0, Op::Write, safety(4, 130), &word, 4).result, 0);
}

// The safe cross communication: the controller's module 3 produces S-0-1507.3.9 for the
// node's S-0-1507.5.5, the node's module 5 produces S-0-1507.5.9 for the controller's
// S-0-1507.3.5, slave to slave with no master end, lengths of any even size.
TEST_F(SafetySlaves, CrossCommunicationBetweenControllerAndNode)
{
    master.reset();
    install("ring cycle=250us clock=manual\nio address=1 safemodules=5:47285:322\nslc address=2\n");
    master = std::make_unique<MiniMaster>();
    master->upToPhase2();
    auto& hw = master->hardware();
    hw.prepareConnectionConfiguration();
    hw.beginConnectionConfiguration();
    // Sets up one connection from producer to consumer. Both are numbered from 1, so 1 is the I/O
    // station and 2 the controller, while ring.slave() further down counts from 0.
    const auto connect = [&](std::uint32_t producer, const IDN& produced, std::uint32_t consumer, const IDN& consumed,
                             std::uint16_t length) {
        CoSeMaConnection connection;
        // Both directions use an AT, since it is a slave that produces each time.
        connection.setTelegramType(2);
        // The connection control word adds 2 bytes: 14 bytes of data make a connection of 16, and
        // 16 make 18.
        connection.setConnectionLength_S_0_1050_SE5(static_cast<std::uint16_t>(length + 2));
        connection.setAllowedDataLosses_S_0_1050_SE11(1);
        const std::uint32_t number = hw.addConnection(&connection);
        // Builds the configuration of one end with a single IDN. The two ends name different
        // parameters but must use the same length.
        const auto end = [](const IDN& idn, std::uint16_t bytes, bool isProducer) {
            Sercos::IDNList list(100, 1492);
            list.mapIDN(idn, bytes);
            CoSeMaConnectionConfiguration configuration;
            configuration.setConfigurationList_S_0_1050_SE6(list);
            if (isProducer) {
                configuration.setConnectionConfigurationForProducer_S_0_1050_SE1();
            } else {
                configuration.setConnectionConfigurationForConsumer_S_0_1050_SE1();
            }
            return configuration;
        };
        CoSeMaConnectionConfiguration out = end(produced, length, true);
        CoSeMaConnectionConfiguration in = end(consumed, length, false);
        // Both ends go through configureSlavePartner with the same connection number, one as
        // producer and one as consumer; configureMasterPartner is not called.
        hw.configureSlavePartner(&out, number, producer);
        hw.configureSlavePartner(&in, number, consumer);
    };
    connect(2, safety(3, 9), 1, safety(5, 5), 14);
    connect(1, safety(5, 9), 2, safety(3, 5), 16);
    // The three timing steps come after both connections are complete and must keep this order, or
    // they are refused.
    hw.calculateTelegramLayout();
    hw.calculateSlaveTiming();
    hw.transferTimingToSlaves();
    master->upToPhase4();

    SercosSim::Ring& ring = Sercos::Master::CoSeMa::testing::ring();
    std::vector<std::uint8_t> toNode(14);
    std::vector<std::uint8_t> toController(16);
    for (std::size_t i = 0; i < toNode.size(); ++i) {
        // The patterns run from 0x30 to 0x3D and from 0x80 to 0x8F. They share no value, so data
        // delivered in the wrong direction cannot pass the comparison.
        toNode[i] = static_cast<std::uint8_t>(0x30 + i);
    }
    for (std::size_t i = 0; i < toController.size(); ++i) {
        toController[i] = static_cast<std::uint8_t>(0x80 + i);
    }
    {
        // The lock covers the writes into the ring's parameters and is released at the closing
        // brace, before the cycles run.
        const auto held = ring.lock();
        std::memcpy(ring.slave(1).parameters().find(safety(3, 9))->data(), toNode.data(), toNode.size());
        std::memcpy(ring.slave(0).parameters().find(safety(5, 9))->data(), toController.data(), toController.size());
    }
    for (int cycle = 0; cycle < 4; ++cycle) {
        // The order within a cycle is send, one step of the ring, receive. The clock is manual, so
        // the test has to step the ring itself.
        hw.sendCyclicData();
        ring.step(1);
        hw.receiveCyclicData();
    }
    const auto held = ring.lock();
    const SercosSim::Parameter* atNode = ring.slave(0).parameters().find(safety(5, 5));
    const SercosSim::Parameter* atController = ring.slave(1).parameters().find(safety(3, 5));
    // The lengths are asserted before the comparisons, which read 14 and 16 bytes and could
    // otherwise run past shorter data.
    ASSERT_EQ(atNode->dataLength(), 14u);
    ASSERT_EQ(atController->dataLength(), 16u);
    EXPECT_EQ(std::memcmp(atNode->data(), toNode.data(), 14), 0);
    EXPECT_EQ(std::memcmp(atController->data(), toController.data(), 16), 0);
}

} // namespace ZV_TEST_FILE_NAMESPACE
