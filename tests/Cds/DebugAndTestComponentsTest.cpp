// The debug, API test, test device and template components as the runtime stand-in loads
// them: their identities and externals, the hooks they act on, the connectors they claim,
// the call tracker and the template's download-done subscription.

#include "Cds/DebugZRVFunctionWrapper.hpp"
#include "GeneratedSources/Cds/Components/DebugZRV/DebugZRVComponent.hpp"
#include "GeneratedSources/Cds/Components/Template/TemplateComponent.hpp"
#include "GeneratedSources/Cds/Components/VeskCodesysApiTestComponent/CallTracker.hpp"
#include "GeneratedSources/Cds/Components/VeskCodesysApiTestComponent/CodesysApiTestComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruTestDevice/ZavudeVivuruTestDeviceComponent.hpp"
#include "Runtime/CmpItf.hpp"
#include "Runtime/PlcApplication.hpp"
#include "Runtime/PlcPlatformTestHooks.hpp"
#include "Runtime/PlcRuntime.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

namespace Debug = Cds::Components::DebugZRV;
namespace ApiTest = Cds::Components::CodesysApiTest;
namespace TestDevice = Cds::Components::ZavudeVivuruTestDevice;
namespace Template = Cds::Components::Template;

// Tables for runtime.load, pairing a component name with its entry function. The order in
// BothDebugLibraries matters to the tests: DebugZRV comes first, so its functions answer for
// shared names and its drivers are served before those of CodesysApiTest.
const Runtime::ComponentEntry DebugComponent[] = {{"DebugZRV", DebugZRV__Entry}};
const Runtime::ComponentEntry ApiTestComponent[] = {{"CodesysApiTest", CodesysApiTest__Entry}};
const Runtime::ComponentEntry BothDebugLibraries[] = {{"DebugZRV", DebugZRV__Entry},
                                                      {"CodesysApiTest", CodesysApiTest__Entry}};
const Runtime::ComponentEntry TestDeviceComponent[] = {{"ZavudeVivuruTestDevice", ZavudeVivuruTestDevice__Entry}};
const Runtime::ComponentEntry TemplateComponent[] = {{"Template", Template__Entry}};

// Goes from the plain IBase pointer down to the frame's own object, by way of ICmpIoDrv. The casts
// are unchecked, so the pointer has to come from the same Frame that is named as template
// argument, and the component must still be loaded.
template <class Frame>
typename Frame::Object* driver(IBase* base)
{
    return static_cast<typename Frame::Object*>(static_cast<ICmpIoDrv*>(base));
}

class DebugAndTestComponents : public ::testing::Test {
protected:
    // Unloads first, while the debug mode is still as the test set it, and then clears both debug
    // flags. The wrapper is a singleton that outlives the fixture, so a flag left on would carry
    // over into the next test. Some tests have already unloaded by then, so unload has to bear a
    // second call.
    ~DebugAndTestComponents() override
    {
        runtime.unload();
        Runtime::testing::setPlcDebugMode(false);
        Cds::DebugZRVFunctionWrapper::getInstance().setDebugMode(false);
    }

    // Two connectors of `type` under a bus parent each, and a third without parent.
    void configureConnectors(std::uint16_t type)
    {
        // The resulting indices are used throughout the tests: 0 is the first bus, 1 its device, 2
        // the second bus, 3 its device, and 4 the device without a parent.
        Runtime::IoConfiguration configuration;
        const std::size_t bus = configuration.addConnector(Runtime::ConnectorTypeParentBus);
        configuration.addConnector(type, bus);
        const std::size_t bus2 = configuration.addConnector(Runtime::ConnectorTypeParentBus);
        configuration.addConnector(type, bus2);
        configuration.addConnector(type);
        runtime.io().configure(configuration);
    }
    // Hands the runtime's current connector list to one component directly, without the IO
    // manager's own round over its drivers. A test can so choose which instance claims next and
    // how often.
    RTS_RESULT update(ICmpIoDrv* component)
    {
        tagIoConfigConnector* list = nullptr;
        int count = 0;
        runtime.io().IoMgrGetConnectorList(&list, &count);
        return component->IIoDrvUpdateConfiguration(list, count);
    }

    Runtime::PlcRuntime runtime;
};

TEST_F(DebugAndTestComponents, TheDebugComponentCreatesItsDriversOnlyInDebugMode)
{
    const struct {
        const char* what;
        bool debugMode;
        std::size_t drivers;
    } cases[] = {{"not in debug mode", false, 0}, {"in debug mode", true, 2}};
    // Both rounds use the same runtime, so the second also shows that a load works after an
    // unload.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Runtime::testing::setPlcDebugMode(c.debugMode);
        ASSERT_EQ(runtime.load(DebugComponent), 0u);
        EXPECT_EQ(Cds::DebugZRVFunctionWrapper::getInstance().isDebugMode(), c.debugMode);
        // The bool is compared with the debug mode itself: instances exist exactly when the mode
        // was on at load.
        EXPECT_EQ(Debug::driverInstancesCreated(), c.debugMode);
        EXPECT_EQ(runtime.io().registeredCount(), c.drivers);
        EXPECT_EQ(Debug::Frame::s_liveObjects.load(), static_cast<int>(c.drivers));
        // A CH_EXIT2 acts only on instances it created, and only once.
        runtime.unload();
        EXPECT_FALSE(Debug::driverInstancesCreated());
        EXPECT_EQ(runtime.io().registeredCount(), 0u);
        EXPECT_EQ(Debug::Frame::s_liveObjects.load(), 0);
        // The instances are already gone here, so this repeated exit must neither delete them
        // again nor report an error.
        EXPECT_EQ(Debug::Frame::hookFunction(Runtime::Hook::CH_EXIT2, 0, 0), 0u);
    }
}

TEST_F(DebugAndTestComponents, TheDebugComponentIdentifiesItselfAndServesConnectorsOf8102)
{
    Runtime::testing::setPlcDebugMode(true);
    ASSERT_EQ(runtime.load(DebugComponent), 0u);
    EXPECT_EQ(Debug::Frame::getVersion(), 0x1500u);
    auto* const first = driver<Debug::Frame>(Debug::Frame::s_pIBase);
    tagIoDrvInfo* info = nullptr;
    ASSERT_EQ(first->IIoDrvGetInfo(&info), 0u);
    EXPECT_STREQ(info->szDriverName, "DebugZRV");
    EXPECT_STREQ(info->szVendorName, "Pelmadorn");
    EXPECT_EQ(info->wIoDrvFlags, 0x8102u);

    configureConnectors(0x8102);
    EXPECT_EQ(update(first), 0u);
    EXPECT_EQ(runtime.io().connector(1)->hIoDrv, Debug::Frame::s_pIBase);
    EXPECT_EQ(runtime.io().connector(0)->hIoDrv, Debug::Frame::s_pIBase) << "its bus parent too";
    EXPECT_EQ(runtime.io().driverProperties(Debug::Frame::s_pIBase), 0x41u);
    // The mask picks bits 4 to 7, and all four have to be set; the other flag bits are left open.
    EXPECT_EQ(runtime.io().connector(1)->dwFlags & 0xF0u, 0xF0u);
    // The second instance takes the next free one.
    EXPECT_EQ(update(driver<Debug::Frame>(Debug::Frame::s_pIBase2)), 0u);
    EXPECT_EQ(runtime.io().connector(3)->hIoDrv, Debug::Frame::s_pIBase2);
    // info was fetched before any connector was claimed and is not fetched again. It points at the
    // driver's live data, so the claim shows up here, and the second instance's claim of connector
    // 3 has not changed it.
    EXPECT_EQ(info->pConnector, runtime.io().connector(1));
}

TEST_F(DebugAndTestComponents, TheTwoDebugLibrariesShareSevenNamesUnderTheirOwnHashes)
{
    Runtime::testing::setPlcDebugMode(true);
    ASSERT_EQ(runtime.load(BothDebugLibraries), 0u);
    EXPECT_EQ(runtime.functions().countOf(Debug::Traits::ComponentId), 22u);
    EXPECT_EQ(runtime.functions().countOf(ApiTest::Traits::ComponentId), 7u);
    for (const RtsExternalRow& row : ApiTest::externals()) {
        // The end marker closes the table and is no external, so both loops pass over it.
        if (Runtime::isExternalsEnd(row)) {
            continue;
        }
        SCOPED_TRACE(row.pszName);
        const RtsExternalRow* debugRow = nullptr;
        for (const RtsExternalRow& candidate : Debug::externals()) {
            if (!Runtime::isExternalsEnd(candidate) && std::strcmp(candidate.pszName, row.pszName) == 0) {
                debugRow = &candidate;
            }
        }
        ASSERT_NE(debugRow, nullptr);
        EXPECT_NE(debugRow->ulSignature, row.ulSignature);
        // Either hash leads to the debug component's function, because that component was loaded
        // first. The API test's row adds a second signature for the name, not a second
        // implementation.
        EXPECT_EQ(runtime.functions().find(row.pszName, row.ulSignature), debugRow->pfFunction);
        EXPECT_EQ(runtime.functions().find(row.pszName, debugRow->ulSignature), debugRow->pfFunction);
    }
    // Both answer to the library's interface id.
    for (IBase* base : {Debug::Frame::s_pIBase, ApiTest::Frame::s_pIBase}) {
        EXPECT_NE(base->QueryInterface(base, 0x2502, Runtime::noReference()), nullptr);
    }
    // An external through the API test's hash reaches the debug wrapper.
    tagfc_getnumbersofaxes_struct axes{77, 5};
    // With the debug mode off the wrapper gives its fallback answer, result 2 and count 0xFFFF.
    // The struct starts with 77 and 5, which match neither, so both fields must really have been
    // written.
    Cds::DebugZRVFunctionWrapper::getInstance().setDebugMode(false);
    runtime.functions().find("fc_getnumbersofaxes", 0x9AE55EFE)(&axes);
    EXPECT_EQ(axes.result, 2u);
    EXPECT_EQ(axes.count, 0xFFFFu);
    // Both claim from the same connectors: the API test takes what the debug left free.
    configureConnectors(0x8102);
    update(driver<Debug::Frame>(Debug::Frame::s_pIBase));
    // Connector 1 is taken by the call before, so the search goes on to connector 3. With the two
    // updates swapped, the owners would be swapped as well.
    update(driver<ApiTest::Frame>(ApiTest::Frame::s_pIBase));
    EXPECT_EQ(runtime.io().connector(1)->hIoDrv, Debug::Frame::s_pIBase);
    EXPECT_EQ(runtime.io().connector(3)->hIoDrv, ApiTest::Frame::s_pIBase);
}

TEST_F(DebugAndTestComponents, AStartAndStopOfTheRuntimeLeavesElevenTrackerLinesInHookOrder)
{
    // The tracker is a singleton, so entries left by earlier tests in the same process would spoil
    // the count of eleven.
    DeleteCallTrackerList();
    ASSERT_EQ(runtime.load(ApiTestComponent), 0u);
    EXPECT_EQ(runtime.io().registeredCount(), 2u);
    runtime.unload();
    EXPECT_EQ(runtime.io().registeredCount(), 0u);
    EXPECT_EQ(ApiTest::Frame::s_liveObjects.load(), 0);
    CallTracker& tracker = CallTracker::getInstance();
    // Five init hooks on load and six exit hooks on unload make eleven entries.
    ASSERT_EQ(tracker.size(), 11u);
    // An empty entry that entryAt fills in; the null texts serve only as a start value.
    CallEntry first(nullptr, nullptr, 0, nullptr, nullptr);
    ASSERT_TRUE(tracker.entryAt(0, first));
    // The source line is taken from the entry itself, so the test does not break when code moves
    // in the component's file. What is checked is the layout of the text around it.
    const std::string line = " -> HookFunction: CH_INIT_SYSTEM in File " + std::string(ApiTest::SourceFile) + " (" +
                             std::to_string(first.line()) + ") Class: n/a\n";
    EXPECT_GT(first.line(), 0);
    std::ostringstream printed;
    tracker.display(printed);
    // Compares just the beginning of the output, as the other ten entries follow in the same text.
    EXPECT_EQ(printed.str().substr(0, line.size()), line);
    // The exits run in the reverse order of the inits. CH_EXIT has no counterpart among the
    // recorded init hooks, which is why there is one more exit than init.
    const char* const hooks[] = {"CH_INIT_SYSTEM", "CH_INIT2",      "CH_INIT3", "CH_INIT_TASKS",
                                 "CH_INIT_COMM",   "CH_EXIT_COMM",  "CH_EXIT_TASKS", "CH_EXIT3",
                                 "CH_EXIT2",       "CH_EXIT",       "CH_EXIT_SYSTEM"};
    for (std::size_t i = 0; i < std::size(hooks); ++i) {
        CallEntry entry(nullptr, nullptr, 0, nullptr, nullptr);
        ASSERT_TRUE(tracker.entryAt(i, entry));
        EXPECT_STREQ(entry.detail(), hooks[i]);
        EXPECT_STREQ(entry.function(), "HookFunction");
        EXPECT_STREQ(entry.className(), "n/a");
    }

    // Deleted, nothing is printed; a hook of number 2 records nothing; the next one records.
    DeleteCallTrackerList();
    std::ostringstream none;
    tracker.display(none);
    EXPECT_EQ(none.str(), "");
    EXPECT_EQ(ApiTest::Frame::hookFunction(2, 0, 0), 0u);
    // A number that belongs to no known hook is treated the same way: it answers 0 and leaves no
    // entry.
    EXPECT_EQ(ApiTest::Frame::hookFunction(99, 0, 0), 0u);
    EXPECT_EQ(tracker.size(), 0u);
    EXPECT_EQ(ApiTest::Frame::hookFunction(Runtime::Hook::CH_INIT_COMM, 0, 0), 0u);
    EXPECT_EQ(tracker.size(), 1u);
    // Leaves the shared tracker empty for whichever test runs next.
    DeleteCallTrackerList();
}

TEST_F(DebugAndTestComponents, TheApiTestComponentClaimsTheNextFreeConnectorWhenCalledAgain)
{
    ASSERT_EQ(runtime.load(ApiTestComponent), 0u);
    configureConnectors(0x8102);
    auto* const component = driver<ApiTest::Frame>(ApiTest::Frame::s_pIBase);
    EXPECT_EQ(update(component), 0u);
    EXPECT_EQ(runtime.io().connector(1)->hIoDrv, ApiTest::Frame::s_pIBase);
    // One update claims one device connector, even though connector 3 is free and of the right
    // type.
    EXPECT_EQ(runtime.io().connector(3)->hIoDrv, nullptr);
    EXPECT_EQ(update(component), 0u);
    EXPECT_EQ(runtime.io().connector(3)->hIoDrv, ApiTest::Frame::s_pIBase);
    EXPECT_EQ(runtime.io().connector(2)->hIoDrv, ApiTest::Frame::s_pIBase) << "with its bus parent";
    EXPECT_EQ(runtime.io().driverProperties(ApiTest::Frame::s_pIBase), 0x41u);
}

TEST(CallTracker, TextsLongerThanTheirFieldsAreCutAndAlwaysTerminated)
{
    // 300 characters are more than an entry's text field can hold.
    const std::string path(300, 'f');
    CallTracker tracker;
    tracker.AddEntry("HookFunction", "CH_INIT2", 12, nullptr, path.c_str());
    CallEntry entry(nullptr, nullptr, 0, nullptr, nullptr);
    ASSERT_TRUE(tracker.entryAt(0, entry));
    const std::size_t stored = std::strlen(entry.file());
    // Staying below TextSize leaves room for the terminating zero. The exact cut is left open:
    // anything from 250 characters up to TextSize - 1 passes, as long as it is an unchanged
    // beginning of the path.
    EXPECT_LT(stored, CallEntry::TextSize);
    EXPECT_GE(stored, 250u);
    EXPECT_EQ(std::string(entry.file()), path.substr(0, stored));
    EXPECT_STREQ(entry.className(), "") << "a null text is empty";
    // One entry was added, so index 1 is already past the end and is refused.
    EXPECT_FALSE(tracker.entryAt(1, entry));
}

TEST(CallTracker, TheShellPrintsAndDeletesWhileHooksRecord)
{
    // A local tracker, so the entries of the singleton do not mix with the count below.
    CallTracker tracker;
    // The thread holds references to locals of this test and therefore has to be joined before
    // they go out of scope.
    std::thread hooks([&] {
        for (int i = 0; i < 200; ++i) {
            tracker.AddEntry("HookFunction", "CH_INIT2", i, "n/a", "file");
        }
    });
    for (int i = 0; i < 20; ++i) {
        std::ostringstream out;
        tracker.display(out);
        // Clears in rounds 0, 5, 10 and 15, so that deleting also overlaps with recording, not
        // just printing.
        if (i % 5 == 0) {
            tracker.clear();
        }
    }
    hooks.join();
    // How many entries the clears removed depends on the timing of the threads. Only the upper
    // bound is certain: 200 were added, and fewer remain if a clear came in between.
    EXPECT_LE(tracker.size(), 200u);
}

TEST_F(DebugAndTestComponents, TheTestDeviceClaimsTheFirstFreeConnectorOf8101AndLeavesItsParentAlone)
{
    ASSERT_EQ(runtime.load(TestDeviceComponent), 0u);
    EXPECT_EQ(TestDevice::Frame::getVersion(), 0x1000u);
    EXPECT_EQ(runtime.functions().countOf(TestDevice::Traits::ComponentId), 0u);
    configureConnectors(0x8101);
    auto* const first = driver<TestDevice::Frame>(TestDevice::Frame::s_pIBase);
    auto* const second = driver<TestDevice::Frame>(TestDevice::Frame::s_pIBase2);
    EXPECT_EQ(update(first), 0u);
    EXPECT_EQ(runtime.io().connector(1)->hIoDrv, TestDevice::Frame::s_pIBase);
    // Unlike the debug and API test components, this one does not enter itself as driver of the
    // bus parent.
    EXPECT_EQ(runtime.io().connector(0)->hIoDrv, nullptr);
    EXPECT_EQ(runtime.io().connector(0)->dwFlags & 0xF0u, 0xF0u) << "the parent gets the flags all the same";
    EXPECT_EQ(update(second), 0u);
    EXPECT_EQ(runtime.io().connector(3)->hIoDrv, TestDevice::Frame::s_pIBase2);
    // No free connector left for a third update.
    update(first);
    // Connector 4, the one without a parent, was still free, so first now holds it besides
    // connector 1. The next two updates find nothing left to claim, and the last of them shows
    // that this still answers 0.
    EXPECT_EQ(runtime.io().connector(4)->hIoDrv, TestDevice::Frame::s_pIBase);
    update(first);
    EXPECT_EQ(update(first), 0u);
    // A null list forgets the claimed connector.
    tagIoDrvInfo* info = nullptr;
    ASSERT_EQ(first->IIoDrvGetInfo(&info), 0u);
    EXPECT_NE(info->pConnector, nullptr);
    EXPECT_EQ(first->IIoDrvUpdateConfiguration(nullptr, 0), 0u);
    EXPECT_EQ(info->pConnector, nullptr);
}

TEST_F(DebugAndTestComponents, TheTestDeviceWritesParametersAndANullParameterAnswersTwo)
{
    ASSERT_EQ(runtime.load(TestDeviceComponent), 0u);
    Runtime::IoConfiguration configuration;
    const std::size_t device = configuration.addConnector(0x8101);
    configuration.addIntParameter(device, 7, 0);
    // A second parameter with a value of its own, to show later that writing parameter 7 does not
    // touch it.
    configuration.addIntParameter(device, 8, 0x11111111);
    runtime.io().configure(configuration);
    auto* const component = driver<TestDevice::Frame>(TestDevice::Frame::s_pIBase);
    std::uint32_t value = 0xCAFEBABE;
    // The length is given in bits: 32 covers the four bytes of value.
    EXPECT_EQ(component->IIoDrvWriteParameter(runtime.io().connector(0), nullptr, &value, 32, 0), 2u);
    EXPECT_EQ(component->IIoDrvReadParameter(runtime.io().connector(0), nullptr, &value, 32, 0), 2u);
    // The read was given value as its target, so an unchanged value proves that it stopped before
    // copying.
    EXPECT_EQ(value, 0xCAFEBABEu) << "nothing was copied";
    tagIoConfigParameter* const odd = runtime.io().parameter(0, 7);
    EXPECT_EQ(component->IIoDrvWriteParameter(runtime.io().connector(0), odd, &value, 32, 0), 0u);
    std::uint32_t back = 0;
    EXPECT_EQ(component->IIoDrvReadParameter(runtime.io().connector(0), odd, &back, 32, 0), 0u);
    EXPECT_EQ(back, 0xCAFEBABEu);
    EXPECT_EQ(component->IIoDrvReadParameter(runtime.io().connector(0), runtime.io().parameter(0, 8), &back, 32, 0),
              0u);
    EXPECT_EQ(back, 0x11111111u) << "the next parameter is only looked up";
}

class TemplateComponentTest : public DebugAndTestComponents {
protected:
    // The task has an empty body: running one cycle of it is enough to make the application call
    // its installed cycle functions.
    TemplateComponentTest() { application.addCyclicTask("PlcTask", 10, 100, [](tagTask_Desc&) {}); }
    Runtime::PlcApplication application{"Application"};
};

TEST_F(TemplateComponentTest, OnlyADownloadDoneOfVersionOneWithAnApplicationInstallsTheCycleFunction)
{
    ASSERT_EQ(runtime.load(TemplateComponent), 0u);
    ASSERT_TRUE(Runtime::isValidHandle(Template::downloadDoneEvent()));
    // The event parameter is a pointer to an application pointer, so these two need addresses of
    // their own. That gives two different null cases: a parameter that points at a null
    // application, and no parameter at all.
    Runtime::PlcApplication* const withApplication = &application;
    Runtime::PlcApplication* const withoutApplication = nullptr;
    // The refused cases each depart from the accepted last one in a single field, so a failure
    // names the check that is missing. The accepted one comes last so that its hook is in place
    // for the cycle run below.
    const struct {
        const char* name;
        std::uint32_t eventId;
        std::uint16_t paramId;
        std::uint16_t version;
        Runtime::PlcApplication* const* parameter;
        std::size_t installed;
    } cases[] = {
        {"version 2", Runtime::AppEvent::DownloadDone, 1, 2, &withApplication, 0},
        {"no application", Runtime::AppEvent::DownloadDone, 1, 1, &withoutApplication, 0},
        {"no parameter", Runtime::AppEvent::DownloadDone, 1, 1, nullptr, 0},
        {"parameter id 2", Runtime::AppEvent::DownloadDone, 2, 1, &withApplication, 0},
        {"another event", Runtime::AppEvent::PrepareStop, 1, 1, &withApplication, 0},
        {"download done", Runtime::AppEvent::DownloadDone, 1, 1, &withApplication, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Hooks pile up on the one application, so each case is judged by the difference it makes.
        const std::size_t before = application.cycleHookCount();
        EventParam event{c.eventId, Runtime::CmpIdApplication, c.paramId, c.version,
                         const_cast<Runtime::PlcApplication**>(c.parameter), nullptr};
        TemplateEventCallback(&event);
        EXPECT_EQ(application.cycleHookCount() - before, c.installed);
    }
    // A null event must be ignored; if it installed a hook, the cycle below would count more than
    // one.
    TemplateEventCallback(nullptr);
    // The counter belongs to the component and not to this application, so it is compared before
    // and after instead of with a fixed number.
    const std::uint32_t counted = Template::cycleCount();
    ASSERT_TRUE(application.runCycle("PlcTask"));
    EXPECT_EQ(Template::cycleCount() - counted, 1u);
    // The runtime's own download does the same.
    EXPECT_EQ(runtime.download(application), 0u);
    // One hook comes from the last case above and one from this download: 1 + 1 = 2.
    EXPECT_EQ(application.cycleHookCount(), 2u);
}

TEST_F(TemplateComponentTest, AfterItsExitHooksTheEventHandleIsAllOnesAndNoDriverIsLeft)
{
    ASSERT_EQ(runtime.load(TemplateComponent), 0u);
    EXPECT_EQ(runtime.io().registeredCount(), 2u);
    runtime.unload();
    // The invalid handle has just the lower 32 bits set. On a 64-bit platform that is
    // 0x00000000FFFFFFFF, so a comparison with a pointer-wide -1 would fail.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(Template::downloadDoneEvent()), 0xFFFFFFFFu);
    EXPECT_EQ(runtime.io().registeredCount(), 0u);
    EXPECT_EQ(Template::Frame::s_liveObjects.load(), 0);
    // The download itself still succeeds, but the subscription is gone, so no cycle function is
    // installed.
    EXPECT_EQ(runtime.download(application), 0u);
    EXPECT_EQ(application.cycleHookCount(), 0u);
}

TEST_F(TemplateComponentTest, WithoutAnEventManagerItsHooksSkipTheEventSteps)
{
    // Has to happen before the load, because the component subscribes to the download event in its
    // init hooks.
    runtime.removeClass(Runtime::ClassId::CmpEventMgr);
    ASSERT_EQ(runtime.load(TemplateComponent), 0u);
    EXPECT_EQ(Template::downloadDoneEvent(), Runtime::invalidHandle());
    // The drivers do not depend on the event manager: both are registered and later removed as
    // usual.
    EXPECT_EQ(runtime.io().registeredCount(), 2u);
    runtime.unload();
    EXPECT_EQ(runtime.io().registeredCount(), 0u);
    EXPECT_EQ(Template::Frame::s_liveObjects.load(), 0);
}

TEST_F(TemplateComponentTest, EveryIoOperationButTheFramesOwnAnswersZero)
{
    ASSERT_EQ(runtime.load(TemplateComponent), 0u);
    auto* const component = driver<Template::Frame>(Template::Frame::s_pIBase);
    tagIoDrvInfo* info = nullptr;
    ASSERT_EQ(component->IIoDrvGetInfo(&info), 0u);
    EXPECT_STREQ(info->szDriverName, "Template");
    EXPECT_STREQ(info->szVendorName, "MyCompany");
    EXPECT_EQ(info->dwVersion, 0x03050500u);
    configureConnectors(0x8000);
    tagIoConfigConnector* list = nullptr;
    int count = 0;
    runtime.io().IoMgrGetConnectorList(&list, &count);
    EXPECT_EQ(component->IIoDrvUpdateConfiguration(list, count), 0u);
    // The update answers 0 although it claims nothing, so the return value alone does not tell
    // whether a driver took a connector.
    EXPECT_EQ(runtime.io().connector(1)->hIoDrv, nullptr);
    EXPECT_EQ(component->IIoDrvGetModuleDiagnosis(nullptr), 0u);
    EXPECT_EQ(component->IIoDrvIdentify(nullptr), 0u);
    EXPECT_EQ(component->IIoDrvReadInputs(nullptr, 0), 0u);
    EXPECT_EQ(component->IIoDrvWriteOutputs(nullptr, 0), 0u);
    EXPECT_EQ(component->IIoDrvScanModules(nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(component->IIoDrvStartBusCycle(nullptr), 0u);
    EXPECT_EQ(component->IIoDrvUpdateMapping(nullptr, 0), 0u);
    EXPECT_EQ(component->IIoDrvWatchdogTrigger(nullptr), 0u);
    // The one call here that does not answer 0: a null parameter gives 2, the same answer as from
    // the test device.
    EXPECT_EQ(component->IIoDrvWriteParameter(nullptr, nullptr, nullptr, 0, 0), 2u);
}

TEST_F(DebugAndTestComponents, TheIoManagerHandsTheConfigurationToItsDriversInRegistrationOrder)
{
    Runtime::testing::setPlcDebugMode(true);
    ASSERT_EQ(runtime.load(BothDebugLibraries), 0u);
    configureConnectors(0x8102);
    // Four is the number of drivers served, two from each library, and not the number of claims.
    // Only three connectors are of the type 0x8102: the two debug instances take 1 and 3, the
    // first API test instance takes 4, and its second instance goes without.
    EXPECT_EQ(runtime.io().updateConfiguration(), 4u);
    EXPECT_EQ(runtime.io().connector(1)->hIoDrv, Debug::Frame::s_pIBase);
    EXPECT_EQ(runtime.io().connector(3)->hIoDrv, Debug::Frame::s_pIBase2);
    EXPECT_EQ(runtime.io().connector(4)->hIoDrv, ApiTest::Frame::s_pIBase);
}

} // namespace ZV_TEST_FILE_NAMESPACE
