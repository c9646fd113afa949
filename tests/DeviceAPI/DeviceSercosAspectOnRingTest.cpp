/*
 * The tests run device aspects against a simulated ring driven by the master core's own
 * connections. The fixture installs a topology, builds the master, raises the bus to CP2 and adds
 * aspects that share one parameter list. A test then binds aspects to slaves, maps parameters
 * while in CP2, activates the connections and goes on to CP4, where cycleAspects() moves data
 * between the aspects and the ring. Mapping has to come before activation, and the aspects have to
 * be gone before the master is. Faults injected into the ring show which path a value took and how
 * a loss is noticed.
 */
#include "DeviceAPI/BusParameterList.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceSercosAspect.hpp"
#include "common/RuntimeLogDrain.hpp"
#include "Sercos/ConnectionTelegramDataBuffer.hpp"
#include "Sercos/IDNExceptions.hpp"
#include "Sercos/Master/Connection.hpp"
#include "Sercos/Master/MasterOnRingTestSupport.hpp"
#include "SercosSim/Fault.hpp"
#include "SercosSim/Ring.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using DeviceAPI::DeviceApiException;
using DeviceAPI::DeviceApiResult;
using DeviceAPI::DeviceSercosAspect;
using Direction = DeviceAPI::MasterCommunicationType;
using Element = DeviceAPI::BusParameterElement;
using MasterOnRing::PhaseNumerical;

// Device Sercos aspects on the simulated ring with the master core's own connections.
class AspectOnRing : public MasterOnRing::MasterOnRingFixture {
protected:
    // Draining throws away what earlier code left in the runtime log, so each test starts with an
    // empty one.
    AspectOnRing() : list(Os::OsFacade::getOsInterface()) { (void)TestCommon::drainRuntimeLog(); }
    // The aspects leave their slaves and connections while the master still stands, with
    // the bus below CP2 as when the PLC's devices go.
    ~AspectOnRing() override
    {
        // The master is null when a test ends before buildMaster() ran, and manager() has nothing
        // to offer then.
        if (master != nullptr) {
            manager().reactToSercosPhaseFallsBelowPhase2();
        }
        // Clearing here, in the derived destructor, deletes the aspects while the list and the
        // base fixture's master still exist. After this the pointers in cyclics must not be used.
        aspects.clear();
        (void)TestCommon::drainRuntimeLog();
    }

    // Writes one drive line per address, counting from 1, so 3 drives get the topological
    // addresses 1, 2 and 3. The ring has to be installed before the master is built on it, and the
    // phase can rise only after both.
    void bringUpToPhase2(std::uint32_t drives)
    {
        std::string topology = "ring cycle=1ms clock=manual\n";
        for (std::uint32_t address = 1; address <= drives; ++address) {
            topology += "drive address=" + std::to_string(address) + "\n";
        }
        install(topology);
        buildMaster();
        upToPhase2();
    }

    // Adds an activated aspect without any configured address. The returned reference stays valid
    // when more aspects are added, because the vector moves the unique_ptr and not the aspect
    // itself.
    DeviceSercosAspect& addAspect()
    {
        // The aspect is given this raw pointer and the fixture never deletes it. The copy in
        // cyclics is there so that cycleAspects() can reach the connection control.
        auto* cyclic = new Sercos::Master::MasterCyclicCommunication(*master);
        aspects.push_back(
            std::make_unique<DeviceSercosAspect>(*master, cyclic, Os::OsFacade::getOsInterface(), &list));
        DeviceSercosAspect& aspect = *aspects.back();
        // The establisher needs a reference to the aspect, so it can be made only once the aspect
        // exists.
        aspect.setConnectionEstablisher(new Sercos::Master::ConnectionEstablisher(aspect));
        aspect.setCurrentWorkingMode(DeviceAPI::WorkingMode::Activated);
        // Entry i of cyclics belongs to entry i of aspects. A test that removes an aspect has to
        // remove its entry here too, or cycleAspects() would use a stale pointer.
        cyclics.push_back(cyclic);
        return aspect;
    }

    DeviceSercosAspect& byTopology(std::uint32_t address)
    {
        DeviceSercosAspect& aspect = addAspect();
        aspect.setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(address));
        return aspect;
    }

    // The master's side of one cycle for the aspects: receive, device status, advance the
    // MDT connection control, send, the ring's cycle.
    void cycleAspects(int cycles = 1)
    {
        // Receiving comes first, so the device status is judged on the telegrams of the previous
        // ring step. The connection control is advanced before sending, so that the MDT going out
        // carries the new state.
        for (int i = 0; i < cycles; ++i) {
            hw().receiveCyclicData();
            for (auto& aspect : aspects) {
                aspect->updateDeviceStatus(DeviceAPI::ReadingSpan{}, 0);
            }
            for (auto* cyclic : cyclics) {
                // An aspect that mapped nothing towards the device has no MDT connection, and so
                // no connection control to advance.
                if (cyclic->isConnectionCreated(Direction::MasterToDevice)) {
                    cyclic->getConnectionControlMasterToDevice().updateConnectionControl();
                }
            }
            hw().sendCyclicData();
            ring().step(1);
            hw().processEndOfCycle();
        }
    }

    // Turns a call into its result code, with Success for a call that threw no DeviceApiException.
    // Exceptions of other types pass through and fail the test, and return values such as false
    // are dropped.
    template <typename Call>
    static DeviceApiResult::Type codeOf(Call call)
    {
        try {
            call();
        } catch (const DeviceApiException& e) {
            return e.getResultCode();
        }
        return DeviceApiResult::Success;
    }

    // Declared before the aspects, which hold its address, so that it is destroyed after them.
    DeviceAPI::BusParameterList list;
    std::vector<std::unique_ptr<DeviceSercosAspect>> aspects;
    // Not owning: these are the pointers handed to the aspects in addAspect().
    std::vector<Sercos::Master::MasterCyclicCommunication*> cyclics;
};

// Binds one aspect by topological address and one by Sercos address, then checks each through the
// other kind of address. A slave takes a single device, and a refused aspect can try again once
// the slave is free.
TEST_F(AspectOnRing, DevicesBindToTheRingsSlavesByEitherAddress)
{
    bringUpToPhase2(3);
    DeviceSercosAspect& first = byTopology(1);
    DeviceSercosAspect& second = addAspect();
    second.setIdentificationMode(DeviceAPI::AddressIdentification::ByBusSpecificAddress);
    // The third drive is looked up by the Sercos address it has on the ring, and the check below
    // expects topological address 3 for it.
    second.setConfiguredBusSpecificDeviceAddress(DeviceAPI::BusSpecificDeviceAddress(sercosAddressOf(3)));
    ASSERT_TRUE(first.connectWithPhysicalSlave());
    ASSERT_TRUE(second.connectWithPhysicalSlave());
    EXPECT_EQ(first.getTopologicalAddress().getAsUint32(), 1u);
    EXPECT_EQ(second.getTopologicalAddress().getAsUint32(), 3u);
    EXPECT_EQ(first.getRealBusSpecificDeviceAddress().getAsUint16(), sercosAddressOf(1));
    EXPECT_EQ(first.getSafeNodeName(7), "TopoAdr: 1 SercosAdr: " + std::to_string(sercosAddressOf(1)) +
                                            " StructureInstance: 7");
    // The slave keeps its device as a BusAspectIf pointer, so the aspect is cast to that base
    // before the two are compared.
    EXPECT_EQ(master->getPhysicalSlave(Sercos::TopologicalAddress(3u))->getConnectedDevice(),
              static_cast<DeviceAPI::BusAspectIf*>(&second));

    // Slave 3 already belongs to the second aspect, so this one gets DeviceInUse. Address 9 lies
    // beyond the three drives and gives NoPhysicalSlaveConnected instead.
    DeviceSercosAspect& intruder = byTopology(3);
    EXPECT_EQ(codeOf([&] { intruder.connectWithPhysicalSlave(); }), DeviceApiResult::DeviceInUse);
    DeviceSercosAspect& nowhere = byTopology(9);
    EXPECT_EQ(codeOf([&] { nowhere.connectWithPhysicalSlave(); }), DeviceApiResult::NoPhysicalSlaveConnected);

    second.disconnectFromPhysicalSlave();
    EXPECT_FALSE(master->getPhysicalSlave(Sercos::TopologicalAddress(3u))->hasConnectedDevice());
    // The aspect refused above binds now without being configured again, so a refusal leaves its
    // configuration usable.
    EXPECT_TRUE(intruder.connectWithPhysicalSlave());
}

TEST_F(AspectOnRing, MappingFillsTheDirectionsBufferAndBoundsItsData)
{
    bringUpToPhase2(1);
    DeviceSercosAspect& aspect = byTopology(1);
    ASSERT_TRUE(aspect.connectWithPhysicalSlave());
    std::uint32_t word = 0;
    // Being bound is not enough: before the first mapping there is neither data to read nor a
    // buffer to hand out.
    EXPECT_EQ(codeOf([&] { aspect.readCyclicMappedBusParameterData(0, word); }),
              DeviceApiResult::SlaveToMasterDataMissing);
    EXPECT_EQ(codeOf([&] { aspect.getBufferToMasterCyclicData(Direction::DeviceToMaster); }),
              DeviceApiResult::ConnectionNotAvailable);

    // Any direction but 1 is the master's MDT.
    const std::uint32_t control = aspect.mapBusSpecificParameterIdToMasterCyclicConfiguration(
        static_cast<Direction::Type>(7), Sercos::IDN::DriveControl.getIdnNumber(), 2);
    // The capacity is passed in bytes, while the result is the number of IDNs written, here 1.
    unsigned int idns[8]{};
    ASSERT_EQ(aspect.getMasterCyclicConfiguration(Direction::MasterToDevice, idns, sizeof idns), 1u);
    EXPECT_EQ(idns[0], Sercos::IDN::DriveControl.getIdnNumber());
    EXPECT_EQ(aspect.getMasterCyclicConfiguration(Direction::DeviceToMaster, idns, sizeof idns), 0u);
    EXPECT_EQ(aspect.getMasterIDNDataPos(static_cast<Direction::Type>(7), Sercos::IDN::DriveControl), control);
    // The mapping above filled the MDT direction alone, so reading from the slave still has no
    // data.
    EXPECT_EQ(codeOf([&] { aspect.readCyclicMappedBusParameterData(0, word); }),
              DeviceApiResult::SlaveToMasterDataMissing);

    const std::uint32_t status = aspect.mapBusSpecificParameterIdToMasterCyclicConfiguration(
        Direction::DeviceToMaster, Sercos::IDN::DriveStatus.getIdnNumber(), 2);
    Sercos::ConnectionTelegramDataBuffer* at = aspect.getBufferToMasterCyclicData(Direction::DeviceToMaster);
    ASSERT_EQ(at->getMaxCyclicDataSizeInByte(), 1498u);

    // The last bytes of the 1498: a 4-byte value fits at 1494, not at 1496.
    struct Case {
        std::uint32_t position;
        int width;
        DeviceApiResult::Type code;
    };
    // An access passes when position plus width is at most 1498: 1497 + 1 = 1498 passes, 1497 + 2
    // = 1499 does not. The last row guards against overflow, since 0xFFFFFFFF + 4 wraps to 3 in 32
    // bits and a plain sum would let it through.
    for (const Case& c : {Case{1494, 4, DeviceApiResult::Success}, Case{1496, 4, DeviceApiResult::BusParameterDataHandle},
                          Case{1496, 2, DeviceApiResult::Success}, Case{1497, 2, DeviceApiResult::BusParameterDataHandle},
                          Case{1497, 1, DeviceApiResult::Success}, Case{1498, 1, DeviceApiResult::BusParameterDataHandle},
                          Case{0xFFFFFFFFu, 4, DeviceApiResult::BusParameterDataHandle}}) {
        SCOPED_TRACE(std::to_string(c.position) + "/" + std::to_string(c.width));
        std::uint8_t byte = 0x5A;
        std::uint16_t half = 0x5AA5;
        std::uint32_t full = 0x5AA55AA5;
        const auto read = [&] {
            // The width is chosen through the type of the variable passed, which selects the 1, 2
            // or 4 byte form of the call.
            if (c.width == 1) {
                aspect.readCyclicMappedBusParameterData(c.position, byte);
            } else if (c.width == 2) {
                aspect.readCyclicMappedBusParameterData(c.position, half);
            } else {
                aspect.readCyclicMappedBusParameterData(c.position, full);
            }
        };
        const auto write = [&] {
            if (c.width == 1) {
                aspect.writeCyclicMappedBusParameterData(c.position, byte);
            } else if (c.width == 2) {
                aspect.writeCyclicMappedBusParameterData(c.position, half);
            } else {
                aspect.writeCyclicMappedBusParameterData(c.position, full);
            }
        };
        // Writing goes to the MDT and reading comes from the AT, so each case checks the limit in
        // both directions.
        EXPECT_EQ(codeOf(write), c.code);
        EXPECT_EQ(codeOf(read), c.code);
    }

    // Values land at their byte offset in the processor's byte order, unaligned or not.
    const std::uint32_t value = 0x12345678;
    aspect.writeCyclicMappedBusParameterData(control + 1, value);
    std::uint32_t copied = 0;
    // Copying bytes with memcpy needs no alignment at the source, which a cast to a 32-bit pointer
    // would.
    std::memcpy(&copied, aspect.getBufferToMasterCyclicData(Direction::MasterToDevice)->getCyclicDataRef(control + 1), 4);
    EXPECT_EQ(copied, value);
    // The low byte comes first: 0x34 then 0x12 is read back as 0x1234 on a little-endian
    // processor, which this test takes for granted.
    std::memcpy(at->getCyclicDataRef(status), "\x34\x12", 2);
    std::uint16_t statusWord = 0;
    aspect.readCyclicMappedBusParameterData(status, statusWord);
    EXPECT_EQ(statusWord, 0x1234);
}

// An encoder fed by this device and configured again (or after a cold reset) maps the
// same value a second time: it gets the entry it has, while another length is refused.
TEST_F(AspectOnRing, AValueMappedAgainKeepsItsEntryUnlessItsLengthDiffers)
{
    bringUpToPhase2(1);
    DeviceSercosAspect& aspect = byTopology(1);
    ASSERT_TRUE(aspect.connectWithPhysicalSlave());
    const std::uint32_t status = aspect.mapBusSpecificParameterIdToMasterCyclicConfiguration(
        Direction::DeviceToMaster, Sercos::IDN::DriveStatus.getIdnNumber(), 2);
    const std::uint32_t position = aspect.mapBusSpecificParameterIdToMasterCyclicConfiguration(
        Direction::DeviceToMaster, Sercos::IDN::ActPos.getIdnNumber(), 4);

    EXPECT_EQ(aspect.mapBusSpecificParameterIdToMasterCyclicConfiguration(
                  Direction::DeviceToMaster, Sercos::IDN::ActPos.getIdnNumber(), 4),
              position);
    EXPECT_EQ(aspect.mapBusSpecificParameterIdToMasterCyclicConfiguration(
                  Direction::DeviceToMaster, Sercos::IDN::DriveStatus.getIdnNumber(), 2),
              status);
    // ActPos already has an entry of 4 bytes. Asking for 2 cannot share it, so the call throws
    // instead of returning the old position.
    EXPECT_THROW(aspect.mapBusSpecificParameterIdToMasterCyclicConfiguration(
                     Direction::DeviceToMaster, Sercos::IDN::ActPos.getIdnNumber(), 2),
                 Sercos::IDNExists);
    // Five mapping calls were made, two new, two repeated and one refused, and the configuration
    // still lists two IDNs.
    unsigned int idns[8]{};
    EXPECT_EQ(aspect.getMasterCyclicConfiguration(Direction::DeviceToMaster, idns, sizeof idns), 2u)
        << "no second entry";
    // The master's own mapping still names an IDN mapped twice.
    EXPECT_THROW(aspect.mapIdn(Direction::DeviceToMaster, Sercos::IDN::ActPos.getIdnNumber(), 4), Sercos::IDNExists);
}

// Makes the service channel fail on purpose, so that a successful read or write can only have been
// served from the cyclic data.
TEST_F(AspectOnRing, MappedParametersAreServedFromTheCyclicDataWhileOperational)
{
    bringUpToPhase2(1);
    DeviceSercosAspect& aspect = byTopology(1);
    ASSERT_TRUE(aspect.connectWithPhysicalSlave());
    const std::uint32_t control = aspect.mapBusSpecificParameterIdToMasterCyclicConfiguration(
        Direction::MasterToDevice, Sercos::IDN::DriveControl.getIdnNumber(), 2);
    const std::uint32_t status = aspect.mapBusSpecificParameterIdToMasterCyclicConfiguration(
        Direction::DeviceToMaster, Sercos::IDN::DriveStatus.getIdnNumber(), 2);
    // Both parameters are mapped by now. The connections activated here are the ones that carry
    // them in CP4.
    activate();
    upToPhase4();
    aspect.updateConnectionStatus();
    // Runs a few cycles so that real telegrams have arrived before the state is checked. State 0
    // is the one a device shows in CP4 while its slave answers.
    cycleAspects(5);
    EXPECT_EQ(aspect.getDeviceCommunicationState(), 0u);

    // From now on the slave's service channel answers every request with an error.
    SercosSim::Fault refusal;
    refusal.kind = SercosSim::FaultKind::serviceChannelError;
    // The fault begins with the ring's present cycle. The test relies on it lasting, with cycles
    // at 0, until clearFaults() is called at the end.
    refusal.fromCycle = ring().cycle();
    refusal.cycles = 0;
    ring().injectFault(0, refusal);

    std::uint16_t cyclicStatus = 0;
    aspect.readCyclicMappedBusParameterData(status, cyclicStatus);
    // Preset to a pattern, so that a call which reports success without filling the buffer shows
    // up in the comparison below.
    unsigned short read = 0xFFFF;
    EXPECT_EQ(aspect.readAsyncDataBlocking(Sercos::IDN::DriveStatus.getIdnNumber(), Element::OperationData, &read, 2),
              DeviceApiResult::Success);
    EXPECT_EQ(read, cyclicStatus);
    read = 0xFFFF;
    const DeviceAPI::AsyncBusCommunicationResult queued =
        aspect.readAsyncDataNonBlocking(Sercos::IDN::DriveStatus.getIdnNumber(), Element::OperationData, &read, 2);
    // The second part is the request id. It is 0 here because the value was delivered at once and
    // there is nothing to fetch later.
    EXPECT_EQ(queued, DeviceAPI::AsyncBusCommunicationResult(DeviceApiResult::Success, 0u));
    EXPECT_EQ(read, cyclicStatus);

    unsigned short command = 0x8000;
    EXPECT_EQ(aspect.writeAsyncDataBlocking(Sercos::IDN::DriveControl.getIdnNumber(), Element::OperationData, &command, 2),
              DeviceApiResult::Success);
    // The written word is looked up in the MDT buffer at the position the mapping returned, which
    // shows where the write went.
    std::uint16_t inMdt = 0;
    std::memcpy(&inMdt, aspect.getBufferToMasterCyclicData(Direction::MasterToDevice)->getCyclicDataRef(control), 2);
    EXPECT_EQ(inMdt, 0x8000);

    // Another element, or the bus not operational: over the refusing service channel.
    EXPECT_NE(aspect.readAsyncDataBlocking(Sercos::IDN::DriveStatus.getIdnNumber(), Element::Attribute, &read, 2),
              DeviceApiResult::Success);
    // In CP3 the mapping still exists, but the same read that worked in CP4 now goes to the
    // service channel and fails.
    setPhase(PhaseNumerical::Cp3);
    EXPECT_NE(aspect.readAsyncDataBlocking(Sercos::IDN::DriveStatus.getIdnNumber(), Element::OperationData, &read, 2),
              DeviceApiResult::Success);
    ring().clearFaults(0, SercosSim::FaultKind::serviceChannelError);
}

// Takes a working device to CP4, silences its slave and follows the communication state through
// the loss and the return to CP2.
TEST_F(AspectOnRing, ALostSlaveIsReportedOnceAndNoDataAfterward)
{
    bringUpToPhase2(1);
    DeviceSercosAspect& aspect = byTopology(1);
    ASSERT_TRUE(aspect.connectWithPhysicalSlave());
    aspect.mapBusSpecificParameterIdToMasterCyclicConfiguration(Direction::MasterToDevice,
                                                                Sercos::IDN::DriveControl.getIdnNumber(), 2);
    aspect.mapBusSpecificParameterIdToMasterCyclicConfiguration(Direction::DeviceToMaster,
                                                                Sercos::IDN::DriveStatus.getIdnNumber(), 2);
    activate();
    upToPhase4();
    aspect.updateConnectionStatus();
    cycleAspects(5);
    ASSERT_EQ(aspect.getDeviceCommunicationState(), 0u);

    SercosSim::Fault silent;
    silent.kind = SercosSim::FaultKind::silent;
    silent.fromCycle = ring().cycle();
    silent.cycles = 0;
    ring().injectFault(0, silent);
    // One missed telegram is tolerated, so several cycles run before the loss is expected.
    cycleAspects(6);
    EXPECT_NE(aspect.getDeviceCommunicationState(), 0u);
    setPhase(PhaseNumerical::Cp2);
    cycleAspects(1);
    // Outside CP4 the state comes from the phase: in CP2 it is 1, although the slave is still
    // silent.
    EXPECT_EQ(aspect.getDeviceCommunicationState(), 1u);
    ring().clearFaults(0, SercosSim::FaultKind::silent);
}

// A device deleted while the hardware holds its connections (between the activation at
// the entry to CP2 and the buffer registration, as a PLC task's failed creation or a
// module's unload can meet them): the manager keeps its ends, since the hardware has them,
// but none names the deleted aspect; the rest of the phase-up leaves them out and the
// other device's data go on. Once the bus falls below CP2 they are gone.
TEST_F(AspectOnRing, AnAspectDeletedWhileItsConnectionsAreActiveLeavesNoEndNamingIt)
{
    bringUpToPhase2(2);
    byTopology(1);
    byTopology(2);
    for (auto& aspect : aspects) {
        ASSERT_TRUE(aspect->connectWithPhysicalSlave());
        aspect->mapBusSpecificParameterIdToMasterCyclicConfiguration(Direction::MasterToDevice,
                                                                    Sercos::IDN::DriveControl.getIdnNumber(), 2);
        aspect->mapBusSpecificParameterIdToMasterCyclicConfiguration(Direction::DeviceToMaster,
                                                                    Sercos::IDN::DriveStatus.getIdnNumber(), 2);
    }
    manager().activateConnectionsViaCoSeMa();
    // Two devices with one MDT and one AT connection each make 4.
    ASSERT_EQ(manager().getActivatedConnections().size(), 4u);

    // Kept for comparing addresses only. The object is deleted by the next statement, so this
    // pointer must never be dereferenced.
    const DeviceAPI::BusAspectIf* const deleted = aspects.back().get();
    aspects.pop_back();
    // Keeps cyclics in step with aspects, since cycleAspects() walks both.
    cyclics.pop_back();
    EXPECT_EQ(manager().getConnectionsCount(), 4u) << "the hardware holds them until the bus falls below CP2";
    // Collects the producer and the consumers of each connection anew at every call, so it can be
    // used again after the manager has dropped connections.
    const auto ends = [this] {
        std::vector<const Sercos::Master::ConnectionPartner*> all;
        for (Sercos::Master::Connection* connection : manager().getConnections()) {
            all.push_back(connection->getProducer());
            all.insert(all.end(), connection->getConsumers().begin(), connection->getConsumers().end());
        }
        return all;
    };
    for (const Sercos::Master::ConnectionPartner* end : ends()) {
        // The master's own ends stand for no device, so they are left out of the comparison.
        if (!end->isSercosMaster()) {
            EXPECT_NE(end->getDevice(), deleted);
        }
    }

    // The rest of the phase-up: timing, buffers, length check; then cycles in CP4.
    hw().calculateTelegramLayout();
    hw().calculateSlaveTiming();
    hw().transferTimingToSlaves();
    manager().registerConnectionDataBuffersToTelegrams();
    manager().checkThatTheConfiguredLengthOfTheCrossCommunictionConnectionsAreCorrect();
    manager().printToLoggerActiveCoSeMaConnection();
    upToPhase4();
    aspects.front()->updateConnectionStatus();
    cycleAspects(5);
    EXPECT_EQ(aspects.front()->getDeviceCommunicationState(), 0u);

    setPhase(PhaseNumerical::Cp1);
    manager().reactToSercosPhaseFallsBelowPhase2();
    // Of the 4 connections the deleted device's two are gone, and the two of the remaining device
    // stay.
    EXPECT_EQ(manager().getConnectionsCount(), 2u);
    for (const Sercos::Master::ConnectionPartner* end : ends()) {
        if (!end->isSercosMaster()) {
            EXPECT_EQ(end->getDevice(), static_cast<DeviceAPI::BusAspectIf*>(aspects.front().get()));
        }
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
