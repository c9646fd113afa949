// A slave's service channel as a PLC program uses it through the externals, called by name
// and signature hash through the runtime's function table, on the simulated ring at CP4:
// blocking calls that time out while the slave's channel is held busy, the request ids
// handed out again once they wrap, and requests the PLC aborts and never fetches. The
// blocking calls' time-outs count the ring's time.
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
#include "GeneratedSources/Cds/Components/DebugZRV/DebugZRVComponent.hpp"
#include "GeneratedSources/Cds/Components/ModuleComponents.hpp"
#include "GeneratedSources/Cds/Components/ModuleGraph.hpp"
#include "GeneratedSources/Cds/Components/Template/TemplateComponent.hpp"
#include "GeneratedSources/Cds/Components/VeskCodesysApiTestComponent/CodesysApiTestComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruComponent.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceComponent.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceDep.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterDep.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruTestDevice/ZavudeVivuruTestDeviceComponent.hpp"
#include "Runtime/PlcApplication.hpp"
#include "Runtime/PlcRuntime.hpp"
#include "Sercos/IDN.hpp"
#include "SercosSim/Fault.hpp"
#include "Util/TraceCapture.hpp"
#include "common/RuntimeLogDrain.hpp"
#include "system/ExternalByName.hpp"
#include "system/SercosRingSystem.hpp"
#include "system/ServiceChannelPlcCodes.hpp"
#include "system/ServiceChannelRequestsOnRing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <ostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using Sercos::IDN;
using SystemTest::Phase;
using Result = DeviceAPI::DeviceApiResult;

using namespace SystemTest::ServiceChannelPlcCodes;

using SystemTest::ServiceChannelRequestsOnRing;
using namespace SystemTest::ServiceChannelRing;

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
        Util::Trace::Capture trace(3, Util::Trace::Severity::debug);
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
        ASSERT_TRUE(readId && writeId && commandId);

        // The timed-out command is cleared on the slave and ends; a read then shows where the
        // ids stand. The PLC sees the command's result as soon as it is aborted, before the
        // clear step that ends it has taken its id: the wait is for that step's end.
        EXPECT_TRUE(system.waitForRingCycles([&] { return commandEnded(trace, *commandId); }, 1000))
            << "the timed-out command did not end";
    }
    EXPECT_EQ(ringValue(0, Writable), 0) << "the timed-out write was not made";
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

// The PLC is handed the ids of the requests it places without blocking, and reaches only
// those: a fetch or an abort through the hard master's externals or a bus device's, of an id
// the PLC was not handed, answers as for an id that names no request and changes nothing.
// Here the ids are those of blocking calls' requests (a read and a write held in the slave's
// hardware, a procedure command's steps as they come and go), which the PLC's fetches and
// aborts hit again and again while the calls wait: each call still answers its own result.
TEST_F(ServiceChannelRequestsOnRing, APlcReachesNoRequestByAnIdItWasNotHanded)
{
    ASSERT_EQ(loaded, 0);
    const std::uint32_t device = busDeviceOn(2);
    ASSERT_TRUE(atCp4());

    struct Way {
        const char* what;
        std::function<std::int32_t(std::uint32_t)> poke;
        std::int32_t answer;
    };
    const Way ways[] = {
        {"hard master fetch", [&](std::uint32_t id) { return fetch(2, id); }, Result::RequestNotFound},
        {"hard master abort", [&](std::uint32_t id) { return abort(2, id); }, 1},
        {"bus device fetch", [&](std::uint32_t id) { return fetchThroughDevice(device, id); }, Result::RequestNotFound},
        {"bus device abort", [&](std::uint32_t id) { return abortThroughDevice(device, id); }, 1},
    };
    struct Call {
        const char* what;
        // Held in the slave's hardware while the PLC pokes.
        bool heldBusy;
        // Its result, run on a task of its own; what the slave then holds, where that tells.
        std::function<std::int32_t()> run;
        std::function<bool()> madeItsChange;
    };
    std::uint16_t value = 100;
    const Call calls[] = {
        {"blocking read", true,
         [&] {
             std::uint16_t words[2]{0xDEAD, 0};
             tagfc_readidndata_struct r{2, IDN::VendorCode.getIdnNumber(), OperationData, words, 2, -1};
             call("fc_readidndata", r);
             return r.result == 0 && words[0] != ringValue(1, IDN::VendorCode) ? -1 : r.result;
         },
         [] { return true; }},
        {"blocking write", true,
         [&] {
             std::uint16_t words[2]{value, 0};
             tagfc_writeidnoperationdata_struct r{2, Writable.getIdnNumber(), words, 2, -1};
             call("fc_writeidnoperationdata", r);
             return r.result;
         },
         [&] { return ringValue(1, Writable) == value; }},
        {"blocking procedure command", false,
         [&] {
             tagfc_executeprocedurecommand_struct r{2, IDN::BackupWorkingMemoryProcedureCommand.getIdnNumber(), 5000,
                                                    -1};
             call("fc_executeprocedurecommand", r);
             return r.result;
         },
         [] { return true; }},
    };
    // Ids a step of a procedure command may take after the probe's.
    constexpr std::uint32_t Window = 24;
    std::vector<std::string> failures;
    for (const Call& blocking : calls) {
        for (const Way& way : ways) {
            const std::string row = std::string(blocking.what) + ", " + way.what;
            ++value;
            std::uint16_t probe[2]{};
            const tagfc_executereadidndataasync_struct probed = startRead(2, probe);
            ASSERT_EQ(probed.result, Result::RequestPending) << row;
            ASSERT_EQ(pollWithinRingCycles([&] { return fetch(2, probed.requestHandle); }, Result::RequestPending, 1000),
                      0)
                << row;
            if (blocking.heldBusy) {
                holdBusy(1);
            }
            std::atomic<bool> done{false};
            std::int32_t result = -1;
            std::thread task([&] {
                result = blocking.run();
                done = true;
            });
            std::string answers;
            const std::uint64_t releaseAt = system.ring().cycle() + 50;
            while (!done) {
                for (std::uint32_t k = 1; k <= Window; ++k) {
                    const std::int32_t answer = way.poke(probed.requestHandle % Ids + k);
                    if (answer != way.answer && answers.size() < 200) {
                        answers += " id +" + std::to_string(k) + ": " + std::to_string(answer) + ";";
                    }
                }
                if (blocking.heldBusy && system.ring().cycle() >= releaseAt) {
                    release(1);
                }
            }
            task.join();
            release(1);
            if (result != 0 || !blocking.madeItsChange()) {
                failures.push_back(row + ": the call answered " + std::to_string(result) +
                                   (blocking.madeItsChange() ? "" : ", its change not made"));
            }
            if (!answers.empty()) {
                failures.push_back(row + ": the PLC was answered" + answers);
            }
            // Whatever is left of the call settles before the next row.
            letRingCyclesPass(50);
        }
    }
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

// A bus device the PLC deletes while its non-blocking requests are pending has given them up:
// they are let go, each freed as it ends and answered to nobody, so the slave's queue takes
// as many requests as before. The PLC's other requests on the slave are kept for it.
TEST_F(ServiceChannelRequestsOnRing, ABusDevicesPendingRequestsAreLetGoWhenThePlcDeletesIt)
{
    ASSERT_EQ(loaded, 0);
    const std::uint32_t device = busDeviceOn(2);
    ASSERT_TRUE(atCp4());

    std::uint16_t words[20][2]{};
    holdBusy(1);
    // The PLC's own read through the hard master, then the device's until the queue is full.
    const tagfc_executereadidndataasync_struct kept = startRead(2, words[0]);
    ASSERT_EQ(kept.result, Result::RequestPending);
    std::vector<std::uint32_t> devices;
    for (int i = 1; i < 20; ++i) {
        const tagfc_executereadidndataasync_struct started = startDeviceRead(device, words[i]);
        if (started.result != Result::RequestPending) {
            EXPECT_EQ(started.result, Result::ServiceChannelQueueFull);
            break;
        }
        devices.push_back(started.requestHandle);
    }
    ASSERT_EQ(devices.size(), 15u) << "the PLC's share of the pool";
    tagfc_markfordeletion_struct marked{device, -1};
    call("fc_markfordeletion", marked);
    ASSERT_EQ(marked.result, 0);
    letRingCyclesPass(5);
    release(1);
    // Each of the slave's requests takes some cycles.
    letRingCyclesPass(40u * 16u);

    std::uint16_t more[16][2]{};
    const auto [placed, refusal] = placeReads(2, 15, more);
    EXPECT_EQ(placed.size(), 15u) << "new requests beside the PLC's own; the next one refused with " << refusal;
    for (const std::uint32_t id : placed) {
        EXPECT_EQ(pollWithinRingCycles([&] { return fetch(2, id); }, Result::RequestPending, 1000), 0);
    }
    for (const std::uint32_t id : devices) {
        EXPECT_EQ(fetch(2, id), Result::RequestNotFound) << "the deleted device's request " << id;
    }
    EXPECT_EQ(fetch(2, kept.requestHandle), 0) << "the PLC's own request";
    EXPECT_EQ(words[0][0], ringValue(1, IDN::VendorCode));
}

// The PLC's cold reset loses the ids its program held: its non-blocking requests, through the
// hard master's externals and through a bus device's, are let go, each freed as it ends, and
// the slave's queue takes as many requests as before. A blocking call under way is the
// master's, and answers its own result.
TEST_F(ServiceChannelRequestsOnRing, ThePlcsPendingRequestsAreLetGoAtItsColdReset)
{
    ASSERT_EQ(loaded, 0);
    const std::uint32_t device = busDeviceOn(2);
    ASSERT_TRUE(atCp4());
    Runtime::PlcApplication application("Application");
    application.addCyclicTask("PlcTask", 4, 100, [](tagTask_Desc&) {});
    application.start(&runtime.plc());

    std::uint16_t words[16][2]{};
    holdBusy(1);
    std::int32_t written = -1;
    Util::Trace::Capture trace(3, Util::Trace::Severity::info);
    std::thread writer([&] {
        std::uint16_t value[2]{77, 0};
        tagfc_writeidnoperationdata_struct r{2, Writable.getIdnNumber(), value, 2, -1};
        call("fc_writeidnoperationdata", r);
        written = r.result;
    });
    ASSERT_TRUE(system.waitInRingTime([&] { return trace.contains("Sync Write id: "); }, 10s)) << "the blocking write queued";
    std::vector<std::uint32_t> pending;
    for (int i = 0; i < 16; ++i) {
        const tagfc_executereadidndataasync_struct started = i % 2 == 0 ? startRead(2, words[i])
                                                                         : startDeviceRead(device, words[i]);
        if (started.result != Result::RequestPending) {
            EXPECT_EQ(started.result, Result::ServiceChannelQueueFull);
            break;
        }
        pending.push_back(started.requestHandle);
    }
    EXPECT_EQ(pending.size(), 15u) << "the PLC's share of the pool beside the blocking write";
    EXPECT_EQ(runtime.resetCold(application), 0u);
    release(1);
    writer.join();
    EXPECT_EQ(written, 0) << "the blocking write under way";
    EXPECT_EQ(ringValue(1, Writable), 77);
    letRingCyclesPass(40u * 17u);

    std::uint16_t more[16][2]{};
    const auto [placed, refusal] = placeReads(2, 16, more);
    EXPECT_EQ(placed.size(), 16u) << "new requests; the next one refused with " << refusal;
    for (const std::uint32_t id : placed) {
        EXPECT_EQ(pollWithinRingCycles([&] { return fetch(2, id); }, Result::RequestPending, 1000), 0);
    }
    for (const std::uint32_t id : pending) {
        EXPECT_EQ(fetch(2, id), Result::RequestNotFound) << "request " << id << " of the program before the reset";
    }
}

// The end of a PLC program, or an online change of it, with 16 of its non-blocking requests
// pending on a slave whose service channel is held busy: reads into the program's buffers and
// writes, through the hard master's externals and, where the device interface is loaded, a
// bus device's. A cold reset and a full download end the program: its buffers are freed at
// once, and nothing may be written into them (AddressSanitizer watches); its requests are let
// go as they end, so that the new program's 16 are taken and served. An online change keeps
// the program and its memory: it fetches its old requests, served, and then places 16 more.
// This holds whichever of the module's components the program loaded.
enum class ProgramEvent { coldReset, fullDownload, onlineChange };

const Runtime::ComponentEntry HardMasterAlone[] = {
    {"ZavudeVivuruSercosHardMaster", ZavudeVivuruSercosHardMaster__Entry}};
const auto& SevenComponents = Cds::Components::ModuleComponents;

struct ProgramEventRow {
    const char* name;
    std::span<const Runtime::ComponentEntry> components;
    // The device interface is loaded: half the requests go through a bus device.
    bool busDevice;
    ProgramEvent event;
};

void PrintTo(const ProgramEventRow& row, std::ostream* out) { *out << row.name; }

const ProgramEventRow ProgramEventRows[] = {
    {"HardMasterAloneColdReset", HardMasterAlone, false, ProgramEvent::coldReset},
    {"HardMasterAloneFullDownload", HardMasterAlone, false, ProgramEvent::fullDownload},
    {"HardMasterAloneOnlineChange", HardMasterAlone, false, ProgramEvent::onlineChange},
    {"SevenComponentsColdReset", SevenComponents, true, ProgramEvent::coldReset},
    {"SevenComponentsFullDownload", SevenComponents, true, ProgramEvent::fullDownload},
    {"SevenComponentsOnlineChange", SevenComponents, true, ProgramEvent::onlineChange},
};

class AProgramsPendingRequestsOnRing : public ServiceChannelRequestsOnRing,
                                       public ::testing::WithParamInterface<ProgramEventRow> {
protected:
    AProgramsPendingRequestsOnRing() : ServiceChannelRequestsOnRing(GetParam().components) {}

    // One of the program's requests, and the buffer it gave.
    struct Request {
        std::uint32_t id;
        std::uint16_t* words;
        bool read;
        bool throughDevice;
    };

    // The request's answer, fetched as its program fetches it.
    std::int32_t fetchOf(std::uint32_t device, const Request& request)
    {
        return pollWithinRingCycles(
            [&] { return request.throughDevice ? fetchThroughDevice(device, request.id) : fetch(2, request.id); },
            Result::RequestPending, 1000);
    }
};

TEST_P(AProgramsPendingRequestsOnRing, AreLetGoWhenItEndsAndKeptThroughAnOnlineChange)
{
    const ProgramEventRow& row = GetParam();
    ASSERT_EQ(loaded, 0);
    const std::uint32_t device = row.busDevice ? busDeviceOn(2) : 0u;
    ASSERT_TRUE(atCp4());
    Runtime::PlcApplication program("Application");
    Runtime::PlcApplication next("Application");
    for (Runtime::PlcApplication* application : {&program, &next}) {
        ASSERT_TRUE(application->addCyclicTask("PlcTask", 4, 100, [](tagTask_Desc&) {}));
    }
    ASSERT_EQ(runtime.download(program), 0u);
    program.start(&runtime.plc());

    holdBusy(1);
    std::vector<Request> old;
    for (std::uint16_t i = 0; i < 16; ++i) {
        const bool read = i % 2 == 0;
        const bool throughDevice = row.busDevice && i % 4 >= 2;
        auto* const words = new std::uint16_t[2]{static_cast<std::uint16_t>(read ? 0xDEAD : 100 + i), 0};
        old.push_back({startRequest(2, device, read, throughDevice, words), words, read, throughDevice});
    }
    ASSERT_TRUE(std::none_of(old.begin(), old.end(), [](const Request& r) { return r.id == 0; }))
        << "the PLC's share of the pool";

    const bool ended = row.event != ProgramEvent::onlineChange;
    switch (row.event) {
    case ProgramEvent::coldReset:
        EXPECT_EQ(runtime.resetCold(program), 0u);
        break;
    case ProgramEvent::fullDownload:
        EXPECT_EQ(runtime.fullDownload(program, next), 0u);
        break;
    case ProgramEvent::onlineChange:
        EXPECT_EQ(runtime.onlineChange(program), 0u);
        break;
    }
    if (ended) {
        // The program's memory is gone with it.
        for (const Request& request : old) {
            delete[] request.words;
        }
    }
    letRingCyclesPass(5);
    release(1);
    // Each of the slave's requests takes some cycles.
    letRingCyclesPass(40u * 17u);

    if (!ended) {
        for (const Request& request : old) {
            EXPECT_EQ(fetchOf(device, request), 0) << "request " << request.id << " of the program changed online";
            if (request.read) {
                EXPECT_EQ(request.words[0], ringValue(1, IDN::VendorCode)) << "request " << request.id;
            }
            delete[] request.words;
        }
        EXPECT_EQ(ringValue(1, Writable), 100 + 15) << "the program's last write";
    }

    std::uint16_t more[16][2]{};
    const auto [placed, refusal] = placeReads(2, 16, more);
    EXPECT_EQ(placed.size(), 16u) << "the new requests; the next one refused with " << refusal;
    for (const std::uint32_t id : placed) {
        EXPECT_EQ(pollWithinRingCycles([&] { return fetch(2, id); }, Result::RequestPending, 1000), 0);
    }
    EXPECT_TRUE(std::all_of(std::begin(more), std::begin(more) + static_cast<std::ptrdiff_t>(placed.size()),
                            [&](const std::uint16_t* words) { return words[0] == ringValue(1, IDN::VendorCode); }));
    if (ended && placed.size() == 16u) {
        // Only where the module let them go: a kept read would be answered into the buffer
        // its program freed.
        for (const Request& request : old) {
            EXPECT_EQ(fetch(2, request.id), Result::RequestNotFound) << "request " << request.id << " of the program before";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ColdResetFullDownloadAndOnlineChange, AProgramsPendingRequestsOnRing,
                         ::testing::ValuesIn(ProgramEventRows),
                         [](const ::testing::TestParamInfo<ProgramEventRow>& info) { return info.param.name; });

} // namespace ZV_TEST_FILE_NAMESPACE
