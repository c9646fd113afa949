// The device interface component as the runtime stand-in loads it: its identity, its
// externals by name, the hooks it acts on and those it leaves alone, the cycle hook it
// installs for each downloaded application, and the end of the PLC's program it follows. The device layer behind it is a fake, put in
// place of the component's own wrappers.

#include "Cds/DeviceApiFunctionWrapper.hpp"
#include "Cds/DeviceExternalsTable.hpp"
#include "Cds/DriveApiFunctionWrapper.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceComponent.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceDep.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceTestHooks.hpp"
#include "Runtime/CmpItf.hpp"
#include "Runtime/PlcApplication.hpp"
#include "Runtime/PlcRuntime.hpp"
#include "common/PlcProgramEvents.hpp"
#include "fakes/FakeDeviceFacade.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using ::testing::NiceMock;
using ::testing::Return;
namespace Component = Cds::Components::MotionDeviceInterface;

// The entry point under its component name; each test loads the runtime with this list itself, so
// it can first change what the component will find there.
const Runtime::ComponentEntry Components[] = {{"MotionDeviceInterface", MotionDeviceInterface__Entry}};
const std::string TaskName = "PlcTask";

// Holds one runtime, one application with a single task, and the wrappers over the fakes. The
// wrappers keep to the fakes they are given, so the fakes are declared first and outlive them.
// Loading is left to the tests, since some take a class out of the runtime or remove the wrappers
// beforehand.
class MotionDeviceInterfaceComponent : public ::testing::Test {
protected:
    MotionDeviceInterfaceComponent()
    {
        // Has to come before the load: with no wrappers in place the component builds its own, as
        // the unloading test shows, and the fakes would not be reached.
        Component::testing::installWrappers(&deviceWrapper, &driveWrapper);
        // The task's own body is empty, so a cycle has no effect here beyond that of the hooks
        // installed on the application.
        application.addCyclicTask(TaskName, 10, 100, [](tagTask_Desc&) {});
    }
    ~MotionDeviceInterfaceComponent() override
    {
        // Unloads while the wrappers, the fakes and the application still exist, because the
        // component may use them on its way out. Only then are the wrapper pointers taken back,
        // before the members they point to are destroyed.
        runtime.unload();
        Component::testing::installWrappers(nullptr, nullptr);
    }

    // What the hooks act on, to see that a hook changed none of it.
    struct Observed {
        std::size_t drivers;
        std::size_t events;
        RTS_HANDLE downloadDone;
        std::size_t callbacks;
        std::size_t externals;
        std::size_t cycleHooks;
        // The defaulted comparison covers every member, so a field added here takes part in the
        // check without further work.
        bool operator==(const Observed&) const = default;
    };
    Observed observe()
    {
        // The handle is read once, and the callbacks are counted only if it is valid; otherwise
        // their number is given as 0.
        const RTS_HANDLE handle = Component::downloadDoneEvent();
        return {runtime.io().registeredCount(),
                runtime.events().eventCount(),
                handle,
                Runtime::isValidHandle(handle) ? runtime.events().callbackCount(handle) : 0u,
                runtime.functions().countOf(Component::Traits::ComponentId),
                application.cycleHookCount()};
    }

    // The cycles the component counted while `body` ran.
    template <typename Body>
    std::uint32_t cyclesCountedDuring(Body body)
    {
        // Works with the difference, so the result does not depend on what the counter held before
        // the body ran.
        const std::uint32_t before = Component::cycleCount();
        body();
        return Component::cycleCount() - before;
    }

    NiceMock<Fakes::FakeDeviceFacade> devices;
    NiceMock<Fakes::FakeSercosMasterFacade> master;
    // Gathers what the shared program-end checks need. The two events are handed over as functions
    // rather than as handles, so their values are read when the check asks for them and not when
    // the follower is made.
    TestCommon::ProgramEndFollower follower() const
    {
        return {&Component::prepareColdResetEvent, &Component::downloadDoneEvent, &Component::Frame::hookFunction,
                master.plcRequestsLetGo, master.endedApplications};
    }
    // Both wrappers stand on the same two fakes, so an expectation set on the devices holds for
    // whichever wrapper the call comes through.
    Cds::DeviceApiFunctionWrapper deviceWrapper{devices, master};
    Cds::DriveApiFunctionWrapper driveWrapper{devices, master};
    Runtime::PlcRuntime runtime;
    Runtime::PlcApplication application{"Application"};
};

TEST_F(MotionDeviceInterfaceComponent, ItIdentifiesItselfAsTheDeviceInterfaceDriverThatClaimsNothing)
{
    ASSERT_EQ(runtime.load(Components), 0u);
    EXPECT_EQ(Component::Frame::getVersion(), 0x02170302u);
    ASSERT_NE(Component::Frame::s_pIBase, nullptr);
    ASSERT_NE(Component::Frame::s_pIBase2, nullptr);
    EXPECT_TRUE(runtime.io().isRegistered(Component::Frame::s_pIBase));
    EXPECT_TRUE(runtime.io().isRegistered(Component::Frame::s_pIBase2));
    // The cast goes by way of the driver interface, which gives the second step a typed pointer
    // from which it can reach the implementing object.
    auto* const driver = static_cast<Component::Frame::Object*>(static_cast<ICmpIoDrv*>(Component::Frame::s_pIBase));
    // Starts as null, so the check after the call shows that the driver really filled it in.
    tagIoDrvInfo* info = nullptr;
    ASSERT_EQ(driver->IIoDrvGetInfo(&info), 0u);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->szDriverName, "MotionDeviceInterface");
    EXPECT_STREQ(info->szVendorName, "MyCompany");
    EXPECT_STREQ(info->szDeviceName, "MyCard");
    EXPECT_EQ(info->wIoDrvFlags, 0x8000u);
    // No IO data and no connector: each of these answers 0 and touches nothing.
    EXPECT_EQ(driver->IIoDrvUpdateConfiguration(nullptr, 0), 0u);
    EXPECT_EQ(driver->IIoDrvStartBusCycle(nullptr), 0u);
    EXPECT_EQ(driver->IIoDrvGetModuleDiagnosis(nullptr), 0u);
    EXPECT_EQ(driver->IIoDrvReadInputs(nullptr, 0), 0u);
    EXPECT_EQ(driver->IIoDrvWriteOutputs(nullptr, 0), 0u);
}

TEST_F(MotionDeviceInterfaceComponent, ItsSeventyFiveExternalsAreFoundByNameAndHashInTheDeviceTablesOrder)
{
    ASSERT_EQ(runtime.load(Components), 0u);
    const auto table = Component::externals();
    const auto& rows = Cds::DeviceExternals::MotionDeviceInterfaceRows;
    // The table has one entry more than the rows, for its end marker: 76 entries for 75 externals.
    // The size is asserted first because the loop indexes the table by the row number.
    ASSERT_EQ(table.size(), rows.size() + 1);
    ASSERT_EQ(rows.size(), 75u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(table[i].pszName, rows[i].name);
        EXPECT_EQ(table[i].ulSignature, rows[i].signatureHash);
        EXPECT_EQ(table[i].ulVersion, 0u);
        // Must stop the test on null: a failed lookup also yields null, so the comparison that
        // follows would pass for an external that does not exist.
        ASSERT_NE(table[i].pfFunction, nullptr);
        EXPECT_EQ(runtime.functions().find(rows[i].name, rows[i].signatureHash), table[i].pfFunction);
        // With the lowest bit of the hash flipped the name still matches, but the lookup must
        // fail: name and hash have to agree together.
        EXPECT_EQ(runtime.functions().find(rows[i].name, rows[i].signatureHash ^ 1u), nullptr);
    }
    EXPECT_TRUE(Runtime::isExternalsEnd(table.back()));
    EXPECT_EQ(runtime.functions().countOf(Component::Traits::ComponentId), 75u);
}

TEST_F(MotionDeviceInterfaceComponent, AnExternalHandsItsRecordToItsWrapperAndANullRecordChangesNothing)
{
    ASSERT_EQ(runtime.load(Components), 0u);
    // The lookup gives back an untyped function, which must be cast to the signature of exactly
    // this external; its argument is a pointer to the external's own record.
    const auto createDevice = reinterpret_cast<void (*)(tagfc_createbusdeviceandreturnhandle_struct*)>(
        runtime.functions().find("fc_createbusdeviceandreturnhandle", 0x2c8f64fe));
    const auto createDrive = reinterpret_cast<void (*)(tagfc_createbusdriveandreturnhandle_struct*)>(
        runtime.functions().find("fc_createbusdriveandreturnhandle", 0xcc30b019));
    ASSERT_NE(createDevice, nullptr);
    ASSERT_NE(createDrive, nullptr);
    // Each call is expected once only. The calls with a null record at the end would therefore
    // fail the test if they reached the device layer.
    EXPECT_CALL(devices, createBusDeviceAndReturnHandle()).WillOnce(Return(41u));
    EXPECT_CALL(devices, createBusDriveAndReturnHandle()).WillOnce(Return(42u));
    // The result starts at -1, so the 0 found afterwards must have been written by the call.
    tagfc_createbusdeviceandreturnhandle_struct device{-1, 0};
    createDevice(&device);
    EXPECT_EQ(device.result, 0);
    EXPECT_EQ(device.deviceHandle, 41u);
    tagfc_createbusdriveandreturnhandle_struct drive{};
    // Every byte is set to a non-zero pattern for the same reason: neither the 0 in the result nor
    // the 42 in the handle can be left over from the initialisation.
    std::memset(&drive, 0xA5, sizeof drive);
    createDrive(&drive);
    EXPECT_EQ(drive.result, 0);
    EXPECT_EQ(drive.driveHandle, 42u);
    createDevice(nullptr);
    createDrive(nullptr);
}

TEST_F(MotionDeviceInterfaceComponent, HooksItDoesNotActOnAnswer0AndChangeNothing)
{
    ASSERT_EQ(runtime.load(Components), 0u);
    const Observed before = observe();
    // The state is compared after each hook and not just at the end, so the trace names the hook
    // that changed something.
    for (const std::uint32_t hook : {1u, 5u, 6u, 10u, 11u, 14u, 15u, 99u}) {
        SCOPED_TRACE(hook);
        EXPECT_EQ(Component::Frame::hookFunction(hook, 0, 0), 0u);
        EXPECT_TRUE(observe() == before);
    }
    // Shows that the state compared above was not an empty one: there was a valid handle with one
    // callback, and two drivers that a hook could have released.
    EXPECT_TRUE(Runtime::isValidHandle(before.downloadDone));
    EXPECT_EQ(before.callbacks, 1u);
    EXPECT_EQ(before.drivers, 2u);
}

TEST_F(MotionDeviceInterfaceComponent, ADownloadInstallsTheCycleHookAndEachOfThePlcTasksCyclesIsCounted)
{
    ASSERT_EQ(runtime.load(Components), 0u);
    EXPECT_EQ(runtime.download(application), 0u);
    EXPECT_EQ(application.cycleHookCount(), 1u);
    // The assertion inside the lambda returns from the lambda only, so a cycle that fails to run
    // shows up in the count as well.
    EXPECT_EQ(cyclesCountedDuring([&] {
                  for (int i = 0; i < 5; ++i) {
                      ASSERT_TRUE(application.runCycle(TaskName));
                  }
              }),
              5u);
    // A second download of the same application installs it once more: each cycle counts twice.
    EXPECT_EQ(runtime.download(application), 0u);
    // The component does not look for a hook it installed earlier, so hooks add up with each
    // download; with two of them a single cycle raises the counter by 2.
    EXPECT_EQ(application.cycleHookCount(), 2u);
    EXPECT_EQ(cyclesCountedDuring([&] { ASSERT_TRUE(application.runCycle(TaskName)); }), 2u);
}

TEST_F(MotionDeviceInterfaceComponent, OnlyADownloadDoneOfParameterOneVersionOneWithAnApplicationInstallsTheHook)
{
    ASSERT_EQ(runtime.load(Components), 0u);
    // The event carries a pointer to an application pointer. These two variables make it possible
    // to tell a parameter that points to null from a parameter that is itself null.
    Runtime::PlcApplication* const withApplication = &application;
    Runtime::PlcApplication* const withoutApplication = nullptr;
    // Every refused case differs from the accepted last one in a single respect, so each condition
    // of the callback is shown to matter by itself.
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
        // The same application serves all cases and keeps its hooks, so only the increase is
        // compared.
        const std::size_t before = application.cycleHookCount();
        EventParam event{c.eventId, Runtime::CmpIdApplication, c.paramId, c.version,
                         const_cast<Runtime::PlcApplication**>(c.parameter), nullptr};
        // Called directly instead of through the event manager, which allows events to be passed
        // in with any id, version or parameter.
        MotionDeviceInterfaceEventCallback(&event);
        EXPECT_EQ(application.cycleHookCount() - before, c.installed);
    }
    // A null event has no result to check; the test passes if the call returns.
    MotionDeviceInterfaceEventCallback(nullptr);
}

TEST_F(MotionDeviceInterfaceComponent, AfterTheExitHooksTheHandleIsInvalidAndADownloadInstallsNothing)
{
    ASSERT_EQ(runtime.load(Components), 0u);
    const RTS_HANDLE handle = Component::downloadDoneEvent();
    ASSERT_TRUE(Runtime::isValidHandle(handle));
    EXPECT_EQ(Component::Frame::hookFunction(Runtime::Hook::CH_EXIT3, 0, 0), 0u);
    // Compared as a number: the invalid handle has its low 32 bits set, which in a 64-bit build is
    // not the same as a pointer with all bits set.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(Component::downloadDoneEvent()), 0xFFFFFFFFu);
    // The runtime is still loaded at this point and only the exit hook has run, so the missing
    // cycle hook follows from the subscription that was given up.
    runtime.download(application);
    EXPECT_EQ(application.cycleHookCount(), 0u);
    // A second CH_EXIT3 finds nothing to undo.
    EXPECT_EQ(Component::Frame::hookFunction(Runtime::Hook::CH_EXIT3, 0, 0), 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(Component::downloadDoneEvent()), 0xFFFFFFFFu);
}

TEST_F(MotionDeviceInterfaceComponent, UnloadingReleasesItsDriversAndSubscriptionAndLeavesNoWrapperOfItsOwn)
{
    // Takes the fixture's wrappers out before the load, so that the component has to create its
    // own and unloading has something of its own to remove.
    Component::testing::installWrappers(nullptr, nullptr);
    ASSERT_EQ(runtime.load(Components), 0u);
    EXPECT_NE(Component::deviceWrapper(), nullptr);
    EXPECT_NE(Component::driveWrapper(), nullptr);
    runtime.unload();
    EXPECT_EQ(Component::deviceWrapper(), nullptr);
    EXPECT_EQ(Component::driveWrapper(), nullptr);
    EXPECT_EQ(Component::downloadDoneEvent(), Runtime::invalidHandle());
    EXPECT_EQ(runtime.io().registeredCount(), 0u);
    // Looks beyond the registry: the driver objects must be gone as well, not merely unregistered.
    EXPECT_EQ(Component::Frame::s_liveObjects.load(), 0);
    EXPECT_EQ(runtime.functions().countOf(Component::Traits::ComponentId), 0u);
    // A later load builds them afresh.
    ASSERT_EQ(runtime.load(Components), 0u);
    EXPECT_NE(Component::deviceWrapper(), nullptr);
}

TEST_F(MotionDeviceInterfaceComponent, WithoutAnEventManagerItSubscribesToNothingAndStillCreatesItsDrivers)
{
    // The class is removed before the load, so the component comes up without an event manager
    // from the start.
    runtime.removeClass(Runtime::ClassId::CmpEventMgr);
    ASSERT_EQ(runtime.load(Components), 0u);
    EXPECT_EQ(Component::downloadDoneEvent(), Runtime::invalidHandle());
    EXPECT_EQ(runtime.io().registeredCount(), 2u);
    // The exit hooks now run without there ever having been a subscription, and must still release
    // both drivers.
    runtime.unload();
    EXPECT_EQ(Component::downloadDoneEvent(), Runtime::invalidHandle());
    EXPECT_EQ(runtime.io().registeredCount(), 0u);
}

TEST_F(MotionDeviceInterfaceComponent, WithoutAnIecTaskInterfaceADownloadInstallsNothing)
{
    runtime.removeClass(Runtime::ClassId::CmpIecTask);
    ASSERT_EQ(runtime.load(Components), 0u);
    // The subscription is in place, so the download does reach the component; it is the missing
    // task interface alone that keeps the hook from being installed.
    EXPECT_TRUE(Runtime::isValidHandle(Component::downloadDoneEvent()));
    EXPECT_EQ(runtime.download(application), 0u);
    EXPECT_EQ(application.cycleHookCount(), 0u);
    EXPECT_EQ(cyclesCountedDuring([&] { ASSERT_TRUE(application.runCycle(TaskName)); }), 0u);
}

// The program's end (a cold reset, a full download) lets go of the bus requests the PLC
// placed through the component's externals; a stop, an online change or a download-done of
// an application that runs on keeps them.
TEST_F(MotionDeviceInterfaceComponent, TheProgramsEndLetsGoOfItsBusRequestsAndWhatKeepsTheProgramKeepsThem)
{
    ASSERT_EQ(runtime.load(Components), 0u);
    // The steps and their expectations are in the shared helper, which drives the component
    // through the functions the follower carries and reads the outcome from the fake master.
    TestCommon::expectEachProgramsEndAloneLetsGo(runtime, follower());
}

TEST_F(MotionDeviceInterfaceComponent, WithoutTheApplicationsStateADownloadKeepsTheRequestsAndAfterExitThreeNothingLetsGo)
{
    // Without this class the component cannot tell whether a download ended the program, and in
    // that undecided case the requests are kept.
    runtime.removeClass(Runtime::ClassId::CmpApp);
    ASSERT_EQ(runtime.load(Components), 0u);
    TestCommon::expectAnUndecidedDownloadKeepsAndExitThreeEndsTheFollowing(runtime, follower());
}

} // namespace ZV_TEST_FILE_NAMESPACE
