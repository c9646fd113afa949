// A slave's service channel as a PLC program uses it through the externals, called by name
// and signature hash through the runtime's function table, on the simulated ring at CP4:
// blocking calls that time out while the slave's channel is held busy, the request ids
// handed out again once they wrap, and requests the PLC aborts and never fetches.
//
// The first drive's service channel opens in no cycle (svcopen=0), so that a request there
// takes one cycle and a procedure command the slave refuses at its attribute two: the 65,535
// ids of a slave wrap within some 130,000 cycles of the 31.25 us ring.

#include "Cds/DeviceExternalsTable.hpp"
#include "Cds/SercosHardMasterExternalsTable.hpp"
#include "DeviceAPI/AddressIdentification.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "GeneratedSources/Cds/Components/ModuleGraph.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceComponent.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceDep.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterDep.hpp"
#include "Runtime/PlcRuntime.hpp"
#include "Sercos/IDN.hpp"
#include "SercosSim/Fault.hpp"
#include "Util/TraceCapture.hpp"
#include "common/RuntimeLogDrain.hpp"
#include "system/SercosRingSystem.hpp"
#include "system/ServiceChannelPlcCodes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using Sercos::IDN;
using SystemTest::Phase;
using Result = DeviceAPI::DeviceApiResult;

using namespace SystemTest::ServiceChannelPlcCodes;

constexpr std::int32_t Cp4 = 4;

const IDN Writable = IDN::compose('P', 0, 3901, 0, 0);

constexpr const char* Ring = "ring cycle=31.25us clock=master";
constexpr const char* Slaves = "drive address=1 svcopen=0\n"
                               "param P-0-3901 attr=0x00210000 value=0 min=-1000 max=1000\n"
                               "drive address=2\n";

class ServiceChannelRequestsOnRing : public ::testing::Test {
protected:
    ServiceChannelRequestsOnRing()
    {
        Cds::Components::useModuleGraph(&system.module());
        static const Runtime::ComponentEntry components[] = {
            {"MotionDeviceInterface", MotionDeviceInterface__Entry},
            {"ZavudeVivuruSercosHardMaster", ZavudeVivuruSercosHardMaster__Entry}};
        loaded = runtime.load(components);
    }
    ~ServiceChannelRequestsOnRing() override
    {
        system.ring().clearAllFaults();
        runtime.unload();
        Cds::Components::useModuleGraph(nullptr);
        (void)TestCommon::drainRuntimeLog();
    }

    // As an IEC program calls an external of either component.
    template <typename Record>
    void call(std::string_view name, Record& record)
    {
        std::uint32_t hash = 0;
        for (const auto& row : Cds::SercosHardMasterExternals::Rows) {
            hash = name == row.name ? row.signatureHash : hash;
        }
        for (const auto& row : Cds::DeviceExternals::MotionDeviceInterfaceRows) {
            hash = name == row.name ? row.signatureHash : hash;
        }
        ASSERT_NE(hash, 0u) << name;
        const auto function =
            reinterpret_cast<void (*)(Record*)>(runtime.functions().find(std::string(name).c_str(), hash));
        ASSERT_NE(function, nullptr) << name;
        function(&record);
    }

    // As a PLC leads the bus up, through the hard master's externals; a phase-up the host
    // starved is tried again (see SercosRingSystem::reach).
    bool atCp4()
    {
        bool refused = false;
        const bool reached = system.reachUntil(
            Phase::Cp4, 60s,
            [&] {
                tagfc_sercosstateget_struct r{-1, -99};
                call("fc_sercosstateget", r);
                return refused || r.state == Cp4;
            },
            [&](Phase::Type phase) {
                tagfc_sercosphaseset_struct ask{static_cast<std::int32_t>(phase), -1};
                call("fc_sercosphaseset", ask);
                refused = refused || ask.result != 0;
            });
        return reached && !refused;
    }

    // Polls as a PLC task does, each poll once, until one answers other than `pending` or the
    // ring has run that many cycles more; the last answer.
    std::int32_t pollWithinRingCycles(const std::function<std::int32_t()>& poll, std::int32_t pending,
                                      std::uint64_t cycles)
    {
        std::int32_t answer = pending;
        (void)system.waitForRingCycles(
            [&] {
                answer = poll();
                return answer != pending;
            },
            cycles);
        return answer;
    }
    void letRingCyclesPass(std::uint64_t cycles) { (void)system.waitForRingCycles([] { return false; }, cycles); }

    void holdBusy(std::size_t slave)
    {
        SercosSim::Fault busy;
        busy.kind = SercosSim::FaultKind::serviceChannelBusy;
        busy.fromCycle = system.ring().cycle() + 1;
        busy.cycles = 0;
        system.ring().injectFault(slave, busy);
    }
    void release(std::size_t slave) { system.ring().clearFaults(slave, SercosSim::FaultKind::serviceChannelBusy); }

    std::int64_t ringValue(std::size_t slave, const IDN& idn)
    {
        SercosSim::Ring::Lock held = system.ring().lock();
        const auto* parameter = system.ring().slave(slave).parameters().find(idn);
        return parameter == nullptr ? -1 : parameter->asInteger();
    }

    // A non-blocking read through the hard master: its result and its request handle.
    tagfc_executereadidndataasync_struct startRead(std::uint16_t address, std::uint16_t* words)
    {
        tagfc_executereadidndataasync_struct r{address, IDN::VendorCode.getIdnNumber(), OperationData, words, 2, -1, 0};
        call("fc_executereadidndataasync", r);
        return r;
    }
    // The first slave's current procedure command once it is no longer running.
    std::int32_t commandStatus()
    {
        return pollWithinRingCycles(
            [&] {
                tagfc_readprocedurecommandasyncstatus_struct r{1, CommandRunning};
                call("fc_readprocedurecommandasyncstatus", r);
                return r.result;
            },
            CommandRunning, 1000);
    }
    std::int32_t fetch(std::uint16_t address, std::uint32_t handle)
    {
        tagfc_readservicechannelresult_struct r{address, handle, -1};
        call("fc_readservicechannelresult", r);
        return r.result;
    }

    // The id a blocking call of the first slave was handed, as the service channel traced it.
    static std::optional<std::uint32_t> tracedId(const Util::Trace::Capture& trace, std::string_view call)
    {
        for (const Util::Trace::Capture::Line& line : trace.lines()) {
            const std::size_t at = line.text.find(call);
            if (at != std::string::npos) {
                return static_cast<std::uint32_t>(std::stoul(line.text.substr(at + call.size())));
            }
        }
        return std::nullopt;
    }

    // Procedure commands the first slave refuses at their attribute (an IDN that is none),
    // started without blocking as a PLC starts them, each taking one service channel id: the
    // PLC starts the next one as soon as the slave's queue has room.
    void startRefusedCommands(std::uint32_t count)
    {
        const std::uint64_t bound = system.ring().cycle() + 8u * count + 10000u;
        std::uint32_t started = 0;
        while (started < count && system.ring().cycle() < bound) {
            tagfc_executeprocedurecommandasync_struct r{1, IDN::VendorCode.getIdnNumber(), -1};
            call("fc_executeprocedurecommandasync", r);
            if (r.result == CommandRunning) {
                ++started;
            } else {
                ASSERT_EQ(r.result, CommandsBusy) << "after " << started << " commands";
                std::this_thread::sleep_for(50us);
            }
        }
        ASSERT_EQ(started, count) << "the ring ran " << 8u * count + 10000u << " cycles";
        EXPECT_EQ(commandStatus(), -15) << "the last one ended refused";
    }

    Runtime::PlcRuntime runtime;
    SystemTest::SercosRingSystem system{Slaves, FacadeController::defaultBuilders(), Ring};
    RTS_RESULT loaded = 1;
};

// A blocking read, a blocking write and a blocking procedure command time out on a slave
// whose service channel is held busy; ids are handed out until they come round to theirs
// again; then the same calls are made once more, each into a heap buffer freed as soon as
// it returns. Each waits for its own request and answers its real result; nothing touches
// the buffers afterwards (AddressSanitizer watches).
TEST_F(ServiceChannelRequestsOnRing, BlockingCallsAnswerTheirOwnRequestsAfterTheIdsOfTimedOutOnesComeRound)
{
    ASSERT_EQ(loaded, 0);
    ASSERT_TRUE(atCp4());

    std::optional<std::uint32_t> readId;
    std::optional<std::uint32_t> writeId;
    std::optional<std::uint32_t> commandId;
    {
        Util::Trace::Capture trace(3, Util::Trace::Severity::info);
        holdBusy(0);
        auto* words = new std::uint16_t[2]{};
        tagfc_readidndata_struct read{1, IDN::VendorCode.getIdnNumber(), OperationData, words, 2, -1};
        call("fc_readidndata", read);
        delete[] words;
        EXPECT_EQ(read.result, ReadOrWriteTimedOut);
        words = new std::uint16_t[2]{123, 0};
        tagfc_writeidnoperationdata_struct write{1, Writable.getIdnNumber(), words, 2, -1};
        call("fc_writeidnoperationdata", write);
        delete[] words;
        EXPECT_EQ(write.result, ReadOrWriteTimedOut);
        tagfc_executeprocedurecommand_struct command{1, IDN::BackupWorkingMemoryProcedureCommand.getIdnNumber(), 300,
                                                     -1};
        call("fc_executeprocedurecommand", command);
        EXPECT_EQ(command.result, CommandTimedOut);
        release(0);
        readId = tracedId(trace, "Sync Read id: ");
        writeId = tracedId(trace, "Sync Write id: ");
        commandId = tracedId(trace, "Sync ProcCmd id: ");
    }
    ASSERT_TRUE(readId && writeId && commandId);
    EXPECT_EQ(ringValue(0, Writable), 0) << "the timed-out write was not made";

    // The timed-out command is cleared on the slave and ends; a read then shows where the
    // ids stand.
    EXPECT_NE(commandStatus(), CommandRunning);
    std::uint16_t probe[2]{};
    const tagfc_executereadidndataasync_struct probed = startRead(1, probe);
    ASSERT_EQ(probed.result, Result::RequestPending);
    ASSERT_EQ(pollWithinRingCycles([&] { return fetch(1, probed.requestHandle); }, Result::RequestPending, 100), 0);

    // Each refused command takes one id of the channel and one of the slave's commands: the
    // channel's ids come round to the read's first, the commands' to the command's after
    // 65,534 of them.
    const std::uint32_t toTheRead = (*readId + Ids - probed.requestHandle - 1) % Ids;
    const std::uint32_t toTheCommand = Ids - 1;
    ASSERT_LT(toTheRead, toTheCommand);
    startRefusedCommands(toTheRead);

    Util::Trace::Capture trace(3, Util::Trace::Severity::info);
    auto* words = new std::uint16_t[2]{};
    tagfc_readidndata_struct read{1, IDN::VendorCode.getIdnNumber(), OperationData, words, 2, -1};
    call("fc_readidndata", read);
    const std::uint16_t value = words[0];
    delete[] words;
    EXPECT_EQ(tracedId(trace, "Sync Read id: "), readId) << "the timed-out read's id";
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(value, ringValue(0, IDN::VendorCode));

    words = new std::uint16_t[2]{321, 0};
    tagfc_writeidnoperationdata_struct write{1, Writable.getIdnNumber(), words, 2, -1};
    call("fc_writeidnoperationdata", write);
    delete[] words;
    EXPECT_EQ(tracedId(trace, "Sync Write id: "), writeId) << "the timed-out write's id";
    EXPECT_EQ(write.result, 0);
    EXPECT_EQ(ringValue(0, Writable), 321);

    startRefusedCommands(toTheCommand - toTheRead);
    tagfc_executeprocedurecommand_struct command{1, IDN::BackupWorkingMemoryProcedureCommand.getIdnNumber(), 5000, -1};
    call("fc_executeprocedurecommand", command);
    EXPECT_EQ(tracedId(trace, "Sync ProcCmd id: "), commandId) << "the timed-out command's id";
    EXPECT_EQ(command.result, 0);

    // The slave's three commands are all free again.
    for (int i = 0; i < 3; ++i) {
        tagfc_executeprocedurecommandasync_struct again{1, IDN::BackupWorkingMemoryProcedureCommand.getIdnNumber(), -1};
        call("fc_executeprocedurecommandasync", again);
        EXPECT_EQ(again.result, CommandRunning) << "command " << i;
    }
    // Time for a late answer to reach a freed buffer.
    letRingCyclesPass(200);
}

// The requests a PLC starts and gives up on, aborted while the slave's channel is held busy
// and never fetched, through the hard master's externals and through a bus device's: once
// they have ended the slave takes as many new requests as before. A fetch after the abort
// answers -301 while the request has not ended and -309 once it has.
TEST_F(ServiceChannelRequestsOnRing, RequestsThePlcAbortsAndNeverFetchesLeaveTheSlavesQueueOnceTheyHaveEnded)
{
    ASSERT_EQ(loaded, 0);
    tagfc_createbusdeviceandreturnhandle_struct created{-1, 0};
    call("fc_createbusdeviceandreturnhandle", created);
    ASSERT_EQ(created.result, 0);
    const std::uint32_t device = created.deviceHandle;
    tagfc_busdevicesetidentificationmode_struct byPlace{device, 0, -1};
    call("fc_busdevicesetidentificationmode", byPlace);
    ASSERT_EQ(byPlace.result, 0);
    tagfc_busdevicesetconfiguredtopologicaladdress_struct placed{device, 2, -1};
    call("fc_busdevicesetconfiguredtopologicaladdress", placed);
    ASSERT_EQ(placed.result, 0);
    ASSERT_TRUE(atCp4());

    struct Way {
        const char* what;
        std::size_t slave;
        std::function<tagfc_executereadidndataasync_struct(std::uint16_t*)> start;
        std::function<void(std::uint32_t)> abort;
        std::function<std::int32_t(std::uint32_t)> fetch;
    };
    const Way ways[] = {
        {"the hard master's externals", 0, [&](std::uint16_t* words) { return startRead(1, words); },
         [&](std::uint32_t handle) {
             tagfc_abortservicechannelcommand_struct r{1, handle, -1};
             call("fc_abortservicechannelcommand", r);
             EXPECT_EQ(r.result, 1);
         },
         [&](std::uint32_t handle) { return fetch(1, handle); }},
        {"a bus device's externals", 1,
         [&](std::uint16_t* words) {
             tagfc_busdevicereadasyncdatanoblockwithbusspecificparamid_struct r{
                 device, IDN::VendorCode.getIdnNumber(), OperationData, words, 2, -1, 0};
             call("fc_busdevicereadasyncdatanoblockwithbusspecificparamid", r);
             return tagfc_executereadidndataasync_struct{2, 0, 0, words, 2, r.result, r.requestId};
         },
         [&](std::uint32_t handle) {
             tagfc_busdeviceabortasyncbuscommunicationrequestcauseoftimeout_struct r{device, static_cast<std::uint16_t>(handle), -1};
             call("fc_busdeviceabortasyncbuscommunicationrequestcauseoftimeout", r);
             EXPECT_EQ(r.result, 1);
         },
         [&](std::uint32_t handle) {
             tagfc_busdevicereadasyncbuscommunicationresult_struct r{device, handle, -1};
             call("fc_busdevicereadasyncbuscommunicationresult", r);
             return r.result;
         }},
    };
    std::uint16_t words[16][2]{};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        holdBusy(way.slave);
        std::uint32_t first = 0;
        std::string refused;
        for (int i = 0; i < 20; ++i) {
            const tagfc_executereadidndataasync_struct started = way.start(words[0]);
            if (started.result != Result::RequestPending) {
                refused += " " + std::to_string(i + 1) + " (" + std::to_string(started.result) + ")";
                continue;
            }
            first = i == 0 ? started.requestHandle : first;
            // In the hardware, held there by the slave.
            letRingCyclesPass(3);
            way.abort(started.requestHandle);
            letRingCyclesPass(3);
        }
        EXPECT_EQ(refused, "") << "requests refused";
        EXPECT_EQ(way.fetch(first), Result::RequestNotFound) << "once it has ended";
        // One waiting behind another that the slave holds: it cannot end before that one.
        const tagfc_executereadidndataasync_struct held = way.start(words[0]);
        const tagfc_executereadidndataasync_struct behind = way.start(words[1]);
        refused.clear();
        way.abort(behind.requestHandle);
        EXPECT_EQ(way.fetch(behind.requestHandle), Result::RequestTimedOut) << "while it has not ended";
        way.abort(held.requestHandle);
        letRingCyclesPass(5);
        EXPECT_EQ(way.fetch(behind.requestHandle), Result::RequestNotFound);
        release(way.slave);

        std::uint32_t handles[16]{};
        for (int i = 0; i < 16; ++i) {
            const tagfc_executereadidndataasync_struct started = way.start(words[i]);
            if (started.result != Result::RequestPending) {
                refused += " " + std::to_string(i + 1) + " (" + std::to_string(started.result) + ")";
            }
            handles[i] = started.requestHandle;
        }
        EXPECT_EQ(refused, "") << "new requests refused";
        for (int i = 0; i < 16 && refused.empty(); ++i) {
            EXPECT_EQ(pollWithinRingCycles([&] { return way.fetch(handles[i]); }, Result::RequestPending, 1000), 0)
                << "new request " << i + 1;
            EXPECT_EQ(words[i][0], ringValue(way.slave, IDN::VendorCode));
        }
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
