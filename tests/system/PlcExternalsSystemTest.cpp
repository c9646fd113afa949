// The motion kernel component loaded by the runtime stand-in on the simulated ring, and a
// PLC task that reaches the kernel only through externals looked up by name and signature
// hash, as the runtime resolves them for a downloaded application.

#include "Cds/PlcEventListener.hpp"
#include "GeneratedSources/Cds/Components/ModuleGraph.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruDep.hpp"
#include "RTMotionProcess/RealTimeMotionEvents.hpp"
#include "Runtime/PlcApplication.hpp"
#include "Runtime/PlcRuntime.hpp"
#include "system/CycleAllocationProbe.hpp"
#include "system/SercosRingSystem.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using SystemTest::Phase;

// The axis number the PLC task passes in its create call; the later calls name the axis by the
// handle that call gives back.
constexpr std::uint32_t CoordinateAxis = 1;
// This id and the provider below are used twice: to create the event in the runtime and as
// template arguments of the listeners that post to it. Both uses have to agree.
constexpr std::uint32_t MotionCycleEvent = 0x00010001;
constexpr std::uint32_t MotionCycleProvider = 0x2005;

// The component loaded over the test's module, as the runtime loads it over the module's
// own graph.
class PlcExternalsOnRing : public ::testing::Test {
protected:
    // A constructor cannot use ASSERT macros, so the load result is kept in loaded and a test
    // asserts it before anything else.
    PlcExternalsOnRing()
    {
        // Set before the load, so that the component's entry already finds the test's module and
        // not the default graph.
        Cds::Components::useModuleGraph(&system.module());
        static const Runtime::ComponentEntry components[] = {{"ZavudeVivuru", ZavudeVivuru__Entry}};
        loaded = runtime.load(components);
    }
    // Runs while the members still exist. The application stops first, so that its task no longer
    // calls externals when the component is unloaded; the graph pointer is reset last.
    ~PlcExternalsOnRing() override
    {
        application.stop();
        runtime.unload();
        Cds::Components::useModuleGraph(nullptr);
    }

    // Returns a pointer to a function taking Record*. The cast is unchecked: the name and hash
    // must belong to the Record the caller gives. A failed look-up is reported but still returns
    // null, so callers test the pointer before the first call.
    template <typename Record>
    void (*external(const char* name, std::uint32_t hash))(Record*)
    {
        PFEXTERNAL const function = runtime.functions().find(name, hash);
        EXPECT_NE(function, nullptr) << name;
        return reinterpret_cast<void (*)(Record*)>(function);
    }

    // Declared first: the probe and the listeners outlive the module whose motion task calls
    // them.
    SystemTest::CycleAllocationProbe probe;
    // Null until a test makes them. They are members because locals of a test body would be
    // destroyed while the motion task could still call them.
    std::unique_ptr<Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleAfterRead>::Listener> afterRead;
    std::unique_ptr<Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleBeforeWrite>::Listener>
        beforeWrite;
    std::unique_ptr<Util::EventDispatcher<RTMotionProcess::Event_RealTimeMotionCycleEnd>::Listener> end;
    // Before the module: its motion task posts into the runtime's events until it stops.
    Runtime::PlcRuntime runtime;
    SystemTest::SercosRingSystem system{SystemTest::driveLines(2)};
    Runtime::PlcApplication application{"Application"};
    // Starts non-zero, so that it reads as a failure until load has returned 0.
    RTS_RESULT loaded = 1;
};

TEST_F(PlcExternalsOnRing, APlcTaskCreatesPowersAndReadsAnAxisThroughExternalsResolvedByName)
{
    ASSERT_EQ(loaded, 0u);
    const auto axiscreate = external<tagfc_axiscreate_struct>("fc_axiscreate", 0x80cd248b);
    const auto setpower = external<tagfc_setaxispowerstate_struct>("fc_setaxispowerstate", 0xc280d3f8);
    const auto getpower = external<tagfc_getaxispowerstate_struct>("fc_getaxispowerstate", 0x723c9b01);
    const auto getposition = external<tagfc_axisgetposition_struct>("fc_axisgetposition", 0x4ff49d07);
    EXPECT_EQ(runtime.functions().find("fc_axiscreate", 0x80cd248b + 1), nullptr) << "a wrong hash is refused";
    ASSERT_TRUE(axiscreate && setpower && getpower && getposition);

    ASSERT_TRUE(system.start());
    ASSERT_TRUE(system.reach(Phase::Cp4));

    // The PLC program: one step per task cycle, every wait a poll.
    std::atomic<int> step{0};
    // No call has written these yet: -1 fails the checks for 0 below, so a step that was never
    // reached cannot pass for a success.
    std::atomic<std::int32_t> createResult{-1}, powerResult{-1}, readResult{-1}, positionResult{-1};
    std::atomic<bool> powered{false};
    // Needs no atomic: the task writes it before it stores the next step, and the test reads it
    // only after it has seen that step.
    std::uint32_t handle = 0;
    ASSERT_TRUE(application.addCyclicTask("PlcTask", 4, 20, [&](tagTask_Desc&) {
        switch (step.load()) {
        case 0: {
            tagfc_axiscreate_struct create{CoordinateAxis, &handle, -1};
            axiscreate(&create);
            createResult = create.result;
            // Step 9 has no case, so the task idles from then on. As 9 is also >= 4, the wait
            // below ends at once and the result checks show which call failed.
            step = create.result == 0 ? 1 : 9;
            break;
        }
        case 1: {
            tagfc_setaxispowerstate_struct power{handle, 1, -1};
            setpower(&power);
            powerResult = power.result;
            step = power.result == 0 ? 2 : 9;
            break;
        }
        // Stays at step 2 until a read succeeds with a non-zero power status, asking again in the
        // next task cycle. If that never comes, the wait below runs out and names step 2.
        case 2: {
            tagfc_getaxispowerstate_struct read{handle, -1, 0};
            getpower(&read);
            readResult = read.result;
            if (read.result == 0 && read.powerStatus != 0) {
                powered = true;
                step = 3;
            }
            break;
        }
        case 3: {
            tagfc_axisgetposition_struct read{handle, -1, -1.0};
            getposition(&read);
            positionResult = read.result;
            // Moves on whatever the result; it is checked after the task has stopped.
            step = 4;
            break;
        }
        default:
            break;
        }
    }));
    application.start(&runtime.plc());
    ASSERT_TRUE(system.waitInRingTime([&] { return step.load() >= 4; }, 20s)) << "stuck at step " << step.load();
    application.stop();

    EXPECT_EQ(createResult.load(), 0);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(powerResult.load(), 0);
    EXPECT_TRUE(powered.load());
    EXPECT_EQ(readResult.load(), 0);
    EXPECT_EQ(positionResult.load(), 0) << "at CP4 the position is valid";
}

// Indexed by the parameter id a listener posts with, 1 to 3. At namespace scope because the
// callback is a plain function registered without user data.
std::atomic<std::uint32_t> cyclePosts[4];

// The range check keeps a foreign id from indexing outside the array.
void countCyclePost(EventParam* parameter)
{
    if (parameter != nullptr && parameter->usParamId >= 1 && parameter->usParamId <= 3) {
        cyclePosts[parameter->usParamId].fetch_add(1);
    }
}

TEST_F(PlcExternalsOnRing, MotionCyclesPostedToAPlcCallbackAllocateNothing)
{
    ASSERT_EQ(loaded, 0u);
    // The counters outlive a test, so a repeated run would otherwise start with the old counts.
    for (auto& count : cyclePosts) {
        count = 0;
    }
    RTS_RESULT created = 1;
    RTS_HANDLE const event = runtime.events().IEventCreate(MotionCycleEvent, MotionCycleProvider, &created);
    ASSERT_EQ(created, 0u);
    ASSERT_EQ(runtime.events().IEventRegisterCallbackFunction(event, countCyclePost, nullptr), 0u);
    ICmpEventMgr* const events = &runtime.events();
    // The last template argument is the id countCyclePost counts under: 1 after the read, 2 before
    // the write, 3 at the cycle's end.
    afterRead = std::make_unique<Cds::PlcEventListener<RTMotionProcess::Event_RealTimeMotionCycleAfterRead,
                                                       MotionCycleEvent, MotionCycleProvider, 1>>(events, event);
    beforeWrite = std::make_unique<Cds::PlcEventListener<RTMotionProcess::Event_RealTimeMotionCycleBeforeWrite,
                                                         MotionCycleEvent, MotionCycleProvider, 2>>(events, event);
    end = std::make_unique<
        Cds::PlcEventListener<RTMotionProcess::Event_RealTimeMotionCycleEnd, MotionCycleEvent, MotionCycleProvider, 3>>(
        events, event);
    // Registered before the ring starts, so the motion task does not run while the listeners are
    // being added.
    system.cycleEvents().afterRead.registerForEvent(*afterRead, 20);
    system.cycleEvents().beforeWrite.registerForEvent(*beforeWrite, 20);
    system.cycleEvents().end.registerForEvent(*end, 20);
    system.cycleEvents().end.registerForEvent(probe, SystemTest::CycleAllocationProbe::Priority);

    ASSERT_TRUE(system.start());
    ASSERT_TRUE(system.reach(Phase::Cp4));
    // Asked for only at CP4, so that what the phase-up allocates is not counted.
    probe.request(200);
    ASSERT_TRUE(system.waitInRingTime([&] { return probe.done(); }, 30s));
    EXPECT_EQ(probe.allocations(), 0u);
    // Zero allocations would also be seen if nothing were posted; these counts show that the
    // callback ran. They include posts from before the request, hence at least 200 and not exactly
    // 200.
    EXPECT_GE(cyclePosts[1].load(), 200u);
    EXPECT_GE(cyclePosts[2].load(), 200u);
    EXPECT_GE(cyclePosts[3].load(), 200u);
}

} // namespace ZV_TEST_FILE_NAMESPACE
