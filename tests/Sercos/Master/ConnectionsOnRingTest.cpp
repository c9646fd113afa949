/*
 * Runs connections over a simulated ring and compares the connection manager's view with the
 * hardware's. The fuller tests follow one path: install, buildMaster, upToPhase2, devices and
 * their mappings, activate, then upToPhase4 and cycles. Activation comes after the mappings
 * because it bars later changes to them. Other tests work on the manager's bookkeeping alone,
 * making and deleting connections without a phase-up. The hardware's side is seen through the
 * buffer registered under a connection's number, which is handed out at activation and goes back
 * to 0 when the connection is deactivated.
 */
#include "Sercos/Master/Connection.hpp"
#include "Sercos/Master/ConnectionsException.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "SercosHw/CoSeMaException.hpp"
#include "Sercos/Master/MasterOnRingTestSupport.hpp"
#include "Sercos/ConnectionConfigurationIDNList.hpp"
#include "Sercos/IpAddressProvider.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Sercos/Master/VXWorksIfLibAdapter.hpp"
#include "Support/PlatformLog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using MasterOnRing::RingDevice;
using Direction = DeviceAPI::MasterCommunicationType;

// The platform's warnings while it lives (the hardware manager's refused registrations
// among them), instead of standard error.
class PlatformWarnings {
public:
    // The handler and the list it fills are static, so they fit a plain function pointer; the
    // handler found here is kept for the destructor to put back.
    PlatformWarnings() { previous_ = Support::setNoticeHandler(&PlatformWarnings::keep); }
    ~PlatformWarnings()
    {
        (void)Support::setNoticeHandler(previous_);
        // Runs after the old handler is back, so the next object starts with an empty list.
        take();
    }
    PlatformWarnings(const PlatformWarnings&) = delete;
    PlatformWarnings& operator=(const PlatformWarnings&) = delete;

    // Swaps the list out under the lock, so each call returns what came in since the last one.
    static std::vector<std::string> take()
    {
        const std::lock_guard lock(mutex_);
        std::vector<std::string> taken;
        taken.swap(kept_);
        return taken;
    }

private:
    static void keep(Support::NoticeLevel level, std::string_view text)
    {
        if (level != Support::NoticeLevel::info) {
            const std::lock_guard lock(mutex_);
            kept_.emplace_back(text);
        }
    }

    static inline std::mutex mutex_;
    static inline std::vector<std::string> kept_;
    Support::NoticeHandler previous_ = nullptr;
};

class ConnectionsOnRing : public MasterOnRing::MasterOnRingFixture {
protected:
    // Asks the hardware for the buffer it holds under the connection's present number. A
    // deactivated connection has number 0, so the answer is meaningful for an activated one.
    static const std::uint16_t* registeredBuffer(const Sercos::Master::Connection& connection)
    {
        return Sercos::Master::CoSeMa::testing::registeredBuffer(connection.getConnectionNumber());
    }
    // The master's end of the device's connection in that direction.
    static Sercos::Master::ConnectionPartner& masterEndOf(RingDevice& device, Direction::Type direction)
    {
        // The establisher holds the device's own ends, so the master's end is reached through the
        // connection: if the device produces, it is the first consumer, otherwise the producer.
        // The first connection that fits the direction is taken. This relies on the master being
        // the first consumer of what the device produces.
        for (const Sercos::Master::ConnectionPartner* end : device.establisher.getPartners()) {
            Sercos::Master::Connection& connection = *end->getConnection();
            const bool deviceProduces = connection.getProducer() == end;
            if (deviceProduces == (direction == Direction::DeviceToMaster)) {
                Sercos::Master::ConnectionPartner* const master =
                    deviceProduces ? connection.getConsumers().front() : connection.getProducer();
                return *master;
            }
        }
        throw std::logic_error("the device has no connection in that direction");
    }
    static const std::uint16_t* bufferOf(RingDevice& device, Direction::Type direction)
    {
        return masterEndOf(device, direction).getConnectionTelegramDataBuffer()->getConnectionControlRef();
    }

    // "MDT(3)" or "AT(1)" for each activated connection, in activation order.
    std::vector<std::string> activationOrder()
    {
        std::vector<std::string> order;
        for (const Sercos::Master::Connection* connection : manager().getActivatedConnections()) {
            // A connection the master produces is an MDT, one the slave produces an AT; the number
            // in brackets belongs to the slave's end either way. The const_cast serves to reach
            // getConsumers, and nothing is changed through it.
            const bool mdt = connection->getProducer()->isSercosMaster();
            const Sercos::Master::ConnectionPartner& slaveEnd =
                mdt ? *const_cast<Sercos::Master::Connection*>(connection)->getConsumers().front() : *connection->getProducer();
            order.push_back(std::string(mdt ? "MDT(" : "AT(") +
                            std::to_string(slaveEnd.getDevice()->getTopologicalAddress().getAsUint32()) + ")");
        }
        return order;
    }
};

TEST_F(ConnectionsOnRing, ActivatesBySlaveAddressAndFixedConfigurationFirstTheSlavesConnection)
{
    // Addresses rise in both cases. With FixCfg each slave's AT comes before its MDT, without it
    // the MDT comes first. Slave 2 is on the ring but gets no device here, so it has no entry.
    const struct {
        const char* classes;
        std::vector<std::string> order;
    } cases[] = {
        {" scp=FixCfg,NRT", {"AT(1)", "MDT(1)", "AT(3)", "MDT(3)"}},
        {" scp=NRT", {"MDT(1)", "AT(1)", "MDT(3)", "AT(3)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.classes);
        const std::string drive = std::string("drive") + c.classes;
        install("ring cycle=1ms clock=manual\n" + drive + " address=1\n" + drive + " address=2\n" + drive +
                " address=3\n");
        buildMaster();
        upToPhase2();
        // Added and mapped as 3 before 1, so an order by creation would differ from the expected
        // order by address.
        RingDevice& third = addDevice(3);
        RingDevice& first = addDevice(1);
        mapDrive(third);
        mapDrive(first);
        activate();
        EXPECT_EQ(activationOrder(), c.order);
        upToPhase4();
        // A consuming end that is checked before its producer is ready counts a loss, which would
        // spoil the zero expected after the 20 supervised cycles.
        supervise = false; // the drives' first telegrams
        cycle();
        cycle();
        supervise = true;
        for (int i = 0; i < 20; ++i) {
            cycle();
        }
        for (auto* device : {&first, &third}) {
            EXPECT_EQ(device->cyclic.getConnectionControlDeviceToMaster().getNumberOfDetectedConnectionControlErrors(),
                      0u);
        }
        // The master goes first, while the devices whose ends it takes out of their establishers
        // still exist; the next case then builds both anew.
        master.reset();
        devices.clear();
    }
}

TEST_F(ConnectionsOnRing, ADeviceWithoutAConnectedSlaveOrASimulatedOneStaysOut)
{
    const PlatformWarnings warnings;
    install("ring cycle=1ms clock=manual\ndrive address=1\ndrive address=2\n");
    buildMaster();
    upToPhase2();
    RingDevice& simulated = addDevice(1);
    simulated.currentWorkingMode = DeviceAPI::WorkingMode::Simulated;
    RingDevice& unbound = addDevice(2);
    unbound.establisher.reactToSercosDisconnectSlave();
    mapDrive(simulated);
    mapDrive(unbound);
    activate();
    EXPECT_TRUE(manager().getActivatedConnections().empty());
    EXPECT_EQ(manager().getConnectionsCount(), 4u);
    // None was activated, so none has a number and no buffer is offered to the hardware.
    for (const Sercos::Master::Connection* connection : manager().getConnections()) {
        EXPECT_EQ(connection->getConnectionNumber(), 0u);
    }
    EXPECT_EQ(Sercos::Master::CoSeMa::testing::refusedBufferRegistrations(), 0u);
    EXPECT_THAT(PlatformWarnings::take(), ::testing::IsEmpty());
    // The bar on changes comes from the activation having run, not from a connection being active,
    // since none is here. Falling below CP2 lifts it again and leaves the 4 connections, two per
    // drive, in place.
    EXPECT_THROW(simulated.cyclic.mapIdn(Direction::MasterToDevice, Sercos::IDN::SetVel, 4), Util::Exception)
        << "no change while the connections are active";

    manager().reactToSercosPhaseFallsBelowPhase2();
    EXPECT_EQ(manager().getConnectionsCount(), 4u) << "the devices' connections are persistent";
    EXPECT_NO_THROW(simulated.cyclic.mapIdn(Direction::MasterToDevice, Sercos::IDN::SetVel, 4));
}

// Two configurations with different sets of activated connections, so that the hardware
// hands its numbers out again: the drive activated in the first and left out of the second
// (its slave gone, the device still wanting the bus) was created last, so a buffer it
// offered under its old numbers would be the one the hardware keeps for the other drive's
// connections. The second configuration comes with a later phase-up, or is made again
// within the same CP2.
TEST_F(ConnectionsOnRing, ADriveLeftOutOfALaterConfigurationOffersNoBufferUnderTheNumbersHandedOutAgain)
{
    const PlatformWarnings warnings;
    const struct {
        const char* how;
        std::function<void(RingDevice& stays, RingDevice& leaves)> leaveOut;
    } cases[] = {
        {"a later phase-up",
         [this](RingDevice& stays, RingDevice&) {
             // Going down deactivates the 4 connections. After the new phase-up the staying drive
             // alone is bound again, so the other still exists with its mappings but has no slave.
             downToNrt();
             for (const Sercos::Master::Connection* connection : manager().getConnections()) {
                 EXPECT_FALSE(connection->isActiveInCoSeMa());
                 EXPECT_EQ(connection->getConnectionNumber(), 0u) << "a deactivated connection offers no number";
             }
             upToPhase2();
             bind(stays);
         }},
        {"the configuration made again in CP2",
         [](RingDevice&, RingDevice& leaves) {
             // The ring stays in CP2, so no phase change clears the first configuration: the
             // second activate itself has to withdraw the numbers of the drive that leaves.
             leaves.establisher.reactToSercosDisconnectSlave();
             leaves.channel = nullptr;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        install("ring cycle=1ms clock=manual\ndrive address=1\ndrive address=2\n");
        buildMaster();
        upToPhase2();
        RingDevice& stays = addDevice(2);
        // Created last but at address 1, so its connections come first in the activation order,
        // and the other drive's move up once it is gone.
        RingDevice& leaves = addDevice(1);
        mapDrive(stays);
        mapDrive(leaves);
        activate();
        ASSERT_EQ(manager().getActivatedConnections().size(), 4u);
        // The starting point, before a drive is left out: each of the 4 connections has its own
        // master end's buffer registered under its number.
        for (RingDevice* device : {&stays, &leaves}) {
            for (Direction::Type direction : {Direction::MasterToDevice, Direction::DeviceToMaster}) {
                EXPECT_EQ(registeredBuffer(*masterEndOf(*device, direction).getConnection()),
                          bufferOf(*device, direction));
            }
        }

        c.leaveOut(stays, leaves);
        activate();
        ASSERT_EQ(manager().getActivatedConnections().size(), 2u);
        for (Direction::Type direction : {Direction::MasterToDevice, Direction::DeviceToMaster}) {
            SCOPED_TRACE(direction == Direction::MasterToDevice ? "MDT" : "AT");
            const Sercos::Master::Connection& left = *masterEndOf(leaves, direction).getConnection();
            EXPECT_FALSE(left.isActiveInCoSeMa());
            EXPECT_EQ(left.getConnectionNumber(), 0u);
            const Sercos::Master::Connection& kept = *masterEndOf(stays, direction).getConnection();
            // Whatever number the kept connection has now, the hardware must hold this drive's
            // buffer under it and not one of the drive that left; otherwise the cycle would
            // exchange the wrong data.
            EXPECT_EQ(registeredBuffer(kept), bufferOf(stays, direction))
                << "connection " << kept.getConnectionNumber();
        }
        EXPECT_EQ(Sercos::Master::CoSeMa::testing::refusedBufferRegistrations(), 0u);
        EXPECT_THAT(PlatformWarnings::take(), ::testing::IsEmpty());

        // The drive that stayed exchanges its own data with its slave.
        upToPhase4();
        supervise = false;
        cycle();
        cycle();
        supervise = true;
        for (int i = 0; i < 20; ++i) {
            cycle();
        }
        EXPECT_EQ(stays.cyclic.getConnectionControlDeviceToMaster().getNumberOfDetectedConnectionControlErrors(), 0u);
        EXPECT_TRUE(stays.cyclic.getConnectionControlDeviceToMaster().getValidBitOnConsumingConnection());
        EXPECT_FALSE(leaves.cyclic.getConnectionControlDeviceToMaster().getValidBitOnConsumingConnection())
            << "nothing arrives for the drive left out";
        master.reset();
        devices.clear();
    }
}

TEST_F(ConnectionsOnRing, ASlaveToSlaveConnectionIsCheckedForItsLengthInTheProducingSlave)
{
    install("ring cycle=1ms clock=manual\nio address=1\nio address=2\n");
    buildMaster();
    upToPhase2();
    RingDevice& producer = addDevice(1);
    RingDevice& consumer = addDevice(2);
    Sercos::Master::Connection* across = manager().createConnectionBetweenTwoPartners(
        1, producer.establisher, consumer.establisher, *master);
    // Both ends map 4 bytes, and the 2 bytes of the control word make the 6 expected from the
    // hardware connection below.
    across->getProducer()->getConnectionIdnList()->mapIDN(Sercos::IDN::IoInputData, 4);
    across->getConsumers().front()->getConnectionIdnList()->mapIDN(Sercos::IDN::IoOutputData, 4);
    activate(); // reads S-0-1050.x.5 of the producing slave through its service channel
    EXPECT_FALSE(across->isCyclicConnection());
    EXPECT_TRUE(across->isActiveInCoSeMa());
    EXPECT_EQ(across->getCoSeMaConnection()->getConnectionLength_S_0_1050_SE5(), 6u);

    // The comparison is in words: with 6 bytes of data (8 with C-CON) a slave reading 7
    // passes, 10 does not.
    manager().allowModification();
    // The producer's list alone grows: 4 + 2 bytes of data and 2 of control word give the 8 that
    // the table below is compared with, against 6 at activation.
    across->getProducer()->getConnectionIdnList()->mapIDN(Sercos::IDN::DriveControl, 2);
    // An odd length is rounded up to a whole word. The 8 expected bytes are 4 words: 7 also gives
    // 4 and passes, while 9 gives 5 and 6 gives 3, so both fail.
    const struct {
        std::uint16_t read;
        bool passes;
    } cases[] = {{8, true}, {7, true}, {9, false}, {6, false}, {10, false}};
    for (const auto& c : cases) {
        producer.lengthAnswer = c.read;
        if (c.passes) {
            EXPECT_NO_THROW(manager().checkThatTheConfiguredLengthOfTheCrossCommunictionConnectionsAreCorrect()) << c.read;
        } else {
            EXPECT_THROW(manager().checkThatTheConfiguredLengthOfTheCrossCommunictionConnectionsAreCorrect(),
                         Sercos::Master::ConnectionException_InvalidLength)
                << c.read;
        }
    }
    // With the preset answer gone, the missing channel is what fails, and it is reported as a
    // fatal device exception and not as a wrong length.
    producer.lengthAnswer.reset();
    producer.channel = nullptr; // the read fails
    EXPECT_THROW(manager().checkThatTheConfiguredLengthOfTheCrossCommunictionConnectionsAreCorrect(),
                 DeviceAPI::DeviceApiException_FatalException);

    // Below CP2 the safe cross connection (not the user's) goes, and its ends leave the devices.
    manager().reactToSercosPhaseFallsBelowPhase2();
    EXPECT_EQ(manager().getConnectionsCount(), 0u);
    EXPECT_TRUE(producer.establisher.getPartners().empty());
    EXPECT_TRUE(manager().getActivatedConnections().empty());
}

TEST_F(ConnectionsOnRing, ThreeSlavesOnOneAddressAreMovedAndTheNextPhaseUpSucceeds)
{
    install("ring cycle=1ms clock=manual\ndrive address=7\ndrive address=7\ndrive address=7\n");
    buildMaster();
    upToPhase2();
    EXPECT_EQ(sercosAddressOf(1), 7u);
    activate(); // no connections: the hardware's timing
    EXPECT_THROW(hw().switchToPhase3(), Sercos::Master::CoSeMa::CoSeMaException);
    container().refreshSercosAddressesOfPhysicalSlaves();
    container().resolveSercosAddressConflicts();
    readTypePlates();
    // The first two slaves move to 1 and 2 and the last keeps 7. While they shared one address the
    // switch to CP3 threw; with three distinct ones it goes through.
    EXPECT_EQ(sercosAddressOf(1), 1u);
    EXPECT_EQ(sercosAddressOf(2), 2u);
    EXPECT_EQ(sercosAddressOf(3), 7u);
    EXPECT_NO_THROW(hw().switchToPhase3());
}

TEST_F(ConnectionsOnRing, NrtpcSlavesTakeTheirAddressesWhenTheActivationRan)
{
    install("ring cycle=1ms clock=manual\nio address=1 scp=NRTPC\nio address=2 scp=NRT,NRTPC\nio address=3 scp=FixCfg\n");
    buildMaster();
    upToPhase2();
    Sercos::Master::VXWorksIfLibAdapter adapter;
    Sercos::IpAddressProvider provider(adapter);
    // The two slaves list NRTPC without and with NRT, and either counts as supporting NRT. The
    // provider hands out addresses in sequence, so slave 1 gets the final byte 2 and slave 2 gets
    // 3.
    for (std::uint32_t topological : {1u, 2u}) {
        auto* slave = master->getPhysicalSlave(Sercos::TopologicalAddress(topological));
        ASSERT_TRUE(slave->supportsNrt());
        Sercos::IpAddress address = provider.requestSlaveIp();
        slave->setIpAddress(address);
        slave->readIpAddressFromPhysicalSlave();
        EXPECT_EQ(slave->getIpAddress().getIpAsString(), "172.20.0." + std::to_string(topological + 1));
        // The current address shows the activated setting.
        struct {
            // Laid out as a Sercos list: two 16-bit lengths in bytes, then the data. The maximum
            // says how many bytes fit, here the 4 of the address.
            std::uint16_t current = 0;
            std::uint16_t maximum = 4;
            std::uint8_t bytes[4]{};
        } current;
        ASSERT_EQ(slave->getServiceChannelFacade().readDataSync(Sercos::IDN::CurrentIpAddress,
                                                                DeviceAPI::BusParameterElement::OperationData,
                                                                reinterpret_cast<unsigned short*>(&current), 0),
                  0);
        EXPECT_EQ(current.bytes[3], topological + 1);
    }
    auto* plain = master->getPhysicalSlave(Sercos::TopologicalAddress(3));
    Sercos::IpAddress any = provider.requestSlaveIp();
    EXPECT_THROW(plain->setIpAddress(any), Sercos::Master::SercosPhysicalSlaveException_ProfileNotSupported);
}

TEST_F(ConnectionsOnRing, CreationRefusesDuplicatesAndChangesWhileActiveAndDeletionKeepsNoLoneMaster)
{
    install("ring cycle=1ms clock=manual\nio address=1\n");
    buildMaster();
    std::vector<std::unique_ptr<RingDevice>> own;
    // Four devices on a ring with one slave: connections are made between establishers, which
    // takes neither a phase-up nor a slave at the address.
    for (std::uint32_t address = 1; address <= 4; ++address) {
        own.push_back(std::make_unique<RingDevice>(*master, address));
    }
    auto& a = own[0]->establisher;
    auto& b = own[1]->establisher;
    auto& c = own[2]->establisher;
    auto& d = own[3]->establisher;
    Sercos::Master::Connection* fan = manager().createConnectionBetweenPartners(1, a, {&b, &c, &d}, *master);
    EXPECT_THROW(manager().createConnectionBetweenPartners(1, a, {&d, &c, &b}, *master),
                 Sercos::Master::ConnectionManagerException_ConnectionAlreadyExists)
        << "the same consumers in another order";
    // A lookup needs the full set of consumers and the same first argument: two of the three
    // consumers, or 0 in place of 1, find nothing.
    EXPECT_EQ(manager().getConnectionBetweenPartners(1, a, {&b, &c}), nullptr);
    EXPECT_EQ(manager().getConnectionBetweenPartners(0, a, {&b, &c, &d}), nullptr);

    // One of three consumers goes alone; the producer takes the connection with it.
    manager().deleteConnectionPartner(fan->getConsumerByEstablisher(c));
    EXPECT_EQ(fan->getConsumerCount(), 2u);
    EXPECT_TRUE(c.getPartners().empty());
    manager().deleteConnectionPartner(fan->getProducer());
    EXPECT_EQ(manager().getConnectionsCount(), 0u);
    EXPECT_TRUE(a.getPartners().empty());
    EXPECT_TRUE(b.getPartners().empty());

    // A device leaving a connection the master shares with it leaves no master alone in it.
    Sercos::Master::Connection* shared = manager().createConnectionBetweenPartners(1, a, {&masterEnd(), &b}, *master);
    EXPECT_FALSE(manager().checkConsumersPartnersIfTheyAreVirtual(shared)) << "the master is a real end";
    // This would leave the master as the sole consumer, so the whole connection goes, unlike the
    // fan above, which went on with its 2 remaining consumers.
    manager().deleteConnectionPartner(shared->getConsumerByEstablisher(b));
    EXPECT_EQ(manager().getConnectionsCount(), 0u);
    EXPECT_TRUE(masterEnd().getPartners().empty());

    Sercos::Master::Connection* kept = manager().createConnectionBetweenTwoPartners(1, a, b, *master);
    manager().disallowModification();
    EXPECT_THROW(manager().createConnectionBetweenTwoPartners(1, a, c, *master),
                 Sercos::Master::ConnectionManagerException_ModificationIsNotAllowed);
    // The search for a duplicate comes before the check that changes are allowed, so with both
    // reasons present this one is reported.
    EXPECT_THROW(manager().createConnectionBetweenTwoPartners(1, a, b, *master),
                 Sercos::Master::ConnectionManagerException_ConnectionAlreadyExists)
        << "a duplicate is reported as one";
    EXPECT_THROW(manager().deleteConnection(kept), Sercos::Master::ConnectionManagerException_ModificationIsNotAllowed);
    manager().allowModification();
    manager().deleteConnection(kept);
    EXPECT_THROW(manager().deleteConnection(kept), Sercos::Master::ConnectionsException_ConnectionNotFound);
    // The devices are local to this test, while the master belongs to the fixture and would
    // outlive them. Released here, it lets go of their ends while they still exist.
    master.reset();
}

// A PLC task's read of a mapped value walks the ends its device's establisher holds while
// holding the cyclic data: no end is made or deleted under it, whichever task changes them.
TEST_F(ConnectionsOnRing, NoEndIsMadeOrDeletedWhileAnotherTaskHoldsTheCyclicData)
{
    install("ring cycle=1ms clock=manual\nio address=1\n");
    buildMaster();
    RingDevice a(*master, 1);
    RingDevice b(*master, 2);
    // Made with 0, it outlasts the fall below CP2, which removes the one made with 1. The cases
    // build on each other: a has 1 end now, 2 after the new connection, 1 after the fall and 0
    // once b's end goes, because b was the connection's last consumer.
    Sercos::Master::Connection* const kept =
        manager().createConnectionBetweenTwoPartners(0, a.establisher, b.establisher, *master);
    const struct {
        const char* change;
        std::function<void()> run;
        std::size_t endsOfAAfter;
    } cases[] = {
        {"a connection made", [&] { manager().createConnectionBetweenTwoPartners(1, a.establisher, masterEnd(), *master); }, 2},
        {"the fall below CP2", [&] { manager().reactToSercosPhaseFallsBelowPhase2(); }, 1},
        {"an end deleted", [&] { manager().deleteConnectionPartner(kept->getConsumerByEstablisher(b.establisher)); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        manager().lockCyclicData();
        std::atomic<bool> done{false};
        std::thread other([&] {
            c.run();
            done = true;
        });
        // Gives the other thread up to 2000 chances to get through and stops early if it does, so
        // a change that ignores the lock is likely to be noticed.
        for (int look = 0; look < 2000 && !done.load(); ++look) {
            std::this_thread::yield();
        }
        // An ASSERT would return from the test here, which destroys a thread that can still be
        // joined and so ends the program.
        EXPECT_FALSE(done.load()) << "changed while the cyclic data were held";
        // Has to come before the join: the other thread waits for the cyclic data, and joining
        // first would leave both waiting for good.
        manager().unlockCyclicData();
        other.join();
        EXPECT_TRUE(done.load());
        EXPECT_EQ(a.establisher.getPartners().size(), c.endsOfAAfter);
    }
    master.reset();
}

} // namespace
