// The module's seven runtime components loaded by the runtime stand-in over the module's
// graph, in the runtime's order, and unloaded again with nothing left behind; in between a
// PLC task of a debug-mode controller reads the kernel's counts and the performance monitor
// and records the System Viewer, and the call tracker holds the runtime's calls.

#include "GeneratedSources/Cds/Components/DebugZRV/DebugZRVComponent.hpp"
#include "GeneratedSources/Cds/Components/DebugZRV/DebugZRVDep.hpp"
#include "GeneratedSources/Cds/Components/ModuleComponents.hpp"
#include "GeneratedSources/Cds/Components/ModuleGraph.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceComponent.hpp"
#include "GeneratedSources/Cds/Components/Template/TemplateComponent.hpp"
#include "GeneratedSources/Cds/Components/VeskCodesysApiTestComponent/CallTracker.hpp"
#include "GeneratedSources/Cds/Components/VeskCodesysApiTestComponent/CodesysApiTestComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruTestDevice/ZavudeVivuruTestDeviceComponent.hpp"
#include "Performance/PerformanceMonitorFactory.hpp"
#include "Performance/PerformanceMonitorShellCommands.hpp"
#include "Runtime/PlcApplication.hpp"
#include "Runtime/PlcPlatformTestHooks.hpp"
#include "Runtime/PlcRuntime.hpp"
#include "VxWorks/testing/SystemViewerTestHooks.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

namespace C = Cds::Components;

// A name of its own keeps the runtime's full list apart from the ModuleComponents table declared
// further down, which holds three components.
const auto& SevenComponents = C::ModuleComponents;

// Adds up the object counters of all seven components, so one comparison with zero after an unload
// covers them together.
int liveComponentObjects()
{
    return C::ZavudeVivuru::Frame::s_liveObjects.load() + C::MotionDeviceInterface::Frame::s_liveObjects.load() +
           C::ZavudeVivuruSercosHardMaster::Frame::s_liveObjects.load() + C::DebugZRV::Frame::s_liveObjects.load() +
           C::CodesysApiTest::Frame::s_liveObjects.load() + C::ZavudeVivuruTestDevice::Frame::s_liveObjects.load() +
           C::Template::Frame::s_liveObjects.load();
}

// Sets up one drive line, a runtime with its connectors, and debug mode, but leaves loading to the
// tests, since one of them calls externals before any load. Debug mode, module graph and run
// directory are process-wide, so the destructor has to put them back.
class AllComponents : public ::testing::Test {
protected:
    AllComponents()
    {
        previousRunDirectory = VxWorks::testing::runDirectory();
        VxWorks::testing::setRunDirectory(runDirectory);
        Runtime::testing::setPlcDebugMode(true);
        // Has to be in place before a test calls load, as the components work over this graph
        // instead of one of their own.
        Cds::Components::useModuleGraph(&system.module());
        Runtime::IoConfiguration configuration;
        // The bus becomes connector 0 and the parent of the next two, which are looked up later as
        // 1 and 2. The last one repeats type 0x8102 without a parent argument and becomes
        // connector 3.
        const std::size_t bus = configuration.addConnector(Runtime::ConnectorTypeParentBus);
        configuration.addConnector(0x8101, bus);
        configuration.addConnector(0x8102, bus);
        configuration.addConnector(0x8102);
        runtime.io().configure(configuration);
    }
    ~AllComponents() override
    {
        // Unloading comes first, while the graph the components use is still published and the
        // module alive. Tests that have already unloaded pass through here again, so a second
        // unload must do no harm.
        runtime.unload();
        Cds::Components::useModuleGraph(nullptr);
        Runtime::testing::setPlcDebugMode(false);
        VxWorks::testing::resetSystemViewer();
        VxWorks::testing::setRunDirectory(previousRunDirectory);
        std::error_code ignored;
        std::filesystem::remove_all(runDirectory, ignored);
    }

    template <typename Record>
    void call(const char* name, std::uint32_t hash, Record& record)
    {
        // Looks the function up by name and hash in the runtime's table, so a call succeeds only
        // while the component is loaded. A failed assertion leaves just this helper; the test
        // carries on with its record unchanged.
        PFEXTERNAL const function = runtime.functions().find(name, hash);
        ASSERT_NE(function, nullptr) << name;
        function(&record);
    }

    std::filesystem::path runDirectory =
        std::filesystem::path(::testing::TempDir()) / ("zv-seven-" + std::to_string(::getpid()));
    std::filesystem::path previousRunDirectory;
    // Before the module: its motion task posts into the runtime's events until it stops.
    Runtime::PlcRuntime runtime;
    // Members are destroyed in reverse order, so the application goes first, then this system with
    // its motion task, and the runtime after both.
    SystemTest::SercosRingSystem system{SystemTest::driveLines(1)};
    Runtime::PlcApplication application{"Application"};
};

TEST_F(AllComponents, LoadInTheRuntimesOrderServeAPlcTaskAndUnloadWithNothingLeft)
{
    // The tracker is reached through one shared instance, so it is emptied here; otherwise calls
    // from earlier tests would be part of the count checked at the end.
    DeleteCallTrackerList();
    ASSERT_EQ(runtime.load(SevenComponents), 0u);
    // The expected numbers add up to 103 + 75 + 55 + 22 + 7 = 262. Comparing that sum with the
    // size of the whole table also catches functions registered under some other component id.
    const struct {
        CMPID component;
        std::size_t externals;
    } identities[] = {{C::ZavudeVivuru::Traits::ComponentId, 103},
                      {C::MotionDeviceInterface::Traits::ComponentId, 75},
                      {C::ZavudeVivuruSercosHardMaster::Traits::ComponentId, 55},
                      {C::DebugZRV::Traits::ComponentId, 22},
                      {C::CodesysApiTest::Traits::ComponentId, 7},
                      {C::ZavudeVivuruTestDevice::Traits::ComponentId, 0},
                      {C::Template::Traits::ComponentId, 0}};
    std::size_t total = 0;
    for (const auto& identity : identities) {
        SCOPED_TRACE(identity.component);
        EXPECT_EQ(runtime.functions().countOf(identity.component), identity.externals);
        total += identity.externals;
    }
    EXPECT_EQ(runtime.functions().size(), total);
    EXPECT_EQ(runtime.io().updateConfiguration(), runtime.io().registeredCount());
    EXPECT_EQ(runtime.io().connector(1)->hIoDrv, C::ZavudeVivuruTestDevice::Frame::s_pIBase);
    EXPECT_EQ(runtime.io().connector(2)->hIoDrv, C::DebugZRV::Frame::s_pIBase);
    // Connectors 2 and 3 share type 0x8102 but must be served by two different driver instances of
    // the same component.
    EXPECT_EQ(runtime.io().connector(3)->hIoDrv, C::DebugZRV::Frame::s_pIBase2);

    // The PLC task: the kernel's count, the monitor, a recording started and stopped.
    tagfc_getnumbersofaxes_struct axes{77, 5};
    // The records start with values such as 77, 5 and 9, so the zeros expected after the cycle
    // show that the calls really wrote their answers.
    tagfc_perfmonitoriscollecting_struct collecting{9};
    tagfc_startsystemviewer_struct start{};
    std::strcpy(start.uploadPath, "/usr/Syslog/plc.wvr");
    start.directUpload = 1;
    start.bufferSize = 0x1000;
    start.minimumBufferCount = 1;
    start.maximumBufferCount = 4;
    start.rBuffMgrPriority = 100;
    start.uploadTaskPriority = 100;
    start.result = 77;
    tagfc_triggerwindvieweventdint_struct event{7, 1234, 77};
    tagfc_stopsystemviewer_struct stop{77};
    application.addCyclicTask("PlcTask", 10, 100, [&](tagTask_Desc&) {
        call("fc_getnumbersofaxes", 0xb2b7023f, axes);
        call("fc_perfmonitoriscollecting", 0x48ce800f, collecting);
        // The order matters: the event needs a running recording, and stopping it completes the
        // file that is looked for after the cycle.
        call("fc_startsystemviewer", 0x932A4F28, start);
        call("fc_triggerwindvieweventdint", 0x5609af97, event);
        call("fc_stopsystemviewer", 0xd26cd394, stop);
    });
    ASSERT_EQ(runtime.download(application), 0u);
    ASSERT_TRUE(application.runCycle("PlcTask"));
    EXPECT_EQ(axes.result, 0u);
    EXPECT_EQ(axes.count, 0u);
    EXPECT_EQ(collecting.collecting, 0u);
    EXPECT_EQ(start.result, 0u);
    EXPECT_EQ(event.result, 0u);
    EXPECT_EQ(stop.result, 0u);
    EXPECT_TRUE(std::filesystem::exists(runDirectory / "usr/Syslog/plc.wvr"));
    EXPECT_EQ(C::Template::cycleCount() > 0, true) << "the template's function ran before the cycle";

    // Unloaded by hand rather than left to the fixture, so that the counters and tables can be
    // checked afterwards.
    runtime.unload();
    EXPECT_EQ(liveComponentObjects(), 0);
    EXPECT_EQ(runtime.io().registeredCount(), 0u);
    EXPECT_EQ(runtime.functions().size(), 0u);
    // Read after the unload, so calls made while unloading are counted along with those of the
    // load.
    EXPECT_EQ(CallTracker::getInstance().size(), 11u);
    DeleteCallTrackerList();
}

// ---------------------------------------------------------------------------------------
// Outside the module's life

// Room for the largest record of any external.
constexpr std::size_t RecordRoom = 4096;

// What an external wrote into its record: the bytes that came out the same over a record of
// zeros and one of all ones. Each entry is the record's value there, or -1 where the call
// left the PLC's bytes.
std::vector<int> writtenBy(PFEXTERNAL function)
{
    // The buffers are static and refilled on each call, so this helper must not run on two threads
    // at once. The alignment lets a record with 8-byte fields be laid over them.
    alignas(8) static std::array<unsigned char, RecordRoom> zeros;
    alignas(8) static std::array<unsigned char, RecordRoom> ones;
    zeros.fill(0x00);
    ones.fill(0xFF);
    // The function runs twice, so its side effects happen twice as well, and it must write the
    // same answer both times to be recognised.
    function(zeros.data());
    function(ones.data());
    std::vector<int> written(RecordRoom, -1);
    for (std::size_t i = 0; i < RecordRoom; ++i) {
        // A byte left alone is still 0x00 in one buffer and 0xFF in the other. If the call stores
        // -8000 in 4 bytes, both hold C0 E0 FF FF there, and those four values are recorded.
        if (zeros[i] == ones[i]) {
            written[i] = zeros[i];
        }
    }
    return written;
}

// Whether a field of 4 (or 2) bytes at an aligned offset was written with one of the codes.
bool holdsOneOf(const std::vector<int>& written, const std::set<std::int32_t>& codes)
{
    for (std::size_t width : {std::size_t{4}, std::size_t{2}}) {
        for (std::size_t at = 0; at + width <= written.size(); at += width) {
            // A field counts only if all of its bytes were written; one untouched byte, marked -1,
            // rules it out.
            if (std::any_of(written.begin() + static_cast<std::ptrdiff_t>(at),
                            written.begin() + static_cast<std::ptrdiff_t>(at + width), [](int b) { return b < 0; })) {
                continue;
            }
            std::uint32_t value = 0;
            for (std::size_t k = 0; k < width; ++k) {
                // Puts the field together with the lowest byte first: C0 E0 FF FF becomes
                // 0xFFFFE0C0, which is -8000 as a signed number.
                value |= static_cast<std::uint32_t>(written[at + k]) << (8 * k);
            }
            // A 2-byte field must be sign-extended before the lookup: 0xE0C0 would otherwise read
            // as 57536 and never match -8000.
            const std::int32_t code = width == 4 ? static_cast<std::int32_t>(value)
                                                 : static_cast<std::int32_t>(static_cast<std::int16_t>(value));
            if (codes.count(code) != 0) {
                return true;
            }
        }
    }
    return false;
}

// The hard master's externals that only log a failure: their records have no result.
const std::set<std::string> LogOnly = {"fc_getmotioncycletaskloadoflastcycle", "fc_resetlowestidletimeonsercosrecorded",
                                       "fc_getidletimeonsercosinlastcycle", "fc_getlowestidletimeonsercosever"};

// A log-only external writes nothing at all; every other one its generic code.
bool answersOutsideTheModule(const std::string& name, PFEXTERNAL function, const std::set<std::int32_t>& codes)
{
    const std::vector<int> written = writtenBy(function);
    if (LogOnly.count(name) != 0) {
        // -1 in every place means that both buffers kept their fill, so the call wrote nothing.
        return std::all_of(written.begin(), written.end(), [](int b) { return b < 0; });
    }
    return holdsOneOf(written, codes);
}

// Ties a component's table of externals to the codes its functions may answer with when the module
// is not there. The table is reached through a function pointer, so it can be read without loading
// the component.
struct ModuleComponent {
    const char* name;
    CMPID component;
    std::span<const RtsExternalRow> (*externals)() noexcept;
    // The generic failure codes of its wrapper families.
    std::set<std::int32_t> generic;
};

// A component may have several codes because its wrappers fall into families that fail
// differently; a function passes if its record holds any one of them.
const ModuleComponent ModuleComponents[] = {
    {"ZavudeVivuru", C::ZavudeVivuru::Traits::ComponentId, &C::ZavudeVivuru::externals, {1}},
    {"MotionDeviceInterface", C::MotionDeviceInterface::Traits::ComponentId, &C::MotionDeviceInterface::externals,
     {-8000}},
    {"ZavudeVivuruSercosHardMaster", C::ZavudeVivuruSercosHardMaster::Traits::ComponentId,
     &C::ZavudeVivuruSercosHardMaster::externals, {-8000, -399, -44, -47, 0}},
};

TEST_F(AllComponents, EveryExternalOfTheModuleCalledBeforeItIsLoadedOrAfterItIsUnloadedWritesItsGenericCode)
{
    std::size_t called = 0;
    for (const ModuleComponent& component : ModuleComponents) {
        for (const RtsExternalRow& row : component.externals()) {
            // The end row closes the table and is no external itself, so the loop leaves before
            // calling or counting it.
            if (Runtime::isExternalsEnd(row)) {
                break;
            }
            SCOPED_TRACE(std::string("before the load: ") + row.pszName);
            EXPECT_TRUE(answersOutsideTheModule(row.pszName, row.pfFunction, component.generic));
            ++called;
        }
    }
    // Guards against a loop that passes because it found too little to call: 103 + 75 + 55 = 233
    // functions must have been tried.
    EXPECT_EQ(called, 103u + 75u + 55u);

    ASSERT_EQ(runtime.load(SevenComponents), 0u);
    // Copied out while the components are loaded, because the unload empties the runtime's table.
    // The pointers are then called afterwards, as a caller that had kept them would do.
    std::vector<std::pair<Runtime::FunctionTable::Function, const ModuleComponent*>> functions;
    for (const ModuleComponent& component : ModuleComponents) {
        for (const auto& function : runtime.functions().functionsOf(component.component)) {
            functions.emplace_back(function, &component);
        }
    }
    runtime.unload();
    // The runtime must have registered as many functions for these components as their own tables
    // listed before the load.
    EXPECT_EQ(functions.size(), called);
    for (const auto& [function, component] : functions) {
        SCOPED_TRACE(std::string("after the unload: ") + function.name);
        EXPECT_TRUE(answersOutsideTheModule(function.name, function.function, component->generic));
    }
}

TEST_F(AllComponents, ThePerformanceMonitorLivesFromTheLoadToTheUnloadAndRecordsOnceArmed)
{
    // Runs an action and returns what it printed. The first flush sends earlier buffered output to
    // the real stdout, and the second pushes the action's own output into the capture before it is
    // read.
    const auto printed = [](auto action) -> std::string {
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        action();
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    };
    // The factory's state outlives a single test, so this makes sure that the monitor seen below
    // was created by this load.
    ASSERT_FALSE(Performance::PerformanceMonitorFactory::isInitialized());
    tagfc_perfmonitoriscollecting_struct collecting{9};
    tagfc_perfmonitorstartcollecting_struct start{9};

    ASSERT_EQ(runtime.load(SevenComponents), 0u);
    ASSERT_TRUE(Performance::PerformanceMonitorFactory::isInitialized());
    const std::string idle = printed([] { pmStatus(); });
    EXPECT_NE(idle.find("PerformanceMonitor is not collecting"), std::string::npos) << idle;
    const std::string armed = printed([] {
        pmEnable();
        pmStart();
    });
    EXPECT_NE(armed.find("Performance monitor is enabled."), std::string::npos) << armed;
    EXPECT_NE(armed.find("PerformanceMonitor is collecting..."), std::string::npos) << armed;
    EXPECT_EQ(pmIscollecting(), 1);
    // Asks through the PLC's function as well, which must agree with the shell command about the
    // same monitor.
    call("fc_perfmonitoriscollecting", 0x48ce800f, collecting);
    EXPECT_EQ(collecting.collecting, 1u);
    // Collecting is stopped first, so that the PLC's start below has to switch it on again by
    // itself.
    printed([] { pmStop(); });
    call("fc_perfmonitorstartcollecting", 0x2f48596b, start);
    EXPECT_EQ(start.result, 0u);
    EXPECT_EQ(pmIscollecting(), 1) << "the PLC's start needs no pmEnable";
    printed([] { pmStopcollecting(); });

    runtime.unload();
    EXPECT_FALSE(Performance::PerformanceMonitorFactory::isInitialized());
    // With no monitor left, the command prints its heading and nothing more.
    EXPECT_EQ(printed([] { pmStatus(); }), "PerformanceMonitor status:\n");
    // The earlier success left 0 here; 9 differs from both that and the expected 3, so the check
    // proves a fresh write.
    start.result = 9;
    // Called directly because the runtime's table is empty after the unload and a lookup by name
    // would fail.
    C::DebugZRV::fc_perfmonitorstartcollecting(&start);
    EXPECT_EQ(start.result, 3u) << "no monitor after the unload";
}

} // namespace ZV_TEST_FILE_NAMESPACE
