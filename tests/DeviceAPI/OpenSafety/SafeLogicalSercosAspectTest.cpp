// The safety logic controller's Sercos aspect against the master core on the simulated
// ring: an I/O station with a safe module at topological address 1, the controller at 2.
// The aspect's writes go over the controller slave's service channel, so what the tests
// read back is what the slave holds; the cross-communication connections are the master's.

#include "DeviceAPI/BusDevice.hpp"
#include "DeviceAPI/OpenSafety/OpenSafetyException.hpp"
#include "DeviceAPI/OpenSafety/SafeLogicalSercosAspect.hpp"
#include "DeviceAPI/OpenSafety/SafeNode.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Sercos/ConnectionConfigurationIDNList.hpp"
#include "Sercos/ConnectionLength.hpp"
#include "Sercos/Master/Connection.hpp"
#include "Sercos/Master/ConnectionPartner.hpp"
#include "Sercos/Master/MasterOnRingTestSupport.hpp"
#include "Sercos/Master/VXWorksIfLibAdapter.hpp"
#include "Sercos/SafetyParameters.hpp"
#include "SercosSim/Ring.hpp"
#include "fakes/FakeDeviceFacade.hpp"
#include "fakes/FakeSafeLogicController.hpp"
#include "fakes/FakeSafetyBusAspect.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using Sercos::IDN;
using ::testing::NiceMock;
using ::testing::Return;

// The instance is a safe module's index, so safety(4, 131) is S-0-1507.4.131.
IDN safety(std::uint32_t instance, std::uint32_t element) { return IDN::compose('S', 0, 1507, instance, element); }
IDN logger(std::uint32_t element) { return IDN::compose('P', 0, 1500, 0, element); }

// The aspect with its service channel bound to the controller's slave. The device aspect
// underneath is the master's; the operations it is asked for here are answered as it
// answers them once bound: writes over the slave's channel, a refused write thrown as an
// openSAFETY exception, its establisher and its topological address.
class ControllerAspect : public OpenSafety::SafeLogicalSercosAspect {
public:
    using Result = DeviceAPI::DeviceApiResult::Type;

    // The establisher and the channel are kept as references, so both must outlive the aspect;
    // TearDown() resets it before the master and the establishers.
    ControllerAspect(Sercos::Master::SercosMasterFacadeIf& master, Sercos::Master::ConnectionEstablisher& end,
                     Sercos::Master::ServiceChannelFacadeIf& channel)
        : SafeLogicalSercosAspect(master, nullptr, Os::OsFacade::getOsInterface(), nullptr), end(end), channel(channel)
    {
    }

    // The IDN is recorded, then either refused here or passed on over the controller slave's
    // channel. A refused write does not reach the slave, so the parameter keeps its value.
    Result writeAsyncDataBlocking(unsigned int idn, DeviceAPI::BusParameterElement::Type element,
                                  unsigned short* data, unsigned int length) override
    {
        // Recorded before the refusal is decided, so after a refusal writes.back() is the refused
        // IDN and not the last accepted one.
        writes.push_back(idn);
        if (refused && *refused == idn) {
            return static_cast<Result>(-1001);
        }
        return channel.writeDataSync(IDN(idn), element, data, length);
    }
    void throwExceptionIfWriteAsyncDataFailed(Result result, unsigned int /*idn*/) override
    {
        if (result != 0) {
            throw OpenSafety::OpenSafetyException_IdnInvalid("Invalid IDN, probably Safe application is not matching");
        }
    }
    Sercos::Master::ConnectionEstablisher* getConnectionEstablisher() override { return &end; }
    DeviceAPI::TopologicalAddress getTopologicalAddress() const override { return DeviceAPI::TopologicalAddress(2); }
    DeviceAPI::TopologicalAddress getConfiguredTopologicalAddress() const override
    {
        return DeviceAPI::TopologicalAddress(2);
    }

    Sercos::Master::ConnectionEstablisher& end;
    Sercos::Master::ServiceChannelFacadeIf& channel;
    std::vector<std::uint32_t> writes;
    // Holds at most one IDN; while empty, writes go to the slave. Assigning another replaces it,
    // which lets one test refuse a routing write and then a logger write.
    std::optional<std::uint32_t> refused;
};

// A test device whose reads go to its ring slave, as the master's length check of a
// slave-to-slave connection reads the producer's S-0-1050.x.5.
template <typename Device>
class OnRing : public Device {
public:
    using Result = DeviceAPI::DeviceApiResult::Type;
    Result readAsyncDataBlocking(unsigned int idn, DeviceAPI::BusParameterElement::Type element, unsigned short* data,
                                 unsigned int length) const override
    {
        return channel->readDataSync(IDN(idn), element, data, length);
    }
    // Has to be set before the first read, so SetUp() assigns it straight after construction.
    Sercos::Master::ServiceChannelFacadeIf* channel = nullptr;
};

// Puts a master and a two-station ring under the aspect and fakes the devices around it. The
// facade resolves handles to those fakes, and the aspect works with the controller's establisher
// and service channel. Results are read from two sides: from the slave with slaveWord() and
// slaveList(), and from the master's connection manager.
class SafeLogicalSercosAspectTest : public MasterOnRing::MasterOnRingFixture {
protected:
    static constexpr std::uint32_t NodeDeviceHandle = 11;
    static constexpr std::uint32_t ControllerHandle = 12;

    // The ring has to exist before the master is built, and the master has to be in phase 2 before
    // its slaves are fetched and their service channels used. The aspect under test is built last
    // because it takes the controller's establisher and channel.
    void SetUp() override
    {
        // Stations count in the order listed: io is topological address 1 with Sercos address 7,
        // slc is topological address 2 with Sercos address 9. Safe module 5 is the one the tests
        // create their nodes for.
        install("ring cycle=1ms clock=manual\n"
                "io address=7 safemodules=5:47285:322\n"
                "slc address=9\n");
        buildMaster();
        upToPhase2();
        // The master counts positions from 1, the simulated ring from 0: this slave is
        // ring().slave(0) where a test looks at its parameters directly.
        nodeSlave = master->getPhysicalSlave(Sercos::TopologicalAddress(1u));
        controllerSlave = master->getPhysicalSlave(Sercos::TopologicalAddress(2u));

        // The node's device, bound to the I/O station, and the devices the facade finds.
        nodeAspect = new OnRing<Fakes::FakeSafeNodeDeviceAspect>();
        nodeAspect->channel = &nodeSlave->getServiceChannelFacade();
        nodeAspect->bindTo(1);
        nodeAspect->slaveIpAddress = Sercos::IpAddress("192.168.10.21", "255.255.255.0", "0.0.0.0");
        // The fixture keeps the aspect as a raw pointer and does not delete it itself, so
        // nodeAspect must not be used once nodeDevice is reset.
        nodeDevice = std::make_unique<Fakes::FakeSafeLogicController>(nodeAspect);
        nodeEnd = std::make_unique<Sercos::Master::ConnectionEstablisher>(*nodeAspect);
        nodeEnd->setConnectedPhysicalSlave(nodeSlave);
        controllerPartner = new OnRing<Fakes::FakeSafetyBusAspect>();
        controllerPartner->channel = &controllerSlave->getServiceChannelFacade();
        controllerPartner->bindTo(2);
        controllerDevice = std::make_unique<Fakes::FakeSafeLogicController>(controllerPartner);
        controllerEnd = std::make_unique<Sercos::Master::ConnectionEstablisher>(*controllerPartner);
        controllerEnd->setConnectedPhysicalSlave(controllerSlave);
        aspect = std::make_unique<ControllerAspect>(*master, *controllerEnd, controllerSlave->getServiceChannelFacade());

        // The lambdas read the members when called, so a test can still change the aspect's state
        // after SetUp(), as the simulated-device test does with the working mode.
        ON_CALL(facade, getBusAspectByHandle(NodeDeviceHandle)).WillByDefault([this](const std::uint32_t&) {
            return DeviceAPI::DeviceUseGuard<DeviceAPI::BusAspectIf>(nodeAspect, *nodeDevice);
        });
        ON_CALL(facade, getOpenSafetyAspectByHandle(NodeDeviceHandle)).WillByDefault([this](const std::uint32_t&) {
            return DeviceAPI::DeviceUseGuard<OpenSafety::OpenSafetyAspectIf>(nodeAspect, *nodeDevice);
        });
        ON_CALL(facade, getBusAspectByHandle(ControllerHandle)).WillByDefault([this](const std::uint32_t&) {
            return DeviceAPI::DeviceUseGuard<DeviceAPI::BusAspectIf>(controllerPartner, *controllerDevice);
        });
        ON_CALL(facade, getSafeLogicDeviceByHandle(ControllerHandle)).WillByDefault([this](const std::uint32_t&) {
            return DeviceAPI::DeviceUseGuard<OpenSafety::SafeLogicControllerIf>(controllerDevice.get(),
                                                                                *controllerDevice);
        });
    }

    // Users go before what they use. Nodes refer to the master, an establisher and, through the
    // facade, the devices; the aspect refers to the controller's establisher and channel. The
    // master's connections run between the establishers, so it goes before them, and they go
    // before the devices whose aspects they were built on.
    void TearDown() override
    {
        nodes.clear();
        aspect.reset();
        master.reset();
        nodeEnd.reset();
        controllerEnd.reset();
        nodeDevice.reset();
        controllerDevice.reset();
    }

    // Rounding is left to the node: 13 and 15 become 14 and 16. The vector holds nodes by pointer,
    // so the returned reference stays valid when more are added, until TearDown() clears them.
    OpenSafety::SafeNode& addNode(std::uint8_t moduleIndex, std::uint16_t safetyAddress, std::uint32_t in,
                                  std::uint32_t out)
    {
        Sercos::SafetyParameters parameters(moduleIndex, Sercos::SafetyDomainNumber(1),
                                            Sercos::SafetyAddress(safetyAddress));
        Sercos::ConnectionLength lengths(in, out);
        nodes.push_back(std::make_unique<OpenSafety::SafeNode>(
            OpenSafety::SafeNode::SafeNodeDevices{&facade, NodeDeviceHandle, ControllerHandle}, *master, parameters,
            lengths, nodeEnd.get()));
        return *nodes.back();
    }

    // Reads a four-byte parameter from the slave itself, past the aspect under test. After a
    // failed read the function still returns the buffer's content, 0 if untouched, so an expected
    // 0 means something only together with the check on the result.
    std::uint32_t slaveWord(const IDN& idn)
    {
        Word word;
        EXPECT_EQ(controllerSlave->getServiceChannelFacade().readDataSync(
                      idn, DeviceAPI::BusParameterElement::OperationData, word.data, 4),
                  0)
            << idn;
        std::uint32_t value = 0;
        std::memcpy(&value, word.data, 4);
        return value;
    }
    std::vector<std::uint8_t> slaveList(const IDN& idn)
    {
        // A list as it lies in memory: current and maximum length in bytes, then the data. The
        // members leave no gaps, 2 + 2 + 16 bytes, so a pointer to the first reaches the rest. The
        // maximum of 16 tells the room there is, as the call passes length 0.
        struct {
            std::uint16_t current = 0;
            std::uint16_t maximum = 16;
            std::uint8_t data[16]{};
        } list;
        EXPECT_EQ(controllerSlave->getServiceChannelFacade().readDataSync(
                      idn, DeviceAPI::BusParameterElement::OperationData, &list.current, 0),
                  0)
            << idn;
        // An IP address with current length 4 gives four bytes. The bound keeps the range inside
        // the array should the slave report more than 16.
        return {list.data, list.data + std::min<std::uint16_t>(list.current, 16)};
    }

    struct Word {
        unsigned short data[2]{};
    };

    Sercos::Master::SercosPhysicalSlaveCompleteIf* nodeSlave = nullptr;
    Sercos::Master::SercosPhysicalSlaveCompleteIf* controllerSlave = nullptr;
    OnRing<Fakes::FakeSafeNodeDeviceAspect>* nodeAspect = nullptr;
    OnRing<Fakes::FakeSafetyBusAspect>* controllerPartner = nullptr;
    std::unique_ptr<Fakes::FakeSafeLogicController> nodeDevice;
    std::unique_ptr<Fakes::FakeSafeLogicController> controllerDevice;
    std::unique_ptr<Sercos::Master::ConnectionEstablisher> nodeEnd;
    std::unique_ptr<Sercos::Master::ConnectionEstablisher> controllerEnd;
    std::unique_ptr<ControllerAspect> aspect;
    NiceMock<Fakes::FakeDeviceFacade> facade;
    std::vector<std::unique_ptr<OpenSafety::SafeNode>> nodes;
};

TEST_F(SafeLogicalSercosAspectTest, NetworkParameterIsTheControllersSercosAddress)
{
    // Construction fetches nothing: 0 stands until updateNetworkParameter() takes the 9 given to
    // slc in SetUp().
    EXPECT_EQ(aspect->getBusSpecificAddressOfSafeLogicController(), 0u);
    aspect->updateNetworkParameter();
    EXPECT_EQ(aspect->getBusSpecificAddressOfSafeLogicController(), 9u);
}

// Controller module 3 and node module 5: S-0-1507.3.9 to S-0-1507.5.5 and S-0-1507.5.9 to
// S-0-1507.3.5, each with the node's rounded length; a second call finds both connections.
TEST_F(SafeLogicalSercosAspectTest, CrossCommunicationConnectionsAreMadeOnceAndActivated)
{
    // Odd and unequal lengths show both rounding and direction: input 13 becomes the 14 bytes sent
    // to the node, output 15 the 16 bytes sent to the controller.
    OpenSafety::SafeNode& node = addNode(5, 20, 13, 15);
    aspect->configureSafeCyclicCommunicationForDevice(&node, 3);
    ASSERT_EQ(manager().getConnectionsCount(), 2u);
    // The producer's establisher comes first, then the consumer's; swapped, they name the opposite
    // direction.
    Sercos::Master::Connection* toNode = manager().getConnectionBetweenTwoPartners(1, *controllerEnd, *nodeEnd);
    Sercos::Master::Connection* toController = manager().getConnectionBetweenTwoPartners(1, *nodeEnd, *controllerEnd);
    ASSERT_NE(toNode, nullptr);
    ASSERT_NE(toController, nullptr);
    const auto listOf = [](Sercos::Master::ConnectionPartner* partner) {
        return partner->getConnectionIdnList()->asString();
    };
    EXPECT_EQ(listOf(toNode->getProducer()), "S-0-1507.3.9[14]");
    EXPECT_EQ(listOf(toNode->getConsumerByEstablisher(*nodeEnd)), "S-0-1507.5.5[14]");
    EXPECT_EQ(listOf(toController->getProducer()), "S-0-1507.5.9[16]");
    EXPECT_EQ(listOf(toController->getConsumerByEstablisher(*controllerEnd)), "S-0-1507.3.5[16]");

    aspect->configureSafeCyclicCommunicationForDevice(&node, 3);
    EXPECT_EQ(manager().getConnectionsCount(), 2u) << "found again, not made anew";
    EXPECT_EQ(manager().getConnectionBetweenTwoPartners(1, *controllerEnd, *nodeEnd), toNode);
    EXPECT_EQ(listOf(toNode->getProducer()), "S-0-1507.3.9[14]") << "an entry already there is kept";

    // The slaves take both connections, and the controller's data reach the node.
    activate();
    EXPECT_TRUE(toNode->isActiveInCoSeMa());
    EXPECT_TRUE(toController->isActiveInCoSeMa());
    upToPhase4();
    {
        // The braces end the lock's life before cycle() runs, so the ring is not held during the
        // exchange.
        SercosSim::Ring& simulated = ring();
        const auto held = simulated.lock();
        // Set directly in the controller's producer element, over its full 14 bytes, so the
        // pattern can reach the node's element only through the connection.
        std::memset(simulated.slave(1).parameters().find(safety(3, 9))->data(), 0x5A, 14);
    }
    for (int i = 0; i < 4; ++i) {
        cycle();
    }
    const auto held = ring().lock();
    const SercosSim::Parameter* received = ring().slave(0).parameters().find(safety(5, 5));
    // An assertion because index 13 below needs 14 bytes to be there. First and last byte together
    // show that the whole rounded length was carried.
    ASSERT_EQ(received->dataLength(), 14u);
    EXPECT_EQ(received->data()[0], 0x5A);
    EXPECT_EQ(received->data()[13], 0x5A);
}

TEST_F(SafeLogicalSercosAspectTest, RoutingEntryForANodeIsWrittenWithItsActivationLast)
{
    // The node's module 5 and the controller's entry 4 differ, so a mix-up would show: the entry
    // is S-0-1507.4.x, while its element 132 names S-0-1507.5.128.
    OpenSafety::SafeNode& node = addNode(5, 20, 2, 2);
    aspect->configureCommunicationWithSafeNode(node, 4);
    // The whole sequence is compared, so an extra write or another order fails too. With 130 last,
    // the entry is not switched on while its other fields are incomplete.
    EXPECT_EQ(aspect->writes, (std::vector<std::uint32_t>{
                                  safety(4, 131).getIdnNumber(), safety(4, 132).getIdnNumber(),
                                  safety(4, 133).getIdnNumber(), safety(4, 134).getIdnNumber(),
                                  safety(4, 130).getIdnNumber()}));
    EXPECT_EQ(slaveWord(safety(4, 131)), 7u) << "the node's Sercos address";
    EXPECT_EQ(slaveWord(safety(4, 132)), safety(5, 128).getIdnNumber());
    EXPECT_EQ(slaveList(safety(4, 133)), (std::vector<std::uint8_t>{192, 168, 10, 21}));
    EXPECT_EQ(slaveWord(safety(4, 134)), 0u);
    EXPECT_EQ(slaveWord(safety(4, 130)), 1u);
    EXPECT_EQ(slaveWord(safety(3, 130)), 0u) << "other entries untouched";
}

// A failure leaves a partly written, inactive entry, as nothing is rolled back. Here 131 and 132
// go through, 133 is refused and the exception ends the sequence.
TEST_F(SafeLogicalSercosAspectTest, ARefusedWriteStopsTheEntryBeforeItsActivation)
{
    OpenSafety::SafeNode& node = addNode(5, 20, 2, 2);
    aspect->refused = safety(2, 133).getIdnNumber();
    EXPECT_THROW(aspect->configureCommunicationWithSafeNode(node, 2), OpenSafety::OpenSafetyException_IdnInvalid);
    EXPECT_EQ(aspect->writes.back(), safety(2, 133).getIdnNumber()) << "134 and 130 are not written";
    EXPECT_EQ(slaveWord(safety(2, 131)), 7u) << "what came before stays";
    EXPECT_EQ(slaveWord(safety(2, 130)), 0u);

    aspect->writes.clear();
    // The refusal moves to the logger's third write: 8 and 9 are accepted, 10 fails, 11 and 7 are
    // not reached.
    aspect->refused = logger(10).getIdnNumber();
    EXPECT_THROW(aspect->configureSafeLoggerCommunication(), OpenSafety::OpenSafetyException_IdnInvalid);
    EXPECT_EQ(aspect->writes.back(), logger(10).getIdnNumber());
    EXPECT_EQ(slaveWord(logger(7)), 0u) << "the logger is not activated";
}

TEST_F(SafeLogicalSercosAspectTest, ANodeOnASimulatedDeviceGetsNoRoutingEntry)
{
    OpenSafety::SafeNode& node = addNode(5, 20, 2, 2);
    // The mode of the node's device decides, although its slave is present on the ring; it
    // suppresses the whole entry, activation included.
    nodeAspect->currentWorkingMode = DeviceAPI::WorkingMode::Simulated;
    aspect->configureCommunicationWithSafeNode(node, 1);
    EXPECT_TRUE(aspect->writes.empty());
}

// The logger's Sercos address is the controller's, 0 until the network parameters are
// taken; its IDN names the controller's topological address; activation comes last.
TEST_F(SafeLogicalSercosAspectTest, SafeLoggerIsWrittenWithItsActivationLast)
{
    // The sequence runs even without network parameters and writes 0 as the address, so
    // updateNetworkParameter() has to come first for the entry to name the controller.
    aspect->configureSafeLoggerCommunication();
    EXPECT_EQ(slaveWord(logger(8)), 0u) << "before updateNetworkParameter";
    aspect->writes.clear();
    aspect->updateNetworkParameter();
    aspect->configureSafeLoggerCommunication();
    EXPECT_EQ(aspect->writes, (std::vector<std::uint32_t>{logger(8).getIdnNumber(), logger(9).getIdnNumber(),
                                                          logger(10).getIdnNumber(), logger(11).getIdnNumber(),
                                                          logger(7).getIdnNumber()}));
    EXPECT_EQ(slaveWord(logger(8)), 9u);
    EXPECT_EQ(slaveWord(logger(9)), IDN::compose('P', 0, 1500, 2, 3).getIdnNumber());
    const Sercos::IpAddress sercosPort(Sercos::Master::VXWorksIfLibAdapter().getCurrentSercosMasterIpAddress(), "", "");
    const std::vector<unsigned char> image = sercosPort.getIpVarIdn();
    // The image starts with two 16-bit lengths, 4 bytes, which slaveList() has already taken off
    // its own result; the offset leaves the address bytes on both sides.
    EXPECT_EQ(slaveList(logger(10)), std::vector<std::uint8_t>(image.begin() + 4, image.end()));
    EXPECT_EQ(slaveWord(logger(11)), 0u);
    EXPECT_EQ(slaveWord(logger(7)), 1u);
}

} // namespace ZV_TEST_FILE_NAMESPACE
