// A slave's service channel as three PLC tasks use it through the Sercos hard master's
// externals while the bus is taken out of CP4 and back: to CP2, CP0 or NRT, or into its error
// phase by a drive lost or a line break. On the way back up the bus reads CP1 while the
// channels already take requests, and the PLC's fetches land there: a request answered -306
// ("dropped") is taken as final by the PLC, which never asks again. Such a request must never
// run (a write answered so leaves the parameter as it was) and must give its place back:
// afterwards each task still has the slave's 16 non-blocking requests and 20 blocking callers.

#include "DeviceAPI/DeviceApiResult.hpp"
#include "GeneratedSources/Cds/Components/ModuleGraph.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruComponent.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterDep.hpp"
#include "Runtime/PlcRuntime.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "SercosSim/Fault.hpp"
#include "common/RuntimeLogDrain.hpp"
#include "system/ExternalByName.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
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
constexpr std::uint16_t Slave = 1;
constexpr int Tasks = 3;
constexpr std::uint32_t NonBlockingPlaces = 16;
constexpr std::uint32_t BlockingCallers = 20;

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
                          private Util::EventDispatcher<Sercos::Event_SercosBeforConnect>::Listener {
protected:
    PlcRequestsOnRing()
    {
        Cds::Components::useModuleGraph(&system.module());
        static const Runtime::ComponentEntry components[] = {
            {"ZavudeVivuru", ZavudeVivuru__Entry},
            {"MotionDeviceInterface", MotionDeviceInterface__Entry},
            {"ZavudeVivuruSercosHardMaster", ZavudeVivuruSercosHardMaster__Entry}};
        loaded = runtime.load(components);
        // Before the phase control fires it: the dispatcher takes no lock of its own.
        system.module().getSercosEventManager()->beforConnect.registerForEvent(*this, HoldPriority);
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
        system.ring().clearAllFaults();
        runtime.unload();
        {
            const SercosSim::Ring::Lock held = system.ring().lock();
            system.ring().slave(Slave - 1).watchWrites(nullptr);
        }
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

    // One PLC task: it places a few writes at a time, each of a value of its own, and fetches
    // what it placed once a cycle of its own until each has answered other than 298; an answer
    // other than 298 is final, as the PLC reference says.
    struct Task {
        std::uint32_t nextValue = 0;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pending; // handle, value
        std::map<std::uint32_t, std::int32_t> answers;                // value, final answer
        std::atomic<int> droppedWhileHeld{0};
    };
    void runTask(int index)
    {
        Task& task = tasks[static_cast<std::size_t>(index)];
        while (!stop.load()) {
            cycleOf(task);
            std::this_thread::sleep_for(200us);
        }
    }
    void cycleOf(Task& task)
    {
        while (task.pending.size() < 4) {
            std::uint32_t value = ++task.nextValue;
            const auto placed = startWrite(&value);
            if (placed.result != Result::RequestPending) {
                task.answers[value] = placed.result;
                break;
            }
            task.pending.emplace_back(placed.requestHandle, value);
        }
        std::vector<std::pair<std::uint32_t, std::uint32_t>> still;
        for (const auto& [handle, value] : task.pending) {
            const std::int32_t answer = fetch(handle);
            if (answer == Result::RequestPending) {
                still.emplace_back(handle, value);
                continue;
            }
            task.answers[value] = answer;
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

    // The phase control on its way into CP2, channels open, the bus still reading CP1: held
    // until every task has had a request answered as dropped there.
    static constexpr unsigned short HoldPriority = 0xFFFF;
    void onEvent(Sercos::Event_SercosBeforConnect&, Util::EventDispatcher<Sercos::Event_SercosBeforConnect>&) override
    {
        if (!holdOnce.exchange(false)) {
            return;
        }
        holding.store(true);
        heldAtPhase.store(plcPhase());
        (void)system.waitForRingCycles(
            [&] {
                return std::all_of(tasks.begin(), tasks.end(), [](const Task& t) { return t.droppedWhileHeld.load() > 0; });
            },
            4000);
        holding.store(false);
    }

    std::set<std::int64_t> madeWrites()
    {
        const SercosSim::Ring::Lock held = system.ring().lock();
        return made;
    }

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
    // Values the slave took, written under the ring's lock.
    std::set<std::int64_t> made;
};

class PlcRequestsAcrossPhaseChanges : public PlcRequestsOnRing, public ::testing::WithParamInterface<WayCase> {};

TEST_P(PlcRequestsAcrossPhaseChanges, ARequestAnsweredAsDroppedNeverRunsAndEveryPlaceComesBack)
{
    ASSERT_EQ(loaded, 0);
    ASSERT_TRUE(system.start());
    ASSERT_TRUE(atCp4()) << system.reachNote();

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
    for (const Task& task : tasks) {
        EXPECT_GT(task.droppedWhileHeld.load(), 0) << "each task had a request answered as dropped there";
    }
    stopTasks();
    // What is still pending is fetched to its end, as a PLC does.
    for (Task& task : tasks) {
        (void)system.waitForRingCycles(
            [&] {
                cycleOf(task);
                return task.pending.size() == 0 || task.pending.size() == 4; // none left, or new ones placed
            },
            2000);
        for (const auto& [handle, value] : task.pending) {
            task.answers[value] = fetchToItsEnd(handle);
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
    }
    EXPECT_GT(dropped, 0);
    EXPECT_GT(made, 0);

    // Each task in turn finds the slave's places all there: 16 non-blocking requests queued
    // behind a busy channel (a 17th refused), all served; then 20 blocking callers at once.
    for (int t = 0; t < Tasks; ++t) {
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
