/*
 * Runs drives on a simulated ring through whole cycles and checks what the connection layer
 * carries between device and slave. bringUp takes the ring to CP4 with the given number of drives;
 * write and read then go through a device's establisher to the buffers of its connections with the
 * master, and cycle exchanges these with the slaves. A value written goes out with the next cycle
 * and its feedback arrives one cycle later. The last test stays before any phase-up and covers
 * what a device can ask for without a connection.
 */
#include "Sercos/Master/MasterOnRingTestSupport.hpp"
#include "Sercos/IDNExceptions.hpp"
#include "Sercos/Master/ConnectionsException.hpp"
#include "SercosSim/Fault.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using MasterOnRing::RingDevice;
using Direction = DeviceAPI::MasterCommunicationType;

constexpr std::uint16_t Operate = 0xE000; // on, enable, run

class CyclicOnRing : public MasterOnRing::MasterOnRingFixture {
protected:
    void bringUp(std::uint32_t drives)
    {
        std::string topology = "ring cycle=1ms clock=manual\n";
        for (std::uint32_t address = 1; address <= drives; ++address) {
            topology += "drive address=" + std::to_string(address) + "\n";
        }
        install(topology);
        buildMaster();
        upToPhase2();
        for (std::uint32_t address = 1; address <= drives; ++address) {
            // Mapping has to happen before activate, which fixes the configuration for the cycles
            // that follow.
            mapDrive(addDevice(address));
        }
        activate();
        upToPhase4();
        // The tests expect exact error counts, so the 3 cycles in which the drives' telegrams
        // start to arrive are left out of the supervision.
        supervise = false;
        for (int i = 0; i < 3; ++i) {
            cycle();
        }
        supervise = true;
    }

    // Through the device's establisher, as the drive's aspect writes and reads.
    void write(RingDevice& device, const Sercos::IDN& idn, const void* value, std::uint32_t size)
    {
        device.establisher.writeIdnValueToProducerConnection(&masterEnd(), idn, static_cast<const std::uint16_t*>(value),
                                                             size);
    }
    template <typename T>
    T read(RingDevice& device, const Sercos::IDN& idn)
    {
        T value{};
        device.establisher.readIdnValueFromConsumerConnection(&masterEnd(), idn, reinterpret_cast<std::uint16_t*>(&value),
                                                              sizeof(value));
        return value;
    }

    // The total count, which still includes losses that later good cycles have forgiven.
    std::uint32_t errors(RingDevice& device)
    {
        return device.cyclic.getConnectionControlDeviceToMaster().getNumberOfDetectedConnectionControlErrors();
    }
};

TEST_F(CyclicOnRing, SetPointsReachTheDrivesAndFeedbackComesBackTheNextCycle)
{
    for (const std::uint32_t drives : {2u, 64u}) {
        SCOPED_TRACE(drives);
        bringUp(drives);
        for (auto& device : devices) {
            write(*device, Sercos::IDN::DriveControl, &Operate, 2);
        }
        int waited = 0;
        const auto allOperate = [&] {
            for (auto& device : devices) {
                if ((read<std::uint16_t>(*device, Sercos::IDN::DriveStatus) & 0xC008u) != 0xC008u) {
                    return false;
                }
            }
            return true;
        };
        // Waits at most 20 cycles for each drive's status to show every bit of 0xC008; the ASSERT
        // after the loop then tells a timeout from success.
        while (!allOperate() && waited < 20) {
            cycle();
            ++waited;
        }
        ASSERT_TRUE(allOperate()) << "the drives follow their control words";

        std::deque<std::int32_t> sent; // the command of each cycle, per drive offset
        std::uint32_t mismatches = 0;
        for (std::int32_t n = 0; n < 1000; ++n) {
            const std::int32_t command = 1000 + n * 37;
            for (std::size_t i = 0; i < devices.size(); ++i) {
                // The drive's index is added to the command, so two drives that swapped their data
                // would show up in the same cycle.
                const std::int32_t value = command + static_cast<std::int32_t>(i);
                write(*devices[i], Sercos::IDN::SetPos, &value, 4);
            }
            sent.push_back(command);
            cycle();
            // Keeps the last two commands, so the front is the one of the cycle before. At n = 0
            // there is one entry and nothing is compared; at n = 1 the list holds 1000 and 1037,
            // and drive i must report 1000 + i.
            if (sent.size() > 2) {
                sent.pop_front();
            }
            if (sent.size() == 2) {
                for (std::size_t i = 0; i < devices.size(); ++i) {
                    // What the drive took last cycle came back in this cycle's telegram.
                    if (read<std::int32_t>(*devices[i], Sercos::IDN::ActPos) !=
                        sent.front() + static_cast<std::int32_t>(i)) {
                        // Counted here and checked once after the loop, so feedback that is late
                        // by a cycle gives one failure and not up to 63936 with 64 drives.
                        ++mismatches;
                    }
                }
            }
        }
        EXPECT_EQ(mismatches, 0u);
        for (auto& device : devices) {
            EXPECT_EQ(errors(*device), 0u);
            EXPECT_FALSE(device->cyclic.getConnectionControlDeviceToMaster().getError());
        }
        master.reset(); // in CP4
        devices.clear();
    }
}

TEST_F(CyclicOnRing, OneLostTelegramIsOneLossTwoInARowLatch)
{
    bringUp(2);
    SercosSim::Fault lost;
    lost.kind = SercosSim::FaultKind::lostAt;
    // The fault begins two cycles ahead and hits the first drive alone; the 10 cycles that follow
    // cover both the loss and the recovery.
    lost.fromCycle = ring().cycle() + 2;
    lost.cycles = 1;
    ring().injectFault(0, lost);
    for (int i = 0; i < 10; ++i) {
        cycle();
    }
    Sercos::Master::ConnectionControl& first = devices[0]->cyclic.getConnectionControlDeviceToMaster();
    EXPECT_EQ(errors(*devices[0]), 1u);
    EXPECT_FALSE(first.getError());
    EXPECT_EQ(errors(*devices[1]), 0u);

    lost.fromCycle = ring().cycle() + 2;
    lost.cycles = 2;
    ring().injectFault(0, lost);
    for (int i = 0; i < 10; ++i) {
        cycle();
    }
    EXPECT_TRUE(first.getError());
    // 1 from the first fault plus 2 from the second. The good cycles in between ended the first
    // run but did not lower the total, and it is the two losses in a row that latched.
    EXPECT_EQ(errors(*devices[0]), 3u);
    EXPECT_FALSE(devices[1]->cyclic.getConnectionControlDeviceToMaster().getError());
}

TEST_F(CyclicOnRing, AShortSourceWritesOnlyItsOwnBytes)
{
    bringUp(2);
    RingDevice& device = *devices[0];
    const std::uint32_t full = 0x11223344u;
    write(device, Sercos::IDN::SetPos, &full, 4);
    const std::uint16_t low = 0xAAAAu;
    // The buffer already holds 0x11223344, and these 2 bytes replace its low half, which comes
    // first in memory on a little-endian machine. The upper half 0x1122 must stay, so the size of
    // the source decides how much is written.
    write(device, Sercos::IDN::SetPos, &low, 2);
    std::uint32_t inBuffer = 0;
    std::memcpy(&inBuffer, device.establisher.getCyclicDataRef(&masterEnd(), Sercos::IDN::SetPos), 4);
    EXPECT_EQ(inBuffer, 0x1122AAAAu);
    EXPECT_THROW(write(device, Sercos::IDN::ActPos, &full, 4), Sercos::IDNNotFound)
        << "the feedback is not in what the master produces";
}

TEST_F(CyclicOnRing, BeforeTheFirstMappingThereIsNoConnection)
{
    install("ring cycle=1ms clock=manual\ndrive address=1\n");
    buildMaster();
    RingDevice device(*master, 1);
    unsigned int idns[4]{};
    // Asking for the configuration works without a connection and gives 0 entries, while the data
    // position, the buffer and the control word below throw.
    EXPECT_EQ(device.cyclic.getMasterCyclicConfiguration(Direction::DeviceToMaster, idns, sizeof(idns)), 0u);
    try {
        device.cyclic.getMasterIDNDataPos(Direction::DeviceToMaster, Sercos::IDN::ActPos);
        ADD_FAILURE() << "no connection";
    } catch (const Sercos::Master::ConnectionsException_ConnectionNotFound& e) {
        EXPECT_STREQ(e.what(), "Trying to get the data position of an IDN without connection configured")
            << "a message of its own, not an empty one";
    }
    EXPECT_THROW(device.cyclic.getBufferToMasterCyclicData(Direction::MasterToDevice),
                 Sercos::Master::ConnectionsException_ConnectionNotFound);
    try {
        device.cyclic.getConnectionControlDeviceToMaster();
        ADD_FAILURE() << "nothing mapped";
    } catch (const Sercos::Master::ConnectionsException& e) {
        EXPECT_STREQ(e.what(), "No cyclic Data mapped");
    }
    device.cyclic.clearMasterCyclicConfiguration(Direction::DeviceToMaster); // only traced
    EXPECT_FALSE(device.cyclic.isConnectionCreated(Direction::DeviceToMaster));

    // The first mapping in a direction creates its connection. The result is the byte position in
    // that connection's data: 0 for the 2-byte status, then 2 for ActPos behind it. SetPos is at 0
    // again because it lies in the other connection.
    EXPECT_EQ(device.cyclic.mapIdn(Direction::DeviceToMaster, Sercos::IDN::DriveStatus, 2), 0u);
    EXPECT_EQ(device.cyclic.mapIdn(static_cast<Direction::Type>(2), Sercos::IDN::SetPos, 4), 0u)
        << "any value but 1 is master to device";
    EXPECT_EQ(device.cyclic.mapIdn(Direction::DeviceToMaster, Sercos::IDN::ActPos, 4), 2u);
    EXPECT_EQ(device.cyclic.getMasterCyclicConfiguration(Direction::DeviceToMaster, idns, sizeof(idns)), 2u);
    EXPECT_EQ(idns[1], Sercos::IDN::ActPos.getIdnNumber());
    // Three mappings in two directions share two connections.
    EXPECT_EQ(manager().getConnectionsCount(), 2u);
    master.reset(); // takes the device's ends with its connections
    EXPECT_TRUE(device.establisher.getPartners().empty());
}

} // namespace
