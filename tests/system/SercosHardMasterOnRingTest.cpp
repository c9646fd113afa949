// The Sercos hard-master component loaded by the runtime stand-in over the module on the
// simulated ring, used as a PLC program uses it: only through its externals, looked up by
// name and signature hash, and a callback on its two runtime events.

#include "Cds/CoDeSysFacade.hpp"
#include "Cds/DeviceApiFunctionWrapper.hpp"
#include "Cds/SercosHardMasterExternalsTable.hpp"
#include "DeviceAPI/AddressIdentification.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceDep.hpp"
#include "GeneratedSources/Cds/Components/ModuleGraph.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterDep.hpp"
#include "Runtime/CmpPlc.hpp"
#include "Runtime/PlcRuntime.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteIf.hpp"
#include "SercosSim/Fault.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
namespace Component = Cds::Components::ZavudeVivuruSercosHardMaster;

constexpr std::int32_t Nrt = -1;
constexpr std::int32_t Cp4 = 4;
constexpr std::int32_t ErrorState = 11;
constexpr std::int32_t RequestPending = 298;
constexpr std::int32_t ProcedureRunning = 8;
constexpr std::uint8_t OperationData = 7;
// Procedure commands of the first drive that fail, with what the PLC is told of them.
struct FailingCommand {
    const char* what;
    std::uint32_t idn;
    std::int32_t failure;
};
const FailingCommand FailingCommands[] = {
    {"an IDN that is no procedure command", Sercos::IDN::Class2Diagnostic.getIdnNumber(), -15},
    // The drive ends it with data status 15.
    {"a command the drive refuses", Sercos::IDN::compose('P', 0, 3912, 0, 0).getIdnNumber(), -8000},
};

// What the PLC's callback saw of the two events, each bounded.
struct Seen {
    std::mutex mutex;
    std::vector<std::uint16_t> phaseUp;
    std::vector<std::uint16_t> motionCycle;

    static void callback(EventParam* event)
    {
        auto& self = *static_cast<Seen*>(event->pUserParameter);
        std::lock_guard lock(self.mutex);
        auto& ids = event->EventId == Component::RuntimeEvent::PhaseUp ? self.phaseUp : self.motionCycle;
        if (ids.size() < 3000) {
            ids.push_back(event->usParamId);
        }
    }
    std::vector<std::uint16_t> takePhaseUp()
    {
        std::lock_guard lock(mutex);
        return std::exchange(phaseUp, {});
    }
    std::size_t motionCycleCount()
    {
        std::lock_guard lock(mutex);
        return motionCycle.size();
    }
    std::vector<std::uint16_t> takeMotionCycle()
    {
        std::lock_guard lock(mutex);
        return std::exchange(motionCycle, {});
    }
};

class HardMasterOnRing : public ::testing::Test {
protected:
    HardMasterOnRing()
    {
        Cds::Components::useModuleGraph(&system.module());
        // The runtime's PLC interface is the component's to hand over.
        Cds::CoDeSysFacade::plcComponentInterface.store(nullptr);
    }
    ~HardMasterOnRing() override
    {
        unsubscribe();
        runtime.unload();
        Cds::Components::useModuleGraph(nullptr);
    }

    bool load()
    {
        static const Runtime::ComponentEntry components[] = {
            {"ZavudeVivuruSercosHardMaster", ZavudeVivuruSercosHardMaster__Entry}};
        return runtime.load(components) == 0;
    }

    void subscribe()
    {
        for (const std::uint32_t event : {Component::RuntimeEvent::PhaseUp, Component::RuntimeEvent::MotionCycle}) {
            const RTS_HANDLE handle = runtime.events().IEventOpen(event, Component::RuntimeEvent::Provider, nullptr);
            ASSERT_EQ(runtime.events().IEventRegisterCallbackFunction(handle, &Seen::callback, &seen), 0u);
            handles.push_back(handle);
        }
    }
    void unsubscribe()
    {
        for (const RTS_HANDLE handle : handles) {
            runtime.events().IEventUnregisterCallbackFunction(handle, &Seen::callback);
            runtime.events().IEventClose(handle);
        }
        handles.clear();
    }

    // The external of that name, as the PLC finds it.
    template <typename Record>
    void call(std::string_view name, Record& record)
    {
        const auto& rows = Cds::SercosHardMasterExternals::Rows;
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return name == r.name; });
        ASSERT_NE(row, rows.end()) << name;
        const auto function =
            reinterpret_cast<void (*)(Record*)>(runtime.functions().find(row->name, row->signatureHash));
        ASSERT_NE(function, nullptr) << name;
        function(&record);
    }

    std::int32_t state()
    {
        tagfc_sercosstateget_struct r{-1, -99};
        call("fc_sercosstateget", r);
        EXPECT_EQ(r.result, 0);
        return r.state;
    }
    std::int32_t askPhase(std::int32_t phase)
    {
        tagfc_sercosphaseset_struct r{phase, -1};
        call("fc_sercosphaseset", r);
        return r.result;
    }
    // Asks for the phase and polls the state for it, as a PLC task does; a phase-up the host
    // starved is asked for again (see SercosRingSystem::reach).
    bool lead(std::int32_t phase)
    {
        bool accepted = true;
        const bool reached = system.reachUntil(
            static_cast<SystemTest::Phase::Type>(phase), 30s, [&] { return state() == phase; },
            [&](SystemTest::Phase::Type asked) { accepted = askPhase(asked) == 0 && accepted; });
        return accepted && reached;
    }

    // Polls a request's result while it is pending.
    std::int32_t pollServiceChannel(std::uint16_t address, std::uint32_t request)
    {
        tagfc_readservicechannelresult_struct r{address, request, RequestPending};
        system.waitInRingTime(
            [&] {
                call("fc_readservicechannelresult", r);
                return r.result != RequestPending;
            },
            10s);
        return r.result;
    }

    // Polls a procedure command's status through the external of that name while the
    // command runs, as a PLC task does; false when it still ran after 10 s.
    template <typename Record>
    bool pollWhileTheCommandRuns(std::string_view name, Record& record)
    {
        return system.waitInRingTime(
            [&] {
                call(name, record);
                return record.result != ProcedureRunning;
            },
            10s);
    }

    // The PLC's drive at topological address 1, as the device interface component makes it.
    std::uint32_t createDriveOnSlaveOne()
    {
        DeviceAPI::DeviceFacadeIf& devices = system.devices();
        const std::uint32_t drive = devices.createBusDriveAndReturnHandle();
        devices.getBusAspectByHandle(drive)->setIdentificationMode(
            DeviceAPI::AddressIdentification::ByTopologicalAddress);
        devices.getBusAspectByHandle(drive)->setConfiguredTopologicalAddress(DeviceAPI::TopologicalAddress(1));
        return drive;
    }

    Runtime::PlcRuntime runtime;
    SystemTest::SercosRingSystem system{
        "drive address=1\nparam P-0-3912 attr=0x00090000 command=fail cycles=2\ndrive address=2\n"};
    // The PLC's blocking calls, and the phase control's, time out in the ring's time.
    TestCommon::ServiceChannelWaitsInRingTime ringTime{system.ring()};
    Seen seen;
    std::vector<RTS_HANDLE> handles;
};

TEST_F(HardMasterOnRing, ThePlcLeadsTheBusUpToCp4AndBackAndFollowsItsStepsAndCycles)
{
    const std::uint64_t triggersBefore = runtime.plc().triggerCount("AFTER_RTP");
    // Before CH_INIT2 the bus stands still and no PLC task is triggered.
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(runtime.plc().triggerCount("AFTER_RTP"), triggersBefore);
    ASSERT_TRUE(load());
    // CH_INIT2 handed the PLC interface over and asked for NRT.
    EXPECT_EQ(Cds::CoDeSysFacade::plcComponentInterface.load(), &runtime.plc());
    EXPECT_TRUE(system.waitInRingTime([&] { return state() == Nrt; }, 30s));
    EXPECT_TRUE(system.waitInRingTime([&] { return runtime.plc().triggerCount("AFTER_RTP") > triggersBefore; }, 10s));
    subscribe();

    ASSERT_TRUE(lead(Cp4));
    EXPECT_EQ(seen.takePhaseUp(), (std::vector<std::uint16_t>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // Every motion cycle: after read, before write, end. Some cycles' worth, however long a
    // loaded machine keeps the motion task waiting.
    ASSERT_TRUE(system.waitInRingTime([&] { return seen.motionCycleCount() >= 15; }, 10s));
    std::vector<std::uint16_t> cycles = seen.takeMotionCycle();
    const auto first = std::find(cycles.begin(), cycles.end(), 1);
    cycles.erase(cycles.begin(), first);
    cycles.resize(cycles.size() - cycles.size() % 3);
    ASSERT_GE(cycles.size(), 9u);
    for (std::size_t i = 0; i < cycles.size(); ++i) {
        ASSERT_EQ(cycles[i], i % 3 + 1) << "at " << i;
    }

    ASSERT_TRUE(lead(Nrt));
    const std::vector<std::uint16_t> down = seen.takePhaseUp();
    ASSERT_FALSE(down.empty());
    EXPECT_EQ(down.back(), 1);
    tagfc_sercosdesiredphaseget_struct desired{-1, -99};
    call("fc_sercosdesiredphaseget", desired);
    EXPECT_EQ(desired.phase, Nrt);
}

TEST_F(HardMasterOnRing, AtCp4ThePlcReadsAndWritesIdnsRunsProcedureCommandsAndReadsTheConfiguration)
{
    ASSERT_TRUE(load());
    ASSERT_TRUE(system.waitInRingTime([&] { return state() == Nrt; }, 30s));
    ASSERT_TRUE(lead(Cp4));

    // A read, sync: the vendor code of slave 1.
    std::uint16_t data[8] = {};
    tagfc_readidndata_struct read{1, Sercos::IDN::VendorCode.getIdnNumber(), OperationData, data, 2, -1};
    call("fc_readidndata", read);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(data[0], 0x00A5u);

    // The same, polled: pending first, then the result and the data.
    std::memset(data, 0, sizeof data);
    tagfc_executereadidndataasync_struct async{1, Sercos::IDN::VendorCode.getIdnNumber(), OperationData, data, 2, -1, 0};
    call("fc_executereadidndataasync", async);
    EXPECT_EQ(async.result, RequestPending);
    EXPECT_EQ(pollServiceChannel(1, async.requestHandle), 0);
    EXPECT_EQ(data[0], 0x00A5u);

    // A request given up on: aborted, its result no longer pending.
    tagfc_executereadidndataasync_struct abandoned{2, Sercos::IDN::VendorCode.getIdnNumber(), OperationData, data, 2,
                                                   -1, 0};
    call("fc_executereadidndataasync", abandoned);
    EXPECT_EQ(abandoned.result, RequestPending);
    tagfc_abortservicechannelcommand_struct abort{2, abandoned.requestHandle, -1};
    call("fc_abortservicechannelcommand", abort);
    EXPECT_NE(abort.result, RequestPending);
    EXPECT_NE(pollServiceChannel(2, abandoned.requestHandle), RequestPending);

    // A PLC object deleted while its requests wait for their turn and for their answer: the
    // channel never reaches the words they were started with.
    auto* words = new std::uint16_t[2]{0x0005, 0};
    tagfc_executewriteidnoperationdataasync_struct writeGone{1, Sercos::IDN::VendorCode.getIdnNumber(), words, 2, -1,
                                                             0};
    call("fc_executewriteidnoperationdataasync", writeGone);
    tagfc_executereadidndataasync_struct readGone{1, Sercos::IDN::VendorCode.getIdnNumber(), OperationData, words, 2,
                                                  -1, 0};
    call("fc_executereadidndataasync", readGone);
    EXPECT_EQ(readGone.result, RequestPending);
    delete[] words;
    // Queued behind them: it returns once both have ended.
    call("fc_readidndata", read);
    EXPECT_EQ(read.result, 0);

    // Procedure commands: sync, then async (running, then done).
    tagfc_executeprocedurecommand_struct sync{1, Sercos::IDN::BackupWorkingMemoryProcedureCommand.getIdnNumber(), 2000,
                                               -1};
    call("fc_executeprocedurecommand", sync);
    EXPECT_EQ(sync.result, 0);
    tagfc_executeprocedurecommandasync_struct started{2, Sercos::IDN::BackupWorkingMemoryProcedureCommand.getIdnNumber(),
                                                      -1};
    call("fc_executeprocedurecommandasync", started);
    EXPECT_EQ(started.result, ProcedureRunning);
    tagfc_readprocedurecommandasyncstatus_struct status{2, ProcedureRunning};
    EXPECT_TRUE(pollWhileTheCommandRuns("fc_readprocedurecommandasyncstatus", status));
    EXPECT_EQ(status.result, 0);
    // A command that fails is reported with its failure while it runs to its end and after
    // it has left the slave's queue, never as done.
    for (const FailingCommand& command : FailingCommands) {
        SCOPED_TRACE(command.what);
        tagfc_executeprocedurecommandasync_struct start{1, command.idn, -1};
        call("fc_executeprocedurecommandasync", start);
        EXPECT_EQ(start.result, ProcedureRunning);
        tagfc_readprocedurecommandasyncstatus_struct poll{1, ProcedureRunning};
        EXPECT_TRUE(pollWhileTheCommandRuns("fc_readprocedurecommandasyncstatus", poll));
        EXPECT_EQ(poll.result, command.failure);
        // Some dozens of cycles on: the command has long left the queue.
        system.runFor(50ms);
        call("fc_readprocedurecommandasyncstatus", poll);
        EXPECT_EQ(poll.result, command.failure);
    }

    // The configuration block with the ring's type plates.
    auto block = std::make_unique<SercosConfigurationBlock>();
    tagfc_sercosgetconfiguration_struct configuration{block.get(), -1};
    call("fc_sercosgetconfiguration", configuration);
    EXPECT_EQ(configuration.result, 0);
    EXPECT_EQ(block->slaveCount, 2u);
    EXPECT_EQ(block->slaveCountAgain, 2u);
    EXPECT_EQ(block->actualPhase, Cp4);
    for (std::uint16_t i = 0; i < 2; ++i) {
        const SercosConfigurationEntry& entry = block->entries[i];
        const SercosSim::SlaveDescription& plate = system.ring().slave(i).description();
        EXPECT_EQ(entry.topologicalAddress, i + 1);
        EXPECT_EQ(entry.sercosAddress, plate.sercosAddress);
        EXPECT_EQ(entry.vendorCode, plate.typePlate.vendorCode);
        EXPECT_EQ(std::string(entry.vendorDeviceId), plate.typePlate.vendorDeviceId);
        EXPECT_EQ(std::string(entry.deviceSerialNumber), plate.typePlate.serialNumber);
    }
    tagfc_sercosgetslavecount_struct count{-1, 0};
    call("fc_sercosgetslavecount", count);
    EXPECT_EQ(count.slaveCount, 2u);
}

TEST_F(HardMasterOnRing, ItsDriveExternalsShowABoundDriveWithoutErrorAndEnabledAfterPowerOn)
{
    ASSERT_TRUE(load());
    ASSERT_TRUE(system.waitInRingTime([&] { return state() == Nrt; }, 30s));
    DeviceAPI::DeviceFacadeIf& devices = system.devices();
    const std::uint32_t drive = createDriveOnSlaveOne();
    ASSERT_TRUE(lead(Cp4));

    tagfc_drivegeterror_struct error{drive, -1, 1};
    call("fc_drivegeterror", error);
    EXPECT_EQ(error.result, 0);
    EXPECT_EQ(error.error, 0);
    tagfc_drivesetenable_struct enable{drive, 1, -1};
    call("fc_drivesetenable", enable);
    EXPECT_EQ(enable.result, 0);
    tagfc_driveisenabled_struct enabled{drive, -1, 0};
    EXPECT_TRUE(system.waitInRingTime(
        [&] {
            call("fc_driveisenabled", enabled);
            return enabled.result == 0 && enabled.enabled != 0;
        },
        10s));
    enable.enable = 0;
    call("fc_drivesetenable", enable);
    EXPECT_EQ(enable.result, 0);

    // The drive's function started without blocking (as the device interface component
    // starts it) and polled by the drive's handle: a failure stays one after the command
    // has left the slave's queue.
    for (const FailingCommand& command : FailingCommands) {
        SCOPED_TRACE(command.what);
        EXPECT_EQ(devices.getAsyncBusCommunicationAspectByHandle(drive)->executeAsyncFunctionNonBlocking(command.idn).first,
                  RequestPending);
        tagfc_readprocedurecommandasyncstatusviahandle_struct poll{drive, ProcedureRunning};
        EXPECT_TRUE(pollWhileTheCommandRuns("fc_readprocedurecommandasyncstatusviahandle", poll));
        EXPECT_EQ(poll.result, command.failure);
        system.runFor(50ms);
        call("fc_readprocedurecommandasyncstatusviahandle", poll);
        EXPECT_EQ(poll.result, command.failure);
    }
}

// The PLC never fetches the commands it starts by id (it polls the slave's or the device's
// current command): each must let its node go once it has ended, or the fourth start is
// refused and from then on every command on the slave, the phase-up's diagnosis reset too.
TEST_F(HardMasterOnRing, CommandsThePlcStartsAndPollsToTheirEndNeverFillTheSlavesQueue)
{
    ASSERT_TRUE(load());
    ASSERT_TRUE(system.waitInRingTime([&] { return state() == Nrt; }, 30s));
    DeviceAPI::DeviceFacadeIf& devices = system.devices();
    const std::uint32_t drive = createDriveOnSlaveOne();
    ASSERT_TRUE(lead(Cp4));
    // The device interface component's external, as the PLC calls it.
    Cds::DeviceApiFunctionWrapper deviceExternals(devices, system.master());

    struct Command {
        std::uint32_t idn;
        std::int32_t outcome;
    };
    // Commands whose outcome shows once they have left the slave's queue. (One the slave
    // refuses shows its failure while its clear step still runs: a start right after it
    // queues behind it.)
    const Command commands[] = {{Sercos::IDN::BackupWorkingMemoryProcedureCommand.getIdnNumber(), 0},
                                {FailingCommands[0].idn, FailingCommands[0].failure}};
    // Twice the slave's three nodes through each of the two externals, on the same slave.
    for (int i = 0; i < 6; ++i) {
        const Command& command = commands[i % 2];
        SCOPED_TRACE("command " + std::to_string(i));
        tagfc_executeprocedurecommandasync_struct start{1, command.idn, -1};
        call("fc_executeprocedurecommandasync", start);
        ASSERT_EQ(start.result, ProcedureRunning);
        tagfc_readprocedurecommandasyncstatus_struct poll{1, ProcedureRunning};
        EXPECT_TRUE(pollWhileTheCommandRuns("fc_readprocedurecommandasyncstatus", poll));
        EXPECT_EQ(poll.result, command.outcome);

        tagfc_busdeviceexecuteasyncfunctionnoblockwithbusspecificparamid_struct function{drive, command.idn, -1, 0};
        deviceExternals.busdeviceexecuteasyncfunctionnoblockwithbusspecificparamid(&function);
        ASSERT_EQ(function.result, ProcedureRunning);
        tagfc_readprocedurecommandasyncstatusviahandle_struct polled{drive, ProcedureRunning};
        EXPECT_TRUE(pollWhileTheCommandRuns("fc_readprocedurecommandasyncstatusviahandle", polled));
        EXPECT_EQ(polled.result, command.outcome);
    }

    // A blocking command and the diagnosis reset, which fetch theirs by id, still run.
    tagfc_executeprocedurecommand_struct blocking{1, Sercos::IDN::BackupWorkingMemoryProcedureCommand.getIdnNumber(),
                                                  2000, -1};
    call("fc_executeprocedurecommand", blocking);
    EXPECT_EQ(blocking.result, 0);
    Sercos::Master::SercosPhysicalSlaveCompleteIf* slave = system.master().getPhysicalSlave(Sercos::TopologicalAddress(1));
    ASSERT_NE(slave, nullptr);
    EXPECT_NO_THROW(slave->resetBusDeviceDiagnosis());
    // And the PLC goes on starting commands.
    tagfc_executeprocedurecommandasync_struct again{1, commands[0].idn, -1};
    call("fc_executeprocedurecommandasync", again);
    EXPECT_EQ(again.result, ProcedureRunning);
}

TEST_F(HardMasterOnRing, TheCycleTimeSetInNrtIsReadBack)
{
    ASSERT_TRUE(load());
    ASSERT_TRUE(system.waitInRingTime([&] { return state() == Nrt; }, 30s));
    tagfc_sercossetcfgcycletime_struct set{2000, -1};
    call("fc_sercossetcfgcycletime", set);
    EXPECT_EQ(set.result, 0);
    tagfc_sercosgetcfgcycletime_struct got{0};
    call("fc_sercosgetcfgcycletime", got);
    EXPECT_EQ(got.cycleTimeUs, 2000u);
    set.cycleTimeUs = 1000;
    call("fc_sercossetcfgcycletime", set);
    call("fc_sercosgetcfgcycletime", got);
    EXPECT_EQ(got.cycleTimeUs, 1000u);
}

TEST_F(HardMasterOnRing, LostTelegramsShowAsTheErrorStateAndThePlcRecoversWithNrtThenCp4)
{
    ASSERT_TRUE(load());
    ASSERT_TRUE(system.waitInRingTime([&] { return state() == Nrt; }, 30s));
    ASSERT_TRUE(lead(Cp4));
    SercosSim::Fault fault;
    fault.kind = SercosSim::FaultKind::lostAt;
    fault.fromCycle = system.ring().cycle() + 2;
    fault.cycles = 60;
    system.ring().injectFault(1, fault);
    EXPECT_TRUE(system.waitInRingTime([&] { return state() == ErrorState; }, 20s));
    system.ring().clearAllFaults();
    tagfc_getphasebeforeerror_struct before{-99};
    call("fc_getphasebeforeerror", before);
    EXPECT_EQ(before.state, Cp4);
    EXPECT_TRUE(lead(Nrt));
    EXPECT_TRUE(lead(Cp4));
}

} // namespace ZV_TEST_FILE_NAMESPACE
