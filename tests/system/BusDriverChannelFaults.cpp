// The bus driver's service channel calls that fail on their way in, and the PLC's fetches on
// the bus's way down and up again, through the Sercos hard-master component's externals as a
// PLC program calls them.
//
// Lock failures: a drive slave's "svcLock" not taken, or not given back, for one call or for
// every call while it lasts, under the PLC's blocking reads, writes and procedure commands;
// once the locks are healthy again the slave's blockers all come back and its blocking calls
// are served.
//
// Fetches below CP2: a second PLC task places writes on a drive slave, each of a value of its
// own, and fetches them while the bus is taken down to NRT and brought up again: a write
// answered -306 is never made and names no request at once; every write answered 0 is made;
// none is left pending.
//
// Aborts as the bus comes back: the same, the task giving up on a write that has not answered
// within a number of ring cycles of the seed's choosing (it aborts it and never asks for it
// again), while on the way into CP2, right before the phase control renews its device-info
// snapshot, the slave's channel is held busy for a while and, now and then, another PLC task's
// blocking write waits there: every abort is answered as done, and every write given up on is
// gone once it has ended.

#include "system/BusDriver.hpp"

#include "Cds/SercosHardMasterFunctionWrapper.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterDep.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteIf.hpp"
#include "Sercos/Master/ServiceChannelFacade.hpp"
#include "Sercos/Master/ServiceChannelSync.hpp"
#include "SercosSim/Parameter.hpp"
#include "system/ServiceChannelPlcCodes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace SystemTest {

// Its own names: in the unity build this file shares a translation unit with the driver's
// other files.
namespace ChannelFaults {

using namespace ServiceChannelPlcCodes;
using DeviceAPI::DeviceApiResult;

// The values a slave's parameter takes from the PLC's writes while it is watched, recorded in
// the ring's cycle (the motion task's, which must not allocate) into room taken before.
class WriteLog {
public:
    static constexpr std::size_t Capacity = 16384;

    WriteLog(SercosSim::Ring& ring, std::size_t slave, const Sercos::IDN& idn) : ring_(ring), slave_(slave)
    {
        values_.reserve(Capacity);
        const SercosSim::Ring::Lock held = ring_.lock();
        ring_.slave(slave_).watchWrites([this, idn](const SercosSim::Parameter& parameter) {
            if (parameter.idn() == idn) {
                record(parameter.asInteger());
            }
        });
    }
    ~WriteLog() { stopWatching(); }
    WriteLog(const WriteLog&) = delete;
    WriteLog& operator=(const WriteLog&) = delete;

    void stopWatching()
    {
        if (watching_) {
            const SercosSim::Ring::Lock held = ring_.lock();
            ring_.slave(slave_).watchWrites(nullptr);
            watching_ = false;
        }
    }
    // Read once the watch is stopped.
    bool made(std::int64_t value) const { return std::find(values_.begin(), values_.end(), value) != values_.end(); }
    bool overflow() const { return overflow_; }

private:
    void record(std::int64_t value)
    {
        if (values_.size() < Capacity) {
            values_.push_back(value);
        } else {
            overflow_ = true;
        }
    }

    SercosSim::Ring& ring_;
    std::size_t slave_;
    bool watching_ = true;
    std::vector<std::int64_t> values_;
    bool overflow_ = false;
};

// What a PLC task's write of a value of its own answered when it was fetched.
struct WriteAnswer {
    std::uint32_t value;
    std::uint32_t id;
    std::int32_t answer;
    // For -306, where the task asked once more: what the fetch right after it answered.
    std::optional<std::int32_t> after;
};

// A PLC task's cycles, each placing and fetching, one every 100 us until it is told to stop; then
// cycles that only fetch, until nothing is pending or five seconds of the ring's time have passed.
void cyclesUntilStopped(SercosRingSystem& system, const std::atomic<bool>& stop,
                        const std::function<void(bool placing)>& cycle, const std::function<bool()>& nothingPending)
{
    using namespace std::chrono_literals;
    while (!stop.load()) {
        cycle(true);
        std::this_thread::sleep_for(100us);
    }
    (void)system.waitInRingTime(
        [&] {
            cycle(false);
            return nothingPending();
        },
        5s);
}

// The slave's blocking service channel, whose blockers its blocking calls take; none where the
// slave or such a channel is not there.
Sercos::Master::ServiceChannelSync* blockingChannelOf(Sercos::Master::SercosMasterFacadeIf& master,
                                                      std::uint16_t address)
{
    Sercos::Master::SercosPhysicalSlaveCompleteIf* const physical =
        master.getPhysicalSlave(Sercos::TopologicalAddress(address));
    auto* const facade = physical != nullptr
                             ? dynamic_cast<Sercos::Master::ServiceChannelFacade*>(&physical->getServiceChannelFacade())
                             : nullptr;
    return facade != nullptr ? dynamic_cast<Sercos::Master::ServiceChannelSync*>(facade->getServiceChannelSync())
                             : nullptr;
}

} // namespace ChannelFaults

const Sercos::IDN BusDriver::Register = Sercos::IDN::compose('P', 0, 3909, 0, 0);

std::pair<std::uint32_t, std::uint32_t> BusDriver::judgeWrites(const std::vector<ChannelFaults::WriteAnswer>& answers,
                                                                const ChannelFaults::WriteLog& log, const std::string& on)
{
    using DeviceAPI::DeviceApiResult;
    std::uint32_t made = 0;
    std::uint32_t dropped = 0;
    for (const ChannelFaults::WriteAnswer& a : answers) {
        const std::string which = "the write of " + std::to_string(a.value) + " (id " + std::to_string(a.id) + ")" + on;
        if (a.answer == DeviceApiResult::RequestPending) {
            failure(which + " still answers 298 with the bus in phase " + std::to_string(static_cast<int>(phase())));
        } else if (a.answer == DeviceApiResult::RequestAbortedByPhaseDown) {
            ++dropped;
            if (log.made(a.value)) {
                failure(which + " was answered -306 and made");
            }
            if (a.after && *a.after != DeviceApiResult::RequestNotFound) {
                failure(which + " was answered -306, and then " + std::to_string(*a.after));
            }
        } else if (a.answer == 0) {
            ++made;
            if (!log.made(a.value) && !log.overflow()) {
                failure(which + " was answered 0 and not made");
            }
        }
    }
    return {made, dropped};
}

void BusDriver::serviceChannelLockFailures()
{
    using namespace ChannelFaults;
    using Os::testing::MutexOperation;
    const std::optional<std::size_t> picked = driveSlaveAtCp4();
    if (!picked) {
        return;
    }
    const std::size_t slave = *picked;
    const auto address = static_cast<std::uint16_t>(slave + 1);
    const std::string on = " on slave " + std::to_string(address);
    const MutexOperation failing = chance(50) ? MutexOperation::lock : MutexOperation::unlock;
    const bool lasting = chance(30);
    const unsigned int failures = lasting ? 1000000u : 1u + below(3);
    const std::uint32_t calls = 1 + below(6);
    remember("service channel lock " + std::string(failing == MutexOperation::lock ? "not taken" : "not given back") +
             (lasting ? " while it lasts" : ", " + std::to_string(failures) + " times") + ", under " +
             std::to_string(calls) + " blocking calls" + on);
    Cds::SercosHardMasterFunctionWrapper externals(*master_);
    const auto blockingRead = [&] {
        tagfc_readidndata_struct r{address, Sercos::IDN::VendorCode.getIdnNumber(), OperationData, buffer(), 2, -1};
        externals.readidndata(&r);
        return r;
    };
    const auto blockingCommand = [&] {
        tagfc_executeprocedurecommand_struct r{address, Sercos::IDN::BackupWorkingMemoryProcedureCommand.getIdnNumber(),
                                               5000, -1};
        externals.executeprocedurecommand(&r);
        return r.result;
    };

    // Only this PLC task's calls meet the failures: the motion task and the phase control
    // take the slaves' locks as before.
    Os::testing::injectMutexFailureOnThisThread("svcLock", failing, failures);
    std::string answers;
    for (std::uint32_t i = 0; i < calls; ++i) {
        std::int32_t answer = 0;
        switch (below(3)) {
        case 0:
            answer = blockingRead().result;
            answers += " read ";
            break;
        case 1: {
            std::uint16_t* const words = buffer();
            const std::uint32_t value = 1 + below(1000);
            std::memcpy(words, &value, sizeof(value));
            tagfc_writeidnoperationdata_struct r{address, Register.getIdnNumber(), words, 4, -1};
            externals.writeidnoperationdata(&r);
            answer = r.result;
            answers += " write ";
            break;
        }
        default:
            answer = blockingCommand();
            answers += " command ";
            break;
        }
        answers += std::to_string(answer);
    }
    Os::testing::clearMutexFailuresOfThisThread();
    remember("  answered" + answers);
    if (phase() != Sercos::Master::PhaseNumerical::Cp4 || !busSteady()) {
        remember("  the bus left CP4");
        return;
    }

    // The slave's blockers all come back: none is kept for a call that has left (another PLC
    // task's calls take theirs for a moment).
    Sercos::Master::ServiceChannelSync* const sync = blockingChannelOf(*master_, address);
    if (sync == nullptr) {
        failure("slave " + std::to_string(address) + " has no blocking service channel of its own");
        return;
    }
    std::uint32_t busy = 0;
    if (!inRingTime([&] { return (busy = sync->busyTaskBlockers()) == 0; })) {
        failure(std::to_string(busy) + " blockers" + on + " stay taken once the calls that failed have left");
        return;
    }
    // And its blocking calls are served: a command waits for the commands that failed calls
    // left running to end.
    const tagfc_readidndata_struct read = blockingRead();
    std::int32_t command = CommandsBusy;
    (void)inRingTime([&] { return (command = blockingCommand()) != CommandsBusy; });
    std::uint16_t vendor = 0;
    std::memcpy(&vendor, read.data, sizeof(vendor));
    remember("  then read " + std::to_string(read.result) + ", command " + std::to_string(command));
    if (read.result != 0 || vendor != ringParameterValue(system_->ring(), slave, Sercos::IDN::VendorCode) ||
        command != 0) {
        failure("once the locks were healthy again a blocking read" + on + " answered " + std::to_string(read.result) +
                " with " + std::to_string(vendor) + " and a command " + std::to_string(command));
    }
}

void BusDriver::fetchRequestsBelowCp2()
{
    using namespace ChannelFaults;
    const std::optional<std::size_t> picked = driveSlaveAtCp4();
    if (!picked) {
        return;
    }
    const std::size_t slave = *picked;
    const auto address = static_cast<std::uint16_t>(slave + 1);
    const std::string on = " on slave " + std::to_string(address);
    remember("a second PLC task's writes fetched while the bus goes down and up" + on);
    SercosSim::Ring& ring = system_->ring();
    WriteLog log(ring, slave, Register);

    // The PLC task: a few writes at a time, fetched once a cycle of its own until each answers
    // other than 298, which it takes as final, as the reference says.
    std::vector<WriteAnswer> answers;
    std::atomic<bool> stop{false};
    const std::uint32_t firstValue = 1000000u * (1 + below(1000));
    std::thread plc([&] {
        Cds::SercosHardMasterFunctionWrapper externals(*master_);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pending; // id, value
        std::uint32_t next = firstValue;
        std::uint32_t words = 0;
        const auto fetch = [&](std::uint32_t id) {
            tagfc_readservicechannelresult_struct r{address, id, -1};
            externals.readservicechannelresult(&r);
            return r.result;
        };
        const auto cycle = [&](bool placing) {
            while (placing && pending.size() < 4) {
                words = ++next;
                tagfc_executewriteidnoperationdataasync_struct r{address, Register.getIdnNumber(),
                                                                 reinterpret_cast<std::uint16_t*>(&words), 4, -1, 0};
                externals.executewriteidnoperationdataasync(&r);
                if (r.result != DeviceApiResult::RequestPending) {
                    break;
                }
                pending.emplace_back(r.requestHandle, words);
            }
            std::vector<std::pair<std::uint32_t, std::uint32_t>> still;
            for (const auto& request : pending) {
                const std::uint32_t id = request.first;
                const std::uint32_t value = request.second;
                const std::int32_t answer = fetch(id);
                if (answer == DeviceApiResult::RequestPending) {
                    still.emplace_back(id, value);
                    continue;
                }
                // Asked once more: it names no request from then on (the slave list, renewed for a
                // moment, answers 298 meanwhile: ask again).
                std::int32_t after = 0;
                if (answer == DeviceApiResult::RequestAbortedByPhaseDown) {
                    (void)system_->waitForRingCycles(
                        [&] { return (after = fetch(id)) != DeviceApiResult::RequestPending; }, 400);
                }
                answers.push_back({value, id, answer, after});
            }
            pending = std::move(still);
        };
        cyclesUntilStopped(*system_, stop, cycle, [&] { return pending.empty(); });
        for (const auto& [id, value] : pending) {
            answers.push_back({value, id, DeviceApiResult::RequestPending, 0});
        }
    });
    system_->runFor(std::chrono::milliseconds(below(20)));
    phaseUpAndCheck("fetches below CP2");
    stop.store(true);
    plc.join();
    log.stopWatching();

    const auto [made, dropped] = judgeWrites(answers, log, on);
    remember("  " + std::to_string(answers.size()) + " writes answered: " + std::to_string(made) + " made, " +
             std::to_string(dropped) + " dropped");
}

void BusDriver::abortRequestsAsTheBusComesBack()
{
    using namespace ChannelFaults;
    const std::optional<std::size_t> picked = driveSlaveAtCp4();
    if (!picked) {
        return;
    }
    const std::size_t slave = *picked;
    const auto address = static_cast<std::uint16_t>(slave + 1);
    const std::string on = " on slave " + std::to_string(address);
    const std::uint64_t giveUpAfter = 20 + below(400);
    const std::uint32_t busyCycles = 40 + below(400);
    const bool blockingCall = chance(60);
    remember("a second PLC task's writes given up on after " + std::to_string(giveUpAfter) +
             " ring cycles while the bus goes down and up; on the way into CP2 the channel busy for " +
             std::to_string(busyCycles) + " cycles" + (blockingCall ? ", another task's blocking write waiting" : "") +
             on);
    SercosSim::Ring& ring = system_->ring();
    WriteLog log(ring, slave, Register);

    // Each write's value in a word of its own that outlives the module: a write given up on may
    // still be carried out after this action.
    const std::uint32_t firstValue = 1000000u * (1 + below(1000));
    std::vector<std::uint32_t*> values;
    for (int i = 0; i < 8; ++i) {
        auto* const words = reinterpret_cast<std::uint32_t*>(buffer());
        for (std::size_t w = 0; w < 380; ++w) {
            values.push_back(words + w);
        }
    }
    std::uint32_t* const blockingWords = values.back();
    values.pop_back();
    *blockingWords = firstValue - 1;
    struct GivenUp {
        std::uint32_t value;
        std::uint32_t id;
        std::int32_t abortAnswer;
    };
    std::vector<WriteAnswer> answers;
    std::vector<GivenUp> givenUp;
    std::atomic<bool> stop{false};
    std::thread plc([&] {
        Cds::SercosHardMasterFunctionWrapper externals(*master_);
        struct Pending {
            std::uint32_t id;
            std::uint32_t value;
            std::uint64_t since;
        };
        std::vector<Pending> pending;
        std::size_t used = 0;
        const auto cycle = [&](bool placing) {
            while (placing && pending.size() < 4 && used < values.size()) {
                std::uint32_t* const words = values[used++];
                *words = firstValue + static_cast<std::uint32_t>(used);
                tagfc_executewriteidnoperationdataasync_struct r{address, Register.getIdnNumber(),
                                                                 reinterpret_cast<std::uint16_t*>(words), 4, -1, 0};
                externals.executewriteidnoperationdataasync(&r);
                if (r.result != DeviceApiResult::RequestPending) {
                    break;
                }
                pending.push_back({r.requestHandle, *words, ring.cycle()});
            }
            std::vector<Pending> still;
            for (const Pending& request : pending) {
                tagfc_readservicechannelresult_struct r{address, request.id, -1};
                externals.readservicechannelresult(&r);
                if (r.result != DeviceApiResult::RequestPending) {
                    answers.push_back({request.value, request.id, r.result, std::nullopt});
                } else if (placing && ring.cycle() > request.since + giveUpAfter) {
                    tagfc_abortservicechannelcommand_struct abort{address, request.id, -1};
                    externals.abortservicechannelcommand(&abort);
                    givenUp.push_back({request.value, request.id, abort.result});
                } else {
                    still.push_back(request);
                }
            }
            pending = std::move(still);
        };
        cyclesUntilStopped(*system_, stop, cycle, [&] { return pending.empty(); });
        for (const Pending& request : pending) {
            answers.push_back({request.value, request.id, DeviceApiResult::RequestPending, std::nullopt});
        }
    });

    // Right before the renewal of the snapshot: the channels open, the bus still reading CP1.
    std::thread blockingCaller;
    std::atomic<std::int32_t> blockingAnswer{-1};
    std::atomic<bool> blockingUnderWay{false};
    phaseUpStepTask_.arm(PhaseUpStepTask::Step::inCp2BeforeTheDevicesAreBound, [&] {
        holdServiceChannelBusy(slave, busyCycles);
        if (!blockingCall) {
            return;
        }
        blockingCaller = std::thread([&] {
            Cds::SercosHardMasterFunctionWrapper externals(*master_);
            tagfc_writeidnoperationdata_struct r{address, Register.getIdnNumber(),
                                                 reinterpret_cast<std::uint16_t*>(blockingWords), 4, -1};
            externals.writeidnoperationdata(&r);
            blockingAnswer = r.result;
        });
        // Under way once it waits on the slave: the phase control stands meanwhile.
        Sercos::Master::ServiceChannelSync* const sync = blockingChannelOf(*master_, address);
        blockingUnderWay = sync != nullptr &&
                           system_->waitForRingCycles([&] { return sync->busyTaskBlockers() != 0; }, 2000);
    });
    system_->runFor(std::chrono::milliseconds(below(20)));
    phaseUpAndCheck("aborts as the bus comes back");
    const bool stepped = phaseUpStepTask_.disarm();
    stop.store(true);
    plc.join();
    if (blockingCaller.joinable()) {
        blockingCaller.join();
    }
    ring.clearFaults(slave, SercosSim::FaultKind::serviceChannelBusy);
    log.stopWatching();

    const auto [made, dropped] = judgeWrites(answers, log, on);
    std::vector<std::uint32_t> ids;
    for (const GivenUp& g : givenUp) {
        ids.push_back(g.id);
        if (g.abortAnswer != AbortDone) {
            failure("the abort of the write of " + std::to_string(g.value) + " (id " + std::to_string(g.id) + ")" + on +
                    " answered " + std::to_string(g.abortAnswer));
        }
    }
    Cds::SercosHardMasterFunctionWrapper externals(*master_);
    const auto [gone, shown] = RequestOwners::awaitAllGone(*system_, externals, address, ids);
    remember("  " + std::to_string(answers.size()) + " writes answered: " + std::to_string(made) + " made, " +
             std::to_string(dropped) + " dropped; " + std::to_string(givenUp.size()) + " given up on" +
             (stepped ? "" : "; the phase-up passed no CP2 entry") +
             (blockingCall ? std::string("; the blocking write ") + (blockingUnderWay.load() ? "waited" : "did not wait") +
                                 " and answered " + std::to_string(blockingAnswer.load())
                           : std::string()));
    if (!gone) {
        failure("writes given up on" + on + " are still kept once they have ended:" + shown);
    }
}

} // namespace SystemTest
