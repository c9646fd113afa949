// The bus driver's blocking service-channel calls that time out among many requests on one
// drive slave, through the Sercos hard-master component's externals as a PLC program calls
// them: the slave's channel held busy, a blocking procedure command and a blocking read or
// write time out, each into a buffer the PLC frees as soon as the call returns; then a burst
// of non-blocking reads, polled, some aborted and never fetched, some aborted and fetched;
// now and then (on the drive whose channel answers at once) so many that the request ids
// come round to those of the calls that timed out. Then the same blocking calls once more,
// again into buffers freed at once: each answers its own result (the slave's value, the
// write made, the command executed), and nothing reaches the freed buffers afterwards
// (AddressSanitizer watches). Every aborted request the PLC did not fetch is gone once it has
// ended, and the slave's three procedure commands are free again.
//
// Whose a request is: the PLC reaching, by ids it was never handed, for the requests of a
// blocking call under way (its own fetches and aborts, through the hard master's externals
// and the bound device's); a bus device deleted while its non-blocking reads are pending; a
// cold reset, a full download and an online change while the program's requests are pending,
// whichever of the components that follow the program's events are loaded beside the hard
// master's.

#include "system/BusDriver.hpp"

#include "Cds/DeviceApiFunctionWrapper.hpp"
#include "Cds/SercosHardMasterFunctionWrapper.hpp"
#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceDep.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterDep.hpp"
#include "SercosSim/Fault.hpp"
#include "fakes/FakePlcCaller.hpp"
#include "system/ServiceChannelPlcCodes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace SystemTest {

// Its own names: in the unity build this file shares a translation unit with the driver's
// other files.
namespace RequestIds {

using namespace ServiceChannelPlcCodes;

// The driver's non-blocking reads in flight at once: with the second PLC task's few they
// stay well within the PLC's share of the slave's pool.
constexpr std::size_t InFlight = 8;

// How far an id lies ahead of another, the ids wrapping.
std::uint32_t idsAhead(std::uint32_t from, std::uint32_t to) { return (to + Ids - from) % Ids; }

struct Request {
    std::uint32_t id;
    bool abortedUnfetched;
    std::uint64_t abortedInCycle;
};

} // namespace RequestIds

std::uint32_t BusDriver::probeIds(Cds::SercosHardMasterFunctionWrapper& externals, std::uint16_t address)
{
    using namespace RequestIds;
    using DeviceAPI::DeviceApiResult;
    std::uint16_t probe[2]{};
    tagfc_executereadidndataasync_struct probed{address, Sercos::IDN::VendorCode.getIdnNumber(), OperationData, probe, 2,
                                                -1, 0};
    externals.executereadidndataasync(&probed);
    if (probed.result != DeviceApiResult::RequestPending) {
        remember("  the probe was refused with " + std::to_string(probed.result));
        return 0;
    }
    tagfc_readservicechannelresult_struct probeResult{address, probed.requestHandle, DeviceApiResult::RequestPending};
    (void)inRingTime([&] {
        externals.readservicechannelresult(&probeResult);
        return probeResult.result != DeviceApiResult::RequestPending;
    });
    return probed.requestHandle;
}

std::size_t BusDriver::quickServiceChannelSlave() const
{
    std::size_t last = slaves_.size();
    for (std::size_t i = 0; i < slaves_.size(); ++i) {
        last = slaves_[i].kind == SercosSim::SlaveKind::drive ? i : last;
    }
    return last;
}

void BusDriver::blockingCallsTimingOutAmongManyRequests()
{
    using namespace RequestIds;
    using namespace std::chrono_literals;
    using DeviceAPI::DeviceApiResult;
    const std::optional<std::size_t> picked = driveSlaveAtCp4();
    if (!picked) {
        return;
    }
    const std::size_t slave = *picked;
    const auto address = static_cast<std::uint16_t>(slave + 1);
    const bool wrap = slave == quickServiceChannelSlave() && chance(25);
    const bool timedOutWrite = chance(50);
    SercosSim::Ring& ring = system_->ring();
    Cds::SercosHardMasterFunctionWrapper externals(*master_);
    const auto ringValue = [&](const Sercos::IDN& idn) { return ringParameterValue(ring, slave, idn); };
    const auto pollInRingTime = [&](const std::function<std::int32_t()>& poll, std::int32_t pending) {
        std::int32_t answer = pending;
        (void)inRingTime([&] { return (answer = poll()) != pending; });
        return answer;
    };
    const auto commandStatus = [&] {
        return pollInRingTime(
            [&] {
                tagfc_readprocedurecommandasyncstatus_struct r{address, CommandRunning};
                externals.readprocedurecommandasyncstatus(&r);
                return r.result;
            },
            CommandRunning);
    };
    const auto blockingRead = [&] {
        auto* words = new std::uint16_t[2]{0xDEAD, 0};
        tagfc_readidndata_struct r{address, Sercos::IDN::VendorCode.getIdnNumber(), OperationData, words, 2, -1};
        externals.readidndata(&r);
        const std::uint16_t value = words[0];
        delete[] words;
        return std::pair{r.result, value};
    };
    const auto blockingWrite = [&](std::uint16_t value) {
        auto* words = new std::uint16_t[2]{value, 0};
        tagfc_writeidnoperationdata_struct r{address, Sercos::IDN::StorageMode.getIdnNumber(), words, 2, -1};
        externals.writeidnoperationdata(&r);
        delete[] words;
        return r.result;
    };
    const auto blockingCommand = [&](std::uint32_t timeoutMs) {
        tagfc_executeprocedurecommand_struct r{address, Sercos::IDN::BackupWorkingMemoryProcedureCommand.getIdnNumber(),
                                               timeoutMs, -1};
        externals.executeprocedurecommand(&r);
        return r.result;
    };
    const std::string on = " on slave " + std::to_string(address);
    remember(std::string("blocking calls timing out among ") + (wrap ? "requests until the ids wrap" : "requests") + on);

    // The PLC settles what it left pending on the slave: it gives up on it.
    for (auto it = pendingRequests_.begin(); it != pendingRequests_.end();) {
        if (it->first == address) {
            tagfc_abortservicechannelcommand_struct r{address, it->second, -1};
            externals.abortservicechannelcommand(&r);
            it = pendingRequests_.erase(it);
        } else {
            ++it;
        }
    }

    // A read shows where the ids stand: the blocking call that times out next is handed the
    // following one (unless the second PLC task takes it first).
    const std::uint32_t probedId = probeIds(externals, address);
    if (probedId == 0) {
        return;
    }
    const std::uint32_t timedOutId = probedId % Ids + 1;

    // The slave's channel held busy: the blocking calls time out.
    holdServiceChannelBusy(slave, 0);
    const std::int32_t readOrWrite = timedOutWrite ? blockingWrite(static_cast<std::uint16_t>(below(2)))
                                                   : blockingRead().first;
    const std::int32_t command = blockingCommand(1 + below(50));
    ring.clearFaults(slave, SercosSim::FaultKind::serviceChannelBusy);
    remember("  timed out: " + std::string(timedOutWrite ? "write " : "read ") + std::to_string(readOrWrite) +
             ", command " + std::to_string(command));
    if (command != CommandTimedOut || readOrWrite != ReadOrWriteTimedOut) {
        failure("the blocking calls on a slave held busy answered " + std::to_string(readOrWrite) + " and " +
                std::to_string(command) + ", not their time-outs");
        return;
    }

    // The burst: non-blocking reads, polled in order, some given up on.
    std::deque<Request> inFlight;
    std::vector<Request> aborted;
    std::array<std::array<std::uint16_t, 2>, InFlight> words{};
    std::size_t nextWords = 0;
    std::uint32_t placed = 0;
    std::uint32_t refused = 0;
    std::uint32_t lastId = 0;
    const std::uint32_t burst = 20 + below(300);
    const std::uint64_t lastCycle = ring.cycle() + (wrap ? 8u * Ids : 40u * burst) + 2000u;
    // Requests the PLC's other calls left unfetched on the slave (a device external's, say)
    // may hold the PLC's whole share of its pool: the burst then ends early, refused.
    std::uint64_t placedInCycle = ring.cycle();
    bool refusedForGood = false;
    const auto placing = [&] {
        if (refusedForGood) {
            return false;
        }
        if (wrap) {
            // Until the ids are about to come round to the timed-out call's.
            return placed == 0 || idsAhead(lastId, timedOutId) > InFlight + 8;
        }
        return placed < burst;
    };
    while ((placing() || !inFlight.empty()) && ring.cycle() < lastCycle) {
        if (placing() && inFlight.size() < InFlight) {
            tagfc_executereadidndataasync_struct r{address, Sercos::IDN::VendorCode.getIdnNumber(), OperationData,
                                                   words[nextWords].data(), 2, -1, 0};
            nextWords = (nextWords + 1) % InFlight;
            externals.executereadidndataasync(&r);
            if (r.result == DeviceApiResult::RequestPending) {
                ++placed;
                placedInCycle = ring.cycle();
                lastId = r.requestHandle;
                inFlight.push_back(Request{r.requestHandle, false, 0});
                continue;
            }
            ++refused;
            if (r.result != DeviceApiResult::ServiceChannelQueueFull) {
                failure("a non-blocking read" + on + " answered " + std::to_string(r.result));
                return;
            }
        }
        if (inFlight.empty()) {
            refusedForGood = ring.cycle() - placedInCycle > 2000;
            std::this_thread::sleep_for(100us);
            continue;
        }
        Request& head = inFlight.front();
        const std::uint32_t roll = below(100);
        if (roll < 10) {
            // Given up on: aborted, and fetched at once or never.
            tagfc_abortservicechannelcommand_struct abort{address, head.id, -1};
            externals.abortservicechannelcommand(&abort);
            if (roll < 5) {
                tagfc_readservicechannelresult_struct r{address, head.id, -1};
                externals.readservicechannelresult(&r);
                if (r.result != DeviceApiResult::RequestTimedOut && r.result != DeviceApiResult::RequestNotFound) {
                    failure("a read fetched right after its abort answered " + std::to_string(r.result));
                    return;
                }
            } else {
                aborted.push_back(Request{head.id, true, ring.cycle()});
            }
            inFlight.pop_front();
            continue;
        }
        tagfc_readservicechannelresult_struct r{address, head.id, -1};
        externals.readservicechannelresult(&r);
        if (r.result == DeviceApiResult::RequestPending) {
            std::this_thread::sleep_for(100us);
            continue;
        }
        if (r.result != DeviceApiResult::Success) {
            failure("a non-blocking read" + on + " with id " + std::to_string(head.id) + " ended with " +
                    std::to_string(r.result));
            return;
        }
        inFlight.pop_front();
    }
    remember("  " + std::to_string(placed) + " reads placed, " + std::to_string(refused) + " refused as the queue was full" +
             (refusedForGood ? " (for good), " : ", ") +
             std::to_string(aborted.size()) + " aborted and never fetched; last id " + std::to_string(lastId) +
             ", the timed-out call's " + std::to_string(timedOutId));
    if (placing() || !inFlight.empty()) {
        failure("the burst of reads" + on + " did not end within the ring's cycles");
        return;
    }
    // In the ring's cycles the ids come round one read at a time: the next one handed out is
    // the timed-out call's, unless the second PLC task takes it.
    while (wrap && !refusedForGood && idsAhead(lastId, timedOutId) > 1 && ring.cycle() < lastCycle) {
        tagfc_executereadidndataasync_struct r{address, Sercos::IDN::VendorCode.getIdnNumber(), OperationData,
                                               words[0].data(), 2, -1, 0};
        externals.executereadidndataasync(&r);
        if (r.result != DeviceApiResult::RequestPending) {
            std::this_thread::sleep_for(100us);
            continue;
        }
        lastId = r.requestHandle;
        tagfc_readservicechannelresult_struct fetch{address, lastId, DeviceApiResult::RequestPending};
        while (fetch.result == DeviceApiResult::RequestPending && ring.cycle() < lastCycle) {
            externals.readservicechannelresult(&fetch);
        }
    }
    // Every aborted request left unfetched has ended by now, and is gone.
    (void)system_->waitForRingCycles([] { return false; }, 200);
    for (const Request& request : aborted) {
        tagfc_readservicechannelresult_struct r{address, request.id, -1};
        externals.readservicechannelresult(&r);
        if (r.result != DeviceApiResult::RequestNotFound) {
            failure("a read aborted in ring cycle " + std::to_string(request.abortedInCycle) +
                    " and never fetched is still kept with " + std::to_string(r.result) + " in ring cycle " +
                    std::to_string(ring.cycle()));
            return;
        }
    }

    // The same calls once more, the one that timed out first: each answers its own result.
    const bool sameId = wrap && idsAhead(lastId, timedOutId) == 1;
    const auto storage = static_cast<std::uint16_t>(1 + below(0x7FFF));
    std::int32_t writeResult = timedOutWrite ? blockingWrite(storage) : DeviceApiResult::ResultNotSet;
    const auto [readResult, value] = blockingRead();
    writeResult = timedOutWrite ? writeResult : blockingWrite(storage);
    const std::int32_t commandResult = blockingCommand(5000);
    remember("  then: read " + std::to_string(readResult) + " (" + std::to_string(value) + "), write " +
             std::to_string(writeResult) + ", command " + std::to_string(commandResult) +
             (sameId ? ", the first of them likely handed the timed-out call's id" : ""));
    if (readResult != 0 || value != ringValue(Sercos::IDN::VendorCode)) {
        failure("a blocking read" + on + " answered " + std::to_string(readResult) + " with " + std::to_string(value) +
                ", the slave holds " + std::to_string(ringValue(Sercos::IDN::VendorCode)));
        return;
    }
    if (writeResult != 0 || ringValue(Sercos::IDN::StorageMode) != storage) {
        failure("a blocking write of " + std::to_string(storage) + on + " answered " + std::to_string(writeResult) +
                ", the slave holds " + std::to_string(ringValue(Sercos::IDN::StorageMode)));
        return;
    }
    if (commandResult != 0) {
        failure("a blocking procedure command" + on + " answered " + std::to_string(commandResult));
        return;
    }
    // The slave's three commands are free once those before have ended (a failed one's clear
    // step after its status shows).
    (void)commandStatus();
    (void)system_->waitForRingCycles([] { return false; }, 100);
    std::uint32_t accepted = 0;
    for (int i = 0; i < 3; ++i) {
        tagfc_executeprocedurecommandasync_struct r{address, Sercos::IDN::BackupWorkingMemoryProcedureCommand.getIdnNumber(),
                                                    -1};
        externals.executeprocedurecommandasync(&r);
        accepted += r.result == CommandRunning ? 1u : 0u;
        if (r.result != CommandRunning && r.result != CommandsBusy) {
            failure("a procedure command" + on + " answered " + std::to_string(r.result));
            return;
        }
    }
    if (accepted != 3) {
        failure("of three procedure commands" + on + " with none running, " + std::to_string(accepted) +
                " were accepted");
        return;
    }
    if (commandStatus() != 0) {
        failure("the procedure commands" + on + " did not end executed");
    }
}

} // namespace SystemTest

// ---------------------------------------------------------------------------------------
// Whose a request is

namespace SystemTest {

namespace RequestOwners {

using namespace ServiceChannelPlcCodes;

// Ids a blocking call's request, and a procedure command's steps, may take after the probe's.
constexpr std::uint32_t Window = 24;

// See BusDriver.hpp.
std::pair<bool, std::string> awaitAllGone(SercosRingSystem& system, Cds::SercosHardMasterFunctionWrapper& externals,
                                          std::uint16_t address, const std::vector<std::uint32_t>& ids)
{
    std::vector<std::int32_t> answers(ids.size(), 0);
    const bool gone = system.waitForRingCycles(
        [&] {
            for (std::size_t i = 0; i < ids.size(); ++i) {
                tagfc_readservicechannelresult_struct r{address, ids[i], -1};
                externals.readservicechannelresult(&r);
                answers[i] = r.result;
            }
            return std::all_of(answers.begin(), answers.end(),
                               [](std::int32_t a) { return a == DeviceAPI::DeviceApiResult::RequestNotFound; });
        },
        // One at a time, after whatever is queued before them.
        40u * (ids.size() + 1) + 200);
    std::string shown;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        shown += " " + std::to_string(ids[i]) + ": " + std::to_string(answers[i]);
    }
    return {gone, shown};
}

// See BusDriver.hpp.
ReadPlaced placeVendorCodeRead(const Routes& routes, bool throughDevice, std::uint16_t* words)
{
    if (throughDevice) {
        tagfc_busdevicereadasyncdatanoblockwithbusspecificparamid_struct r{
            routes.device, Sercos::IDN::VendorCode.getIdnNumber(), OperationData, words, 2, -1, 0};
        routes.devices.busdevicereadasyncdatanoblockwithbusspecificparamid(&r);
        return {r.result, r.requestId};
    }
    tagfc_executereadidndataasync_struct r{routes.address, Sercos::IDN::VendorCode.getIdnNumber(), OperationData, words,
                                           2, -1, 0};
    routes.master.executereadidndataasync(&r);
    return {r.result, r.requestHandle};
}

std::int32_t fetchRead(const Routes& routes, bool throughDevice, std::uint32_t id)
{
    if (throughDevice) {
        tagfc_busdevicereadasyncbuscommunicationresult_struct r{routes.device, id, -1};
        routes.devices.busdevicereadasyncbuscommunicationresult(&r);
        return r.result;
    }
    tagfc_readservicechannelresult_struct r{routes.address, id, -1};
    routes.master.readservicechannelresult(&r);
    return r.result;
}

} // namespace RequestOwners

std::vector<std::size_t> BusDriver::driveSlaves() const
{
    std::vector<std::size_t> drives;
    for (std::size_t i = 0; i < slaves_.size(); ++i) {
        if (slaves_[i].kind == SercosSim::SlaveKind::drive) {
            drives.push_back(i);
        }
    }
    return drives;
}

std::optional<std::size_t> BusDriver::driveSlaveAtCp4()
{
    if (phase() != Sercos::Master::PhaseNumerical::Cp4 || !busSteady()) {
        return std::nullopt;
    }
    const std::vector<std::size_t> drives = driveSlaves();
    return drives[below(static_cast<std::uint32_t>(drives.size()))];
}

void BusDriver::holdServiceChannelBusy(std::size_t slave, std::uint32_t cycles)
{
    SystemTest::holdServiceChannelBusy(system_->ring(), slave, cycles);
}

std::uint32_t BusDriver::boundDeviceAt(std::uint32_t address)
{
    for (const auto& [handle, topological] : bindings()) {
        if (topological == address && modelOf(handle) != nullptr && modelOf(handle)->kind == Kind::drive) {
            return handle;
        }
    }
    return 0;
}

void BusDriver::reachForRequestsNotHanded()
{
    using namespace RequestOwners;
    using DeviceAPI::DeviceApiResult;
    const std::optional<std::size_t> picked = driveSlaveAtCp4();
    if (!picked) {
        return;
    }
    const std::size_t slave = *picked;
    const auto address = static_cast<std::uint16_t>(slave + 1);
    const std::uint32_t device = boundDeviceAt(address);
    SercosSim::Ring& ring = system_->ring();
    Cds::SercosHardMasterFunctionWrapper externals(*master_);
    Cds::DeviceApiFunctionWrapper deviceExternals(system_->devices(), *master_);
    const auto ringValue = [&](const Sercos::IDN& idn) { return ringParameterValue(ring, slave, idn); };

    struct Way {
        const char* what;
        std::function<std::int32_t(std::uint32_t)> poke;
        std::int32_t answer;
    };
    std::vector<Way> ways{
        {"master fetch",
         [&](std::uint32_t id) {
             tagfc_readservicechannelresult_struct r{address, id, -1};
             externals.readservicechannelresult(&r);
             return r.result;
         },
         DeviceApiResult::RequestNotFound},
        {"master abort",
         [&](std::uint32_t id) {
             tagfc_abortservicechannelcommand_struct r{address, id, -1};
             externals.abortservicechannelcommand(&r);
             return r.result;
         },
         AbortDone}};
    if (device != 0) {
        ways.push_back({"device fetch",
                        [&](std::uint32_t id) {
                            tagfc_busdevicereadasyncbuscommunicationresult_struct r{device, id, -1};
                            deviceExternals.busdevicereadasyncbuscommunicationresult(&r);
                            return r.result;
                        },
                        DeviceApiResult::RequestNotFound});
        ways.push_back({"device abort",
                        [&](std::uint32_t id) {
                            tagfc_busdeviceabortasyncbuscommunicationrequestcauseoftimeout_struct r{
                                device, static_cast<std::uint16_t>(id), -1};
                            deviceExternals.busdeviceabortasyncbuscommunicationrequestcauseoftimeout(&r);
                            return r.result;
                        },
                        AbortDone});
    }
    const Way& way = ways[below(static_cast<std::uint32_t>(ways.size()))];
    enum class Call { read, write, command };
    const auto call = static_cast<Call>(below(3));
    const char* const callName = call == Call::read ? "read" : (call == Call::write ? "write" : "procedure command");
    const bool heldBusy = call != Call::command && chance(70);
    const std::string on = " on slave " + std::to_string(address);
    remember(std::string("the PLC reaches for ids it was not handed (") + way.what + ") during a blocking " + callName +
             (heldBusy ? " held busy" : "") + on);

    // Another PLC task's requests may take ids in the window; their answers are theirs.
    const std::uint64_t readerCallsBefore = readerCalls_.load();
    const std::uint32_t probedId = probeIds(externals, address);
    if (probedId == 0) {
        return;
    }
    const auto ownId = [&](std::uint32_t id) {
        return std::any_of(pendingRequests_.begin(), pendingRequests_.end(),
                           [&](const auto& pending) { return pending.first == address && pending.second == id; });
    };

    if (heldBusy) {
        holdServiceChannelBusy(slave, 10 + below(40));
    }
    const auto written = static_cast<std::uint16_t>(1 + below(0x7FFF));
    std::atomic<bool> done{false};
    std::int32_t result = -1;
    std::uint16_t readValue = 0;
    std::thread caller([&] {
        // The caller's own wrapper, as on the PLC's other task; its buffer freed as it returns.
        Cds::SercosHardMasterFunctionWrapper own(*master_);
        if (call == Call::read) {
            auto* words = new std::uint16_t[2]{0xDEAD, 0};
            tagfc_readidndata_struct r{address, Sercos::IDN::VendorCode.getIdnNumber(), OperationData, words, 2, -1};
            own.readidndata(&r);
            readValue = words[0];
            delete[] words;
            result = r.result;
        } else if (call == Call::write) {
            auto* words = new std::uint16_t[2]{written, 0};
            tagfc_writeidnoperationdata_struct r{address, Sercos::IDN::StorageMode.getIdnNumber(), words, 2, -1};
            own.writeidnoperationdata(&r);
            delete[] words;
            result = r.result;
        } else {
            tagfc_executeprocedurecommand_struct r{
                address, Sercos::IDN::BackupWorkingMemoryProcedureCommand.getIdnNumber(), 5000, -1};
            own.executeprocedurecommand(&r);
            result = r.result;
        }
        done = true;
    });
    std::string answers;
    std::uint32_t pokes = 0;
    while (!done) {
        for (std::uint32_t k = 1; k <= Window; ++k) {
            const std::uint32_t id = (probedId + k - 1) % Ids + 1;
            if (ownId(id)) {
                continue;
            }
            const std::int32_t answer = way.poke(id);
            ++pokes;
            if (answer != way.answer && answers.size() < 200) {
                answers += " id " + std::to_string(id) + ": " + std::to_string(answer) + ";";
            }
        }
    }
    caller.join();
    ring.clearFaults(slave, SercosSim::FaultKind::serviceChannelBusy);
    remember("  the call answered " + std::to_string(result) + " after " + std::to_string(pokes) + " pokes" +
             (answers.empty() ? "" : "; the PLC was answered" + answers));

    // Its time-out counts the ring's time, far beyond the cycles the slave is held busy for.
    if (result != 0) {
        failure("a blocking " + std::string(callName) + on + " whose request the PLC reached for by id (" + way.what +
                ") answered " + std::to_string(result));
    } else if (call == Call::read && readValue != ringValue(Sercos::IDN::VendorCode)) {
        failure("a blocking read" + on + " answered " + std::to_string(readValue) + ", the slave holds " +
                std::to_string(ringValue(Sercos::IDN::VendorCode)));
    } else if (call == Call::write && ringValue(Sercos::IDN::StorageMode) != written) {
        failure("a blocking write of " + std::to_string(written) + on + " answered 0, the slave holds " +
                std::to_string(ringValue(Sercos::IDN::StorageMode)));
    }
    if (!answers.empty() && readerCalls_.load() == readerCallsBefore) {
        failure("the PLC's " + std::string(way.what) + " of ids it was not handed" + on + " answered" + answers);
    }
    // The call's procedure command steps settle before the next action.
    (void)system_->waitForRingCycles([] { return false; }, 50);
}

void BusDriver::deleteADeviceWithRequestsPending()
{
    using namespace RequestOwners;
    using Phase = Sercos::Master::PhaseNumerical;
    using DeviceAPI::DeviceApiResult;
    if (phase() != Phase::Cp4 || !busSteady()) {
        return;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> candidates;
    for (const auto& [handle, topological] : bindings()) {
        const Device* const device = modelOf(handle);
        if (device != nullptr && device->kind == Kind::drive && !device->safetySetUp && topological >= 1 &&
            topological <= slaves_.size() && slaves_[topological - 1].kind == SercosSim::SlaveKind::drive) {
            candidates.emplace_back(handle, topological);
        }
    }
    if (candidates.empty()) {
        remember("a device deleted with requests pending: no drive bound to a drive slave");
        return;
    }
    // Plain names: a lambda below takes them along, and clang 14 takes no structured binding along.
    const auto& [pickedHandle, pickedTopological] = candidates[below(static_cast<std::uint32_t>(candidates.size()))];
    const std::uint32_t handle = pickedHandle;
    const std::uint32_t topological = pickedTopological;
    const std::size_t slave = topological - 1;
    const auto address = static_cast<std::uint16_t>(topological);
    const std::string on = " on slave " + std::to_string(address);
    remember("device " + std::to_string(handle) + " deleted with its requests pending" + on);
    SercosSim::Ring& ring = system_->ring();
    Cds::SercosHardMasterFunctionWrapper externals(*master_);
    Cds::DeviceApiFunctionWrapper deviceExternals(system_->devices(), *master_);
    // The slave's channel held busy: what is placed now stays pending.
    holdServiceChannelBusy(slave, 0);
    // The PLC's own read through the hard master, then the device's.
    const Routes routes{externals, deviceExternals, address, handle};
    std::uint16_t* const keptWords = buffer();
    const ReadPlaced kept = placeVendorCodeRead(routes, false, keptWords);
    std::vector<std::uint32_t> ids;
    std::vector<std::uint16_t*> words;
    const std::uint32_t wanted = 1 + below(8);
    for (std::uint32_t i = 0; i < wanted; ++i) {
        auto* const read = new std::uint16_t[2]{0xDEAD, 0};
        const ReadPlaced r = placeVendorCodeRead(routes, true, read);
        words.push_back(read);
        if (r.result == DeviceApiResult::RequestPending && r.id != 0) {
            ids.push_back(r.id);
        } else if (r.result != DeviceApiResult::ServiceChannelQueueFull) {
            failure("a non-blocking read through device " + std::to_string(handle) + on + " answered " +
                    std::to_string(r.result));
        }
    }
    const bool marked = plcCall("device " + std::to_string(handle) + ": mark for deletion", PlcResults::Wrapper::device,
                                [&] { system_->devices().getDeviceByHandle(handle)->markForDeletion(); });
    if (marked) {
        forget(handle);
        publishHandles();
    }
    // The PLC frees the buffers of the device it deleted: nothing is written into them any more
    // (AddressSanitizer watches).
    (void)system_->waitForRingCycles([] { return false; }, 10);
    for (std::uint16_t* read : words) {
        delete[] read;
    }
    ring.clearFaults(slave, SercosSim::FaultKind::serviceChannelBusy);
    std::string keptAnswer;
    if (kept.result == DeviceApiResult::RequestPending) {
        const std::int32_t answer = awaitRead(routes, false, kept.id);
        keptAnswer = ", the PLC's own " + std::to_string(answer);
        if (answer != 0 || keptWords[0] == 0) {
            failure("the PLC's own read" + on + " beside a deleted device's answered " + std::to_string(answer) +
                    " with " + std::to_string(keptWords[0]));
        }
    }
    const auto [gone, shown] = awaitAllGone(*system_, externals, address, ids);
    remember("  " + std::to_string(ids.size()) + " reads placed through it" + keptAnswer + "; then" + shown);
    if (marked && !gone) {
        failure("the reads of device " + std::to_string(handle) + ", deleted while they were pending" + on +
                ", are still kept:" + shown);
    }
}

const char* BusDriver::programEventName(ProgramEvent event)
{
    switch (event) {
    case ProgramEvent::coldReset:
        return "cold reset";
    case ProgramEvent::fullDownload:
        return "full download";
    case ProgramEvent::downloadIntoItStanding:
        return "download while it stands";
    case ProgramEvent::stop:
        return "stop";
    case ProgramEvent::onlineChange:
        return "online change";
    }
    return "?";
}

bool BusDriver::endsTheProgram(ProgramEvent event)
{
    return event == ProgramEvent::coldReset || event == ProgramEvent::fullDownload ||
           event == ProgramEvent::downloadIntoItStanding;
}

void BusDriver::tellTheLoadedComponents(ProgramEvent event, DeviceAPI::PlcApplicationId application, bool kernelLoaded,
                                        bool devicesLoaded, Cds::SercosHardMasterFunctionWrapper& externals,
                                        Cds::DeviceApiFunctionWrapper& deviceExternals)
{
    Cds::ZavudeVivuruFunctionWrapper kernel(system_->kernel(), system_->devices(), *master_);
    switch (event) {
    case ProgramEvent::coldReset:
        // The kernel's wrapper: the bus's requests, then the devices, then the kernel.
        if (kernelLoaded) {
            kernel.reactOnPlcResetCold(application);
        }
        if (devicesLoaded) {
            deviceExternals.reactOnPlcResetCold(application);
        }
        externals.reactOnPlcResetCold(application);
        break;
    case ProgramEvent::fullDownload:
    case ProgramEvent::downloadIntoItStanding:
        // A full download stops the running program first: prepare-stop, then download-done of
        // the new application, which stands.
        if (kernelLoaded && event == ProgramEvent::fullDownload) {
            kernel.reactOnPlcApplicationStop();
        }
        if (devicesLoaded) {
            deviceExternals.reactOnPlcDownload(false, application);
        }
        externals.reactOnPlcDownload(false, application);
        break;
    case ProgramEvent::stop:
        if (kernelLoaded) {
            kernel.reactOnPlcApplicationStop();
        }
        break;
    case ProgramEvent::onlineChange:
        // Its own event reaches none of them; a runtime that tells it as a download-done names
        // the application that runs on.
        if (chance(50)) {
            if (devicesLoaded) {
                deviceExternals.reactOnPlcDownload(true, application);
            }
            externals.reactOnPlcDownload(true, application);
        }
        break;
    }
}

BusDriver::ProgramsRead BusDriver::placeAProgramsRead(const RequestOwners::Routes& routes)
{
    auto* const words = new std::uint16_t[2]{0xDEAD, 0};
    const bool throughDevice = routes.device != 0 && chance(40);
    const RequestOwners::ReadPlaced placed = RequestOwners::placeVendorCodeRead(routes, throughDevice, words);
    if (placed.result != DeviceAPI::DeviceApiResult::RequestPending) {
        delete[] words;
        return {placed.result, placed.id, nullptr, throughDevice};
    }
    return {placed.result, placed.id, words, throughDevice};
}

std::int32_t BusDriver::awaitRead(const RequestOwners::Routes& routes, bool throughDevice, std::uint32_t id)
{
    using DeviceAPI::DeviceApiResult;
    std::int32_t answer = DeviceApiResult::RequestPending;
    (void)inRingTime([&] {
        if (answer == DeviceApiResult::RequestPending) {
            answer = RequestOwners::fetchRead(routes, throughDevice, id);
        }
        return answer != DeviceApiResult::RequestPending;
    });
    return answer;
}

void BusDriver::coldResetWithRequestsPending() { programEventWithRequestsPending(ProgramEvent::coldReset); }
void BusDriver::fullDownloadWithRequestsPending() { programEventWithRequestsPending(ProgramEvent::fullDownload); }
void BusDriver::onlineChangeWithRequestsPending() { programEventWithRequestsPending(ProgramEvent::onlineChange); }

void BusDriver::programEventWithRequestsPending(ProgramEvent event)
{
    using namespace RequestOwners;
    using Phase = Sercos::Master::PhaseNumerical;
    using DeviceAPI::DeviceApiResult;
    const std::optional<std::size_t> picked = driveSlaveAtCp4();
    if (!picked) {
        return;
    }
    const std::size_t slave = *picked;
    const auto address = static_cast<std::uint16_t>(slave + 1);
    const std::string on = " on slave " + std::to_string(address);
    const bool ends = endsTheProgram(event);
    // The hard master's component is loaded (the program reaches the bus through it); which of
    // the other two that follow the program's events the runtime loaded beside it.
    const bool kernelLoaded = chance(50);
    const bool devicesLoaded = chance(50);
    const char* const what = programEventName(event);
    remember(std::string(what) + " with the program's requests pending" + on + (kernelLoaded ? ", the kernel's" : "") +
             (devicesLoaded ? ", the device interface's" : "") + " and the hard master's components loaded");
    SercosSim::Ring& ring = system_->ring();
    // The program is the first application's.
    const Fakes::FakePlcCaller caller(FirstApplication);
    Cds::SercosHardMasterFunctionWrapper externals(*master_, caller);
    Cds::DeviceApiFunctionWrapper deviceExternals(system_->devices(), *master_, caller);
    const std::uint32_t device = boundDeviceAt(address);
    const Routes routes{externals, deviceExternals, address, device};

    // The program's reads, through the hard master and the drive bound to the slave, each into
    // a buffer of the program's own.
    std::vector<ProgramsRead> placed;
    holdServiceChannelBusy(slave, 0);
    const std::uint32_t wanted = 1 + below(10);
    for (std::uint32_t i = 0; i < wanted; ++i) {
        const ProgramsRead read = placeAProgramsRead(routes);
        if (read.result == DeviceApiResult::RequestPending) {
            placed.push_back(read);
        }
    }

    tellTheLoadedComponents(event, FirstApplication, kernelLoaded, devicesLoaded, externals, deviceExternals);
    std::vector<std::uint32_t> ids;
    if (ends) {
        // The program's memory is gone with it: nothing may be written into its buffers any
        // more (AddressSanitizer watches). The requests it left elsewhere are gone as well.
        for (const ProgramsRead& request : placed) {
            ids.push_back(request.id);
            delete[] request.words;
        }
        for (const auto& [requestAddress, id] : pendingRequests_) {
            if (requestAddress == address) {
                ids.push_back(id);
            }
        }
        pendingRequests_.clear();
    }
    ring.clearFaults(slave, SercosSim::FaultKind::serviceChannelBusy);
    if (phase() != Phase::Cp4 || !busSteady()) {
        remember("  the bus left CP4");
        if (!ends) {
            // Whatever they answer now, the program gives up on them.
            for (const ProgramsRead& request : placed) {
                if (request.throughDevice) {
                    tagfc_busdeviceabortasyncbuscommunicationrequestcauseoftimeout_struct r{
                        device, static_cast<std::uint16_t>(request.id), -1};
                    deviceExternals.busdeviceabortasyncbuscommunicationrequestcauseoftimeout(&r);
                } else {
                    tagfc_abortservicechannelcommand_struct r{address, request.id, -1};
                    externals.abortservicechannelcommand(&r);
                }
                delete[] request.words;
            }
        }
        return;
    }
    if (ends) {
        const auto [gone, shown] = awaitAllGone(*system_, externals, address, ids);
        remember("  " + std::to_string(ids.size()) + " requests pending at the " + what + "; then" + shown);
        if (!gone && phase() == Phase::Cp4) {
            failure("the requests the program left pending" + on + " at its " + what + " are still kept:" + shown);
        }
        return;
    }
    // The program goes on: it fetches each of its requests, served.
    const std::int64_t vendor = ringParameterValue(ring, slave, Sercos::IDN::VendorCode);
    std::string shown;
    for (const ProgramsRead& request : placed) {
        const std::int32_t answer = awaitRead(routes, request.throughDevice, request.id);
        shown += " " + std::to_string(request.id) + ": " + std::to_string(answer);
        if ((answer != 0 || request.words[0] != static_cast<std::uint16_t>(vendor)) && phase() == Phase::Cp4) {
            failure("the request " + std::to_string(request.id) + (request.throughDevice ? " through the device" : "") +
                    on + ", kept through the " + what + ", answered " + std::to_string(answer) + " with " +
                    std::to_string(request.words[0]));
        }
        delete[] request.words;
    }
    remember("  " + std::to_string(placed.size()) + " requests kept through the " + what + ";" + shown);
}

} // namespace SystemTest
