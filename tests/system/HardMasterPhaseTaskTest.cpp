// A PLC task that leads the bus through its phases with the Sercos hard-master component's
// externals while a second PLC task polls the bus's figures through them, beside the motion
// task and the phase state machine, with the component's listeners posting each step and
// cycle to a PLC callback. scripts/test runs it under ThreadSanitizer.

#include "Cds/SercosHardMasterExternalsTable.hpp"
#include "GeneratedSources/Cds/Components/ModuleGraph.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterDep.hpp"
#include "Runtime/PlcRuntime.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string_view>
#include <thread>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using SystemTest::waitFor;

// Raised on whatever thread posts an event, hence atomic. The relaxed order adds no ordering
// between the threads, so ThreadSanitizer still sees a race that a stronger counter could cover
// up.
std::atomic<std::uint64_t> callbacks{0};

void countCallback(EventParam* /*event*/) { callbacks.fetch_add(1, std::memory_order_relaxed); }

// Takes the signature hash from the externals table's row of that name and asks the loaded runtime
// for the function under both. The cast is unchecked, so Record must be the struct that belongs to
// the name. A name without a row gives nullptr.
template <typename Record>
void (*lookUp(Runtime::PlcRuntime& runtime, std::string_view name))(Record*)
{
    const auto& rows = Cds::SercosHardMasterExternals::Rows;
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return name == r.name; });
    return row == rows.end() ? nullptr
                             : reinterpret_cast<void (*)(Record*)>(runtime.functions().find(row->name, row->signatureHash));
}

// Runs with the bus driver's concurrent seeds under ThreadSanitizer (scripts/test).
TEST(BusDriverConcurrent, APlcTaskLeadsThePhasesThroughTheHardMasterExternalsWhileAnotherPollsTheBus)
{
    Runtime::PlcRuntime runtime;
    SystemTest::SercosRingSystem system(SystemTest::driveLines(2), FacadeController::defaultBuilders(),
                                        "ring cycle=250us clock=master");
    // Set before the load and taken back only after the unload at the end, so the graph is in
    // place for as long as the components are loaded.
    Cds::Components::useModuleGraph(&system.module());
    static const Runtime::ComponentEntry components[] = {
        {"ZavudeVivuruSercosHardMaster", ZavudeVivuruSercosHardMaster__Entry}};
    ASSERT_EQ(runtime.load(components), 0u);
    // Both events feed the one counter, so the check at the end shows that callbacks came, not
    // which event caused them.
    for (const std::uint32_t event : {0x10001u, 0x10002u}) {
        const RTS_HANDLE handle = runtime.events().IEventOpen(event, 0x2005, nullptr);
        ASSERT_EQ(runtime.events().IEventRegisterCallbackFunction(handle, countCallback, nullptr), 0u);
    }

    const auto stateGet = lookUp<tagfc_sercosstateget_struct>(runtime, "fc_sercosstateget");
    const auto phaseSet = lookUp<tagfc_sercosphaseset_struct>(runtime, "fc_sercosphaseset");
    const auto desiredGet = lookUp<tagfc_sercosdesiredphaseget_struct>(runtime, "fc_sercosdesiredphaseget");
    const auto cycleCount = lookUp<tagfc_sercosgetcyclecount_struct>(runtime, "fc_sercosgetcyclecount");
    const auto idle = lookUp<tagfc_getidletimeonsercosinlastcycle_struct>(runtime, "fc_getidletimeonsercosinlastcycle");
    const auto load = lookUp<tagfc_getmotioncycletaskloadoflastcycle_struct>(runtime, "fc_getmotioncycletaskloadoflastcycle");
    const auto violations = lookUp<tagfc_getcycletimeviolationcounter_struct>(runtime, "fc_getcycletimeviolationcounter");
    const auto beforeError = lookUp<tagfc_getphasebeforeerror_struct>(runtime, "fc_getphasebeforeerror");
    const auto economic = lookUp<tagfc_sercosgeteconomicmode_struct>(runtime, "fc_sercosgeteconomicmode");
    // The calls below, on both threads, go through these pointers without a further check, so a
    // failed lookup has to end the test here.
    ASSERT_TRUE(stateGet && phaseSet && desiredGet && cycleCount && idle && load && violations && beforeError &&
                economic);
    // The record starts at -99, which is none of the states waited for below (-1 and 0 to 4), so a
    // call that wrote nothing cannot pass for a reached phase.
    const auto state = [&] {
        tagfc_sercosstateget_struct r{-1, -99};
        stateGet(&r);
        return r.state;
    };
    ASSERT_TRUE(system.waitInRingTime([&] { return state() == -1; }, 30s));

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> polls{0};
    // Each pass builds its own records on the poller's stack. The test's own data shared by the
    // threads is therefore just the two atomics and the pointers, which no one writes any more.
    // The values read are not judged.
    std::thread poller([&] {
        while (!stop.load()) {
            tagfc_sercosstateget_struct s{-1, 0};
            stateGet(&s);
            tagfc_sercosdesiredphaseget_struct d{-1, 0};
            desiredGet(&d);
            tagfc_sercosgetcyclecount_struct c{-1, 0};
            cycleCount(&c);
            tagfc_getidletimeonsercosinlastcycle_struct i{0.0};
            idle(&i);
            tagfc_getmotioncycletaskloadoflastcycle_struct l{0.0};
            load(&l);
            tagfc_getcycletimeviolationcounter_struct v{-1, 0};
            violations(&v);
            tagfc_getphasebeforeerror_struct b{0};
            beforeError(&b);
            tagfc_sercosgeteconomicmode_struct e{-1, 0};
            economic(&e);
            polls.fetch_add(1);
            std::this_thread::sleep_for(1ms);
        }
    });

    // The leading task: phases up and down, each polled for (or given up on) as a PLC does.
    std::mt19937 random(37);
    for (int request = 0; request < 6; ++request) {
        // Odd requests go down to -1 and even ones up to a phase from 0 to 4. The fixed seed gives
        // the same phases in every run.
        const std::int32_t phase = request % 2 == 1 ? -1 : static_cast<std::int32_t>(random() % 5);
        tagfc_sercosphaseset_struct r{phase, -1};
        phaseSet(&r);
        EXPECT_EQ(r.result, 0);
        // A short look on the clock, as a PLC gives a phase request.
        waitFor([&] { return state() == phase; }, 2s);
    }
    // The loop's last request was -1 too, but its wait may have run out. This one is waited for
    // and checked.
    tagfc_sercosphaseset_struct nrt{-1, -1};
    phaseSet(&nrt);
    EXPECT_TRUE(system.waitInRingTime([&] { return state() == -1; }, 30s));
    stop = true;
    // The poller calls into functions of the loaded components, so it must have ended before the
    // unload.
    poller.join();
    EXPECT_GT(polls.load(), 0u);
    EXPECT_GT(callbacks.load(), 0u);
    runtime.unload();
    Cds::Components::useModuleGraph(nullptr);
}

} // namespace ZV_TEST_FILE_NAMESPACE
