/*
 * Runs the component frame template against an in-process runtime, using two components that
 * differ only in their traits. Loading calls their entries and hooks; the hooks write to a shared
 * log, create two driver instances at CH_INIT2 and release them at CH_EXIT2. The tests then
 * compare that log, the frame's static members and the runtime's own counts, or call the driver
 * interface directly. The frame's state is static per traits type and outlives a test, so the
 * fixture resets it before each one.
 */
#include "GeneratedSources/Cds/Components/ComponentFrame.hpp"

#include "Runtime/PlcApplication.hpp"
#include "Runtime/PlcRuntime.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace Cds::Components;

// One log for both components, with entries such as "FrameTestOne:3" in call order, so that the
// interleaving of the two can be checked as well as each one's own sequence.
std::vector<std::string> hookLog;
int externalCalls = 0;

void fcTestcall(void*) { ++externalCalls; }

// Both tables offer the same function under the same name but with different hashes. The runtime
// is expected to hold them as two functions, so the name alone must not be the key. ExternalsEnd
// closes each table.
const RtsExternalRow firstExternals[] = {{fcTestcall, "fc_testcall", 0x11112222u, 0}, Runtime::ExternalsEnd};
const RtsExternalRow secondExternals[] = {{fcTestcall, "fc_testcall", 0x33334444u, 0}, Runtime::ExternalsEnd};

// Declared ahead of its specializations because the base's hook reads the name from TestTraits<N>.
// The hook's body is instantiated only on use, when the specialization is complete.
template <int N>
struct TestTraits;

// What both components have in common. A specialization inherits from the base with its own
// number, so each component gets its own copy of the static members.
template <int N>
struct TestTraitsBase {
    static constexpr std::uint32_t Version = 0x00001000;
    static constexpr std::uint16_t DriverFlags = 0x8000;
    static constexpr const char* VendorName = "Pelmadorn";
    static constexpr const char* DeviceName = "MyCard";
    static constexpr const char* FirmwareVersion = "Rev. 1.0.0.0";
    static constexpr ClaimPolicy Claim = ClaimPolicy::VendorAndDevice;
    static constexpr bool IoCopyAndDiagnosis = true;
    // True for the first component only. It accounts for the one import that the first has more
    // than the second, 14 against 13, and for the second's PLC pointer staying null.
    static constexpr bool ImportsPlc = N == 1;
    // One flag per component, since the base is instantiated per number: setting the first's
    // leaves the second's hooks working.
    static inline bool throwInHook = false;

    static RTS_RESULT hook(std::uint32_t hook, std::uint32_t, std::uint32_t)
    {
        // Logged before the throw, so a failing hook still leaves its entry and the tests can
        // count calls whether or not they succeed.
        hookLog.push_back(std::string(TestTraits<N>::Name) + ":" + std::to_string(hook));
        if (throwInHook) {
            throw std::runtime_error("hook failed");
        }
        // The runtime calls this hook once per component at load, which gives each component the
        // driver instances 0 and 1. A hook that throws does not get here, so it creates none.
        if (hook == Runtime::Hook::CH_INIT2) {
            Frame<TestTraits<N>>::createDriverInstance(0);
            Frame<TestTraits<N>>::createDriverInstance(1);
        } else if (hook == Runtime::Hook::CH_EXIT2) {
            Frame<TestTraits<N>>::releaseAll();
        }
        return 0;
    }
};

template <>
struct TestTraits<1> : TestTraitsBase<1> {
    static constexpr const char* Name = "FrameTestOne";
    static constexpr CMPID ComponentId = 0x00012591;
    static constexpr ITFID InterfaceId = 0x2591;
    static constexpr const RtsExternalRow* Externals = firstExternals;
};

template <>
struct TestTraits<2> : TestTraitsBase<2> {
    static constexpr const char* Name = "FrameTestTwo";
    static constexpr CMPID ComponentId = 0x00012592;
    static constexpr ITFID InterfaceId = 0x2592;
    static constexpr const RtsExternalRow* Externals = secondExternals;
};

using One = Frame<TestTraits<1>>;
using Two = Frame<TestTraits<2>>;

RTS_RESULT OneEntry(tagINIT_STRUCT* init) { return One::entry(init); }
RTS_RESULT TwoEntry(tagINIT_STRUCT* init) { return Two::entry(init); }

// The order of this table decides the call order: the first entry goes first in the init hooks and
// last in the exit hooks. Tests that need one component pass a span of length 1.
const Runtime::ComponentEntry bothComponents[] = {{"FrameTestOne", OneEntry}, {"FrameTestTwo", TwoEntry}};

class ComponentFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before a load, because the counts and pointers that the tests compare would
        // otherwise include what an earlier test left behind.
        One::resetStatics();
        Two::resetStatics();
        hookLog.clear();
        TestTraits<1>::throwInHook = false;
        // With a manual clock time moves only by advance, so a limit can be tested to the
        // millisecond.
        runtime.clock().setManual(10000);
    }

    // A component object as the frame's driver pattern makes it, with its driver info.
    Component<TestTraits<1>>* loadedDriver()
    {
        // EXPECT rather than ASSERT, since ASSERT returns without a value and does not compile in
        // a function that returns one. Callers therefore check the pointer themselves.
        EXPECT_EQ(runtime.load(std::span(bothComponents, 1)), 0u);
        // The casts are unchecked and hold only while s_pIBase points at a component of these
        // traits. A null pointer stays null through both, so the callers' null check still works.
        return static_cast<Component<TestTraits<1>>*>(static_cast<ICmpIoDrv*>(One::s_pIBase));
    }

    Runtime::PlcRuntime runtime;
};

TEST_F(ComponentFrame, LoadCallsEntriesThenExportAndImportThenEachInitHookForAllAndExitsInReverse)
{
    ASSERT_EQ(runtime.load(bothComponents), 0u);
    // The runtime goes hook by hook, not component by component: both components have had hook 3
    // before either gets hook 4. Five hooks for two components make ten entries.
    const std::vector<std::string> init = {"FrameTestOne:1", "FrameTestTwo:1", "FrameTestOne:3", "FrameTestTwo:3",
                                           "FrameTestOne:4", "FrameTestTwo:4", "FrameTestOne:5", "FrameTestTwo:5",
                                           "FrameTestOne:6", "FrameTestTwo:6"};
    EXPECT_EQ(hookLog, init);
    EXPECT_EQ(runtime.functions().size(), 2u) << "one name, two hashes";
    EXPECT_NE(One::pICmpPlc, nullptr);
    EXPECT_EQ(Two::pICmpPlc, nullptr) << "only where the traits ask for it";
    EXPECT_EQ(One::imports().size(), 14u);
    EXPECT_EQ(Two::imports().size(), 13u);
    // Two components with the driver instances 0 and 1 each.
    EXPECT_EQ(runtime.io().registeredCount(), 4u);

    // Emptied so that the comparison after the unload sees the exit hooks alone.
    hookLog.clear();
    runtime.unload();
    std::vector<std::string> exits;
    // The hooks come in the order of ExitHooks; only the components are reversed within each hook,
    // the second before the first.
    for (const std::uint32_t hook : Runtime::Hook::ExitHooks) {
        exits.push_back("FrameTestTwo:" + std::to_string(hook));
        exits.push_back("FrameTestOne:" + std::to_string(hook));
    }
    EXPECT_EQ(hookLog, exits);
    EXPECT_EQ(One::s_liveObjects.load(), 0) << "every component object deleted, once";
    EXPECT_EQ(Two::s_liveObjects.load(), 0);
    EXPECT_EQ(runtime.memory().blocks("FrameTestOne"), 0u);
    EXPECT_EQ(runtime.memory().blocks("FrameTestTwo"), 0u);
    EXPECT_EQ(runtime.io().registeredCount(), 0u);
    EXPECT_EQ(runtime.functions().size(), 0u);
}

TEST_F(ComponentFrame, EveryImportIsFilledFromItsRuntimeClassAndARemovedClassLeavesItsPointerNull)
{
    // Has to happen before the load, which is when the imports are filled. A missing class does
    // not fail the load; it shows only as a null pointer, which users of that import must expect.
    runtime.removeClass(Runtime::ClassId::CmpEventMgr);
    ASSERT_EQ(runtime.load(std::span(bothComponents, 1)), 0u);
    for (const auto& import : One::imports()) {
        if (import.classId == Runtime::ClassId::CmpEventMgr) {
            EXPECT_EQ(import.load(), nullptr) << import.name;
        } else {
            EXPECT_NE(import.load(), nullptr) << import.name;
        }
    }
    // The import is the address of the runtime's own object, seen through its interface, and not
    // of some copy or wrapper.
    EXPECT_EQ(static_cast<ICmpIoMgr*>(&runtime.io()), One::pICmpIoMgr);
}

TEST_F(ComponentFrame, EntryExportAndCreateFollowTheirResultRules)
{
    // All zero, so it carries no manager functions. The entry still succeeds and fills in the
    // component id and the version function, but exporting has nothing to register with and
    // answers NotImplemented.
    tagINIT_STRUCT init{};
    EXPECT_EQ(One::entry(nullptr), Runtime::Result::Parameter);
    EXPECT_EQ(One::entry(&init), 0u) << "no class registration: 0";
    EXPECT_EQ(init.CmpId, TestTraits<1>::ComponentId);
    EXPECT_EQ(init.pfGetVersion(), TestTraits<1>::Version);
    EXPECT_EQ(One::exportFunctions(), Runtime::Result::NotImplemented);

    // Now the registration functions are there, and each of the next two calls meets one that
    // refuses. exportFunctions takes no argument: it works with what the entry calls before it
    // have left in the frame, even though the last of them failed.
    Runtime::ComponentManager::fillManagerWords(init);
    runtime.components().refuseClassRegistrations();
    EXPECT_EQ(One::entry(&init), Runtime::Result::Failed) << "class registration answered all ones";
    runtime.components().refuseApiRegistrations(7);
    EXPECT_EQ(One::exportFunctions(), 7u) << "a failing externals registration comes back unchanged";

    // 99 is a value the call would have to overwrite, so finding it again proves that nothing was
    // written.
    RTS_RESULT result = 99;
    EXPECT_EQ(One::createInstance(0x1234, &result), nullptr);
    EXPECT_EQ(result, 99u) << "a foreign class leaves the result alone";
}

// One query on a fresh object whose reference count is 0, with what it should return and leave
// behind.
struct ObjectCase {
    const char* what;
    ITFID iid;
    // Passes the special pointer noReference() in place of a real result address. The query then
    // adds no reference and writes no result, whether or not it knows the interface.
    bool noReference;
    bool answers;
    // References added by the query alone, as the object starts at 0.
    int countAfter;
    // 55 is the starting value and means that the result was not written.
    RTS_RESULT resultAfter;
};

TEST_F(ComponentFrame, ResultPointerRulesOfCreateAndQuery)
{
    const ObjectCase cases[] = {
        {"own interface, real result", TestTraits<1>::InterfaceId, false, true, 1, 0},
        {"iid 0, real result", 0, false, true, 1, 0},
        {"driver, result 1 adds nothing", 0x10, true, true, 0, 55},
        {"parameter interface", 0x23, false, true, 1, 0},
        {"unknown iid writes 12", 0x4711, false, false, 0, 12},
        {"unknown iid, result 1", 0x4711, true, false, 0, 55},
    };
    for (const ObjectCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Created with noReference() so that the count starts at 0; otherwise countAfter would mix
        // the creation's reference with the query's.
        IBase* object = One::createInstance(TestTraits<1>::ComponentId, Runtime::noReference());
        ASSERT_NE(object, nullptr);
        auto* component = static_cast<Component<TestTraits<1>>*>(static_cast<ICmpIoDrv*>(object));
        EXPECT_EQ(component->referenceCount(), 0) << "created with result 1";
        RTS_RESULT result = 55;
        void* answer = object->QueryInterface(object, c.iid, c.noReference ? Runtime::noReference() : &result);
        EXPECT_EQ(answer != nullptr, c.answers);
        EXPECT_EQ(component->referenceCount(), c.countAfter);
        EXPECT_EQ(result, c.resultAfter);
        // Brings each row to exactly one reference, so that the Release below goes from 1 to 0 and
        // deletes the object. Rows whose query added a reference are there already.
        if (c.countAfter == 0) {
            component->AddRef(nullptr);
        }
        EXPECT_EQ(component->Release(nullptr), 0);
    }
    EXPECT_EQ(One::s_liveObjects.load(), 0);

    IBase* object = One::createInstance(TestTraits<1>::ComponentId, nullptr);
    auto* driver = static_cast<ICmpIoDrv*>(object->QueryInterface(object, 0x10, Runtime::noReference()));
    EXPECT_EQ(driver->QueryInterface(driver, 0x10, Runtime::noReference()), driver);
    auto* parameter = static_cast<ICmpIoDrvParameter*>(driver->QueryInterface(driver, 0x23, Runtime::noReference()));
    // Two interfaces of one object may have different addresses, so both pointers are cast back to
    // the component before they are compared.
    EXPECT_EQ(static_cast<void*>(static_cast<Component<TestTraits<1>>*>(parameter)),
              static_cast<void*>(static_cast<Component<TestTraits<1>>*>(driver)))
        << "the same object";
    EXPECT_EQ(One::deleteInstance(object), 0u);
    EXPECT_EQ(One::s_liveObjects.load(), 0);
}

TEST_F(ComponentFrame, DriverInfoOfInstancesZeroAndOneAndNoneBeyond)
{
    Component<TestTraits<1>>* component = loadedDriver();
    ASSERT_NE(component, nullptr);
    tagIoDrvInfo* info = nullptr;
    ASSERT_EQ(component->IIoDrvGetInfo(&info), 0u);
    EXPECT_EQ(info->wId, 0);
    EXPECT_EQ(info->wIoDrvFlags, 0x8000);
    // The I/O area is a static member of the frame, so the info points at storage shared by the
    // component's instances and not at memory of its own.
    EXPECT_EQ(info->pIoArea, One::s_abyIO.data());
    EXPECT_STREQ(info->szDriverName, "FrameTestOne");
    EXPECT_STREQ(info->szVendorName, "Pelmadorn");
    EXPECT_STREQ(info->szDeviceName, "MyCard");
    EXPECT_STREQ(info->szFirmwareVersion, "Rev. 1.0.0.0");
    EXPECT_EQ(info->dwVersion, TestTraits<1>::Version);
    EXPECT_EQ(info->pConnector, nullptr);
    EXPECT_EQ(component->infoBlock()->pIBase, One::s_pIBase);
    // Matches the two driver instances made at CH_INIT2.
    EXPECT_EQ(runtime.memory().blocks("FrameTestOne"), 2u);
    EXPECT_EQ(component->IIoDrvGetInfo(nullptr), Runtime::Result::Parameter);

    IBase* object = One::createInstance(TestTraits<1>::ComponentId, nullptr);
    auto* driver = static_cast<ICmpIoDrv*>(object->QueryInterface(object, 0x10, Runtime::noReference()));
    RTS_RESULT result = 0;
    // Instance 2 is one beyond the last valid number. The call still returns the driver, so only
    // the result tells of the failure; the object stays without driver info, and asking for it
    // answers Parameter.
    EXPECT_EQ(driver->IIoDrvCreate(object, TestTraits<1>::ComponentId, 2, &result), driver);
    EXPECT_EQ(result, Runtime::Result::OutOfLimits);
    EXPECT_EQ(driver->IIoDrvGetInfo(&info), Runtime::Result::Parameter);
    object->Release(object);
}

// A configured device: a parent bus (0x100) and a connector of the component's type.
struct Device {
    const char* vendor;
    // Size in bytes of the field that holds the vendor name. It may be too small for the closing
    // zero, or even for the whole name.
    std::size_t vendorField;
    const char* device;
    std::uint16_t type;
};

class ComponentFrameClaim : public ComponentFrame {
protected:
    // Builds a configuration with the bus as connector 0 and the device as connector 1, the
    // numbers by which the tests fetch them. ioWords is the number of input and output pairs.
    void configure(const Device& device, int ioWords = 4, std::uint16_t diagnosis = 0)
    {
        Runtime::IoConfiguration configuration;
        const std::size_t bus = configuration.addConnector(Runtime::ConnectorTypeParentBus);
        const std::size_t connector = configuration.addConnector(device.type, bus);
        configuration.addStringParameter(connector, Parameter::VendorName, device.vendor, device.vendorField);
        configuration.addStringParameter(connector, Parameter::DeviceName, device.device, 32);
        configuration.addIntParameter(connector, Parameter::Diagnosis, diagnosis, 2);
        // Inputs and outputs are numbered in step from their first ids, so output k and input k
        // are a pair.
        for (int k = 0; k < ioWords; ++k) {
            configuration.addIntParameter(connector, Parameter::FirstInput + static_cast<std::uint32_t>(k), 0);
            configuration.addIntParameter(connector, Parameter::FirstOutput + static_cast<std::uint32_t>(k), 0);
        }
        runtime.io().configure(configuration);
    }

    // Hands the component the connector list as the runtime holds it, so configure must have run
    // before.
    RTS_RESULT update(Component<TestTraits<1>>* component)
    {
        tagIoConfigConnector* list = nullptr;
        int count = 0;
        runtime.io().IoMgrGetConnectorList(&list, &count);
        return component->IIoDrvUpdateConfiguration(list, count);
    }
};

TEST_F(ComponentFrameClaim, OnlyTheDeviceOfVendorAndDeviceNameIsClaimed)
{
    // The vendor name has nine letters. A field of 9 has no room for a closing zero and must still
    // match; a field of 8 loses the last letter and must not. Names are compared whole, so neither
    // a shorter vendor nor a longer device name passes.
    const struct {
        const char* what;
        Device device;
        bool claimed;
    } cases[] = {
        {"vendor and device", {"Pelmadorn", 32, "MyCard", 0x8000}, true},
        {"other device", {"Pelmadorn", 32, "MyCard2", 0x8000}, false},
        {"other vendor", {"MyCompany", 32, "MyCard", 0x8000}, false},
        {"vendor prefix", {"Pelmador", 32, "MyCard", 0x8000}, false},
        {"other connector type", {"Pelmadorn", 32, "MyCard", 0x8102}, false},
        {"vendor exactly filling an unterminated field", {"Pelmadorn", 9, "MyCard", 0x8000}, true},
        {"vendor cut by its field", {"Pelmadorn", 8, "MyCard", 0x8000}, false},
    };
    Component<TestTraits<1>>* component = loadedDriver();
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(runtime.io().driverProperties(One::s_pIBase), 0u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        configure(c.device);
        // The answer is 0 with or without a claim. Whether the device was taken shows only in the
        // connectors and in the info block.
        EXPECT_EQ(update(component), 0u);
        tagIoConfigConnector* connector = runtime.io().connector(1);
        tagIoConfigConnector* bus = runtime.io().connector(0);
        EXPECT_EQ(connector->hIoDrv != nullptr, c.claimed);
        EXPECT_EQ(bus->hIoDrv != nullptr, c.claimed) << "the parent bus gets the same driver";
        EXPECT_EQ(connector->dwFlags, c.claimed ? 0xF0u : 0u);
        EXPECT_EQ(bus->dwFlags, c.claimed ? 0xF0u : 0u);
        EXPECT_EQ(component->infoBlock()->info.pConnector, c.claimed ? connector : nullptr);
        if (c.claimed) {
            EXPECT_EQ(runtime.io().driverProperties(One::s_pIBase), 0x41u);
        }
        // The same component serves all the cases, so the claim is dropped here before the next
        // configuration comes in.
        component->IIoDrvUpdateConfiguration(nullptr, 0);
        EXPECT_EQ(component->infoBlock()->info.pConnector, nullptr) << "a null list forgets the claim";
    }
}

TEST_F(ComponentFrameClaim, OutputKIsReadBackAsInputKOfTheSameInstance)
{
    Component<TestTraits<1>>* component = loadedDriver();
    // 128 pairs make 127 the last valid k; its word starts at byte 4 * 127 = 508 of the area.
    configure({"Pelmadorn", 32, "MyCard", 0x8000}, 128);
    ASSERT_EQ(update(component), 0u);
    for (std::uint32_t k : {0u, 1u, 127u}) {
        // Differs for each k and is never 0, so neither a word from the wrong place nor an
        // untouched read variable can pass.
        std::uint32_t written = 0xA5000000u + k;
        tagIoConfigParameter* output = runtime.io().parameter(1, Parameter::FirstOutput + k);
        tagIoConfigParameter* input = runtime.io().parameter(1, Parameter::FirstInput + k);
        // The input parameter points straight into the shared area, four bytes per k. The value
        // written through the output comes back because both parameters lead to the same word.
        EXPECT_EQ(input->pValue, One::s_abyIO.data() + 4 * k);
        ASSERT_EQ(component->IIoDrvWriteParameter(runtime.io().connector(1), output, &written, 32, 0), 0u);
        std::uint32_t read = 0;
        ASSERT_EQ(component->IIoDrvReadParameter(runtime.io().connector(1), input, &read, 32, 0), 0u);
        EXPECT_EQ(read, written);
    }
    EXPECT_EQ(component->IIoDrvReadParameter(nullptr, nullptr, nullptr, 32, 0), Runtime::Result::Parameter);
    EXPECT_EQ(component->IIoDrvWriteParameter(nullptr, nullptr, nullptr, 32, 0), Runtime::Result::Parameter);
}

TEST_F(ComponentFrameClaim, DiagnosisFollowsParameter60005AndABusCycleUpdatesItOnlyAfterMoreThan4000Ms)
{
    Component<TestTraits<1>>* component = loadedDriver();
    configure({"Pelmadorn", 32, "MyCard", 0x8000}, 1, 1);
    ASSERT_EQ(update(component), 0u) << "the claim notes the diagnosis time";
    tagIoConfigConnector* connector = runtime.io().connector(1);
    // The diagnosis parameter is already 1, but the claim only starts the waiting time and leaves
    // the flag clear.
    EXPECT_EQ(connector->dwFlags & 0x200u, 0u);

    runtime.clock().advance(4000);
    EXPECT_EQ(component->IIoDrvStartBusCycle(connector), 0u);
    EXPECT_EQ(connector->dwFlags & 0x200u, 0u) << "at 4000 ms nothing";
    runtime.clock().advance(1);
    // The waiting time is over here, yet the bus connector must neither update the flag nor
    // restart the wait: the next call, at the same time, still has to do the update.
    EXPECT_EQ(component->IIoDrvStartBusCycle(runtime.io().connector(0)), 0u);
    EXPECT_EQ(connector->dwFlags & 0x200u, 0u) << "another connector type: nothing";
    EXPECT_EQ(component->IIoDrvStartBusCycle(connector), 0u);
    EXPECT_EQ(connector->dwFlags & 0x200u, 0x200u) << "at 4001 ms the update";

    std::uint16_t clear = 0;
    std::memcpy(runtime.io().parameter(1, Parameter::Diagnosis)->pValue, &clear, 2);
    // The clock has not moved since the last update, so a direct request does not wait for the
    // interval. The flag follows the parameter back to 0.
    EXPECT_EQ(component->IIoDrvGetModuleDiagnosis(nullptr), 0u) << "the claimed connector";
    EXPECT_EQ(connector->dwFlags & 0x200u, 0u);
}

TEST_F(ComponentFrameClaim, InputsAndOutputsAreCopiedBetweenTheAreaAndIecAddresses)
{
    Component<TestTraits<1>>* component = loadedDriver();
    configure({"Pelmadorn", 32, "MyCard", 0x8000}, 2);
    ASSERT_EQ(update(component), 0u);
    std::uint8_t iec[4] = {};
    tagIoConfigChannelMap channel{};
    // Output 1 lies at byte 4 of the area, after the four bytes of output 0.
    channel.pParameter = runtime.io().parameter(1, Parameter::FirstOutput + 1);
    channel.pbyIecAddress = iec;
    channel.wIecAddressBitOffset = 4;
    channel.wSize = 8;
    // Eight bits from bit 4 on: the upper half of 0xB0 gives the low digit B, the lower half of
    // 0x0A the high digit A, together 0xAB.
    iec[0] = 0xB0;
    iec[1] = 0x0A;
    tagIoConfigConnectorMap map{runtime.io().connector(1), 0, 1, &channel};
    ASSERT_EQ(component->IIoDrvWriteOutputs(&map, 1), 0u);
    EXPECT_EQ(One::s_abyIO[4], 0xABu);
    std::uint8_t back[4] = {};
    // The same channel is read back with bit offset 0, so the byte arrives unshifted and 0xAB
    // shows that the shift was applied once, on writing.
    channel.pbyIecAddress = back;
    channel.wIecAddressBitOffset = 0;
    ASSERT_EQ(component->IIoDrvReadInputs(&map, 1), 0u);
    EXPECT_EQ(back[0], 0xABu);
    EXPECT_EQ(component->IIoDrvReadInputs(nullptr, 1), Runtime::Result::Parameter);
}

// What the first test component answers for a call made in a cycle of the application's task.
DeviceAPI::PlcApplicationId callerInATaskOf(Runtime::PlcApplication& application)
{
    DeviceAPI::PlcApplicationId caller = 99;
    // The caller is asked from inside the task's cycle, because after runCycle has returned there
    // is no current task to name. The variable keeps 99 if the cycle did not run the function.
    EXPECT_TRUE(application.addCyclicTask(application.name() + "Task", 10, 100,
                                          [&](tagTask_Desc&) { caller = One::caller().callingApplication(); }));
    EXPECT_TRUE(application.runCycle(application.name() + "Task"));
    return caller;
}

// A call made in an IEC task's cycle is that task's application's, as the runtime numbers it
// (the program a full download brings keeps its application's number); a call from outside
// any task is no known application's. An application event names its application alike; one
// without a parameter record (or of another version) names none.
TEST_F(ComponentFrame, ACallerAndAnApplicationEventAreNamedByTheRuntimesNumberOfTheirApplication)
{
    constexpr DeviceAPI::PlcApplicationId Unknown = DeviceAPI::UnknownPlcApplication;
    // Asks the runtime itself for the number, so the test does not depend on how numbers are given
    // out.
    const auto numberOf = [&](Runtime::PlcApplication& application) {
        std::uint32_t number = 0;
        EXPECT_EQ(runtime.applications().AppGetId(&application, &number), 0u);
        return number;
    };
    // Shared by the events that eventOf makes, which hold its address. Each call overwrites the
    // application, so an event must be used before the next one is made.
    Runtime::ApplicationEventParameter parameter;
    const auto eventOf = [&](Runtime::PlcApplication* application, std::uint16_t version) {
        parameter.pApplication = application;
        return EventParam{Runtime::AppEvent::PrepareResetCold, Runtime::CmpIdApplication, 1, version, &parameter,
                          nullptr};
    };
    ASSERT_EQ(runtime.load(std::span(bothComponents, 1)), 0u);
    Runtime::PlcApplication first("First");
    Runtime::PlcApplication second("Second");
    Runtime::PlcApplication firstAgain("First");
    EXPECT_EQ(callerInATaskOf(first), numberOf(first));
    EXPECT_EQ(callerInATaskOf(second), numberOf(second));
    EXPECT_EQ(callerInATaskOf(firstAgain), numberOf(first));
    EXPECT_NE(numberOf(first), numberOf(second));
    EXPECT_NE(numberOf(first), Unknown);
    EXPECT_EQ(One::caller().callingApplication(), Unknown) << "outside any task";
    EXPECT_EQ(One::applicationOf(eventOf(&second, 1)), numberOf(second));
    EXPECT_EQ(One::applicationOf(eventOf(&second, 2)), Unknown);
    EXPECT_EQ(One::applicationOf(eventOf(nullptr, 1)), Unknown);
    // Has no parameter record at all, unlike the event before it, whose record is there but names
    // no application.
    const EventParam bare{Runtime::AppEvent::PrepareResetCold, Runtime::CmpIdApplication, 1, 1, nullptr, nullptr};
    EXPECT_EQ(One::applicationOf(bare), Unknown);
}

// A runtime without the IEC-task interface, or without the application interface, does not
// tell whose a call is.
class ComponentFrameWithout : public ComponentFrame, public ::testing::WithParamInterface<CLASSID> {};

TEST_P(ComponentFrameWithout, ItNoCallersApplicationIsKnown)
{
    // Before the load, since the pointer to the interface is fetched during it. The task still
    // runs its cycle; only the way from the call to its application is cut.
    runtime.removeClass(GetParam());
    ASSERT_EQ(runtime.load(std::span(bothComponents, 1)), 0u);
    Runtime::PlcApplication application("Application");
    EXPECT_EQ(callerInATaskOf(application), DeviceAPI::UnknownPlcApplication);
}

// Each run removes one interface and leaves the other, which shows that both are needed to name
// the caller.
INSTANTIATE_TEST_SUITE_P(TheIecTaskOrTheApplicationInterface, ComponentFrameWithout,
                         ::testing::Values(Runtime::ClassId::CmpIecTask, Runtime::ClassId::CmpApp));

TEST_F(ComponentFrame, AThrowingHookAnswers0AndTheLoadGoesOn)
{
    // Set after SetUp, which clears it. Only the first component throws, in each of its hooks.
    TestTraits<1>::throwInHook = true;
    EXPECT_EQ(runtime.load(bothComponents), 0u);
    // The same ten calls as in an undisturbed load: a hook that threw neither ends the load nor
    // keeps later hooks from being called.
    EXPECT_EQ(hookLog.size(), 10u);
    // Cleared while the runtime still exists, so that hooks called from here on do their normal
    // work.
    TestTraits<1>::throwInHook = false;
}

} // namespace ZV_TEST_FILE_NAMESPACE
