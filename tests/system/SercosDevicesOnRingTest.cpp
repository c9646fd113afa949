// End to end on the simulated ring, through the device facade as the PLC binding calls it:
// two drives and a plain bus device bound to their slaves (by topological address and by
// Sercos address), the bus brought to CP4 by the phase control, a coordinate axis on the
// first drive moved by a positioning job through the cyclic telegrams, a drive error seen
// by the axis and reported once, the axis's reset running the drive's reset procedure
// command, and the bus down to NRT and up again with the same devices on the same slaves.

#include "Cds/DeviceApiFunctionWrapper.hpp"
#include "DeviceAPI/AddressIdentification.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/BusParameterListHandleType.hpp"
#include "DeviceAPI/BusSpecificDeviceAddress.hpp"
#include "DeviceAPI/MasterCommunicationType.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceDep.hpp"
#include "RTMotionProcess/RuntimeLogSupport.hpp"
#include "Sercos/IDN.hpp"
#include "SercosSim/Fault.hpp"
#include "Support/DiagnosticsRecord.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using SystemTest::Phase;
using SystemTest::PlcState;

constexpr std::uint32_t DiagnosticNumberHandle = 3;
constexpr std::uint32_t GenericErrorDiagnostic = 215;
constexpr std::uint32_t SpecificErrorDiagnostic = 213;

std::size_t publicationsOf(std::uint32_t index, std::uint64_t address)
{
    const auto all = Support::Diagnostics::published();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const auto& publication) {
        return publication.messageIndex == index && publication.parameters[0] == address;
    }));
}

std::size_t countOf(const std::vector<std::string>& texts, const std::string& text)
{
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

std::int64_t actualPosition(SercosSim::Ring& ring, std::size_t slave)
{
    SercosSim::Ring::Lock held = ring.lock();
    return ring.slave(slave).parameters().find(Sercos::IDN::ActPos)->asInteger();
}

class SercosDevicesOnRing : public RTMotionProcessTest::RuntimeLogFixture {
protected:
    SercosDevicesOnRing() { Support::Diagnostics::clear(); }

    SystemTest::SercosRingSystem system{"drive address=11\ndrive address=12\nio address=13\n"};
};

TEST_F(SercosDevicesOnRing, DrivesAndADeviceBoundMovedFaultedResetAndBackAfterNrt)
{
    ASSERT_TRUE(system.start());
    DeviceAPI::DeviceFacadeIf& devices = system.devices();

    // The PLC's devices: a drive at topological address 1, a drive at Sercos address 12
    // (the second slave) and a bus device at topological address 3.
    const std::uint32_t first = devices.createBusDriveAndReturnHandle();
    const std::uint32_t second = devices.createBusDriveAndReturnHandle();
    const std::uint32_t plain = devices.createBusDeviceAndReturnHandle();
    devices.getBusAspectByHandle(first)->setIdentificationMode(DeviceAPI::AddressIdentification::ByTopologicalAddress);
    devices.getBusAspectByHandle(first)->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(1));
    devices.getBusAspectByHandle(second)->setIdentificationMode(DeviceAPI::AddressIdentification::ByBusSpecificAddress);
    devices.getBusAspectByHandle(second)->setConfiguredBusSpecificDeviceAddress(DeviceAPI::BusSpecificDeviceAddress(12));
    devices.getBusAspectByHandle(plain)->setIdentificationMode(DeviceAPI::AddressIdentification::ByTopologicalAddress);
    devices.getBusAspectByHandle(plain)->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(3));
    // The second drive sends its diagnostic number in its AT.
    devices.getBusAspectByHandle(second)->mapBusSpecificParameterIdToMasterCyclicConfiguration(
        DeviceAPI::MasterCommunicationType::DeviceToMaster, DeviceAPI::BusParameterListHandleType(DiagnosticNumberHandle),
        4);

    RefValueChain::AxisIf& axis = system.createAxisOn(first);
    ASSERT_TRUE(system.reach(Phase::Cp4));
    EXPECT_EQ(devices.getBusAspectByHandle(first)->getTopologicalAddress().getAsUint32(), 1u);
    EXPECT_EQ(devices.getBusAspectByHandle(second)->getTopologicalAddress().getAsUint32(), 2u);
    EXPECT_EQ(devices.getBusAspectByHandle(second)->getRealBusSpecificDeviceAddress().getAsUint16(), 12u);
    EXPECT_EQ(devices.getBusAspectByHandle(plain)->getTopologicalAddress().getAsUint32(), 3u);
    ASSERT_TRUE(system.waitInRingTime(
        [&] { return devices.getBusAspectByHandle(first)->getDeviceCommunicationState() == 0; }, 20s));
    EXPECT_EQ(devices.getBusAspectByHandle(plain)->getDeviceCommunicationState(), 0u);

    // Powered and moved: the drive follows the MDT set-points, its AT feedback reaches
    // the axis until it stands at the target.
    system.asPlc([&] { axis.setPowerState(true); });
    ASSERT_TRUE(system.waitInRingTime([&] { return system.stateOf(axis) == PlcState::Standstill; }, 20s));
    system.asPlc([&] { axis.setHomed(0.0); });
    RefValueChain::MotionJobIf* job = system.startAbsolute(axis, 90.0, 180.0);
    ASSERT_TRUE(system.waitInRingTime([&] { return system.stateOf(*job) == RefValueChain::JobState::done; }, 30s));
    ASSERT_TRUE(system.waitInRingTime([&] { return std::fabs(system.positionOf(axis) - 90.0) < 1e-6; }, 20s))
        << system.positionOf(axis);
    const std::int64_t atTarget = actualPosition(system.ring(), 0);
    EXPECT_NE(atTarget, 0) << "the drive model moved";
    EXPECT_EQ(actualPosition(system.ring(), 1), 0) << "the other drive stayed";
    (void)loggedTexts();

    // A drive error of the first drive: the axis stops in ErrorStop, the diagnosis is
    // reported once, as generic (its diagnostic number is not in its AT).
    SercosSim::Fault error;
    error.kind = SercosSim::FaultKind::driveError;
    error.cycles = 1;
    error.code = 0xF2000815;
    system.ring().injectFaultFromNextCycle(0, error);
    ASSERT_TRUE(system.waitInRingTime([&] { return system.stateOf(axis) == PlcState::ErrorStop; }, 20s));
    system.runFor(50ms);
    EXPECT_EQ(publicationsOf(GenericErrorDiagnostic, 1), 1u);
    auto texts = loggedTexts();
    EXPECT_EQ(countOf(texts, "C1D from Sercos slave at Topological Address 1: diagnostic number not mapped"), 1u)
        << ::testing::PrintToString(texts);

    // The axis's reset runs the reset procedure command over the service channel.
    system.asPlc([&] { axis.startReset(); });
    ASSERT_TRUE(system.waitInRingTime([&] { return system.stateOf(axis) == PlcState::Standstill; }, 10s))
        << "state " << static_cast<int>(system.stateOf(axis));
    {
        SercosSim::Ring::Lock held = system.ring().lock();
        EXPECT_FALSE(system.ring().slave(0).class1Pending()) << "the drive's error is cleared";
    }

    // The second drive reports its error with its diagnostic number, once.
    error.code = 0xF2004711;
    system.ring().injectFaultFromNextCycle(1, error);
    ASSERT_TRUE(system.waitInRingTime([&] { return publicationsOf(SpecificErrorDiagnostic, 2) > 0; }, 20s));
    system.runFor(50ms);
    EXPECT_EQ(publicationsOf(SpecificErrorDiagnostic, 2), 1u);
    EXPECT_EQ(publicationsOf(GenericErrorDiagnostic, 2), 0u);
    texts = loggedTexts();
    EXPECT_EQ(countOf(texts, "C1D from Sercos slave at Topological Address 2: diagnostic number 0xf2004711"), 1u)
        << ::testing::PrintToString(texts);

    // Down to NRT and up again: the same devices and handles on the same slaves.
    ASSERT_TRUE(system.reach(Phase::Nrt));
    ASSERT_TRUE(system.reach(Phase::Cp4));
    EXPECT_EQ(devices.getBusAspectByHandle(first)->getTopologicalAddress().getAsUint32(), 1u);
    EXPECT_EQ(devices.getBusAspectByHandle(second)->getTopologicalAddress().getAsUint32(), 2u);
    EXPECT_EQ(devices.getBusAspectByHandle(plain)->getTopologicalAddress().getAsUint32(), 3u);
    EXPECT_EQ(devices.getNumberOfAllConnectedDevices(), 3u);
    // The motion task takes the bus's state at the start of its pass: the axis's state and its
    // reset count from the first pass that saw the bus in operation again, which a loaded host
    // may run well after the master got there.
    ASSERT_TRUE(system.waitInRingTime(
        [&] { return devices.getBusAspectByHandle(first)->getDeviceCommunicationState() == 0; }, 20s));

    // The axis moves again, powered anew as a PLC program does after the bus was away.
    if (system.stateOf(axis) == PlcState::ErrorStop) {
        system.asPlc([&] { axis.startReset(); });
        ASSERT_TRUE(system.waitInRingTime([&] { return system.stateOf(axis) != PlcState::ErrorStop; }, 10s));
    }
    system.asPlc([&] { axis.setPowerState(false); });
    ASSERT_TRUE(system.waitInRingTime([&] { return system.stateOf(axis) == PlcState::Disabled; }, 10s))
        << "state " << static_cast<int>(system.stateOf(axis));
    system.asPlc([&] { axis.setPowerState(true); });
    ASSERT_TRUE(system.waitInRingTime([&] { return system.stateOf(axis) == PlcState::Standstill; }, 20s));
    // The bus was away: the axis is homed again where it stands.
    system.asPlc([&] { axis.setHomed(0.0); });
    const std::int64_t before = actualPosition(system.ring(), 0);
    job = system.startAbsolute(axis, 90.0, 180.0);
    ASSERT_TRUE(system.waitInRingTime([&] { return system.stateOf(*job) == RefValueChain::JobState::done; }, 30s));
    ASSERT_TRUE(system.waitInRingTime([&] { return std::fabs(system.positionOf(axis) - 90.0) < 1e-6; }, 20s))
        << system.positionOf(axis);
    EXPECT_EQ(actualPosition(system.ring(), 0) - before, atTarget);
    (void)loggedTexts();
}

// The runtime may unload the module while the bus stands in its error phase, entered from
// CP4 without a step down: the devices' connections are still active then, and they must go
// with their devices before the master's ends go.
TEST(SercosDevicesOnRingUnload, TheModuleUnloadedInTheErrorPhaseTakesItsDevicesConnectionsApart)
{
    auto system = std::make_unique<SystemTest::SercosRingSystem>("drive address=11\nio address=13\n");
    ASSERT_TRUE(system->start());
    DeviceAPI::DeviceFacadeIf& devices = system->devices();
    const std::uint32_t drive = devices.createBusDriveAndReturnHandle();
    const std::uint32_t station = devices.createBusDeviceAndReturnHandle();
    devices.getBusAspectByHandle(drive)->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(1));
    devices.getBusAspectByHandle(station)->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(2));
    devices.getBusAspectByHandle(station)->mapBusSpecificParameterIdToMasterCyclicConfiguration(
        DeviceAPI::MasterCommunicationType::DeviceToMaster, Sercos::IDN::IoInputData.getIdnNumber(), 4);
    ASSERT_TRUE(system->reach(Phase::Cp4));
    ASSERT_TRUE(system->reach(Phase::Error));
    EXPECT_NO_FATAL_FAILURE(system.reset());
    (void)TestCommon::drainRuntimeLog();
}

// An I/O slave whose communication classes are FixCfg alone has no IP profile: the address
// assignment passes over it, and so does the bus device the PLC made on it. The bus comes
// up to CP4; the device reads no address (0, the empty text), as one never given an address
// reads, and the device on the other slave reads the address that slave was given. With
// the slave first in the ring and last.
TEST(SercosDevicesOnRingWithoutIp, ADeviceOnASlaveWithoutAnIpProfileReadsNoAddressAndTheBusReachesCp4)
{
    struct Ring {
        const char* slaves;
        std::uint32_t withoutIp;
        std::uint32_t withIp;
    };
    for (const Ring& ring : {Ring{"io address=1 scp=FixCfg:1\ndrive address=2\n", 1, 2},
                             Ring{"drive address=1\nio address=2 scp=FixCfg:1\n", 2, 1}}) {
        SCOPED_TRACE(ring.slaves);
        SystemTest::SercosRingSystem system(ring.slaves);
        ASSERT_TRUE(system.start());
        Cds::DeviceApiFunctionWrapper externals(system.devices(), system.master());
        const auto createAt = [&](std::uint32_t topological) {
            tagfc_createbusdeviceandreturnhandle_struct created{-1, 0};
            externals.createbusdeviceandreturnhandle(&created);
            EXPECT_EQ(created.result, 0);
            tagfc_busdevicesetconfiguredtopologicaladdress_struct at{created.deviceHandle, topological, -1};
            externals.busdevicesetconfiguredtopologicaladdress(&at);
            EXPECT_EQ(at.result, 0);
            return created.deviceHandle;
        };
        const std::uint32_t withoutIp = createAt(ring.withoutIp);
        const std::uint32_t withIp = createAt(ring.withIp);
        if (!system.reach(Phase::Cp4)) {
            ADD_FAILURE() << "phase " << system.master().getActualPhase() << ", error "
                          << system.master().getPhaseChangeErrorNumber() << "; " << system.reachNote();
            continue;
        }

        const auto addressOf = [&](std::uint32_t device) {
            auto read = std::make_unique<tagfc_busdevicegetipaddress_struct>();
            read->deviceHandle = device;
            read->result = -1;
            externals.busdevicegetipaddress(read.get());
            EXPECT_EQ(read->result, 0);
            return std::vector<std::string>{read->ipAddress, read->netmask, read->gateway};
        };
        EXPECT_EQ(addressOf(withoutIp), (std::vector<std::string>{"", "", ""})) << "address 0 reads as no text";
        const std::vector<std::string> given = addressOf(withIp);
        EXPECT_EQ(given[0].rfind("172.20.0.", 0), 0u) << given[0];
        EXPECT_NE(given[0], "172.20.0.1") << "the master's own";
        EXPECT_EQ(given[1], "255.255.255.0");
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
