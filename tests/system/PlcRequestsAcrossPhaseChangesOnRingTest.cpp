// A slave's service channel as three PLC tasks use it through the Sercos hard master's
// externals while the bus is taken out of CP4 and back: to CP2, CP0 or NRT, or into its error
// phase by a drive lost or a line break. On the way back up the bus reads CP1 while the
// channels already take requests, and the PLC's fetches land there: a request answered -306
// ("dropped") is taken as final by the PLC, which never asks again. Such a request must never
// run (a write answered so leaves the parameter as it was) and must give its place back:
// afterwards each task still has the slave's 16 non-blocking requests and 20 blocking callers.
//
// There too the phase control renews its device-info snapshot while another task's blocking
// call is under way on the slave, and a PLC gives up on a request it waited on too long: it
// aborts it, or its program ends. It takes the abort's answer as final and never asks for the
// request again, so the abort (or the let-go of the program's end) must be applied then, and
// the request give its place back.

#include "DeviceAPI/DeviceApiResult.hpp"
#include "GeneratedSources/Cds/Components/ModuleGraph.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruComponent.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterDep.hpp"
#include "Runtime/PlcApplication.hpp"
#include "Runtime/PlcRuntime.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveCompleteIf.hpp"
#include "Sercos/Master/SercosPhysicalSlaveContainerIf.hpp"
#include "Sercos/Master/ServiceChannelFacade.hpp"
#include "Sercos/Master/ServiceChannelSync.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "SercosSim/Fault.hpp"
#include "common/RuntimeLogDrain.hpp"
#include "system/ExternalByName.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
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

constexpr std::int32_t PlcCp4 = 4;
constexpr std::int32_t PlcError = 11;
constexpr std::int32_t PlcNrt = -1;
constexpr std::int32_t AbortDone = 1;
constexpr std::uint16_t Slave = 1;
constexpr int Tasks = 3;
constexpr std::uint32_t NonBlockingPlaces = 16;
constexpr std::uint32_t BlockingCallers = 20;
// A PLC task gives up on a request that has not answered within so many ring cycles: it aborts
// it and never asks for it again.
constexpr std::uint64_t GiveUpAfterRingCycles = 200;

// Four bytes, wide enough that every write of the run carries a value of its own.
const IDN Written = IDN::compose('P', 0, 3902, 0, 0);

constexpr const char* RingLine = "ring cycle=500us clock=master";
constexpr const char* Slaves = "drive address=1\n"
                               "param P-0-3902 attr=0x00220000 value=0 min=0 max=2000000000\n"
                               "drive address=2\n";

// How the bus leaves CP4 before it is asked up again.
enum class Way { toCp2, toCp0, toNrt, driveLost, lineBreak };

struct WayCase {
    const char* name;
    Way way;
};

class PlcRequestsOnRing : public ::testing::Test,
                          private Util::EventDispatcher<Sercos::Event_SercosBeforConnect>::Listener,
                          private Util::EventDispatcher<Sercos::Event_SercosInPhase2>::Listener {
protected:
    PlcRequestsOnRing()
    {
        Cds::Components::useModuleGraph(&system.module());
        static const Runtime::ComponentEntry components[] = {
            {"ZavudeVivuru", ZavudeVivuru__Entry},
            {"MotionDeviceInterface", MotionDeviceInterface__Entry},
            {"ZavudeVivuruSercosHardMaster", ZavudeVivuruSercosHardMaster__Entry}};
        loaded = runtime.load(components);
        // Before the phase control fires them: the dispatchers take no lock of their own.
        system.module().getSercosEventManager()->beforConnect.registerForEvent(*this, HoldPriority);
        system.module().getSercosEventManager()->inPhase2.registerForEvent(*this, HoldPriority);
        const SercosSim::Ring::Lock held = system.ring().lock();
        system.ring().slave(Slave - 1).watchWrites([this](const SercosSim::Parameter& parameter) {
            if (parameter.idn() == Written) {
                made.insert(parameter.asInteger());
            }
        });
    }
    ~PlcRequestsOnRing() override
    {
        stopTasks();
        joinHelpers();
        system.ring().clearAllFaults();
        runtime.unload();
        {
            const SercosSim::Ring::Lock held = system.ring().lock();
            system.ring().slave(Slave - 1).watchWrites(nullptr);
        }
        system.module().getSercosEventManager()->inPhase2.deregisterFromEvent(*this, HoldPriority);
        system.module().getSercosEventManager()->beforConnect.deregisterFromEvent(*this, HoldPriority);
        Cds::Components::useModuleGraph(nullptr);
        (void)TestCommon::drainRuntimeLog();
    }

    template <typename Record>
    void call(std::string_view name, Record& record)
    {
        SystemTest::callExternalByName(runtime, name, record);
    }
    std::int32_t plcPhase()
    {
        tagfc_sercosstateget_struct r{-1, -99};
        call("fc_sercosstateget", r);
        return r.state;
    }
    void askPhase(std::int32_t phase)
    {
        tagfc_sercosphaseset_struct ask{phase, -1};
        call("fc_sercosphaseset", ask);
        EXPECT_EQ(ask.result, 0) << "phase " << phase;
    }
    bool waitForPlcPhase(std::int32_t phase)
    {
        return system.waitInRingTime([&] { return plcPhase() == phase; }, 30s);
    }
    // As a PLC leads the bus up through the hard master's externals.
    bool atCp4()
    {
        return system.reachUntil(
            Phase::Cp4, 60s, [&] { return plcPhase() == PlcCp4; },
            [&](Phase::Type phase) { askPhase(static_cast<std::int32_t>(phase)); });
    }

    tagfc_executewriteidnoperationdataasync_struct startWrite(std::uint32_t* value)
    {
        tagfc_executewriteidnoperationdataasync_struct r{Slave, Written.getIdnNumber(),
                                                         reinterpret_cast<std::uint16_t*>(value), 4, -1, 0};
        call("fc_executewriteidnoperationdataasync", r);
        return r;
    }
    std::int32_t fetch(std::uint32_t handle)
    {
        tagfc_readservicechannelresult_struct r{Slave, handle, -1};
        call("fc_readservicechannelresult", r);
        return r.result;
    }
    std::int32_t abort(std::uint32_t handle)
    {
        tagfc_abortservicechannelcommand_struct r{Slave, handle, -1};
        call("fc_abortservicechannelcommand", r);
        return r.result;
    }
    // Fetched as a PLC does until it answers other than 298, within that many ring cycles; the
    // last answer.
    std::int32_t fetchToItsEnd(std::uint32_t handle)
    {
        std::int32_t answer = Result::RequestPending;
        (void)system.waitForRingCycles(
            [&] {
                answer = fetch(handle);
                return answer != Result::RequestPending;
            },
            2000);
        return answer;
    }
    // Writes of those values placed one after the other until one is refused: the handles of
    // those placed, and what refused the first one that was (298 for none).
    std::pair<std::vector<std::uint32_t>, std::int32_t> placeWrites(std::uint32_t* values, std::size_t count)
    {
        std::vector<std::uint32_t> handles;
        for (std::size_t i = 0; i < count; ++i) {
            const auto placed = startWrite(&values[i]);
            if (placed.result != Result::RequestPending) {
                return {handles, placed.result};
            }
            handles.push_back(placed.requestHandle);
        }
        return {handles, Result::RequestPending};
    }
    std::int32_t blockingWrite(std::uint32_t value)
    {
        tagfc_writeidnoperationdata_struct r{Slave, Written.getIdnNumber(), reinterpret_cast<std::uint16_t*>(&value),
                                             4, -1};
        call("fc_writeidnoperationdata", r);
        return r.result;
    }
    void holdBusy() { SystemTest::holdServiceChannelBusy(system.ring(), Slave - 1, 0); }
    void releaseBusy() { system.ring().clearFaults(Slave - 1, SercosSim::FaultKind::serviceChannelBusy); }

    // The slave's blocking callers now waiting. The phase control's task alone reads it, or a
    // task while the bus stands: the slave is the phase control's.
    std::uint32_t blockingCallersWaiting()
    {
        Sercos::Master::SercosPhysicalSlaveCompleteIf* const slave =
            system.master().getPhysicalSlave(Sercos::TopologicalAddress(Slave));
        auto* const facade =
            slave != nullptr ? dynamic_cast<Sercos::Master::ServiceChannelFacade*>(&slave->getServiceChannelFacade())
                             : nullptr;
        auto* const sync =
            facade != nullptr ? dynamic_cast<Sercos::Master::ServiceChannelSync*>(facade->getServiceChannelSync())
                              : nullptr;
        return sync != nullptr ? sync->busyTaskBlockers() : 0u;
    }
    // Whether the phase control has withdrawn the slave list from the other tasks: a task's
    // hold is refused.
    bool slaveListWithdrawn()
    {
        Sercos::Master::SercosPhysicalSlaveContainerIf* const list = system.master().getPhysicalSlaveContainer();
        if (list->holdPhysicalSlaves()) {
            list->releasePhysicalSlaves();
            return false;
        }
        return true;
    }

    // Another PLC task's blocking write on the slave, its channel held busy: under way once this
    // returns (it waits on the slave), on a thread of its own; its answer in blockingAnswer.
    void startABlockingCallThatWaits()
    {
        holdBusy();
        blockingCaller = std::thread([this] { blockingAnswer.store(blockingWrite(BlockingValue)); });
        blockingCallUnderWay.store(system.waitForRingCycles([&] { return blockingCallersWaiting() == 1; }, 2000));
    }

    // One PLC task: it places a few writes at a time, each of a value of its own, and fetches
    // what it placed once a cycle of its own until each has answered other than 298; an answer
    // other than 298 is final, as the PLC reference says. One that has not answered within
    // GiveUpAfterRingCycles it aborts, and asks for no more.
    struct Pending {
        std::uint32_t handle;
        std::uint32_t value;
        std::uint64_t placedInRingCycle;
    };
    struct Task {
        std::uint32_t nextValue = 0;
        std::vector<Pending> pending;
        std::map<std::uint32_t, std::int32_t> answers; // value, final answer
        // Values of the writes given up on, and what each abort answered.
        std::map<std::uint32_t, std::int32_t> abortAnswers;
        std::atomic<int> droppedWhileHeld{0};
        std::atomic<int> abortedWhileRenewing{0};
    };
    void runTask(int index)
    {
        Task& task = tasks[static_cast<std::size_t>(index)];
        while (!stop.load()) {
            cycleOf(task, true);
            std::this_thread::sleep_for(200us);
        }
    }
    void cycleOf(Task& task, bool givingUp)
    {
        while (task.pending.size() < 4) {
            std::uint32_t value = ++task.nextValue;
            const auto placed = startWrite(&value);
            if (placed.result != Result::RequestPending) {
                task.answers[value] = placed.result;
                break;
            }
            task.pending.push_back({placed.requestHandle, value, system.ring().cycle()});
        }
        std::vector<Pending> still;
        for (const Pending& request : task.pending) {
            const std::int32_t answer = fetch(request.handle);
            if (answer == Result::RequestPending) {
                if (givingUp && system.ring().cycle() > request.placedInRingCycle + GiveUpAfterRingCycles) {
                    const bool inTheRenewal = renewing.load();
                    task.abortAnswers[request.value] = abort(request.handle);
                    if (inTheRenewal) {
                        ++task.abortedWhileRenewing;
                    }
                    continue;
                }
                still.push_back(request);
                continue;
            }
            task.answers[request.value] = answer;
            if (answer == Result::RequestAbortedByPhaseDown && holding.load()) {
                ++task.droppedWhileHeld;
            }
        }
        task.pending = std::move(still);
    }
    void startTasks()
    {
        for (int i = 0; i < Tasks; ++i) {
            tasks[static_cast<std::size_t>(i)].nextValue = static_cast<std::uint32_t>(i + 1) * 100000000u;
            threads.emplace_back([this, i] { runTask(i); });
        }
    }
    void stopTasks()
    {
        stop.store(true);
        for (std::thread& thread : threads) {
            thread.join();
        }
        threads.clear();
    }
    void joinHelpers()
    {
        releaseBusy();
        for (std::thread* helper : {&blockingCaller, &givingUp}) {
            if (helper->joinable()) {
                helper->join();
            }
        }
    }

    // Each task in turn finds the slave's places all there: 16 non-blocking requests queued
    // behind a busy channel (a 17th refused), all served; then 20 blocking callers at once.
    void expectEveryPlaceBack(int tasksToServe)
    {
        for (int t = 0; t < tasksToServe; ++t) {
            SCOPED_TRACE(::testing::Message() << "task " << t + 1);
            holdBusy();
            std::array<std::uint32_t, NonBlockingPlaces + 1> values{};
            for (std::size_t i = 0; i < values.size(); ++i) {
                values[i] = 1900000000u + static_cast<std::uint32_t>(t) * 100u + static_cast<std::uint32_t>(i);
            }
            const auto [handles, refused] = placeWrites(values.data(), values.size());
            EXPECT_EQ(handles.size(), NonBlockingPlaces);
            EXPECT_EQ(refused, Result::ServiceChannelQueueFull);
            releaseBusy();
            for (const std::uint32_t handle : handles) {
                EXPECT_EQ(fetchToItsEnd(handle), 0) << "request " << handle;
            }

            holdBusy();
            std::atomic<int> entered{0};
            std::array<std::int32_t, BlockingCallers> results{};
            std::vector<std::thread> callers;
            for (std::uint32_t i = 0; i < BlockingCallers; ++i) {
                callers.emplace_back([&, i] {
                    ++entered;
                    results[i] = blockingWrite(1950000000u + static_cast<std::uint32_t>(t) * 100u + i);
                });
            }
            (void)system.waitForRingCycles([&] { return entered.load() == static_cast<int>(BlockingCallers); }, 4000);
            system.runFor(10ms);
            releaseBusy();
            for (std::thread& caller : callers) {
                caller.join();
            }
            EXPECT_EQ(std::count(results.begin(), results.end(), 0), static_cast<long>(BlockingCallers));
        }
    }

    // The phase control on its way into CP2, channels open, the bus still reading CP1: it fires
    // beforConnect right before it renews its device-info snapshot, and inPhase2 once it has
    // bound the devices after that. Each is held once armed, for what the test does there.
    static constexpr unsigned short HoldPriority = 0xFFFF;
    void onEvent(Sercos::Event_SercosBeforConnect&, Util::EventDispatcher<Sercos::Event_SercosBeforConnect>&) override
    {
        if (!holdOnce.exchange(false)) {
            return;
        }
        holding.store(true);
        heldAtPhase.store(plcPhase());
        if (beforeTheRenewal) {
            beforeTheRenewal();
        }
        holding.store(false);
    }
    void onEvent(Sercos::Event_SercosInPhase2&, Util::EventDispatcher<Sercos::Event_SercosInPhase2>&) override
    {
        if (afterTheRenewal) {
            std::function<void()> held = std::move(afterTheRenewal);
            afterTheRenewal = nullptr;
            held();
        }
    }
    // Held there until every task has had a request answered as dropped.
    void holdUntilEveryTaskHadARequestDropped()
    {
        (void)system.waitForRingCycles(
            [&] {
                return std::all_of(tasks.begin(), tasks.end(), [](const Task& t) { return t.droppedWhileHeld.load() > 0; });
            },
            4000);
    }

    std::set<std::int64_t> madeWrites()
    {
        const SercosSim::Ring::Lock held = system.ring().lock();
        return made;
    }

    static constexpr std::uint32_t BlockingValue = 1800000000u;

    Runtime::PlcRuntime runtime;
    SystemTest::SercosRingSystem system{Slaves, FacadeController::defaultBuilders(), RingLine};
    // The blocking writes, and the phase control's calls, time out in the ring's time.
    TestCommon::ServiceChannelWaitsInRingTime ringTime{system.ring()};
    RTS_RESULT loaded = 1;
    std::array<Task, Tasks> tasks;
    std::vector<std::thread> threads;
    std::atomic<bool> stop{false};
    std::atomic<bool> holdOnce{false};
    std::atomic<bool> holding{false};
    std::atomic<std::int32_t> heldAtPhase{-99};
    // Run on the phase control's task, at beforConnect (once armed with holdOnce) and at inPhase2.
    std::function<void()> beforeTheRenewal;
    std::function<void()> afterTheRenewal;
    // From the end of the hold at beforConnect to inPhase2.
    std::atomic<bool> renewing{false};
    std::thread blockingCaller;
    std::atomic<bool> blockingCallUnderWay{false};
    std::atomic<std::int32_t> blockingAnswer{-1};
    std::thread givingUp;
    // Values the slave took, written under the ring's lock.
    std::set<std::int64_t> made;
};

class PlcRequestsAcrossPhaseChanges : public PlcRequestsOnRing, public ::testing::WithParamInterface<WayCase> {};

TEST_P(PlcRequestsAcrossPhaseChanges, ARequestAnsweredAsDroppedNeverRunsAndEveryPlaceComesBack)
{
    ASSERT_EQ(loaded, 0);
    ASSERT_TRUE(system.start());
    ASSERT_TRUE(atCp4()) << system.reachNote();

    // Held until each task has had a request answered as dropped; then the phase control renews
    // its snapshot while another task's blocking call waits on the slave, and holds again once it
    // has, until each task has given up on a request in between.
    beforeTheRenewal = [this] {
        holdUntilEveryTaskHadARequestDropped();
        startABlockingCallThatWaits();
        renewing.store(true);
        afterTheRenewal = [this] {
            (void)system.waitForRingCycles(
                [&] {
                    return std::all_of(tasks.begin(), tasks.end(),
                                       [](const Task& t) { return t.abortedWhileRenewing.load() > 0; });
                },
                8000);
            renewing.store(false);
            releaseBusy();
        };
    };
    holdOnce.store(true);
    startTasks();
    system.runFor(20ms);
    switch (GetParam().way) {
    case Way::toCp2:
        askPhase(2);
        ASSERT_TRUE(waitForPlcPhase(2));
        break;
    case Way::toCp0:
        askPhase(0);
        ASSERT_TRUE(waitForPlcPhase(0));
        break;
    case Way::toNrt:
        askPhase(PlcNrt);
        ASSERT_TRUE(waitForPlcPhase(PlcNrt));
        break;
    case Way::driveLost:
    case Way::lineBreak: {
        SercosSim::Fault fault;
        fault.kind = GetParam().way == Way::driveLost ? SercosSim::FaultKind::silent : SercosSim::FaultKind::lineBreak;
        fault.fromCycle = system.ring().cycle() + 2;
        fault.cycles = 0;
        system.ring().injectFault(GetParam().way == Way::driveLost ? 1 : 0, fault);
        ASSERT_TRUE(waitForPlcPhase(PlcError));
        system.ring().clearAllFaults();
        askPhase(PlcNrt);
        ASSERT_TRUE(waitForPlcPhase(PlcNrt));
        break;
    }
    }
    ASSERT_TRUE(atCp4()) << system.reachNote();
    EXPECT_FALSE(holdOnce.load()) << "the way up passed CP2's entry";
    EXPECT_EQ(heldAtPhase.load(), 1) << "the fetches landed while the bus read CP1";
    EXPECT_TRUE(blockingCallUnderWay.load()) << "another task's blocking call was under way";
    for (const Task& task : tasks) {
        EXPECT_GT(task.droppedWhileHeld.load(), 0) << "each task had a request answered as dropped there";
        EXPECT_GT(task.abortedWhileRenewing.load(), 0) << "each task gave up on a request while the snapshot was renewed";
    }
    stopTasks();
    joinHelpers();
    // What is still pending is fetched to its end, as a PLC does.
    for (Task& task : tasks) {
        (void)system.waitForRingCycles(
            [&] {
                cycleOf(task, false);
                return task.pending.size() == 0 || task.pending.size() == 4; // none left, or new ones placed
            },
            2000);
        for (const Pending& request : task.pending) {
            task.answers[request.value] = fetchToItsEnd(request.handle);
        }
        task.pending.clear();
    }

    const std::set<std::int64_t> writes = madeWrites();
    int dropped = 0;
    int made = 0;
    for (const Task& task : tasks) {
        for (const auto& [value, answer] : task.answers) {
            if (answer == Result::RequestAbortedByPhaseDown) {
                ++dropped;
                EXPECT_EQ(writes.count(value), 0u) << "the write of " << value << " was answered -306 and made";
            } else if (answer == 0) {
                ++made;
                EXPECT_EQ(writes.count(value), 1u) << "the write of " << value << " was answered 0 and not made";
            }
        }
        for (const auto& [value, answer] : task.abortAnswers) {
            EXPECT_EQ(answer, AbortDone) << "the abort of the write of " << value;
        }
    }
    EXPECT_GT(dropped, 0);
    EXPECT_GT(made, 0);

    expectEveryPlaceBack(Tasks);
}

// A PLC's write placed on the way into CP2 (channels open, the bus reading CP1), on a slave
// whose channel is held busy while another task's blocking write waits there; the PLC gives
// up on it as the phase control renews its device-info snapshot: it aborts it, or its program
// ends (a cold reset). The PLC never asks for it again.
enum class GiveUp { abort, coldReset };

struct GiveUpCase {
    const char* name;
    GiveUp how;
};

class ARequestGivenUpOnWhileTheSnapshotIsRenewed : public PlcRequestsOnRing,
                                                   public ::testing::WithParamInterface<GiveUpCase> {
protected:
    ~ARequestGivenUpOnWhileTheSnapshotIsRenewed() override { joinHelpers(); }

    // On the phase control's task, at beforConnect.
    void placeAndGiveUpDuringTheRenewal()
    {
        // Started at once, the write waits in the hardware until the busy hold ends.
        holdBusy();
        const auto placed = startWrite(&givenUpValue);
        placedAnswer.store(placed.result);
        givenUpHandle.store(placed.requestHandle);
        // Another task's blocking call behind it holds the slave list while it waits.
        blockingCaller = std::thread([this] { blockingAnswer.store(blockingWrite(BlockingValue)); });
        blockingCallUnderWay.store(system.waitForRingCycles([&] { return blockingCallersWaiting() == 1; }, 2000));
        // The PLC gives up while the phase control renews the snapshot: where it withdraws the
        // slave list for that, while it does, else as soon as the renewal is done.
        givingUp = std::thread([this] {
            (void)system.waitForRingCycles([&] { return renewed.load() || slaveListWithdrawn(); }, 8000);
            phaseAtTheGivingUp.store(plcPhase());
            if (GetParam().how == GiveUp::abort) {
                givingUpAnswer.store(abort(givenUpHandle.load()));
            } else {
                givingUpAnswer.store(static_cast<std::int32_t>(runtime.resetCold(program)));
            }
            givenUp.store(true);
            releaseBusy();
        });
        afterTheRenewal = [this] {
            renewed.store(true);
            (void)system.waitForRingCycles([&] { return givenUp.load(); }, 8000);
        };
    }

    Runtime::PlcApplication program{"Application"};
    std::uint32_t givenUpValue = 1700000000u;
    std::atomic<std::uint32_t> givenUpHandle{0};
    std::atomic<std::int32_t> placedAnswer{-1};
    std::atomic<std::int32_t> givingUpAnswer{-99};
    std::atomic<std::int32_t> phaseAtTheGivingUp{-99};
    std::atomic<bool> givenUp{false};
    std::atomic<bool> renewed{false};
};

TEST_P(ARequestGivenUpOnWhileTheSnapshotIsRenewed, IsLetGoAndItsPlaceComesBack)
{
    ASSERT_EQ(loaded, 0);
    ASSERT_TRUE(program.addCyclicTask("PlcTask", 4, 100, [](tagTask_Desc&) {}));
    ASSERT_EQ(runtime.download(program), 0u);
    program.start(&runtime.plc());
    ASSERT_TRUE(system.start());
    ASSERT_TRUE(atCp4()) << system.reachNote();
    askPhase(PlcNrt);
    ASSERT_TRUE(waitForPlcPhase(PlcNrt));

    beforeTheRenewal = [this] { placeAndGiveUpDuringTheRenewal(); };
    holdOnce.store(true);
    ASSERT_TRUE(atCp4()) << system.reachNote();
    joinHelpers();

    EXPECT_FALSE(holdOnce.load()) << "the way up passed CP2's entry";
    EXPECT_EQ(heldAtPhase.load(), 1) << "the write was placed while the bus read CP1";
    EXPECT_EQ(placedAnswer.load(), Result::RequestPending);
    EXPECT_TRUE(blockingCallUnderWay.load()) << "another task's blocking call was under way";
    EXPECT_EQ(phaseAtTheGivingUp.load(), 1) << "the PLC gave up while the bus read CP1";
    EXPECT_EQ(blockingAnswer.load(), 0) << "the blocking call under way";
    if (GetParam().how == GiveUp::abort) {
        EXPECT_EQ(givingUpAnswer.load(), AbortDone);
        EXPECT_EQ(madeWrites().count(givenUpValue), 0u) << "the aborted write was made";
    } else {
        EXPECT_EQ(givingUpAnswer.load(), 0) << "the cold reset";
    }

    // The request is the PLC's no more, and gone once it has ended.
    system.runFor(50ms);
    expectEveryPlaceBack(1);
}

INSTANTIATE_TEST_SUITE_P(AbortAndColdReset, ARequestGivenUpOnWhileTheSnapshotIsRenewed,
                         ::testing::Values(GiveUpCase{"abort", GiveUp::abort}, GiveUpCase{"coldReset", GiveUp::coldReset}),
                         [](const ::testing::TestParamInfo<GiveUpCase>& info) { return std::string(info.param.name); });

// The slaves' service channels are built anew on every way up into CP2, and their requests
// still queued go with the old ones. The PLC may still hold their ids: none of them names a
// request of the new ones, so that its fetch never takes another request's result.
TEST_F(PlcRequestsOnRing, AnIdHandedOutBeforeTheBusWentDownNamesNoRequestAfterIt)
{
    ASSERT_EQ(loaded, 0);
    ASSERT_TRUE(system.start());
    ASSERT_TRUE(atCp4()) << system.reachNote();
    holdBusy();
    std::array<std::uint32_t, 3> oldValues{11, 12, 13};
    const auto [oldHandles, oldRefused] = placeWrites(oldValues.data(), oldValues.size());
    ASSERT_EQ(oldRefused, Result::RequestPending);
    // The one in the hardware ends as the bus goes down, the others are dropped.
    releaseBusy();
    askPhase(PlcNrt);
    ASSERT_TRUE(waitForPlcPhase(PlcNrt));
    ASSERT_TRUE(atCp4()) << system.reachNote();
    holdBusy();
    std::array<std::uint32_t, 3> newValues{21, 22, 23};
    const auto [newHandles, newRefused] = placeWrites(newValues.data(), newValues.size());
    ASSERT_EQ(newRefused, Result::RequestPending);
    releaseBusy();
    for (const std::uint32_t handle : newHandles) {
        EXPECT_EQ(std::count(oldHandles.begin(), oldHandles.end(), handle), 0) << "id " << handle << " handed out again";
    }
    for (const std::uint32_t handle : oldHandles) {
        EXPECT_EQ(fetch(handle), Result::RequestNotFound) << "id " << handle << " of a request gone with the old channel";
    }
    for (const std::uint32_t handle : newHandles) {
        EXPECT_EQ(fetchToItsEnd(handle), 0) << "id " << handle;
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, PlcRequestsAcrossPhaseChanges,
                         ::testing::Values(WayCase{"toCp2", Way::toCp2}, WayCase{"toCp0", Way::toCp0},
                                           WayCase{"toNrt", Way::toNrt}, WayCase{"driveLost", Way::driveLost},
                                           WayCase{"lineBreak", Way::lineBreak}),
                         [](const ::testing::TestParamInfo<WayCase>& info) { return std::string(info.param.name); });

} // namespace ZV_TEST_FILE_NAMESPACE
