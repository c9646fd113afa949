// A PLC task's calls on a device's bus aspect beside the phase task and the motion task:
// an encoder configured again on its bus device while the phase task binds the device, the
// first cyclic mapping of a plain bus device while the phase task enters CP2 and hands the
// device its connection, and a drive's diagnosis reset while the motion task copies the
// drive's telegram. Built into the ThreadSanitizer program as well, which judges every
// value the tasks share.

#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/Drives/DriveIf.hpp"
#include "DeviceAPI/Encoders/EncoderBusConnector.hpp"
#include "DeviceAPI/Encoders/EncoderIf.hpp"
#include "DeviceAPI/MasterCommunicationType.hpp"
#include "DeviceAPI/MotionAspectIf.hpp"
#include "DeviceAPI/SercosAspects/Q519CompatibleBusAspectIf.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "Sercos/IDN.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "SercosSim/Fault.hpp"
#include "Util/Exceptions.hpp"

#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using SystemTest::Phase;

constexpr std::uint32_t InputLength = 4;

std::uint32_t inputData() { return Sercos::IDN::IoInputData.getIdnNumber(); }

// The station echoes its outputs into its inputs from CP3 on; nothing the master sends
// overwrites outputs that are not in its telegram.
void setStationOutputs(SercosSim::Ring& ring, std::int64_t value)
{
    const SercosSim::Ring::Lock held = ring.lock();
    ring.slave(0).parameters().find(Sercos::IDN::IoOutputData)->setInteger(value);
}

// The bus down to CP0 and up again, rounds times, while the PLC task runs; false when the
// bus did not get there.
bool passThroughCp0(SystemTest::SercosRingSystem& system, Phase::Type top, int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        if (!system.reach(Phase::Cp0) || !system.reach(top)) {
            return false;
        }
    }
    return true;
}

// The data source of an encoder fed by a bus device, as the device interface's binding
// reaches it.
DeviceAPI::Encoders::EncoderBusConnector* connectorOf(DeviceAPI::DeviceFacadeIf& devices, std::uint32_t encoder)
{
    return dynamic_cast<DeviceAPI::Encoders::EncoderBusConnector*>(
        devices.getEncoderByHandle(encoder)->getEncoderHardwareIf());
}

TEST(BusEncoderConfigurationRace, AnEncoderConfiguredAgainWhileThePhaseTaskBindsItsDeviceReadsTheDevicesInputs)
{
    SystemTest::SercosRingSystem system("io address=1\n");
    DeviceAPI::DeviceFacadeIf& devices = system.devices();
    const std::uint32_t station = devices.createBusDeviceAndReturnHandle();
    devices.getBusAspectByHandle(station)->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(1));
    const std::uint32_t encoder = devices.createEncoderFedByBusDeviceAndReturnHandle();
    DeviceAPI::Encoders::EncoderBusConnector* const connector = connectorOf(devices, encoder);
    ASSERT_NE(connector, nullptr);
    // As the binding's fc_encoderinitializeforbuscommunication does, each time the PLC's
    // program configures the encoder: the station's input data, mapped again.
    const auto configure = [&] { connector->initializeCommunication(station, devices, inputData(), InputLength); };
    configure();
    constexpr std::int64_t Inputs = 0x0BADCAFE;
    setStationOutputs(system.ring(), Inputs);
    ASSERT_TRUE(system.start() && system.reach(Phase::Cp4)) << "the bus did not reach CP4";

    // The mapping is refused from CP2 on (the connections are active then): it goes
    // through while the bus is below, where the phase task binds the station again.
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> configured{0};
    std::thread plc([&] {
        while (!stop.load()) {
            try {
                configure();
                ++configured;
            } catch (const Util::Exception&) {
            }
            std::this_thread::sleep_for(200us);
        }
    });
    const bool cycled = passThroughCp0(system, Phase::Cp4, 2);
    stop = true;
    plc.join();
    ASSERT_TRUE(cycled) << "the bus did not come back to CP4";
    EXPECT_GT(configured.load(), 0u) << "no configuration went through below CP2";
    // The encoder reads the station's inputs through the data its device holds.
    const auto motion = devices.getMotionAspectByHandle(encoder);
    EXPECT_TRUE(system.waitInRingTime([&] { return motion->readPositionFeedbackValue() == Inputs; }, 5000ms))
        << "the encoder reads " << motion->readPositionFeedbackValue();
}

TEST(FirstCyclicMappingRace, PlainBusDevicesGetTheirFirstMappingWhileThePhaseTaskEntersCp2)
{
    SystemTest::SercosRingSystem system("io address=1\n");
    DeviceAPI::DeviceFacadeIf& devices = system.devices();
    // Bound to no slave (no address): the phase task still hands each its connection at
    // every CP2, and leaves a connection without a slave out of the activation.
    constexpr int Count = 40;
    std::uint32_t handles[Count];
    for (std::uint32_t& handle : handles) {
        handle = devices.createBusDeviceAndReturnHandle();
    }
    ASSERT_TRUE(system.start()) << "the bus did not reach NRT";

    // As the binding's fc_configurecyclicdataaddidn does: the first mapping of a direction
    // makes its connection. Refused from CP2 on; tried again a moment later.
    std::atomic<bool> stop{false};
    std::atomic<int> mapped{0};
    std::thread plc([&] {
        for (int next = 0; next < Count && !stop.load();) {
            try {
                const auto aspect = devices.getBusAspectByHandle(handles[next]);
                auto& q519 = dynamic_cast<DeviceAPI::Q519CompatibleBusAspectIf&>(*aspect.get());
                (void)q519.mapIdn(DeviceAPI::MasterCommunicationType::DeviceToMaster, inputData(), InputLength);
                ++next;
                ++mapped;
            } catch (const Util::Exception&) {
            }
            std::this_thread::sleep_for(500us);
        }
    });
    const bool cycled = system.reach(Phase::Cp2) && passThroughCp0(system, Phase::Cp2, 2);
    stop = true;
    plc.join();
    ASSERT_TRUE(cycled) << "the bus did not come back to CP2";
    EXPECT_GT(mapped.load(), 0);
    // Each mapped device shows its mapping; the others none.
    for (int i = 0; i < Count; ++i) {
        const auto aspect = devices.getBusAspectByHandle(handles[i]);
        auto& q519 = dynamic_cast<DeviceAPI::Q519CompatibleBusAspectIf&>(*aspect.get());
        unsigned int idns[4] = {};
        EXPECT_EQ(q519.getMasterCyclicConfiguration(DeviceAPI::MasterCommunicationType::DeviceToMaster, idns,
                                                    sizeof idns),
                  i < mapped.load() ? 1u : 0u)
            << "device " << i;
    }
    // Left out of every activation, their connections never had a number: none of their
    // buffers was offered to the hardware.
    EXPECT_EQ(Sercos::Master::CoSeMa::testing::refusedBufferRegistrations(), 0u);
}

TEST(DriveDiagnosisResetRace, APlcTaskResetsTheDrivesDiagnosisWhileTheMotionTaskCopiesItsTelegram)
{
    SystemTest::SercosRingSystem system(SystemTest::driveLines(1));
    DeviceAPI::DeviceFacadeIf& devices = system.devices();
    const std::uint32_t handle = devices.createBusDriveAndReturnHandle();
    devices.getBusAspectByHandle(handle)->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(1));
    ASSERT_TRUE(system.start() && system.reach(Phase::Cp4)) << "the bus did not reach CP4";
    const auto drive = devices.getDriveByHandle(handle);
    const auto aspect = devices.getBusAspectByHandle(handle);

    // As the binding's fc_busdeviceresetbusdevicediagnosis does, every few cycles: with no
    // error nothing is reset; a drive error that comes is reset over the service channel.
    constexpr int Errors = 3;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> resets{0};
    std::thread plc([&] {
        while (!stop.load()) {
            try {
                aspect->resetBusDeviceDiagnosis();
                ++resets;
            } catch (const Util::Exception&) {
            }
            std::this_thread::sleep_for(300us);
        }
    });
    const auto slaveInError = [&] {
        const SercosSim::Ring::Lock held = system.ring().lock();
        return system.ring().slave(0).class1Pending();
    };
    int cleared = 0;
    for (; cleared < Errors; ++cleared) {
        SercosSim::Fault error;
        error.kind = SercosSim::FaultKind::driveError;
        error.cycles = 1;
        system.ring().injectFaultFromNextCycle(0, error);
        // Latched by the drive in the cycle the fault hits, until its diagnosis is reset.
        if (!system.waitInRingTime([&] { return system.ring().faultLog().size() > static_cast<std::size_t>(cleared); },
                                   5000ms) ||
            !system.waitInRingTime([&] { return !slaveInError() && !drive->checkError(); }, 5000ms)) {
            break;
        }
    }
    stop = true;
    plc.join();
    EXPECT_EQ(cleared, Errors) << "a drive error stayed";
    EXPECT_GT(resets.load(), 0u);
}

} // namespace ZV_TEST_FILE_NAMESPACE
