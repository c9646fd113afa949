// The motion kernel component as the runtime stand-in loads it: its start-up banners, its
// externals by name, its subscription to the PLC application's life cycle, and what is left
// after it unloads. The kernel behind it is a fake, put in place of the component's own
// wrapper.

#include "Cds/CdsEventManager.hpp"
#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruDep.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruTestHooks.hpp"
#include "Boot/FWBuildInfo.hpp"
#include "Runtime/CmpLog.hpp"
#include "Runtime/PlcApplication.hpp"
#include "Runtime/PlcRuntime.hpp"
#include "SercosHw/SercosHWMgrBuildInfo.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "fakes/FakeDeviceFacade.hpp"
#include "fakes/FakeRefValueChainFacade.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using ::testing::NiceMock;
namespace Component = Cds::Components::ZavudeVivuru;

// The class that the last test takes out of the runtime before it loads the component, so that the
// load finds no event manager.
constexpr CLASSID EventManagerClass = 45;
const Runtime::ComponentEntry Components[] = {{"ZavudeVivuru", ZavudeVivuru__Entry}};

// What a piece of code wrote to standard output.
template <typename Body>
std::string standardOutputOf(Body body)
{
    // The buffer takes the place of cout's own until the body is done. An ASSERT that fails in the
    // body leaves only the lambda, so cout still gets its old buffer back, and the calling test
    // carries on after it.
    std::ostringstream captured;
    std::streambuf* const previous = std::cout.rdbuf(captured.rdbuf());
    body();
    std::cout.rdbuf(previous);
    return captured.str();
}

// Each test loads the component itself, since what is printed, logged or subscribed during the
// load is often what it checks. The fixture supplies the fakes and the wrapper over them, and
// clears the state that outlives a test: the installed wrapper, the hardware manager's build and
// the log.
class ZavudeVivuruComponent : public ::testing::Test {
protected:
    ZavudeVivuruComponent() { Component::testing::installWrapper(&wrapper); }
    ~ZavudeVivuruComponent() override
    {
        // Unloading comes before the wrapper is taken away, so the component is gone by the time
        // its wrapper is. For a test that has unloaded already, this is a second unload.
        runtime.unload();
        Component::testing::installWrapper(nullptr);
        Sercos::Master::CoSeMa::testing::resetHardwareManagerBuild();
        Runtime::CmpLog::instance().clear();
    }

    // The order of the members matters: the wrapper is built on the three fakes and so follows
    // them, and the runtime comes last so that it is destroyed first.
    NiceMock<Fakes::FakeRefValueChainFacade> kernel;
    NiceMock<Fakes::FakeDeviceFacade> devices;
    NiceMock<Fakes::FakeSercosMasterFacade> master;
    Cds::ZavudeVivuruFunctionWrapper wrapper{kernel, devices, master};
    Runtime::PlcRuntime runtime;
};

TEST_F(ZavudeVivuruComponent, StartUpPrintsBothBannersAndWarnsOfEachBuildMismatchAlone)
{
    // The expected numbers come from the module itself, so the case of equal builds holds whatever
    // build the test is compiled in, and adding 1 is enough to make a mismatch.
    const Boot::FWBuildInfo& module = Boot::FWBuildInfo::getInst();
    const auto type = static_cast<std::uint32_t>(module.getBuildType());
    const auto number = static_cast<std::uint32_t>(module.getBuildNumber());
    const std::string typeWarning = " WARNING: Inconsistent Build Type - FW might behave not as expected\n";
    const std::string numberWarning = " WARNING: Inconsistent Build Number - FW might behave not as expected\n";
    const struct {
        const char* name;
        std::uint32_t hardwareType;
        std::uint32_t hardwareNumber;
        bool typeWarned;
        bool numberWarned;
    } cases[] = {
        {"equal builds", type, number, false, false},
        {"another build number", type, number + 1, false, true},
        {"another build type", type + 1, number, true, false},
        {"both differ", type + 1, number + 1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The hardware manager's build has to be set before the load, because the comparison and
        // its warnings are part of the load's output.
        Sercos::Master::CoSeMa::testing::setHardwareManagerBuild(c.hardwareType, c.hardwareNumber);
        const std::string printed = standardOutputOf([&] { ASSERT_EQ(runtime.load(Components), 0u); });
        std::ostringstream banners;
        module.printBootSplashScreen(banners);
        Boot::SercosHWMgrBuildInfo::getInst().printBootSplashScreen(banners);
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test: both banners, in this order, come before anything else that is printed.
        EXPECT_EQ(printed.rfind(banners.str(), 0), 0u) << "the module's banner, then the hardware manager's";
        // Both texts are looked for in each case. With another build number alone, the type
        // warning must be absent and the number warning present, so one mismatch cannot set off
        // the other's warning.
        EXPECT_EQ(printed.find(typeWarning) != std::string::npos, c.typeWarned) << printed;
        EXPECT_EQ(printed.find(numberWarning) != std::string::npos, c.numberWarned) << printed;
        // Without this the next case would load the component on top of a loaded one; each case
        // needs a start-up of its own.
        runtime.unload();
    }
}

TEST_F(ZavudeVivuruComponent, EveryBuiltExternalIsFoundByNameAndHashAndNoneByAnotherHash)
{
    standardOutputOf([&] { ASSERT_EQ(runtime.load(Components), 0u); });
    std::size_t rows = 0;
    // The table ends with a marker row rather than a known length, so the loop stops at the marker
    // and rows counts only the real externals before it.
    for (const RtsExternalRow& row : Component::externals()) {
        if (Runtime::isExternalsEnd(row)) {
            break;
        }
        ++rows;
        EXPECT_EQ(runtime.functions().find(row.pszName, row.ulSignature), row.pfFunction) << row.pszName;
        // Flipping the lowest bit gives a hash that differs from the right one by as little as
        // possible, for example 0x80cd248a for 0x80cd248b. The name still matches, so a null
        // answer shows that the hash is compared too.
        EXPECT_EQ(runtime.functions().find(row.pszName, row.ulSignature ^ 1u), nullptr) << row.pszName;
        EXPECT_EQ(row.ulVersion, 0u);
    }
    // The runtime must hold as many functions under this component's id as the table has real
    // rows; the marker row is not registered.
    EXPECT_EQ(runtime.functions().countOf(Component::Traits::ComponentId), rows);
    EXPECT_TRUE(Runtime::isExternalsEnd(Component::externals().back()));
}

TEST_F(ZavudeVivuruComponent, AnExternalHandsItsRecordToTheWrapperAndANullRecordChangesNothing)
{
    standardOutputOf([&] { ASSERT_EQ(runtime.load(Components), 0u); });
    // The lookup returns a function pointer without the record's type, so the cast has to name the
    // signature that belongs to this name and hash.
    const auto axiscreate =
        reinterpret_cast<void (*)(tagfc_axiscreate_struct*)>(runtime.functions().find("fc_axiscreate", 0x80cd248b));
    ASSERT_NE(axiscreate, nullptr);
    std::uint32_t handle = 77;
    // Kind 3 is one past the kinds 0 to 2 that can be created. The result starts at -1 and the
    // handle at 77, so a result of 1 beside a handle of 77 means that the refusal was reported and
    // the handle variable left alone.
    tagfc_axiscreate_struct record{3, &handle, -1};
    axiscreate(&record);
    EXPECT_EQ(record.result, 1) << "the kind is refused before the kernel is called";
    EXPECT_EQ(handle, 77u);
    // There is no record to look at here; the call only has to come back.
    axiscreate(nullptr);
}

TEST_F(ZavudeVivuruComponent, TheApplicationsStopAndColdResetReachOnlyTheirReaction)
{
    standardOutputOf([&] { ASSERT_EQ(runtime.load(Components), 0u); });
    Runtime::PlcApplication application("Application");
    {
        ::testing::InSequence order;
        // One sequence spans two fakes, so the order is checked across them: the stop reaches the
        // kernel first, then the cold reset reaches the devices and after them the kernel.
        EXPECT_CALL(kernel, reactOnPlcApplicationStop()).Times(1);
        EXPECT_CALL(devices, reactOnPlcResetCold()).Times(1);
        EXPECT_CALL(kernel, reactOnPlcResetCold()).Times(1);
    }
    EXPECT_EQ(runtime.stop(application), 0u);
    EXPECT_EQ(runtime.resetCold(application), 0u);
    std::uint32_t number = 0;
    ASSERT_EQ(runtime.applications().AppGetId(&application, &number), 0u);
    // A single entry proves two things: the cold reset passed on the number the runtime gave this
    // application, and the stop before it ended no bus requests.
    EXPECT_EQ(master.endedApplications, (std::vector<DeviceAPI::PlcApplicationId>{number}))
        << "the bus requests of the application reset alone";
    // Both direct calls come after each reaction has had its one permitted call. Were this other
    // event, or a null parameter, taken for a stop or a reset, the Times(1) above would fail.
    EventParam other{0x00010004, Runtime::CmpIdApplication, 0, 1, nullptr, nullptr};
    ZavudeVivuruEventCallback(&other);
    ZavudeVivuruEventCallback(nullptr);
}

TEST_F(ZavudeVivuruComponent, AColdResetWhoseDeviceResetFailsLeavesTheKernelAlone)
{
    standardOutputOf([&] { ASSERT_EQ(runtime.load(Components), 0u); });
    Runtime::PlcApplication application("Application");
    EXPECT_CALL(devices, reactOnPlcResetCold()).WillOnce(::testing::Throw(Util::Exception("refused")));
    EXPECT_CALL(kernel, reactOnPlcResetCold()).Times(0);
    // The runtime still gets 0: the exception from the devices neither escapes through the event
    // callback nor turns into an error of the reset.
    EXPECT_EQ(runtime.resetCold(application), 0u);
}

TEST_F(ZavudeVivuruComponent, UnloadingEndsTheSubscriptionsAndLeavesNoEventHandle)
{
    standardOutputOf([&] { ASSERT_EQ(runtime.load(Components), 0u); });
    // Valid handles and a set event manager are checked first, so that the invalid and null values
    // after the unload are a change and not the state from the start.
    EXPECT_TRUE(Runtime::isValidHandle(Component::prepareStopEvent()));
    EXPECT_TRUE(Runtime::isValidHandle(Component::prepareColdResetEvent()));
    EXPECT_EQ(Cds::CdsEventManager::cmpEventManager.load(), &runtime.events());
    runtime.unload();
    EXPECT_EQ(Component::prepareStopEvent(), Runtime::invalidHandle());
    EXPECT_EQ(Component::prepareColdResetEvent(), Runtime::invalidHandle());
    EXPECT_EQ(Cds::CdsEventManager::cmpEventManager.load(), nullptr);
    // Nobody listens any more: the kernel hears nothing.
    Runtime::PlcApplication application("Application");
    EXPECT_CALL(kernel, reactOnPlcApplicationStop()).Times(0);
    runtime.stop(application);
}

TEST_F(ZavudeVivuruComponent, WithoutAnEventManagerItLogsSoAndSubscribesToNothing)
{
    // The class must be gone before the load, which is when the component looks for its event
    // manager. Clearing the log next makes sure that the message found below comes from this load.
    runtime.removeClass(EventManagerClass);
    Runtime::CmpLog::instance().clear();
    standardOutputOf([&] { ASSERT_EQ(runtime.load(Components), 0u); });
    bool logged = false;
    for (const auto& entry : Runtime::CmpLog::instance().entries()) {
        // One entry has to match in both text and component id; the same text logged by another
        // component does not count.
        logged = logged || (entry.text == "No CoDeSys event manager\n" &&
                            entry.componentId == Component::Traits::ComponentId);
    }
    EXPECT_TRUE(logged);
    EXPECT_EQ(Cds::CdsEventManager::cmpEventManager.load(), nullptr);
    EXPECT_EQ(Component::prepareStopEvent(), Runtime::invalidHandle());
}

} // namespace ZV_TEST_FILE_NAMESPACE
