// The Sercos hard-master component as the runtime stand-in loads it, over a fake bus master:
// its identity, its 55 externals by name, what CH_INIT2 sets up (the LED, the PLC
// interface, the two runtime events and their thirteen listeners, the state machine and
// the request for NRT) in each of its variants, and what CH_EXIT2 takes back; the end of the
// PLC's program, which it follows from CH_INIT3 to CH_EXIT3.

#include "Cds/CdsException.hpp"
#include "Cds/CoDeSysFacade.hpp"
#include "Cds/DeviceApiFunctionWrapper.hpp"
#include "Cds/DriveApiFunctionWrapper.hpp"
#include "Cds/SercosHardMasterExternalsTable.hpp"
#include "Cds/SercosHardMasterFunctionWrapper.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterDep.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterTestHooks.hpp"
#include "Performance/PerformanceMonitorFactory.hpp"
#include "Performance/PerformanceMonitorShellCommands.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "Runtime/CmpItf.hpp"
#include "Runtime/CmpLog.hpp"
#include "Runtime/CmpPlc.hpp"
#include "Runtime/PlcRuntime.hpp"
#include "Sercos/Master/SercosStateLed.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "Util/TraceCapture.hpp"
#include "common/PlcProgramEvents.hpp"
#include "fakes/FakeDeviceFacade.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using ::testing::ElementsAre;
using ::testing::NiceMock;
namespace Component = Cds::Components::ZavudeVivuruSercosHardMaster;
using Phase = Sercos::Master::PhaseNumerical;

const Runtime::ComponentEntry Components[] = {{"ZavudeVivuruSercosHardMaster", ZavudeVivuruSercosHardMaster__Entry}};

// What the PLC's callback on the two runtime events saw: (event, parameter id).
std::mutex seenMutex;
// It lives at file scope because the runtime takes a plain function pointer as callback; the
// fixture empties it for each test.
std::vector<std::pair<std::uint32_t, std::uint16_t>> seen;

// The lock lets the callback run on whichever thread posts the event. The order of entries is the
// order of arrival, which the tests compare.
void plcCallback(EventParam* event)
{
    std::lock_guard lock(seenMutex);
    seen.emplace_back(event->EventId, event->usParamId);
}

// Wires the component to fakes of the bus master, the devices and the two event managers. Loading
// is left to the tests, because many of them change settings or remove runtime classes first, and
// the component reads those while it loads.
class SercosHardMasterComponent : public ::testing::Test {
protected:
    SercosHardMasterComponent()
    {
        // Wrappers and bus have to be in place before the load, since CH_INIT2 already hangs
        // listeners on the dispatchers and starts the state machine of this master.
        Component::testing::installWrappers(&deviceWrapper, &driveWrapper, &sercosWrapper);
        Component::testing::installBus(&bus);
        master.stateLed = &led;
        // Start from a phase other than NRT, so that a later NRT shows that the component asked
        // for it.
        master.desiredPhase = Phase::Cp4;
        seen.clear();
    }
    ~SercosHardMasterComponent() override
    {
        // The order matters: the unload retires the listeners, firing the events takes them off
        // while the dispatchers still exist, and only then are the hooks cleared of pointers to
        // this fixture's members.
        runtime.unload();
        // The retired listeners leave these dispatchers before they go.
        fireAll();
        Component::testing::installBus(nullptr);
        Component::testing::installWrappers(nullptr, nullptr, nullptr);
    }

    // The PLC program's side: its callback on both runtime events.
    void subscribePlc()
    {
        // Call this after the load, which creates the two events. An ASSERT here ends just this
        // helper; the test itself goes on and is marked as failed.
        for (const std::uint32_t event : {Component::RuntimeEvent::PhaseUp, Component::RuntimeEvent::MotionCycle}) {
            const RTS_HANDLE handle = runtime.events().IEventOpen(event, Component::RuntimeEvent::Provider, nullptr);
            ASSERT_EQ(runtime.events().IEventRegisterCallbackFunction(handle, plcCallback, nullptr), 0u);
        }
    }

    // Fires every phase event once, in phase-up order, then one motion cycle's three stages.
    void fireAll()
    {
        Sercos::Event_SercosInPhaseNrt nrt;
        Sercos::Event_SercosBeforePhase0 before0;
        Sercos::Event_SercosInPhase0 in0;
        Sercos::Event_SercosInPhase1 in1;
        Sercos::Event_SercosBeforConnect connect;
        Sercos::Event_SercosInPhase2 in2;
        Sercos::Event_SercosInPhase3 in3;
        Sercos::Event_SercosInPhase4 in4;
        // NRT comes last, so its parameter id 1 ends the recorded sequence. Changing this order
        // changes the sequence that the listener test expects.
        phases.beforePhase0.dispatch(before0);
        phases.inPhase0.dispatch(in0);
        phases.inPhase1.dispatch(in1);
        phases.beforConnect.dispatch(connect);
        phases.inPhase2.dispatch(in2);
        phases.inPhase3.dispatch(in3);
        phases.inPhase4.dispatch(in4);
        phases.inPhaseNrt.dispatch(nrt);
        RTMotionProcess::Event_RealTimeMotionCycleAfterRead afterRead;
        RTMotionProcess::Event_RealTimeMotionCycleBeforeWrite beforeWrite;
        RTMotionProcess::Event_RealTimeMotionCycleEnd end;
        cycle.afterRead.dispatch(afterRead);
        cycle.beforeWrite.dispatch(beforeWrite);
        cycle.end.dispatch(end);
    }

    // Filters by event but keeps the order of arrival, so the result can be compared as a
    // sequence.
    std::vector<std::uint16_t> seenOf(std::uint32_t event)
    {
        std::vector<std::uint16_t> ids;
        for (const auto& [id, param] : seen) {
            if (id == event) {
                ids.push_back(param);
            }
        }
        return ids;
    }

    // (listener count, priorities) of each dispatcher, in dispatch order.
    template <typename E>
    static std::vector<std::uint16_t> priorities(const Util::EventDispatcher<E>& dispatcher)
    {
        std::vector<std::uint16_t> out;
        for (const auto& entry : dispatcher) {
            out.push_back(entry.priority);
        }
        return out;
    }
    // Counts what really hangs on the dispatchers. Component::installedListenerCount() is the
    // component's own count and drops to 0 at the unload, while retired listeners still show up
    // here until their next event.
    std::size_t registeredListeners() const
    {
        return phases.inPhaseNrt.size() + phases.beforePhase0.size() + phases.inPhase0.size() +
               phases.inPhase1.size() + phases.beforConnect.size() + phases.inPhase2.size() +
               phases.inPhase3.size() + phases.inPhase4.size() + cycle.afterRead.size() + cycle.beforeWrite.size() +
               cycle.end.size();
    }

    NiceMock<Fakes::FakeDeviceFacade> devices;
    Fakes::FakeSercosMasterFacade master;
    // Gathers the two event handlers, the hook function and the master's records of released
    // requests for the shared program-end checks in TestCommon.
    TestCommon::ProgramEndFollower follower() const
    {
        return {&Component::prepareColdResetEvent, &Component::downloadDoneEvent, &Component::Frame::hookFunction,
                master.plcRequestsLetGo, master.endedApplications};
    }
    SercosStateLed led;
    Sercos::SercosEventManager phases;
    RTMotionProcess::RealTimeMotionEventManager cycle;
    // Holds plain pointers to the three members declared above it, so those must come first and
    // live longer.
    Component::testing::Bus bus{&master, &phases, &cycle};
    Cds::DeviceApiFunctionWrapper deviceWrapper{devices, master};
    Cds::DriveApiFunctionWrapper driveWrapper{devices, master};
    Cds::SercosHardMasterFunctionWrapper sercosWrapper{master};
    // Declared last and therefore destroyed first, while the fakes, dispatchers and wrappers that
    // the component was given still exist.
    Runtime::PlcRuntime runtime;
};

TEST_F(SercosHardMasterComponent, ItIdentifiesItselfAsTheSercosDriverOfInstanceZeroThatClaimsNothing)
{
    ASSERT_EQ(runtime.load(Components), 0u);
    EXPECT_EQ(Component::Frame::getVersion(), 0x02170403u);
    ASSERT_NE(Component::Frame::s_pIBase, nullptr);
    EXPECT_EQ(Component::Frame::s_pIBase2, nullptr);
    EXPECT_TRUE(runtime.io().isRegistered(Component::Frame::s_pIBase));
    EXPECT_EQ(runtime.io().registeredCount(), 1u);
    // The down-cast goes through ICmpIoDrv to reach the driver object behind the base interface,
    // so that its methods can be called directly.
    auto* const driver = static_cast<Component::Frame::Object*>(static_cast<ICmpIoDrv*>(Component::Frame::s_pIBase));
    tagIoDrvInfo* info = nullptr;
    ASSERT_EQ(driver->IIoDrvGetInfo(&info), 0u);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->szDriverName, "ZavudeVivuruSercosHardMaster");
    EXPECT_STREQ(info->szVendorName, "Pelmadorn");
    EXPECT_STREQ(info->szDeviceName, "MyCard");
    EXPECT_STREQ(info->szFirmwareVersion, "Rev. 1.0.0.0");
    EXPECT_EQ(info->wIoDrvFlags, 0x8103u);
    // The driver information has to carry the same version as getVersion() above; a version change
    // touches both expectations.
    EXPECT_EQ(info->dwVersion, 0x02170403u);
    EXPECT_EQ(Component::Frame::pICmpPlc, &runtime.plc());

    // A connector of its type stays unclaimed.
    Runtime::IoConfiguration configuration;
    configuration.addConnector(0x8103);
    runtime.io().configure(configuration);
    // The update reports success although it claims nothing: the connector's type equals the
    // driver flags 0x8103, yet its driver handle stays null.
    EXPECT_EQ(driver->IIoDrvUpdateConfiguration(runtime.io().connector(0), 1), 0u);
    EXPECT_EQ(runtime.io().connector(0)->hIoDrv, nullptr);
}

TEST_F(SercosHardMasterComponent, ItsFiftyFiveExternalsAreFoundByNameAndHashInTheTablesOrder)
{
    ASSERT_EQ(runtime.load(Components), 0u);
    const auto table = Component::externals();
    const auto& rows = Cds::SercosHardMasterExternals::Rows;
    // One more than the 55 externals, because the table closes with an end marker, which is
    // checked after the loop. The loop runs over the rows and so does not reach the marker.
    ASSERT_EQ(table.size(), 56u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(table[i].pszName, rows[i].name);
        EXPECT_EQ(table[i].ulSignature, rows[i].signatureHash);
        EXPECT_EQ(table[i].ulVersion, 0u);
        // The lookup needs name and hash together and must give the very function of the table
        // row.
        EXPECT_EQ(runtime.functions().find(rows[i].name, rows[i].signatureHash), table[i].pfFunction);
    }
    EXPECT_TRUE(Runtime::isExternalsEnd(table.back()));
    EXPECT_EQ(runtime.functions().countOf(Component::Traits::ComponentId), 55u);
    // A row of its own and a device row reach their wrappers; a null record changes nothing.
    master.actualPhase = Phase::Cp2;
    const auto stateGet = reinterpret_cast<void (*)(tagfc_sercosstateget_struct*)>(
        runtime.functions().find("fc_sercosstateget", 0x1C6A7E8F));
    ASSERT_NE(stateGet, nullptr);
    // Both fields start at -7, so the 0 and the 2 below must have been written by the call.
    tagfc_sercosstateget_struct state{-7, -7};
    stateGet(&state);
    EXPECT_EQ(state.result, 0);
    EXPECT_EQ(state.state, 2);
    stateGet(nullptr);
}

TEST_F(SercosHardMasterComponent, InitTwoSetsTheLedStartsTheStateMachineAndAsksForNrt)
{
    // The setting has to be stored before the load, because the component reads it while it
    // initializes.
    runtime.settings().setInt(Component::SettingsSection, Component::LedSettingKey, 3);
    ASSERT_EQ(runtime.load(Components), 0u);
    EXPECT_EQ(led.getLedId(), 3);
    EXPECT_EQ(master.stateMachineStarts.load(), 1u);
    // The fixture had set Cp4, so NRT can only come from the load.
    EXPECT_EQ(master.desiredPhase.load(), Phase::Nrt);
    EXPECT_EQ(Cds::CoDeSysFacade::plcComponentInterface.load(), &runtime.plc());
}

TEST_F(SercosHardMasterComponent, ThePerformanceMonitorIsMadeAtTheLoadWithTheSettingsBufferAndDeletedAtTheUnload)
{
    // Captures what pmStatus prints. The first flush keeps earlier buffered output out of the
    // capture; the second brings the printed text into it before it is read.
    const auto status = [] {
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        pmStatus();
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    };
    const struct {
        const char* name;
        std::int32_t setting;
        bool set;
        const char* buffer;
    } cases[] = {{"no setting", 0, false, "0 of 20000 entries"},
                 {"500 entries", 500, true, "0 of 500 entries"},
                 {"0 entries", 0, true, "0 of 20000 entries"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.set) {
            runtime.settings().setInt(Component::SettingsSection, Component::PerformanceMonitorEntriesKey, c.setting);
        }
        ASSERT_EQ(runtime.load(Components), 0u);
        ASSERT_TRUE(Performance::PerformanceMonitorFactory::isInitialized());
        EXPECT_NE(status().find(c.buffer), std::string::npos);
        runtime.unload();
        // The monitor must be gone before the next case loads again, so that each load makes its
        // own with its own buffer size.
        EXPECT_FALSE(Performance::PerformanceMonitorFactory::isInitialized());
    }
}

TEST_F(SercosHardMasterComponent, ABufferBeyondWhatCanBeHadIsLoggedAndTheModuleRunsOnWithoutTheMonitor)
{
    // The log is one instance shared by the whole process. It is cleared before the load so that
    // an older entry cannot satisfy the search, and again at the end for the tests that follow.
    Runtime::CmpLog::instance().clear();
    // The largest positive 32-bit value, far more entries than can be allocated.
    runtime.settings().setInt(Component::SettingsSection, Component::PerformanceMonitorEntriesKey, 0x7FFFFFFF);
    ASSERT_EQ(runtime.load(Components), 0u);
    EXPECT_FALSE(Performance::PerformanceMonitorFactory::isInitialized());
    bool logged = false;
    for (const auto& entry : Runtime::CmpLog::instance().entries()) {
        logged = logged || entry.text.find("Cannot initialize performance monitor!") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    EXPECT_EQ(master.stateMachineStarts.load(), 1u) << "the bus starts all the same";
    // The shell command must also cope with a missing monitor and then reports that nothing is
    // being collected.
    EXPECT_EQ(pmIscollecting(), 0);
    runtime.unload();
    Runtime::CmpLog::instance().clear();
}

TEST_F(SercosHardMasterComponent, WithoutTheLedSettingTheLedKeepsNoId)
{
    // Gives the LED an id of its own first, so that a kept id can be told from one that was
    // overwritten.
    led.setPlatform(2);
    ASSERT_EQ(runtime.load(Components), 0u);
    // -1 was passed: the LED keeps what it had.
    EXPECT_EQ(led.getLedId(), 2);
    EXPECT_EQ(master.stateMachineStarts.load(), 1u);
}

TEST_F(SercosHardMasterComponent, TheThirteenListenersHangOnTheirEventsWithTheirPriorities)
{
    ASSERT_EQ(runtime.load(Components), 0u);
    // Ten listeners belong to the phases, with two each on inPhase2 and inPhase3, and three to the
    // motion cycle.
    EXPECT_EQ(Component::installedListenerCount(), 13u);
    EXPECT_THAT(priorities(phases.inPhaseNrt), ElementsAre(60));
    EXPECT_THAT(priorities(phases.beforePhase0), ElementsAre(40));
    EXPECT_THAT(priorities(phases.inPhase0), ElementsAre(60));
    EXPECT_THAT(priorities(phases.inPhase1), ElementsAre(60));
    EXPECT_THAT(priorities(phases.beforConnect), ElementsAre(40));
    EXPECT_THAT(priorities(phases.inPhase2), ElementsAre(20, 60));
    EXPECT_THAT(priorities(phases.inPhase3), ElementsAre(20, 60));
    EXPECT_THAT(priorities(phases.inPhase4), ElementsAre(40));
    EXPECT_THAT(priorities(cycle.afterRead), ElementsAre(20));
    EXPECT_THAT(priorities(cycle.beforeWrite), ElementsAre(20));
    EXPECT_THAT(priorities(cycle.end), ElementsAre(20));

    subscribePlc();
    fireAll();
    // With one post per listener, inPhase2 accounts for 6 and 7 and inPhase3 for 8 and 9, the
    // listener of priority 20 before that of priority 60. The closing 1 is NRT, which fireAll
    // dispatches last.
    EXPECT_THAT(seenOf(Component::RuntimeEvent::PhaseUp), ElementsAre(2, 3, 4, 5, 6, 7, 8, 9, 10, 1));
    EXPECT_THAT(seenOf(Component::RuntimeEvent::MotionCycle), ElementsAre(1, 2, 3));
}

TEST_F(SercosHardMasterComponent, WithoutAnEventManagerNoListenerIsInstalledAndTheBusStillStarts)
{
    Util::Trace::Capture trace;
    // Removed before the load, because the component looks for the event manager while it
    // initializes.
    runtime.removeClass(Runtime::ClassId::CmpEventMgr);
    ASSERT_EQ(runtime.load(Components), 0u);
    EXPECT_TRUE(trace.contains("No CoDeSys event manager"));
    EXPECT_EQ(Component::installedListenerCount(), 0u);
    // Checked on the dispatchers as well as in the component's own count, so that a listener hung
    // up but not counted would show.
    EXPECT_EQ(registeredListeners(), 0u);
    EXPECT_EQ(master.stateMachineStarts.load(), 1u);
    EXPECT_EQ(master.desiredPhase.load(), Phase::Nrt);
}

// The two events are independent: losing phase-up leaves the three motion listeners, and losing
// the motion cycle leaves the ten phase listeners. In both cases the bus starts and NRT is
// requested.
TEST_F(SercosHardMasterComponent, AFailedEventCreationIsLoggedWithItsResultAndTheOtherEventsListenersComeNonetheless)
{
    struct Case {
        const char* what;
        std::uint32_t failing;
        const char* text;
        std::size_t phaseListeners;
        std::size_t motionListeners;
    };
    const Case cases[] = {
        {"phase-up", Component::RuntimeEvent::PhaseUp,
         "Creation of CoDeSys event(ET_EVENTID_SERCOSHARDMASTER_PHASEUP, GC_UDICMPID_SERCOSHARDMASTER) failed "
         "[RTS_RESULT = 5]",
         0, 3},
        {"motion cycle", Component::RuntimeEvent::MotionCycle,
         "Creation of CoDeSys event(ET_EVENTID_SERCOSHARDMASTER_RTMP, GC_UDICMPID_SERCOSHARDMASTER) failed "
         "[RTS_RESULT = 5]",
         10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Util::Trace::Capture trace;
        // Makes a single creation fail with result 5, which must then appear in the logged text.
        // It has to be set before the load that creates the events.
        runtime.events().failNextCreateOf(c.failing, 5);
        ASSERT_EQ(runtime.load(Components), 0u);
        EXPECT_TRUE(trace.contains(c.text));
        EXPECT_EQ(phases.inPhaseNrt.size() + phases.beforePhase0.size() + phases.inPhase0.size() +
                      phases.inPhase1.size() + phases.beforConnect.size() + phases.inPhase2.size() +
                      phases.inPhase3.size() + phases.inPhase4.size(),
                  c.phaseListeners);
        EXPECT_EQ(cycle.afterRead.size() + cycle.beforeWrite.size() + cycle.end.size(), c.motionListeners);
        EXPECT_EQ(master.stateMachineStarts.load(), 1u);
        EXPECT_EQ(master.desiredPhase.load(), Phase::Nrt);
        runtime.unload();
        // What the unload retired leaves at the next events; the next load deletes it.
        fireAll();
        // The same master serves the next case, so its records go back to the starting values;
        // otherwise the start count would reach 2 and NRT would already be set.
        master.stateMachineStarts = 0;
        master.desiredPhase = Phase::Cp4;
    }
}

TEST_F(SercosHardMasterComponent, ExitTwoClearsThePlcInterfaceDeletesBothEventsAndTakesTheListenersOff)
{
    ASSERT_EQ(runtime.load(Components), 0u);
    subscribePlc();
    // Taken after the load and the subscription, so that the fall in the count is the work of
    // CH_EXIT2.
    const std::size_t eventsBefore = runtime.events().eventCount();
    ASSERT_TRUE(Runtime::isValidHandle(Component::phaseUpEvent()));
    // The hook is called directly instead of unloading the module, so the state right after
    // CH_EXIT2 can be looked at.
    EXPECT_EQ(Component::Frame::hookFunction(Runtime::Hook::CH_EXIT2, 0, 0), 0u);
    EXPECT_EQ(Cds::CoDeSysFacade::plcComponentInterface.load(), nullptr);
    EXPECT_EQ(Component::phaseUpEvent(), Runtime::invalidHandle());
    EXPECT_EQ(Component::motionCycleEvent(), Runtime::invalidHandle());
    // Clearing the component's own handles is not enough: the runtime must no longer find the
    // event either.
    EXPECT_EQ(runtime.events().find(Component::RuntimeEvent::PhaseUp, Component::RuntimeEvent::Provider),
              Runtime::invalidHandle());
    EXPECT_LT(runtime.events().eventCount(), eventsBefore);
    EXPECT_EQ(Component::installedListenerCount(), 0u);
    EXPECT_EQ(runtime.io().registeredCount(), 0u);
    // The bus's tasks walk the dispatchers: each retired listener leaves at its next event,
    // posting nothing, and the next hook deletes it.
    EXPECT_EQ(Component::testing::retiredListenerCount(), 13u);
    fireAll();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(registeredListeners(), 0u);
    // The events alone bring both counts to 0, before a further hook has run.
    EXPECT_EQ(Component::testing::retiredListenerCount(), 0u);
    // After a complete exit the component can be initialized again and installs its full set of
    // listeners.
    EXPECT_EQ(Component::Frame::hookFunction(Runtime::Hook::CH_INIT2, 0, 0), 0u);
    EXPECT_EQ(Component::installedListenerCount(), 13u);
}

// The unload retires the listeners and then closes the events, while the motion task walks
// the dispatchers: a listener that found itself installed just before may post to the event
// already closed. That post has nobody to reach and is no failure of the motion cycle; a post
// the runtime refuses while the listener is installed still throws with the runtime's result.
TEST_F(SercosHardMasterComponent, AListenerRetiredWhileItPostsLeavesTheCycleAloneAndARefusedPostStillThrows)
{
    ASSERT_EQ(runtime.load(Components), 0u);
    subscribePlc();
    // The listener traces each post just before it makes it: the unload comes right there.
    struct UnloadWhilePosting : Util::Trace::SinkIf {
        void write(int instance, Util::Trace::Severity, std::string_view text) override
        {
            // Reacts to the trace line of a PLC event listener on instance 6. The flag is cleared
            // before the hook is called, so traces written during the unload do not start a second
            // one.
            if (armed && instance == 6 && text.find("Cds::PlcEventListener<") != std::string_view::npos) {
                armed = false;
                exitResult = Component::Frame::hookFunction(Runtime::Hook::CH_EXIT2, 0, 0);
            }
        }
        bool armed = true;
        // Starts at 1, so the 0 expected later proves that the hook really ran.
        RTS_RESULT exitResult = 1;
    } unloadWhilePosting;
    {
        // Asks for verbose traces of instance 6, the instance the sink above listens to.
        Util::Trace::Capture verbose(6, Util::Trace::Severity::verbose);
        Util::Trace::addSink(unloadWhilePosting);
        RTMotionProcess::Event_RealTimeMotionCycleEnd end;
        EXPECT_NO_THROW(cycle.end.dispatch(end));
        // The sink is a local object and has to leave the trace before it goes out of scope.
        Util::Trace::removeSink(unloadWhilePosting);
    }
    EXPECT_FALSE(unloadWhilePosting.armed) << "the unload came while the listener posted";
    EXPECT_EQ(unloadWhilePosting.exitResult, 0u);
    EXPECT_TRUE(seen.empty()) << "nothing reached the PLC after the unload";
    fireAll();
    EXPECT_EQ(registeredListeners(), 0u) << "the retired listeners left at their next events";

    // Initializes anew, so that the listener is installed when its post is refused; that separates
    // this case from the retired one above.
    EXPECT_EQ(Component::Frame::hookFunction(Runtime::Hook::CH_INIT2, 0, 0), 0u);
    runtime.events().failNext(Runtime::EventOperation::Post, 5);
    RTMotionProcess::Event_RealTimeMotionCycleEnd end;
    try {
        cycle.end.dispatch(end);
        ADD_FAILURE() << "a refused post of an installed listener is a failure";
    } catch (const Cds::CdsException_EventPostFailure& e) {
        // The exception carries the runtime's own result, here the 5 set for the next post.
        EXPECT_EQ(e.getErrorNumber(), 5);
    }
}

// The program's end (a cold reset, a full download) lets go of the bus requests the PLC
// placed through the component's externals; a stop, an online change or a download-done of
// an application that runs on keeps them.
TEST_F(SercosHardMasterComponent, TheProgramsEndLetsGoOfItsBusRequestsAndWhatKeepsTheProgramKeepsThem)
{
    ASSERT_EQ(runtime.load(Components), 0u);
    // The helper drives the events one by one and reads the master's records through the follower,
    // so the component has to be loaded first.
    TestCommon::expectEachProgramsEndAloneLetsGo(runtime, follower());
}

TEST_F(SercosHardMasterComponent, WithoutTheApplicationsStateADownloadKeepsTheRequestsAndAfterExitThreeNothingLetsGo)
{
    // Without this class the component cannot learn whether the application runs on after a
    // download, so a download has to leave the requests in place.
    runtime.removeClass(Runtime::ClassId::CmpApp);
    ASSERT_EQ(runtime.load(Components), 0u);
    TestCommon::expectAnUndecidedDownloadKeepsAndExitThreeEndsTheFollowing(runtime, follower());
}

} // namespace ZV_TEST_FILE_NAMESPACE
