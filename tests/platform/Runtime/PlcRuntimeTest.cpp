/*
 * Checks a PLC runtime that joins a function table, events, component classes, applications with
 * tasks, memory, settings and a clock. The fixture builds one runtime over a log and a task table
 * for each of its tests. Callbacks registered on the runtime's events receive the application in
 * the event's parameter record and note what they saw in variables at file level, which the tests
 * clear before the step they examine. Tasks are either stepped by hand, which keeps the counts
 * exact, or run in their own threads between start and stop. The function table and the build info
 * are tested without the fixture.
 */
#include "Runtime/PlcRuntime.hpp"

#include "Runtime/CmpLog.hpp"
#include "Runtime/CmpPlc.hpp"
#include "Runtime/PlcApplication.hpp"
#include "SercosHw/SercosHWMgrBuildInfo.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "common/TestWaits.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

// Two separate functions, so that the address returned by a lookup tells which row was found.
void fcOne(void*) {}
void fcTwo(void*) {}

TEST(FunctionTable, AnExternalIsFoundByNameAndHashOnlyAndOneNameMayCarryTwoHashes)
{
    Runtime::FunctionTable table;
    // A table is passed without a length, so ExternalsEnd must close it. Both tables use one name
    // with different hashes.
    const RtsExternalRow first[] = {{fcOne, "fc_getnumbersofaxes", 0xb2b7023fu, 0}, Runtime::ExternalsEnd};
    const RtsExternalRow second[] = {{fcTwo, "fc_getnumbersofaxes", 0x9ae55efeu, 0}, Runtime::ExternalsEnd};
    ASSERT_EQ(table.registerTable(first, 0x101A2502), 0u);
    ASSERT_EQ(table.registerTable(second, 0x00012502), 0u);
    EXPECT_EQ(table.find("fc_getnumbersofaxes", 0xb2b7023fu), &fcOne);
    EXPECT_EQ(table.find("fc_getnumbersofaxes", 0x9ae55efeu), &fcTwo);
    EXPECT_EQ(table.find("fc_getnumbersofaxes", 0x12345678u), nullptr) << "a wrong hash is refused";
    // The hash is right but the name is one letter short, so a matching hash alone does not find a
    // row.
    EXPECT_EQ(table.find("fc_getnumbersofaxe", 0xb2b7023fu), nullptr);
    Runtime::FunctionTable::Function row;
    ASSERT_TRUE(table.lookup("fc_getnumbersofaxes", 0x9ae55efeu, row));
    EXPECT_EQ(row.component, 0x00012502u);

    // The component number differs from the first registration, yet the table is refused: name and
    // hash must be unique across components.
    EXPECT_EQ(table.registerTable(first, 0x4711), Runtime::Result::Failed) << "the same name and hash again";
    const RtsExternalRow twice[] = {{fcOne, "fc_a", 1, 0}, {fcOne, "fc_a", 1, 0}, Runtime::ExternalsEnd};
    // The bad row comes second on purpose. Had the rows been stored one by one, "fc_b" would
    // remain and the size below would be 3 rather than 2.
    const RtsExternalRow nameless[] = {{fcOne, "fc_b", 1, 0}, {fcOne, nullptr, 2, 0}, Runtime::ExternalsEnd};
    EXPECT_EQ(table.registerTable(twice, 1), Runtime::Result::Failed);
    EXPECT_EQ(table.registerTable(nameless, 1), Runtime::Result::Parameter);
    EXPECT_EQ(table.registerTable(nullptr, 1), Runtime::Result::Parameter);
    EXPECT_EQ(table.size(), 2u) << "a refused table registers none of its rows";
    table.removeComponent(0x101A2502);
    EXPECT_EQ(table.find("fc_getnumbersofaxes", 0xb2b7023fu), nullptr);
}

// The runtime gets the addresses of log and plc, so both are declared before it: members are built
// in order of declaration and destroyed in reverse, and the two outlive the runtime.
class PlcRuntimeTest : public ::testing::Test {
protected:
    Runtime::CmpLog log;
    Runtime::CmpPlc plc;
    Runtime::PlcRuntime runtime{Runtime::PlcRuntime::Options{&log, &plc}};
};

TEST_F(PlcRuntimeTest, OnlyOneRuntimeIsActiveAndItProvidesTheApplicationEvents)
{
    EXPECT_EQ(Runtime::PlcRuntime::active(), &runtime);
    // The fixture's runtime is already active, so building another throws instead of taking its
    // place.
    EXPECT_THROW(Runtime::PlcRuntime second, std::logic_error);
    for (std::uint32_t id : {0x10003u, 0x10005u, 0x10008u, 0x1000Au}) {
        EXPECT_TRUE(Runtime::isValidHandle(runtime.events().find(id, 2))) << std::hex << id;
    }
    // No test code has declared this task in plc, so the trigger succeeds because building the
    // runtime declared it.
    EXPECT_EQ(plc.PlcTriggerTask("AFTER_RTP"), Runtime::PlcResultOk);
}

TEST_F(PlcRuntimeTest, EveryRuntimeClassAnswersItsInterfacesAndARemovedOneIsNotFound)
{
    auto& manager = runtime.components();
    // Pairs of a class and an interface it must answer. The two numbers often differ, and class 1
    // is listed twice because it answers both 42 and 1.
    const struct {
        CLASSID classId;
        ITFID interfaceId;
    } classes[] = {{21, 10}, {1, 42}, {1, 1}, {0x2100, 0x2100}, {0x2003, 0x2003}, {0x2190, 0x2190}, {0x115, 0x115},
                   {0x101, 0x101}, {18, 6}, {2, 4}, {45, 36}, {19, 15}, {28, 8}, {0x108, 0x108}};
    for (const auto& c : classes) {
        IBase* object = manager.createInstance(c.classId, nullptr);
        ASSERT_NE(object, nullptr) << c.classId;
        RTS_RESULT result = 99;
        EXPECT_NE(object->QueryInterface(object, c.interfaceId, &result), nullptr) << c.classId;
        EXPECT_EQ(result, 0u);
        // Two releases, one for the reference from createInstance and one for that from
        // QueryInterface. One fewer would leave the class's count at 1.
        object->Release(object);
        object->Release(object);
        EXPECT_EQ(runtime.classReferences(c.classId), 0) << c.classId;
    }
    IBase* plcClass = manager.createInstance(0x2003, Runtime::noReference());
    // The class hands out the fixture's own object, so triggers sent through the interface land in
    // the plc the test reads. The cast makes the comparison use the address of the interface part.
    EXPECT_EQ(plcClass->QueryInterface(plcClass, 0x2003, Runtime::noReference()), static_cast<ICmpPlc*>(&plc));
    // The references just taken are still held here. Removal concerns the next createInstance,
    // which finds no class and reports NoObject.
    runtime.removeClass(0x2003);
    RTS_RESULT result = 0;
    EXPECT_EQ(manager.createInstance(0x2003, &result), nullptr);
    EXPECT_EQ(result, Runtime::Result::NoObject);
}

std::atomic<int> hookCalls{0};
// Counts a call only if it comes with a task that names its application, so the count also proves
// that the hook was given a usable descriptor.
void beforeCycle(tagTask_Desc* task)
{
    if (task != nullptr && task->pApplication != nullptr) {
        hookCalls.fetch_add(1);
    }
}

Runtime::PlcApplication* downloaded = nullptr;
// Checks event, parameter id and version before the cast, because pParameter is untyped and they
// tell which record it points to. The hook is installed while the download is still being posted,
// and so before the first cycle. A plain function cannot see the fixture, so it reaches the
// runtime through active().
void onDownload(EventParam* param)
{
    if (param->EventId == 0x1000A && param->usParamId == 1 && param->usVersion == 1) {
        downloaded = static_cast<Runtime::ApplicationEventParameter*>(param->pParameter)->pApplication;
        ICmpIecTask& tasks = Runtime::PlcRuntime::active()->iecTask();
        tasks.IecTaskAddCycleHook(downloaded, Runtime::CycleHookBeforeCycle, beforeCycle, 0);
    }
}

TEST_F(PlcRuntimeTest, ADownloadPostsTheApplicationAndAHookInstalledThenRunsBeforeEveryCycle)
{
    RTS_HANDLE downloadDone = runtime.events().IEventOpen(0x1000A, 2, nullptr);
    // Registered before the download, since the callback runs during that call and is what
    // installs the hook.
    runtime.events().IEventRegisterCallbackFunction(downloadDone, onDownload, nullptr);
    Runtime::PlcApplication application("Application");
    int programCycles = 0;
    ASSERT_TRUE(application.addCyclicTask("PlcTask", 10, 100, [&](tagTask_Desc&) { ++programCycles; }));
    EXPECT_FALSE(application.addCyclicTask("PlcTask", 10, 100, {}));
    EXPECT_FALSE(application.addCyclicTask("Zero", 0, 100, {}));
    downloaded = nullptr;
    hookCalls = 0;
    ASSERT_EQ(runtime.download(application), 0u);
    EXPECT_EQ(downloaded, &application);
    EXPECT_TRUE(application.runCycle("PlcTask"));
    EXPECT_TRUE(application.runCycle("PlcTask"));
    // An unknown task name runs nothing, so program and hook both stay at two calls.
    EXPECT_FALSE(application.runCycle("Other"));
    EXPECT_EQ(hookCalls.load(), 2);
    EXPECT_EQ(programCycles, 2);
    // A hook kind out of range and a missing function are told apart by their results.
    EXPECT_EQ(application.addCycleHook(9999, beforeCycle), Runtime::Result::OutOfLimits);
    EXPECT_EQ(application.addCycleHook(Runtime::CycleHookBeforeCycle, nullptr), Runtime::Result::Parameter);
    runtime.events().IEventUnregisterCallbackFunction(downloadDone, onDownload);
    runtime.events().IEventClose(downloadDone);
}

TEST_F(PlcRuntimeTest, AnEventTaskRunsOncePerTriggerByHandAndInItsThread)
{
    Runtime::PlcApplication application("Application");
    std::atomic<int> cycles{0};
    ASSERT_TRUE(application.addEventTask("AFTER_RTP", 10, [&](tagTask_Desc&) { cycles.fetch_add(1); }));
    // Connects the application to plc, so that triggers of AFTER_RTP reach its task. No thread
    // runs yet, so they collect until the test runs them.
    application.attach(plc);
    plc.PlcTriggerTask("AFTER_RTP");
    plc.PlcTriggerTask("AFTER_RTP");
    EXPECT_EQ(application.pendingTriggers("AFTER_RTP"), 2u);
    // Triggers are counted, not merged: two triggers before any cycle give two cycles, and the
    // call returns how many it ran.
    EXPECT_EQ(application.runPendingTriggers("AFTER_RTP"), 2u);
    EXPECT_EQ(cycles.load(), 2);

    application.start();
    // From here the task's own thread runs the cycle, which is why the counter is atomic. The
    // wait's result is dropped because the check after it shows the actual count on failure.
    plc.PlcTriggerTask("AFTER_RTP");
    // The event task runs when the host lets it.
    (void)TestCommon::waitUntil([&] { return cycles.load() >= 3; });
    EXPECT_EQ(cycles.load(), 3);
    application.stop();
    EXPECT_EQ(application.pendingTriggers("AFTER_RTP"), 0u);
    application.detach();
    plc.PlcTriggerTask("AFTER_RTP");
    EXPECT_EQ(application.pendingTriggers("AFTER_RTP"), 0u) << "detached: the trigger wakes nobody";
}

int stopEvents = 0;
int resetEvents = 0;
// Counts its own event only, so a callback reached by the wrong event leaves its counter at 0.
void onStop(EventParam* param) { stopEvents += param->EventId == 0x10003 ? 1 : 0; }
void onReset(EventParam* param) { resetEvents += param->EventId == 0x10005 ? 1 : 0; }

TEST_F(PlcRuntimeTest, StopAndColdResetPostTheirEvents)
{
    RTS_HANDLE stop = runtime.events().IEventOpen(0x10003, 2, nullptr);
    RTS_HANDLE reset = runtime.events().IEventOpen(0x10005, 2, nullptr);
    runtime.events().IEventRegisterCallbackFunction(stop, onStop, nullptr);
    runtime.events().IEventRegisterCallbackFunction(reset, onReset, nullptr);
    Runtime::PlcApplication application("Application");
    stopEvents = resetEvents = 0;
    EXPECT_EQ(runtime.stop(application), 0u);
    // The application was never started, so the reset posts no stop of its own and stopEvents
    // stays at the 1 from the call before.
    EXPECT_EQ(runtime.resetCold(application), 0u);
    EXPECT_EQ(stopEvents, 1);
    EXPECT_EQ(resetEvents, 1);
}

// The application's life-cycle events as a component hears them: the event, and whether the
// application still ran.
std::vector<std::pair<std::uint32_t, bool>> lifeCycle;
// Asks for the running state inside the callback. This shows the order of steps: whether the event
// was posted before or after the application stopped.
void onLifeCycle(EventParam* param)
{
    lifeCycle.emplace_back(param->EventId,
                           static_cast<Runtime::ApplicationEventParameter*>(param->pParameter)->pApplication->isRunning());
}

TEST_F(PlcRuntimeTest, AColdResetOfARunningApplicationStopsItFirst)
{
    for (const std::uint32_t id : {0x10003u, 0x10005u}) {
        // The handle from the open is passed straight on, so the same callback hears both events
        // and records them in one list in the order of their posts.
        runtime.events().IEventRegisterCallbackFunction(runtime.events().IEventOpen(id, 2, nullptr), onLifeCycle,
                                                        nullptr);
    }
    Runtime::PlcApplication application("Application");
    ASSERT_TRUE(application.addCyclicTask("PlcTask", 4, 100, [](tagTask_Desc&) {}));
    application.start(&plc);
    // Cleared after the start, so the list holds only what the reset causes.
    lifeCycle.clear();
    EXPECT_EQ(runtime.resetCold(application), 0u);
    EXPECT_FALSE(application.isRunning());
    using Seen = std::vector<std::pair<std::uint32_t, bool>>;
    EXPECT_EQ(lifeCycle, (Seen{{0x10003u, true}, {0x10005u, false}})) << "prepare-stop while it runs, then the reset";
    lifeCycle.clear();
    EXPECT_EQ(runtime.resetCold(application), 0u);
    EXPECT_EQ(lifeCycle, (Seen{{0x10005u, false}})) << "a stopped application is only reset";
}

// What a component hears of a download or an online change: the event, the application it
// names, and that application's state as the application component answers it.
struct Heard {
    std::uint32_t event;
    Runtime::PlcApplication* application;
    std::uint32_t state;
    // Lets whole lists be compared at once, so order, application and state must all match.
    bool operator==(const Heard&) const = default;
};
std::vector<Heard> heard;
// Asks the application component for the state while the event is being posted, as a real listener
// would. The state starts at 99, so an answer that was never written would show in the list.
void onDownloadOrChange(EventParam* param)
{
    Runtime::PlcApplication* const application =
        static_cast<Runtime::ApplicationEventParameter*>(param->pParameter)->pApplication;
    std::uint32_t state = 99;
    EXPECT_EQ(Runtime::PlcRuntime::active()->applications().AppGetState(application, &state), 0u);
    heard.push_back({param->EventId, application, state});
}

TEST_F(PlcRuntimeTest, AFullDownloadStopsTheApplicationItReplacesAndAnOnlineChangeLetsItRunOn)
{
    for (const std::uint32_t id : {0x10003u, 0x10008u, 0x1000Au}) {
        runtime.events().IEventRegisterCallbackFunction(runtime.events().IEventOpen(id, 2, nullptr),
                                                        onDownloadOrChange, nullptr);
    }
    // Both carry the same name, since the second stands for the new program of the application
    // that the first one runs.
    Runtime::PlcApplication first("Application");
    Runtime::PlcApplication second("Application");
    for (Runtime::PlcApplication* application : {&first, &second}) {
        ASSERT_TRUE(application->addCyclicTask("PlcTask", 4, 100, [](tagTask_Desc&) {}));
    }
    constexpr std::uint32_t Run = Runtime::AppState::Run;
    constexpr std::uint32_t Stop = Runtime::AppState::Stop;
    heard.clear();
    ASSERT_EQ(runtime.download(first), 0u);
    first.start(&plc);
    EXPECT_EQ(runtime.onlineChange(first), 0u);
    EXPECT_TRUE(first.isRunning()) << "an online change lets the application run on";
    // Posts two events: the stop for the old application while it still runs, then the download
    // for the new one, which is not running yet.
    EXPECT_EQ(runtime.fullDownload(first, second), 0u);
    EXPECT_FALSE(first.isRunning());
    EXPECT_FALSE(second.isRunning()) << "the new application stands until it is started";
    EXPECT_EQ(runtime.onlineChange(second), 0u) << "an application that stands may be changed online too";
    // In order: download of first, standing; online change of first, running; the stop and the
    // download from the full download; online change of second, standing. The online changes post
    // no stop.
    EXPECT_EQ(heard, (std::vector<Heard>{{0x1000A, &first, Stop},
                                         {0x10008, &first, Run},
                                         {0x10003, &first, Run},
                                         {0x1000A, &second, Stop},
                                         {0x10008, &second, Stop}}));
    std::uint32_t state = 99;
    EXPECT_EQ(runtime.applications().AppGetState(nullptr, &state), Runtime::Result::Parameter);
    EXPECT_EQ(runtime.applications().AppGetState(&first, nullptr), Runtime::Result::Parameter);
    // Refused calls leave the caller's variable alone, so it still holds the 99 set above.
    EXPECT_EQ(state, 99u);
}

// A call made in a task's cycle, by hand or in the task's thread, finds that task and through
// it its application; outside a cycle it finds none. The runtime numbers applications by name:
// the program a full download brings carries the number of the application it goes into,
// another application a number of its own.
TEST_F(PlcRuntimeTest, ACallInATasksCycleFindsItsTaskAndAnApplicationKeepsItsNumberThroughADownload)
{
    ICmpIecTask& tasks = runtime.iecTask();
    Runtime::PlcApplication first("First");
    Runtime::PlcApplication firstAgain("First");
    Runtime::PlcApplication second("Second");
    // Atomic because the second application's program runs in its own thread while the test thread
    // reads the result. firstResult can be plain, as the first application is stepped by hand.
    std::atomic<tagTask_Desc*> foundInFirst{nullptr};
    std::atomic<tagTask_Desc*> foundInSecond{nullptr};
    RTS_RESULT firstResult = 99;
    ASSERT_TRUE(first.addCyclicTask("FirstTask", 4, 100,
                                    [&](tagTask_Desc&) { foundInFirst = tasks.IecTaskGetCurrent(&firstResult); }));
    ASSERT_TRUE(second.addCyclicTask("SecondTask", 4, 100,
                                     [&](tagTask_Desc&) { foundInSecond = tasks.IecTaskGetCurrent(nullptr); }));

    RTS_RESULT result = 99;
    // No cycle is running, so there is no current task: the call answers null and reports
    // NoObject.
    EXPECT_EQ(tasks.IecTaskGetCurrent(&result), nullptr);
    EXPECT_EQ(result, Runtime::Result::NoObject);
    ASSERT_TRUE(first.runCycle("FirstTask"));
    ASSERT_NE(foundInFirst.load(), nullptr);
    EXPECT_EQ(foundInFirst.load()->pApplication, &first);
    EXPECT_STREQ(foundInFirst.load()->pszName, "FirstTask");
    EXPECT_EQ(firstResult, 0u);
    EXPECT_EQ(tasks.IecTaskGetCurrent(&result), nullptr) << "the cycle is over";

    second.start(&plc);
    // An EXPECT, so that a timeout still reaches the stop. The task's thread writes to
    // foundInSecond, which is declared after the application and so destroyed before it; the
    // thread must have ended by then.
    EXPECT_TRUE(TestCommon::waitUntil([&] { return second.cycleCount("SecondTask") >= 2; }));
    second.stop();
    ASSERT_NE(foundInSecond.load(), nullptr);
    EXPECT_EQ(foundInSecond.load()->pApplication, &second) << "in the task's own thread";

    ICmpApp& applications = runtime.applications();
    std::uint32_t firstNumber = 0;
    std::uint32_t againNumber = 0;
    std::uint32_t secondNumber = 0;
    EXPECT_EQ(applications.AppGetId(&first, &firstNumber), 0u);
    // The number of first is read before the download and that of firstAgain after it. They must
    // be equal, so that whoever kept the number still finds the application once its program is
    // replaced.
    EXPECT_EQ(runtime.fullDownload(first, firstAgain), 0u);
    EXPECT_EQ(applications.AppGetId(&firstAgain, &againNumber), 0u);
    EXPECT_EQ(applications.AppGetId(&second, &secondNumber), 0u);
    // All numbers start at 0, and 0 is not accepted as a number, so a call that wrote nothing
    // cannot pass for two equal numbers.
    EXPECT_NE(firstNumber, 0u);
    EXPECT_EQ(againNumber, firstNumber);
    EXPECT_NE(secondNumber, 0u);
    EXPECT_NE(secondNumber, firstNumber);
    std::uint32_t number = 99;
    EXPECT_EQ(applications.AppGetId(nullptr, &number), Runtime::Result::Parameter);
    EXPECT_EQ(applications.AppGetId(&first, nullptr), Runtime::Result::Parameter);
    EXPECT_EQ(number, 99u);
}

TEST_F(PlcRuntimeTest, MemoryIsCountedByComponentNameAndSettingsFallBackToTheirDefault)
{
    Runtime::Memory& memory = runtime.memory();
    void* block = memory.SysMemAllocData("ZavudeVivuru", 188, nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(memory.blocks("ZavudeVivuru"), 1u);
    EXPECT_EQ(memory.bytes("ZavudeVivuru"), 188u);
    // A block is freed under the name it was allocated with. The refused call leaves it allocated,
    // so the free with the right name still succeeds and brings the count from 1 to 0.
    EXPECT_EQ(memory.SysMemFreeData("DebugZRV", block), Runtime::Result::Parameter) << "not its block";
    EXPECT_EQ(memory.SysMemFreeData("ZavudeVivuru", block), 0u);
    EXPECT_EQ(memory.blocks("ZavudeVivuru"), 0u);
    memory.failNextAllocations();
    RTS_RESULT result = 0;
    EXPECT_EQ(memory.SysMemAllocData("ZavudeVivuru", 8, &result), nullptr);
    EXPECT_EQ(result, Runtime::Result::NoMemory);

    Runtime::Settings& settings = runtime.settings();
    // Nothing is stored under this key yet, so the default passed in, -1, comes back. After setInt
    // the same call answers 3.
    EXPECT_EQ(settings.GetIntValue("ZavudeVivuruSercosHardMaster", "displaystate.sercosleds", -1, 0), -1);
    settings.setInt("ZavudeVivuruSercosHardMaster", "displaystate.sercosleds", 3);
    EXPECT_EQ(settings.GetIntValue("ZavudeVivuruSercosHardMaster", "displaystate.sercosleds", -1, 0), 3);

    // Under manual control the time is exact: 4000 advanced by 1 reads 4001, however long the test
    // takes.
    runtime.clock().setManual(4000);
    runtime.clock().advance(1);
    EXPECT_EQ(runtime.clock().SysTimeGetMs(), 4001u);
}

TEST(SercosHWMgrBuildInfo, ATestMayMakeTheHardwareManagersBuildDifferFromTheModules)
{
    // One object serves the whole process, and the reference taken here sees later changes made
    // through the hooks. The reset at the end is therefore needed, or tests that run afterwards
    // would read build type 1 and number 7.
    auto& info = Boot::SercosHWMgrBuildInfo::getInst();
    EXPECT_EQ(info.getBuildType(), 0u);
    Sercos::Master::CoSeMa::testing::setHardwareManagerBuild(1, 7);
    EXPECT_EQ(info.getBuildType(), 1u);
    EXPECT_EQ(info.getBuildNumber(), 7u);
    Sercos::Master::CoSeMa::testing::resetHardwareManagerBuild();
    EXPECT_EQ(info.getBuildNumber(), Boot::SercosHWMgrBuildInfo::ThisBuildNumber);
}

} // namespace ZV_TEST_FILE_NAMESPACE
