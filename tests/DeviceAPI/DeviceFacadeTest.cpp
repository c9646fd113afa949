/*
 * Drives the device facade against fake devices, a fake bus master and a real device manager. A
 * test creates devices by handle, sets their mode and slave, and connects them or runs cycles. It
 * then reads what the fakes counted and what was published, logged or traced. Walks over the
 * devices fall into two kinds: connecting passes a device's exception to the caller, while the
 * cyclic walks trace it and go on. Deletion takes several steps: a device is marked, and a later
 * cycle removes it once the bus is offline, its slave is disconnected and no caller holds it.
 */
#include "Cds/CdsLogger.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceShellCommands.hpp"
#include "DeviceAPI/OpenSafety/OpenSafetyAspectIf.hpp"
#include "DeviceAPI/OpenSafety/SafeLogicControllerIf.hpp"
#include "DeviceFacadeTestSupport.hpp"
#include "Diagnostic/DiagnosticsRecordFixture.hpp"
#include "Runtime/CmpLog.hpp"
#include "Runtime/CmpLogTestHooks.hpp"
#include "Support/DiagnosticsRecord.hpp"
#include "Util/TraceCapture.hpp"
#include "common/TestWaits.hpp"
#include "fakes/FakeSafeLogicController.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace DeviceFacadeTest;
using DeviceAPI::WorkingMode;
using Fakes::FakeDriveDevice;

// A wait for the logger task: it writes when the host lets it.
constexpr unsigned int LogWaitMs = TestCommon::StandingLimitMs;

// Gives each test its own factory and facade on top of the diagnostics record. The log and the
// armed mutex failures live outside the fixture, so they are reset around each test.
class DeviceFacadeTest : public DiagnosticsRecordFixture {
protected:
    void SetUp() override
    {
        DiagnosticsRecordFixture::SetUp();
        // The log is one shared instance. Entries left by an earlier test would satisfy the wait
        // in logTexts too early and hand it old text.
        Runtime::CmpLog::instance().clear();
        Cds::CdsLogger::getInst()->setLogger(&Runtime::CmpLog::instance());
    }
    void TearDown() override
    {
        // The facade and its manager are destroyed only after TearDown. Clearing first keeps a
        // failure that was armed but not met from hitting a lock taken while they are taken down.
        Os::testing::clearMutexFailures();
        DiagnosticsRecordFixture::TearDown();
    }

    // A device whose desired mode is the given one, adapted (as CP2 does).
    std::uint32_t createBusDevice(WorkingMode::type mode, bool slaveThere, std::uint32_t slaveAt = 1)
    {
        const std::uint32_t handle = facade().createBusDeviceAndReturnHandle();
        configure(handle, mode, slaveThere, slaveAt);
        return handle;
    }
    std::uint32_t createDrive(WorkingMode::type mode, bool slaveThere, std::uint32_t slaveAt = 1)
    {
        const std::uint32_t handle = facade().createBusDriveAndReturnHandle();
        configure(handle, mode, slaveThere, slaveAt);
        return handle;
    }
    // The desired mode alone changes nothing until it is adapted, so both calls are needed before
    // a test connects. Activated with no slave there gives a device that stays unbound; Simulated
    // needs no slave.
    void configure(std::uint32_t handle, WorkingMode::type mode, bool slaveThere, std::uint32_t slaveAt)
    {
        setUp.device(handle).setDesiredWorkingMode(mode);
        setUp.device(handle).adaptWorkingMode();
        setUp.aspect(handle).slaveAvailable = slaveThere;
        setUp.aspect(handle).slaveTopologicalAddress = slaveAt;
    }
    // The cast to a reference throws when the handle belongs to something other than a drive, so a
    // mixed-up handle fails the test at once.
    FakeDriveDevice& drive(std::uint32_t handle) { return dynamic_cast<FakeDriveDevice&>(setUp.device(handle)); }

    DeviceAPI::DeviceFacade& facade() { return setUp.facade; }

    // Returns the texts of the entries present after the wait, oldest first as the log holds them,
    // not just the number waited for. Callers take the last one.
    static std::vector<std::string> logTexts(std::size_t count)
    {
        EXPECT_TRUE(Runtime::testing::waitForLogEntries(Runtime::CmpLog::instance(), count, LogWaitMs));
        std::vector<std::string> texts;
        for (const auto& entry : Runtime::CmpLog::instance().entries()) {
            texts.push_back(entry.text);
        }
        return texts;
    }

    // Declared before setUp, which is built from it and is destroyed first, so the factory
    // outlives the facade that uses it.
    Fakes::FakeDeviceFactory factory;
    FacadeUnderTest setUp{factory};
};

TEST_F(DeviceFacadeTest, ConnectingCountsBoundAndSimulatedDevicesAndTheDrivesApart)
{
    // Of the seven devices made here, four count as connected: the bound and the simulated one of
    // each kind. Two of those are drives. The two activated ones without a slave and the encoder
    // are left out.
    const std::uint32_t bound = createBusDevice(WorkingMode::Activated, true, 4);
    const std::uint32_t missing = createBusDevice(WorkingMode::Activated, false);
    const std::uint32_t simulated = createBusDevice(WorkingMode::Simulated, false);
    const std::uint32_t boundDrive = createDrive(WorkingMode::Activated, true, 7);
    const std::uint32_t simulatedDrive = createDrive(WorkingMode::Simulated, false);
    const std::uint32_t missingDrive = createDrive(WorkingMode::Activated, false);
    facade().createEncoderFedByEventAndReturnHandle();
    EXPECT_EQ(facade().getNumberOfAllConnectedDevices(), 0u);
    EXPECT_EQ(facade().getNumberOfAllConnectedDrives(), 0u);

    facade().connectPhysicalSlaves();

    EXPECT_EQ(facade().getNumberOfAllConnectedDevices(), 4u);
    EXPECT_EQ(facade().getNumberOfAllConnectedDrives(), 2u);
    // Once bound, a device logs under the topological address of its slave, here 4 and 7. Unbound
    // and simulated devices keep 0.
    EXPECT_EQ(setUp.device(bound).getInstanceIdForLogging(), 4u);
    EXPECT_EQ(setUp.device(boundDrive).getInstanceIdForLogging(), 7u);
    EXPECT_EQ(setUp.device(missing).getInstanceIdForLogging(), 0u);
    EXPECT_EQ(setUp.device(simulated).getInstanceIdForLogging(), 0u) << "a simulated device has no slave";
    // The loop variable hides the helper of the same name, hence the explicit this. The missing
    // drive is in the list on purpose: the reset does not depend on finding a slave.
    for (const std::uint32_t drive : {boundDrive, simulatedDrive, missingDrive}) {
        EXPECT_EQ(this->drive(drive).resetDeviceControlCalls.load(), 1u) << "reset before the connection";
    }

    // The message carries drives before devices, the order of the log text as well. Swapping them
    // would still look plausible, so both positions are checked.
    const auto publication = onlyPublication();
    EXPECT_EQ(publication.messageIndex, 217u);
    EXPECT_EQ(publication.parameters[0], 2u) << "drives first";
    EXPECT_EQ(publication.parameters[1], 4u);
    EXPECT_EQ(publication.typeFlags, 0u);
    EXPECT_EQ(logTexts(1).back(), "Devices used: Axis: 2 - Total Devices: 4");

    // The counts stand until the next connection; disconnecting does not reset them.
    facade().disconnectPhysicalSlaves();
    EXPECT_EQ(facade().getNumberOfAllConnectedDevices(), 4u);
    EXPECT_EQ(setUp.device(bound).getInstanceIdForLogging(), 0u);
    // State 1 is what an unbound device shows; the test of the OpenSafety lookup relies on the
    // same value.
    EXPECT_EQ(setUp.aspect(bound).physicalSlaveConnectionState.load(), 1u);
}

TEST_F(DeviceFacadeTest, ConnectingWithoutDevicesStillReportsZeroAndZero)
{
    // Zero devices are a result too: the message and the log line still come, once, with both
    // counts at 0.
    facade().connectPhysicalSlaves();
    const auto publication = onlyPublication();
    EXPECT_EQ(publication.messageIndex, 217u);
    EXPECT_EQ(publication.parameters[0], 0u);
    EXPECT_EQ(publication.parameters[1], 0u);
    EXPECT_EQ(logTexts(1).back(), "Devices used: Axis: 0 - Total Devices: 0");
}

TEST_F(DeviceFacadeTest, OnlyDevicesFoundBySercosAddressAreCheckedForDuplicates)
{
    const std::uint32_t bySercos = createBusDevice(WorkingMode::Activated, true);
    const std::uint32_t byPosition = createBusDevice(WorkingMode::Activated, true);
    // Simulated and without a slave, yet its address 300 is expected in the check: the
    // identification mode decides, not the working mode. The device found by position stays out
    // although address 18 is configured. 300 also shows that addresses are not cut to one byte.
    const std::uint32_t alsoBySercos = createDrive(WorkingMode::Simulated, false);
    setUp.aspect(bySercos).setIdentificationMode(DeviceAPI::AddressIdentification::ByBusSpecificAddress);
    setUp.aspect(bySercos).setConfiguredBusSpecificDeviceAddress(DeviceAPI::BusSpecificDeviceAddress(17));
    setUp.aspect(byPosition).setConfiguredBusSpecificDeviceAddress(DeviceAPI::BusSpecificDeviceAddress(18));
    setUp.aspect(alsoBySercos).setIdentificationMode(DeviceAPI::AddressIdentification::ByBusSpecificAddress);
    setUp.aspect(alsoBySercos).setConfiguredBusSpecificDeviceAddress(DeviceAPI::BusSpecificDeviceAddress(300));

    facade().connectPhysicalSlaves();
    EXPECT_EQ(setUp.busMaster.reportedBusAddresses(), (std::vector<std::uint16_t>{17, 300}));
}

// A device to be found by a Sercos address that was never configured (or whose address was
// refused) has no slave to look for: it stops neither the check nor the binding of others.
TEST_F(DeviceFacadeTest, ADeviceFoundBySercosAddressWithoutOneIsLeftOutOfTheCheck)
{
    // Has the identification mode but no address. Had it stopped the walk, the drive made after it
    // would be neither reported as 20 nor bound.
    const std::uint32_t unconfigured = createBusDevice(WorkingMode::Activated, false);
    const std::uint32_t bound = createDrive(WorkingMode::Activated, true, 2);
    setUp.aspect(unconfigured).setIdentificationMode(DeviceAPI::AddressIdentification::ByBusSpecificAddress);
    setUp.aspect(bound).setIdentificationMode(DeviceAPI::AddressIdentification::ByBusSpecificAddress);
    setUp.aspect(bound).setConfiguredBusSpecificDeviceAddress(DeviceAPI::BusSpecificDeviceAddress(20));

    EXPECT_NO_THROW(facade().connectPhysicalSlaves());
    EXPECT_EQ(setUp.busMaster.reportedBusAddresses(), (std::vector<std::uint16_t>{20}));
    EXPECT_EQ(facade().getNumberOfAllConnectedDevices(), 1u);
    EXPECT_EQ(setUp.device(bound).getInstanceIdForLogging(), 2u);
}

TEST_F(DeviceFacadeTest, AFailingConnectionGivesTheLockBackAndReportsNothing)
{
    const std::uint32_t first = createBusDevice(WorkingMode::Activated, true);
    const std::uint32_t failing = createBusDevice(WorkingMode::Activated, true);
    const std::uint32_t last = createBusDevice(WorkingMode::Activated, true);
    // The walk goes in order of creation. The first device is bound and counted, this one throws,
    // and the last is not tried, which gives the count 1 and no connect call below.
    setUp.aspect(failing).throwOnConnect = true;
    EXPECT_EQ(failureOf([&] { facade().connectPhysicalSlaves(); }), (Failure{-2, "Physical Slave not found"}));
    EXPECT_EQ(facade().getNumberOfAllConnectedDevices(), 1u) << "the count reached so far";
    EXPECT_EQ(setUp.aspect(last).connectCalls.load(), 0u);
    // The message is published only after a complete walk, so a partial count is not announced.
    EXPECT_TRUE(Support::Diagnostics::published().empty());
    EXPECT_EQ(facade().getDeviceByHandle(first)->getType(), 0) << "the lock is free";
}

// "First" is the order in which the PLC created the devices, also once the 32-bit count of
// device handles has wrapped (after 4294967295 devices) and a later device got a smaller
// handle than an earlier one. Each row places its devices at addresses of its own.
TEST_F(DeviceFacadeTest, TheOpenSafetyAspectComesFromTheFirstDeviceBoundAtTheAddress)
{
    struct Row {
        const char* name;
        // Where the handle count stands as the row's first device is made; 0: where it is.
        std::uint32_t nextHandle;
    };
    std::uint32_t address = 3;
    // With the count set to 0xFFFFFFFE, the unbound device gets that handle, the drive gets
    // 0xFFFFFFFF and the safe device a small one after the wrap. A search by ascending handle
    // would then meet the safe device before the drive and return its aspect where -46 is
    // expected. Starting at 0xFFFFFFFF moves the wrap one device earlier.
    for (const Row row : {Row{"away from the wrap", 0}, Row{"wrap after the drive", 0xFFFFFFFEu},
                          Row{"wrap after the first device", 0xFFFFFFFFu}}) {
        SCOPED_TRACE(row.name);
        if (row.nextHandle != 0) {
            setUp.manager.setNextHandleForTest(row.nextHandle);
        }
        const std::uint32_t unbound = createBusDevice(WorkingMode::Activated, false, address);
        const std::uint32_t drive = createDrive(WorkingMode::Activated, true, address);
        // The factory looks at this switch when it makes a device, so only the two made before it
        // is turned off have the aspect.
        factory.withOpenSafety = true;
        const std::uint32_t safe = createBusDevice(WorkingMode::Activated, true, address);
        const std::uint32_t safeFurther = createBusDevice(WorkingMode::Activated, true, address + 2);
        factory.withOpenSafety = false;
        facade().connectPhysicalSlaves();
        // A precondition for the lookup: the first device configured at this address is not bound,
        // so it has to be passed over and the drive is the first that counts.
        ASSERT_EQ(setUp.aspect(unbound).physicalSlaveConnectionState.load(), 1u);

        const Failure none{-46, "No OpenSafetyAspect for Topological Address found"};
        EXPECT_EQ(failureOf([&] { facade().getOpenSafetyAspectByTopologicalAddress(address); }), none)
            << "the drive comes first and has none, although the later device " << safe << " (the drive "
            << drive << ") at the address has one";
        // An address with no device gives the same failure as one whose device has no aspect.
        EXPECT_EQ(failureOf([&] { facade().getOpenSafetyAspectByTopologicalAddress(address + 1); }), none);
        const auto further = facade().getOpenSafetyAspectByTopologicalAddress(address + 2);
        EXPECT_EQ(further.get(), setUp.device(safeFurther).getOpenSafetyAspect());
        EXPECT_EQ(further->getSafeNodeName(7), "safe node 7");
        // Devices of earlier rows stay registered. A row uses its address and the two after it, so
        // steps of 10 (3, 13, 23) keep the rows apart.
        address += 10;
    }
}

TEST_F(DeviceFacadeTest, SafeCommunicationIsConfiguredAcyclicCyclicLoggerAndOnlyWithAController)
{
    // A project without a safe logic controller is a normal case: the call returns quietly.
    EXPECT_NO_THROW(facade().configureSafeCommunicationForSlc());
    const std::uint32_t handle = facade().createBusSafeLogicControllerAndReturnHandle();
    auto& controller = dynamic_cast<Fakes::FakeSafeLogicController&>(setUp.device(handle));
    facade().configureSafeCommunicationForSlc();
    EXPECT_EQ(controller.calls(), (std::vector<std::string>{"acyclic", "cyclic", "logger"}));

    // The fake notes a step before it runs this hook. Throwing at "cyclic" therefore records two
    // more steps and skips "logger", and the exception reaches the caller unchanged.
    controller.onConfigure = [](const std::string& call) {
        if (call == "cyclic") {
            throw DeviceAPI::DeviceApiException(static_cast<DeviceAPI::DeviceApiResult::Type>(-22), "createSafeNode");
        }
    };
    EXPECT_EQ(failureOf([&] { facade().configureSafeCommunicationForSlc(); }), (Failure{-22, "createSafeNode"}));
    controller.onConfigure = nullptr;

    // A controller on its way out is not configured, and that is no failure of the phase.
    Util::Trace::Capture capture(DeviceTrace, Util::Trace::Severity::warning);
    controller.markForDeletion();
    EXPECT_NO_THROW(facade().configureSafeCommunicationForSlc());
    // Three steps from the complete run and two from the broken one make 5. Any further call would
    // mean that the marked controller was configured after all.
    EXPECT_EQ(controller.calls().size(), 5u);
    EXPECT_TRUE(capture.contains("getSafeLogicDevice without slc available"));
}

TEST_F(DeviceFacadeTest, ADeviceWhoseUpdateAlwaysThrowsDoesNotStopTheOthers)
{
    const std::uint32_t first = createBusDevice(WorkingMode::Activated, true);
    const std::uint32_t failing = createBusDevice(WorkingMode::Activated, true, 6);
    const std::uint32_t last = createDrive(WorkingMode::Activated, true);
    facade().connectPhysicalSlaves();
    // The two failures sit in different walks: this device throws while being updated, the drive
    // below while being controlled. Each must be caught per device, or the devices after it would
    // miss their cycle.
    setUp.aspect(failing).throwOnUpdate = true;
    drive(last).throwOnControl = true;
    Util::Trace::Capture capture(DeviceTrace, Util::Trace::Severity::debug);
    for (int i = 0; i < 5; ++i) {
        setUp.cycle();
    }
    EXPECT_EQ(setUp.aspect(first).updateDeviceStatusCalls.load(), 5u);
    EXPECT_EQ(setUp.aspect(failing).updateDeviceStatusCalls.load(), 5u);
    EXPECT_EQ(setUp.aspect(last).updateDeviceStatusCalls.load(), 5u);
    EXPECT_EQ(drive(last).controlDeviceCalls.load(), 5u);
    // One trace line per cycle, under the logging id taken from the slave address: 6 was given
    // explicitly, 1 is the helper's default that the drive got.
    EXPECT_EQ(capture.count("UpdateOrDeleteDeviceObject failed for logging instance 6"), 5u);
    EXPECT_EQ(capture.count("ControlDeviceObject failed for logging instance 1"), 5u);
}

TEST_F(DeviceFacadeTest, OnlyDevicesWithCyclicControlAreControlled)
{
    const std::uint32_t plain = createBusDevice(WorkingMode::Activated, true);
    const std::uint32_t driveHandle = createDrive(WorkingMode::Activated, true);
    facade().createEncoderFedByEventAndReturnHandle();
    // Called directly and not through a cycle, so only the control walk runs and the update count
    // of the plain device stays 0. That device and the encoder are passed over without an error.
    facade().controlDeviceObjects(DeviceAPI::ReadingSpan{}, 1);
    EXPECT_EQ(drive(driveHandle).controlDeviceCalls.load(), 1u);
    EXPECT_EQ(setUp.aspect(plain).updateDeviceStatusCalls.load(), 0u);
}

TEST_F(DeviceFacadeTest, MarkedDevicesGoOnlyInAnOfflineCycleAndAConnectedOneIsTriedAgain)
{
    const std::uint32_t connected = createDrive(WorkingMode::Activated, true);
    const std::uint32_t fixed = facade().createStaticBusDriveAndReturnHandle();
    const std::uint32_t kept = createBusDevice(WorkingMode::Activated, true);
    facade().connectPhysicalSlaves();
    // Disconnected beforehand, so in the first cycle nothing but the bus still being up keeps this
    // device. The other drive stays connected and has a second reason to stay.
    setUp.aspect(fixed).disconnectFromPhysicalSlave();
    unsigned int axisTold = 0;
    drive(connected).motion().onInformAxis = [&] { ++axisTold; };
    facade().getDeviceByHandle(connected)->markForDeletion();
    // A static device is prepared for deletion by a call of its own; the sweep then has to remove
    // it as static too.
    facade().getDeviceByHandle(fixed)->prepareStaticDeviceForDelete();

    setUp.cycle();
    EXPECT_TRUE(setUp.isRegistered(connected));
    EXPECT_TRUE(setUp.isRegistered(fixed));
    EXPECT_EQ(setUp.aspect(connected).updateDeviceStatusCalls.load(), 1u) << "updated while the bus is up";

    setUp.busMaster.offline = true;
    // Read beforehand, because the earlier cycle has already asked. The difference of one shows
    // that the answer is fetched once for the whole walk and not per device.
    const unsigned int queries = setUp.busMaster.offlineQueries.load();
    setUp.cycle();
    EXPECT_EQ(setUp.busMaster.offlineQueries.load(), queries + 1) << "asked once per cycle";
    EXPECT_FALSE(setUp.isRegistered(fixed)) << "a static device goes as static";
    EXPECT_TRUE(setUp.isRegistered(connected)) << "still connected: refused with -4";
    // The axis hears of the deletion only when it really happens; a refused attempt must not make
    // it let go of its drive.
    EXPECT_EQ(axisTold, 0u);

    setUp.aspect(connected).disconnectFromPhysicalSlave();
    setUp.cycle();
    EXPECT_FALSE(setUp.isRegistered(connected)) << "tried again in the next cycle";
    EXPECT_EQ(axisTold, 1u);
    EXPECT_TRUE(setUp.isRegistered(kept));
    // Three devices were made and two are gone, so only the one that was not marked remains.
    EXPECT_EQ(facade().getNumberOfAllAvailableDevices(), 1u);
}

// The lock fails to be given back after the device is already gone: the walk goes on with
// the next device and reads nothing of the destroyed one.
TEST_F(DeviceFacadeTest, ADeletionThatFailsAfterDestroyingTheDeviceLeavesTheSweepIntact)
{
    const std::uint32_t doomed = createBusDevice(WorkingMode::Activated, true, 12);
    const std::uint32_t next = createBusDevice(WorkingMode::Activated, true);
    facade().connectPhysicalSlaves();
    setUp.aspect(doomed).disconnectFromPhysicalSlave(); // keeps its logging id 12
    facade().getDeviceByHandle(doomed)->markForDeletion();
    setUp.busMaster.offline = true;

    Util::Trace::Capture capture(DeviceTrace, Util::Trace::Severity::debug);
    // Hits the release of the lock, so the deletion has done its work by the time it throws.
    Os::testing::injectMutexFailure("DeviceLock", Os::testing::MutexOperation::unlock);
    setUp.cycle();
    EXPECT_FALSE(setUp.isRegistered(doomed));
    EXPECT_EQ(setUp.aspect(next).updateDeviceStatusCalls.load(), 1u);
    // The device no longer exists when this line is traced, so its id 12 must have been read
    // before the deletion was tried.
    EXPECT_TRUE(capture.contains("UpdateOrDeleteDeviceObject failed for logging instance 12"));
}

TEST_F(DeviceFacadeTest, ADeviceHeldByACallerIsSweptOnlyAfterTheCallerLetsGo)
{
    const std::uint32_t handle = createBusDevice(WorkingMode::Activated, false);
    // The returned object holds the device in use until it is released. The device has no slave,
    // so this hold alone stands in the way of its removal.
    auto held = facade().getAsyncBusCommunicationAspectByHandle(handle);
    facade().getDeviceByHandle(handle)->markForDeletion();
    EXPECT_EQ(failureOf([&] { facade().getDeviceByHandle(handle); }), (Failure{-1, "Invalid Handle"}))
        << "the handle fails at once";
    setUp.busMaster.offline = true;
    setUp.cycle();
    // Marking closes the handle for new callers at once, while the device stays registered for the
    // one that already has it.
    ASSERT_TRUE(setUp.isRegistered(handle));
    EXPECT_EQ(held->readAsyncDataBlocking(0x8000u, DeviceAPI::BusParameterElement::OperationData, nullptr, 0),
              DeviceAPI::DeviceApiResult::Success)
        << "the caller's device is still there";
    // Letting go does not delete anything by itself; the next cycle does.
    held.release();
    setUp.cycle();
    EXPECT_FALSE(setUp.isRegistered(handle));
}

// The PLC's deletion of a device gives up the requests it placed through it: with the bus up
// the device stays bound until the bus goes offline, but its requests are let go in the
// first cycle in which no call holds it (none can be placed through it after that), once.
TEST_F(DeviceFacadeTest, AMarkedDeviceLetsGoOfThePlcsRequestsOnceNoCallHoldsIt)
{
    const std::uint32_t marked = createBusDevice(WorkingMode::Activated, true);
    const std::uint32_t kept = createBusDevice(WorkingMode::Activated, true, 2);
    facade().connectPhysicalSlaves();
    auto held = facade().getAsyncBusCommunicationAspectByHandle(marked);
    facade().getDeviceByHandle(marked)->markForDeletion();
    setUp.cycle();
    // The bus is still up here and the device bound, so this step depends only on the hold, not on
    // the conditions for deletion.
    EXPECT_EQ(setUp.aspect(marked).plcRequestsLetGo.load(), 0u) << "a call still holds it";
    held.release();
    setUp.cycle();
    EXPECT_EQ(setUp.aspect(marked).plcRequestsLetGo.load(), 1u);
    setUp.cycle();
    EXPECT_EQ(setUp.aspect(marked).plcRequestsLetGo.load(), 1u) << "once";
    setUp.busMaster.offline = true;
    // Requests are already let go, but a bound device is refused for deletion, so it has to be
    // disconnected before the cycle can remove it.
    setUp.aspect(marked).disconnectFromPhysicalSlave();
    setUp.cycle();
    EXPECT_FALSE(setUp.isRegistered(marked));
    // The count of the unmarked device stays 0: letting go concerns only the device that the PLC
    // deleted.
    EXPECT_EQ(setUp.aspect(kept).plcRequestsLetGo.load(), 0u);
}

TEST_F(DeviceFacadeTest, TheBusWalksVisitBusDevicesOnly)
{
    const std::uint32_t a = createBusDevice(WorkingMode::Activated, true);
    // Simulated and without a slave, yet it is a bus device, so each walk below must reach it
    // exactly once, like the bound one.
    const std::uint32_t b = createDrive(WorkingMode::Simulated, false);
    const std::uint32_t encoder = facade().createEncoderFedByBusDeviceAndReturnHandle();
    facade().saveIpAddressInDevices();
    facade().discardIpAddressOfAllBusDevices();
    facade().updateDeviceConnections();
    facade().disconnectPhysicalSlaves();
    for (const std::uint32_t handle : {a, b}) {
        EXPECT_EQ(setUp.aspect(handle).saveIpAddressCalls.load(), 1u);
        EXPECT_EQ(setUp.aspect(handle).resetIpAddressCalls.load(), 1u);
        EXPECT_EQ(setUp.aspect(handle).updateConnectionStatusCalls.load(), 1u);
        EXPECT_EQ(setUp.aspect(handle).disconnectCalls.load(), 1u);
    }

    setUp.device(a).setDesiredWorkingMode(WorkingMode::Activated);
    setUp.device(b).setDesiredWorkingMode(WorkingMode::Activated);
    setUp.device(encoder).setDesiredWorkingMode(WorkingMode::Simulated);
    EXPECT_EQ(facade().getNumberOfDesiredActivatedBusDevices(), 2u) << "the encoder has no bus";
    // Only the current mode falls back to Simulated; the desired one is kept. That is why adapting
    // afterwards brings both bus devices back to Activated without setting anything again.
    facade().resetCurrentWorkingModeForAllDevices();
    EXPECT_EQ(setUp.aspect(b).currentWorkingMode.load(), WorkingMode::Simulated);
    EXPECT_EQ(setUp.device(a).getCurrentWorkingMode(), WorkingMode::Simulated);
    facade().adaptWorkingModeForAllDevices();
    EXPECT_EQ(setUp.aspect(b).currentWorkingMode.load(), WorkingMode::Activated);
    EXPECT_EQ(setUp.device(encoder).getCurrentWorkingMode(), WorkingMode::Simulated);
}

TEST_F(DeviceFacadeTest, NoWalkKeepsTheLockWhenTheLockOrADeviceFails)
{
    const std::uint32_t handle = createBusDevice(WorkingMode::Activated, true);
    // Failures of this lock arrive with code 0 and the name of the operation, unlike the parameter
    // list, whose lock has its own code -71.
    Os::testing::injectMutexFailure("DeviceLock", Os::testing::MutexOperation::unlock);
    EXPECT_EQ(failureOf([&] { facade().adaptWorkingModeForAllDevices(); }), (Failure{0, "giveLock"}));
    Os::testing::injectMutexFailure("DeviceLock", Os::testing::MutexOperation::lock);
    EXPECT_EQ(failureOf([&] { facade().updateOrDeleteDeviceObjects(DeviceAPI::ReadingSpan{}, 1, DeviceAPI::ReadingSpan{}); }), (Failure{0, "takeLock"}));

    Util::Trace::Capture capture(DeviceTrace, Util::Trace::Severity::info);
    Os::testing::injectMutexFailure("DeviceLock", Os::testing::MutexOperation::lock);
    // This count swallows the lock failure. The lock was not even taken, so nothing was counted,
    // and the trace reads 0 of 0.
    EXPECT_EQ(facade().getNumberOfDesiredActivatedBusDevices(), 0u) << "no exception, the count reached";
    EXPECT_TRUE(capture.contains("numberOfActivatedDevices = 0 of 0!"));
    // Now the lock fails on release, after the walk, so the full count of 1 is returned.
    Os::testing::injectMutexFailure("DeviceLock", Os::testing::MutexOperation::unlock);
    EXPECT_EQ(facade().getNumberOfDesiredActivatedBusDevices(), 1u);

    // The motion task can take the lock: nothing above kept it.
    std::thread motionTask([&] { setUp.cycle(); });
    // The join also makes the cycle complete before its update count is read.
    motionTask.join();
    EXPECT_EQ(setUp.aspect(handle).updateDeviceStatusCalls.load(), 1u);
}

TEST_F(DeviceFacadeTest, ClearingACyclicConfigurationWaitsAMomentAndReachesTheAspect)
{
    const std::uint32_t handle = createBusDevice(WorkingMode::Activated, true);
    // The fake aspect notes the direction it was given, so the comparison shows both that the call
    // arrived and that it came exactly once.
    facade().clearMasterCyclicConfigurationWithShortIdleTime(handle,
                                                             DeviceAPI::MasterCommunicationType::DeviceToMaster);
    EXPECT_EQ(setUp.aspect(handle).clearedDirections,
              (std::vector<DeviceAPI::MasterCommunicationType::Type>{
                  DeviceAPI::MasterCommunicationType::DeviceToMaster}));
    EXPECT_EQ(failureOf([&] {
                  // Handle 99 was not given out: the lookup fails with -1 before any aspect is
                  // reached.
                  facade().clearMasterCyclicConfigurationWithShortIdleTime(
                      99, DeviceAPI::MasterCommunicationType::MasterToDevice);
              }),
              (Failure{-1, "Invalid Handle"}));
}

TEST_F(DeviceFacadeTest, BusParameterOperationsGoToTheList)
{
    const DeviceAPI::BusParameterListHandleType handle = facade().createEntryInBusParameterList();
    // The first entry of a fresh list has this named handle. The name holds only for whoever
    // creates the first entry, so the order of creation matters.
    EXPECT_EQ(handle, DeviceAPI::BusParameterListHandleType::SercosAddressParameter);
    facade().registerBusSpecificParameterId(handle, DeviceAPI::DeviceBuses::Sercos, 0x8011u);
    EXPECT_EQ(facade().getBusSpecificParameterId(handle, DeviceAPI::DeviceBuses::Sercos), 0x8011u);
    facade().deleteEntryInBusParameterList(handle);
    EXPECT_EQ(failureOf([&] { facade().getBusSpecificParameterId(handle, DeviceAPI::DeviceBuses::Sercos); }).code,
              -69);
}

TEST_F(DeviceFacadeTest, TheShellCommandPrintsTheNumberOfAllDevicesMarkedOnesIncluded)
{
    facade().createBusDeviceAndReturnHandle();
    const std::uint32_t marked = facade().createBusDriveAndReturnHandle();
    facade().createEncoderFedByEventAndReturnHandle();
    // A marked device no longer answers to its handle but is still registered, so the command
    // prints 3 and not 2.
    facade().getDeviceByHandle(marked)->markForDeletion();

    ::testing::internal::CaptureStdout();
    getNumberOfAllDevices();
    // The command keeps its facade in shared state that the fixture does not set, so it has to
    // cope with none.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "no facade: nothing";

    DeviceAPI::DeviceShell::setDeviceFacade(&facade());
    ::testing::internal::CaptureStdout();
    getNumberOfAllDevices();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "3\n");

    Os::testing::injectMutexFailure("DeviceLock", Os::testing::MutexOperation::lock);
    ::testing::internal::CaptureStdout();
    getNumberOfAllDevices();
    // Not the name of the operation that failed.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "getNumberOfAllDevices failed (an internal failure of the module)\n");
    // The pointer set above would outlive this test's facade. It is taken back here so that a
    // later command does not reach a destroyed object.
    DeviceAPI::DeviceShell::setDeviceFacade(nullptr);
}

TEST(DeviceFacade, RefusesToWorkWithoutItsManagerOrList)
{
    Fakes::FakeBusMaster master;
    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    DeviceAPI::BusParameterList list(os);
    Fakes::FakeDeviceFactory factory;
    DeviceAPI::DeviceManager manager(factory, os);
    // The constructor itself throws, so no facade comes to exist. Both refusals use -67, and only
    // the text tells which part is absent.
    EXPECT_EQ(failureOf([&] { DeviceAPI::DeviceFacade(master, os, nullptr, nullptr, &list); }),
              (Failure{-67, "DeviceManager resulted in NULL-pointer!"}));
    EXPECT_EQ(failureOf([&] { DeviceAPI::DeviceFacade(master, os, &manager, nullptr, nullptr); }),
              (Failure{-67, "BusParameterList resulted in NULL-pointer!"}));
    // The fourth argument may be null, unlike the manager and the list. Connecting then still
    // works and merely leaves out the message.
    DeviceAPI::DeviceFacade withoutLogger(master, os, &manager, nullptr, &list);
    EXPECT_NO_THROW(withoutLogger.connectPhysicalSlaves()) << "no logger: nothing published";
}

} // namespace
