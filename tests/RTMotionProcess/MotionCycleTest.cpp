/*
 * Checks one call of the motion cycle step by step, with fakes around it in place of the hardware,
 * the bus master, the kernel and the devices. The fakes and the listeners add their names to one
 * shared log, so a test reads the order of the work as a list of strings and compares it with a
 * full cycle or an edited copy of it. The numbers handed on, such as time steps and bus cycles,
 * are collected beside the log. Two tests stand apart from the fixture: one for the constructor,
 * one that runs a real kernel and counts allocations.
 */
#include "RTMotionProcess/MotionCycle.hpp"

#include "Cds/CdsException.hpp"
#include "Cds/CoDeSysFacade.hpp"
#include "DeviceAPI/DeviceFactory.hpp"
#include "DeviceAPI/DeviceFacadeTestSupport.hpp"
#include "MotionBus/ControllerInternalBus.hpp"
#include "Os/OsFacadeIf.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Algorithms/PositioningParameters.hpp"
#include "RefValueChain/Algorithms/TargetPositionDescription.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/RefValueChainFacade.hpp"
#include "Runtime/CmpPlc.hpp"
#include "Sercos/Master/ConnectionsException.hpp"
#include "RuntimeLogSupport.hpp"
#include "Support/Exception.hpp"
#include "Util/IdDistributor.hpp"
#include "Util/TraceCapture.hpp"
#include "common/AllocationCounter.hpp"
#include "fakes/FakeBusAspectFactory.hpp"
#include "fakes/FakeCdsEventManager.hpp"
#include "fakes/FakeCoSeMaFacade.hpp"
#include "fakes/FakeConnectionManager.hpp"
#include "fakes/FakeDeviceFacade.hpp"
#include "fakes/FakeRefValueChainFacade.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"
#include "fakes/FakeServiceChannelFacadeManager.hpp"
#include "fakes/StepLog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/TestFileScope.hpp"

namespace DeviceAPI {
// Failures show the cycles and the time.
void PrintTo(const ReadingSpan& span, std::ostream* os) { *os << span.cycles << " cycles, " << span.seconds << " s"; }
} // namespace DeviceAPI

namespace ZV_TEST_FILE_NAMESPACE {

using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;
using DeviceAPI::ReadingSpan;
using Fakes::StepLog;
using RTMotionProcess::MotionCycle;
using Steps = std::vector<std::string>;

// Handed to the trace captures below, which look for the cycle's fatal messages under it.
constexpr int MotionTrace = 9;

// Logs each event it receives, and the priority it was called with.
template <typename E>
class StepListener : public Util::EventDispatcher<E>::Listener {
public:
    // Keeps a reference to the log and the bare pointer to the name, so both must outlive the
    // listener; the tests pass string literals.
    StepListener(StepLog& log, const char* step) : log_(log), step_(step) {}
    void onEvent(E& event, Util::EventDispatcher<E>& /*dispatcher*/) override
    {
        // Logged before anything can throw, so the step list of a failing listener still ends with
        // its own name.
        log_.add(step_);
        // The vector may grow here, so a test that counts allocations has to reserve room
        // beforehand.
        priorities.push_back(event.getPriority());
        if (throws) {
            throw std::runtime_error("listener failed");
        }
        // An empty std::function must not be called: it would throw std::bad_function_call and
        // hide the case under test.
        if (failure) {
            failure();
        }
    }
    std::vector<std::uint16_t> priorities;
    bool throws = false;
    // Throws what the test gives, when set.
    std::function<void()> failure;

private:
    StepLog& log_;
    const char* step_;
};

// The PLC component, logging its triggers.
class StepPlc : public ICmpPlc {
public:
    // Stands in for the runtime's component behind the static pointer of CoDeSysFacade, so the
    // last step of a cycle can be seen in the log like the others.
    explicit StepPlc(StepLog& log) : log_(log) {}
    std::int32_t PlcTriggerTask(const char* taskName) override
    {
        log_.add("PlcTriggerTask");
        // Stores the text as a string of its own, so the caller's pointer need not stay valid
        // after the call.
        names.emplace_back(taskName);
        return 0;
    }
    std::vector<std::string> names;

private:
    StepLog& log_;
};

// Holds a cycle wired to fakes for the tests. The order of the members is part of the wiring: the
// cycle is built by a member initializer, so what it needs must be declared above it.
class MotionCycleTest : public RTMotionProcessTest::RuntimeLogFixture {
protected:
    // The body runs after the members are initialised, so the cycle already exists here and can be
    // handed to the master. What is set here are defaults: a later ON_CALL in a test replaces
    // them, and its action then has to log the step itself if the list matters.
    MotionCycleTest()
    {
        ON_CALL(kernel, performCyclicCalculation(_, _)).WillByDefault(Invoke([this](double step, std::uint32_t n) {
            log.add("performCyclicCalculation");
            timeSteps.push_back(step);
            cycleNumbers.push_back(n);
        }));
        ON_CALL(kernel, deleteMotionJobsMarkedForDeletion()).WillByDefault(Invoke([this] {
            log.add("deleteMotionJobsMarkedForDeletion");
        }));
        // Keeps the last argument, the time the PLC's write stands for. The tests that look at the
        // first one, the span since the last reading, install an action of their own.
        ON_CALL(devices, updateOrDeleteDeviceObjects(_, _, _))
            .WillByDefault(Invoke([this](ReadingSpan, std::uint32_t, ReadingSpan plcWrite) {
                log.add("updateOrDeleteDeviceObjects");
                plcWriteTimes.push_back(plcWrite);
            }));
        ON_CALL(devices, controlDeviceObjects(_, _)).WillByDefault(Invoke([this](ReadingSpan, std::uint32_t) {
            log.add("controlDeviceObjects");
        }));
        events.afterRead.registerForEvent(afterRead, 20);
        events.beforeWrite.registerForEvent(beforeWrite, 20);
        events.end.registerForEvent(end, 20);
        // The pointer is static and outlives the fixture; the destructor takes it back.
        Cds::CoDeSysFacade::plcComponentInterface.store(&plc);
        master.motionCycle = &cycle;
        cycle.setDeviceFacade(&devices);
    }
    // Runs before the members are destroyed, so the static pointer is cleared while plc still
    // exists and the next test finds no dangling one.
    ~MotionCycleTest() override { Cds::CoDeSysFacade::plcComponentInterface.store(nullptr); }

    // The steps of one call, and the time step it handed the kernel (0 when none).
    Steps run(bool missed = false, bool switched = false)
    {
        // Only the log starts afresh. timeSteps, cycleNumbers and plcWriteTimes keep growing from
        // run to run, so a test that compares them whole must count the earlier runs or clear them
        // first.
        log.clear();
        cycle.processCyclicData(missed, switched);
        return log.steps();
    }

    // Declared first because the listeners and the PLC below take a reference to it when they are
    // initialised.
    StepLog log;
    Fakes::FakeCoSeMaFacade hardware;
    Fakes::FakeSercosMasterFacade master;
    NiceMock<Fakes::FakeRefValueChainFacade> kernel;
    NiceMock<Fakes::FakeDeviceFacade> devices;
    Fakes::FakeServiceChannelFacadeManager serviceChannels;
    RTMotionProcess::RealTimeMotionEventManager events;
    StepListener<RTMotionProcess::Event_RealTimeMotionCycleAfterRead> afterRead{log, "afterRead"};
    StepListener<RTMotionProcess::Event_RealTimeMotionCycleBeforeWrite> beforeWrite{log, "beforeWrite"};
    StepListener<RTMotionProcess::Event_RealTimeMotionCycleEnd> end{log, "end"};
    StepPlc plc{log};
    Cds::CoDeSysFacade trigger;
    // The master is wired before the cycle asks it for its parts.
    MotionCycle& buildCycle()
    {
        // Called from the initializer of the member cycle, so it may touch only members declared
        // above that one.
        hardware.log = &log;
        master.hardware = &hardware;
        master.kernel = &kernel;
        master.serviceChannels = &serviceChannels;
        master.log = &log;
        serviceChannels.log = &log;
        // The constructor throws when the master has no hardware or no kernel, so the pointers
        // above have to be set before this line.
        built_ = std::make_unique<MotionCycle>(master, events, trigger, Os::OsFacade::getOsInterface());
        return *built_;
    }
    // Must stay above cycle: declared below it, this pointer would be initialised after
    // buildCycle() had already stored the object in it.
    std::unique_ptr<MotionCycle> built_;
    // Initialising the reference is what builds the cycle and wires the master.
    MotionCycle& cycle = buildCycle();
    // The step of each calculation in seconds, in the order of the calls: 0.001 for one cycle of 1
    // ms.
    std::vector<double> timeSteps;
    // What one of the PLC's writes stands for, as handed to the devices.
    std::vector<ReadingSpan> plcWriteTimes;
    // The second argument of the calculation, collected along with timeSteps; it starts at 1 in
    // the first processed cycle.
    std::vector<std::uint32_t> cycleNumbers;
};

// The order a processed call must keep when nothing fails and a device facade is set. Some tests
// edit a copy by position, such as begin() + 5 for the job deletion, so a step added here shifts
// those places too.
const Steps WholeCycle = {"receiveCyclicData",
                          "checkForReadAtError",
                          "afterRead",
                          "updateOrDeleteDeviceObjects",
                          "performCyclicCalculation",
                          "deleteMotionJobsMarkedForDeletion",
                          "controlDeviceObjects",
                          "beforeWrite",
                          "sendCyclicData",
                          "end",
                          "processEndOfCycle",
                          "processServiceChannels",
                          "PlcTriggerTask"};

TEST_F(MotionCycleTest, OneCycleRunsItsStepsInOrderAndTriggersAfterRtp)
{
    // Two runs, so that the counters and the collected lists are seen to go on and the second
    // cycle is seen to repeat the same order.
    EXPECT_EQ(run(), WholeCycle);
    EXPECT_EQ(run(), WholeCycle);
    EXPECT_EQ(timeSteps, (std::vector<double>{0.001, 0.001}));
    EXPECT_EQ(cycleNumbers, (std::vector<std::uint32_t>{1, 2})) << "the master's counter: this cycle's";
    // The two counters agree while each call is processed; they part in economic mode, where
    // skipped calls count as calls but not as cycles.
    EXPECT_EQ(cycle.getCycleCounter(), 2u);
    EXPECT_EQ(cycle.getCallCounter(), 2u);
    EXPECT_EQ(plc.names, (std::vector<std::string>{"AFTER_RTP", "AFTER_RTP"}));
    EXPECT_EQ(afterRead.priorities, (std::vector<std::uint16_t>{20, 20}));
}

// PLC tasks read and write values in the connections' buffers: the copies to and from the
// hardware hold the buffers' lock, and only the copies.
TEST_F(MotionCycleTest, TheCopiesToAndFromTheHardwareHoldTheLockOfTheConnectionsBuffers)
{
    Fakes::FakeConnectionManager connections;
    connections.log = &log;
    master.connectionManager = &connections;
    // Edits the plain cycle into the locked one. The unlock goes in first, while the read is still
    // at index 0; the lock is then put before it, giving lock, read, unlock, check.
    Steps expected = WholeCycle;
    expected.insert(expected.begin() + 1, "unlockCyclicData");
    expected.insert(expected.begin(), "lockCyclicData");
    const auto send = std::find(expected.begin(), expected.end(), "sendCyclicData");
    // insert() may move the elements, so send is no longer valid afterwards. The returned iterator
    // points at the new lock; two places on lies just behind the send, where the unlock belongs.
    expected.insert(expected.insert(send, "lockCyclicData") + 2, "unlockCyclicData");
    EXPECT_EQ(run(), expected);
    // Back at 0: the locks and unlocks of the cycle are balanced.
    EXPECT_EQ(connections.cyclicDataHeld.load(), 0);
    // The connection manager is local to this test and dies before the fixture's master, which
    // must not keep its address.
    master.connectionManager = nullptr;
}

// Time steps in cycles of 1 ms: missed cycles count twice, and in economic mode every
// processed call stands for two calls.
TEST_F(MotionCycleTest, MissedAndEconomicCyclesStepOneTwoOrFourCycles)
{
    // A normal call steps 1 ms, a missed one 2 ms. These are calls 1 and 2, on which the numbering
    // below builds.
    run();
    run(true);
    EXPECT_EQ(timeSteps, (std::vector<double>{0.001, 0.002}));

    // Clears only the time steps; plcWriteTimes keeps calls 1 and 2, which is why five entries are
    // expected there and three here.
    timeSteps.clear();
    master.economic = true; // the call counter is at 2: the next call is the third
    EXPECT_EQ(run(), WholeCycle) << "call 3";
    EXPECT_EQ(run(), Steps{}) << "call 4 is skipped: nothing at all happens";
    EXPECT_EQ(run(), WholeCycle) << "call 5";
    EXPECT_EQ(run(true), Steps{}) << "call 6";
    EXPECT_EQ(run(true), WholeCycle) << "call 7, itself missed";
    // Call 3 follows the processed call 2 directly, so it steps one cycle. Call 5 covers itself
    // and the skipped call 4, 2 ms. Call 7 also covers two calls and is missed, which doubles them
    // to 4 ms.
    EXPECT_EQ(timeSteps, (std::vector<double>{0.001, 0.002, 0.004}));
    // The PLC writes once a processed call, missed or not: in economic mode that call stands
    // for two.
    EXPECT_EQ(plcWriteTimes, (std::vector<ReadingSpan>{{1, 0.001}, {1, 0.001}, {1, 0.001}, {2, 0.002}, {2, 0.002}}));
    // Seven calls were made; 1, 2, 3, 5 and 7 were processed.
    EXPECT_EQ(cycle.getCallCounter(), 7u);
    EXPECT_EQ(cycle.getCycleCounter(), 5u);
    EXPECT_EQ(plc.names.size(), 5u) << "AFTER_RTP once per processed cycle";
}

TEST_F(MotionCycleTest, EconomicFromTheStartProcessesCallsOneThreeAndFive)
{
    master.economic = true;
    std::vector<bool> processed;
    for (int call = 1; call <= 6; ++call) {
        // An empty step list is how a skipped call shows.
        processed.push_back(!run().empty());
    }
    EXPECT_EQ(processed, (std::vector<bool>{true, false, true, false, true, false}));
    EXPECT_EQ(cycle.getCycleCounter(), 3u);
}

// A switch of the time base is taken with the time measured since the last processed
// cycle; one reported in a skipped call reaches the next processed one.
TEST_F(MotionCycleTest, ASwitchInASkippedCallReachesTheNextProcessedOne)
{
    master.economic = true;
    // Taken before the first call, so the span up to the end of the third call encloses the one
    // the cycle measures and gives an upper bound for it.
    const auto before = std::chrono::steady_clock::now();
    run();
    run(false, true); // skipped
    // Lies between the two processed calls and lasts at least 20 ms. The nominal step would be 2
    // ms, so the lower bound below tells a measured step from a counted one.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    run(false, false);
    const double outer = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    ASSERT_EQ(timeSteps.size(), 2u);
    EXPECT_GE(timeSteps[1], 0.02) << "measured, not 2 cycles";
    EXPECT_LE(timeSteps[1], outer);

    // Another pair of calls without a switch: the step falls back to the nominal two cycles, 0.002
    // s.
    run(false, false); // skipped
    run(false, false);
    EXPECT_EQ(timeSteps.back(), 0.002) << "the switch was taken once";
}

// The kernel takes its time step as the wait left it; the devices take the bus cycles between
// this cycle's reading and the last one, in which their feedback moved, with their time, whatever
// the wait did: a late wake finds several cycles, an early one the same telegrams again (none,
// 0 s).
TEST_F(MotionCycleTest, TheDevicesTakeTheBusCyclesBetweenTwoReadingsWhateverTheWaitDid)
{
    std::vector<ReadingSpan> updateSteps;
    std::vector<ReadingSpan> controlSteps;
    // Replaces the fixture's action and no longer logs the step, so this test compares the
    // collected spans and not the step lists.
    ON_CALL(devices, updateOrDeleteDeviceObjects(_, _, _))
        .WillByDefault(Invoke([&](ReadingSpan step, std::uint32_t, ReadingSpan plcWrite) {
            updateSteps.push_back(step);
            plcWriteTimes.push_back(plcWrite);
        }));
    ON_CALL(devices, controlDeviceObjects(_, _)).WillByDefault(Invoke([&](ReadingSpan step, std::uint32_t) {
        controlSteps.push_back(step);
    }));
    // One wait and what the bus did meanwhile. missed and switched are what the wait reports,
    // busCycles is how far the bus moves on until the reading, and busTime is that number times 1
    // ms.
    struct Row {
        const char* what;
        bool missed;
        bool switched;
        std::uint32_t busCycles;
        int sleepMs;
        double busTime;
    };
    const Row rows[] = {
        {"on time, one fresh AT", false, false, 1, 0, 0.001},
        {"woke late without a time-out: three cycles ran", false, false, 3, 0, 0.003},
        {"the wait timed out and read the same telegrams again", true, true, 0, 4, 0.0},
        {"the next wait came early: one cycle in a moment", false, true, 1, 0, 0.001},
        {"timed out, the bus ran on by two cycles", true, true, 2, 6, 0.002},
        {"timed out again, one cycle", true, false, 1, 3, 0.001},
    };
    // Gives the rows an earlier reading to count from; without it the first row would get the
    // kernel's step instead of the bus cycles.
    run();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        updateSteps.clear();
        controlSteps.clear();
        timeSteps.clear();
        plcWriteTimes.clear();
        hardware.busCyclesPerRead = row.busCycles;
        // Lengthens the time since the last processed cycle, so a measured kernel step has a known
        // lower bound.
        std::this_thread::sleep_for(std::chrono::milliseconds(row.sleepMs));
        run(row.missed, row.switched);
        // The expectation depends on the bus alone. In the third row the wait timed out and 4 ms
        // went by, yet the devices get 0 cycles and 0 s because no new telegrams came.
        const ReadingSpan expected{row.busCycles, row.busTime};
        EXPECT_EQ(updateSteps, std::vector<ReadingSpan>{expected});
        EXPECT_EQ(controlSteps, std::vector<ReadingSpan>{expected});
        EXPECT_EQ(plcWriteTimes, (std::vector<ReadingSpan>{{1, 0.001}}))
            << "the PLC wrote once, whatever the wait and the bus did";
        ASSERT_EQ(timeSteps.size(), 1u);
        // Without a switch the kernel's step is nominal, 1 ms or 2 ms when missed. With a switch
        // it is measured, so only a lower bound can be given, and for a switched row without a
        // sleep not even that.
        if (!row.switched) {
            EXPECT_EQ(timeSteps[0], row.missed ? 0.002 : 0.001) << "the kernel's own step stays";
        } else if (row.sleepMs > 0) {
            EXPECT_GE(timeSteps[0], row.sleepMs * 0.001) << "the kernel's own step stays the measured one";
        }
    }
}

// The first reading has nothing to count from: the devices take the kernel's step, as many
// cycles as it stands for.
TEST_F(MotionCycleTest, TheFirstReadingHandsTheDevicesTheKernelsStep)
{
    std::vector<ReadingSpan> updateSteps;
    ON_CALL(devices, updateOrDeleteDeviceObjects(_, _, _))
        .WillByDefault(Invoke([&](ReadingSpan step, std::uint32_t, ReadingSpan) { updateSteps.push_back(step); }));
    // Differs from the two cycles of a missed call, so the result shows which source was used: the
    // first reading gives {2, 0.002} from the kernel's step, the second {5, 0.005} from the bus,
    // although both calls are missed.
    hardware.busCyclesPerRead = 5;
    run(true);
    run(true);
    EXPECT_EQ(updateSteps, (std::vector<ReadingSpan>{{2, 0.002}, {5, 0.005}}));
}

// The first processed cycle has no earlier one to measure from.
TEST_F(MotionCycleTest, AFirstCycleWithASwitchTakesTheNominalStep)
{
    // The switch asks for a measured step, but there is no start time yet, so the step stays at
    // one cycle.
    run(false, true);
    EXPECT_EQ(timeSteps, std::vector<double>{0.001});
}

// The calculation handles its own exceptions, so a failure there costs the rest of the calculation
// but not the cycle: the devices are still controlled, the telegrams sent and the PLC task
// triggered.
TEST_F(MotionCycleTest, AThrowingCalculationStillWritesAndTriggers)
{
    Util::Trace::Capture trace(MotionTrace, Util::Trace::Severity::fatal);
    // Logs first and throws then, so the failed calculation still shows in the steps.
    ON_CALL(kernel, performCyclicCalculation(_, _)).WillByDefault(Invoke([this](double, std::uint32_t) {
        log.add("performCyclicCalculation");
        throw Util::Exception("calculation failed", 77);
    }));
    Steps expected = WholeCycle;
    expected.erase(expected.begin() + 5); // the sweep is part of the failed calculation
    EXPECT_EQ(run(), expected);
    EXPECT_TRUE(trace.contains("Motion Kernel exception not handled in Motion calculation calculation failed"));

    // The second failure is not a Util::Exception and takes the other path, with a text that
    // carries neither number nor message. This action does not log, so only the last step is
    // compared.
    ON_CALL(kernel, performCyclicCalculation(_, _)).WillByDefault(Invoke([](double, std::uint32_t) {
        throw std::runtime_error("foreign");
    }));
    EXPECT_EQ(run().back(), "PlcTriggerTask");
    EXPECT_TRUE(trace.contains("not handled exception in Motion calculation"));
    EXPECT_EQ(loggedTexts(),
              (Steps{"Undeterminable internal exception in MotionCycle::calculateValues: (77, calculation failed)",
                     "Undeterminable  external exception in MotionCycle::calculateValues"}));
}

// A failure outside the calculation ends the call at that point: neither the later steps nor the
// write or the trigger follow. Three places are tried in the order of the cycle, each switched off
// again before the next.
TEST_F(MotionCycleTest, AThrowingReadEndsTheCycleWithoutWriteOrTrigger)
{
    Util::Trace::Capture trace(MotionTrace, Util::Trace::Severity::fatal);
    hardware.readThrows = true;
    EXPECT_EQ(run(), Steps{"receiveCyclicData"});
    EXPECT_TRUE(trace.contains("Motion Kernel exception not handled in RTP the read failed"));
    hardware.readThrows = false;

    master.readErrorThrows = true;
    EXPECT_EQ(run(), (Steps{"receiveCyclicData", "checkForReadAtError"}));
    master.readErrorThrows = false;

    // Throws a std::runtime_error, so this one ends in the branch for foreign exceptions, unlike
    // the two before it.
    afterRead.throws = true;
    EXPECT_EQ(run(), (Steps{"receiveCyclicData", "checkForReadAtError", "afterRead"}));
    EXPECT_TRUE(trace.contains("Foreign exception not handled in RTP"));
    afterRead.throws = false;

    // The failures leave nothing behind that would stop the following call.
    EXPECT_EQ(run(), WholeCycle) << "the next cycle runs";
    EXPECT_EQ(loggedTexts(),
              (Steps{"Undeterminable internal exception in MotionCycle::processCyclicData: (135176, the read failed)",
                     "Undeterminable internal exception in MotionCycle::processCyclicData: (-6, read error limit "
                     "exceeded)",
                     "Undeterminable  external exception in MotionCycle::processCyclicData"}));
}

// Several classes are thrown with an empty message (a refused post of a PLC event listener,
// a connection not found): the trace reads "(null)" for the text, as for a missing one, and
// names the error number and the class; message 68 carries the number into the runtime log.
TEST_F(MotionCycleTest, AnExceptionInTheCycleIsTracedWithItsErrorNumberAndClassAndLoggedAsMessage68)
{
    // failure runs inside the afterRead listener; traced and logged are the complete texts
    // expected for it.
    struct Case {
        std::function<void()> failure;
        const char* traced;
        const char* logged;
    };
    // The trace writes "(null)" for both an empty and a missing message, while the runtime log
    // tells them apart: "(2, )" for the empty one and "(-3, (null))" for the null pointer.
    const Case cases[] = {
        {[] { throw Cds::CdsException_EventPostFailure(2, ""); },
         "Motion Kernel exception not handled in RTP (null) (error number 2, Cds::CdsException_EventPostFailure)",
         "Undeterminable internal exception in MotionCycle::processCyclicData: (2, )"},
        {[] { throw Sercos::Master::ConnectionsException_ConnectionNotFound(""); },
         "Motion Kernel exception not handled in RTP (null) (error number 0, "
         "Sercos::Master::ConnectionsException_ConnectionNotFound)",
         "Undeterminable internal exception in MotionCycle::processCyclicData: (0, )"},
        {[] { throw Util::Exception(nullptr, -3); },
         "Motion Kernel exception not handled in RTP (null) (error number -3, Util::Exception)",
         "Undeterminable internal exception in MotionCycle::processCyclicData: (-3, (null))"},
        {[] { throw Util::Exception("the write failed", 7); },
         "Motion Kernel exception not handled in RTP the write failed (error number 7, Util::Exception)",
         "Undeterminable internal exception in MotionCycle::processCyclicData: (7, the write failed)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.traced);
        // A capture for each case, so that the single line counted below belongs to this case.
        Util::Trace::Capture trace(MotionTrace, Util::Trace::Severity::fatal);
        afterRead.failure = c.failure;
        EXPECT_EQ(run(), (Steps{"receiveCyclicData", "checkForReadAtError", "afterRead"})) << "the rest is left out";
        // Cleared right after the call, so the run after the loop goes through without a failure.
        afterRead.failure = nullptr;
        const auto lines = trace.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, c.traced);
        EXPECT_EQ(loggedTexts(), Steps{c.logged});
    }
    EXPECT_EQ(run(), WholeCycle) << "the next cycle runs";
}

TEST_F(MotionCycleTest, BeforeTheDeviceFacadeIsSetTheDevicesAreLeftOut)
{
    // Takes back the facade the fixture has set. The calculation, the events and the trigger do
    // not depend on it.
    cycle.setDeviceFacade(nullptr);
    Steps expected = WholeCycle;
    std::erase(expected, "updateOrDeleteDeviceObjects");
    std::erase(expected, "controlDeviceObjects");
    EXPECT_EQ(run(), expected);
}

TEST_F(MotionCycleTest, ForwardsItsFiguresToTheHardwareTheMasterAndTheKernel)
{
    // In nanoseconds: 250000 is a cycle of 250 us, which reaches the kernel as 0.00025 s.
    hardware.timing.currentCycleTime = 250000;
    hardware.readAtErrorsNoLink = 3;
    master.actualPhase = Sercos::Master::PhaseNumerical::Cp2;
    EXPECT_EQ(cycle.getMotionCycleTime(), 250000u);
    EXPECT_EQ(cycle.getMotionErrCntReadAtNoLinkAttached(), 3u);
    EXPECT_EQ(cycle.getActualSercosPhase(), Sercos::Master::PhaseNumerical::Cp2);
    EXPECT_FALSE(cycle.runInEconomicModusDuringNonOperational());
    // The expectation has to stand before the call that fulfils it; it is checked when the mock is
    // destroyed.
    EXPECT_CALL(kernel, updateCycleTime());
    cycle.activateCycleTime();

    run();
    EXPECT_EQ(timeSteps, std::vector<double>{0.00025});
    // A zero would give the kernel a time step of 0. The cycle puts 1000000 ns in its place, both
    // in the figure it reports and in the step it hands on.
    hardware.timing.currentCycleTime = 0;
    EXPECT_EQ(cycle.getMotionCycleTime(), 1000000u) << "a cycle of 0 counts as 1 ms";
    run();
    EXPECT_EQ(timeSteps.back(), 0.001);

    std::ostringstream text;
    cycle.show(text);
    EXPECT_EQ(text.str(), "MotionCycle::Show\nRealTimeCycleCounter = 2\n");
}

TEST(MotionCycleConstruction, NeedsTheHardwareAndTheKernelOfTheMaster)
{
    // Without the fixture, which would have wired the master completely. The parts are added one
    // at a time: with neither and with the hardware alone the constructor throws, with both it
    // succeeds.
    Fakes::FakeSercosMasterFacade master;
    RTMotionProcess::RealTimeMotionEventManager events;
    Cds::CoDeSysFacade trigger;
    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    EXPECT_THROW({ MotionCycle cycle(master, events, trigger, os); }, Util::Exception);
    Fakes::FakeCoSeMaFacade hardware;
    master.hardware = &hardware;
    EXPECT_THROW({ MotionCycle cycle(master, events, trigger, os); }, Util::Exception);
    NiceMock<Fakes::FakeRefValueChainFacade> kernel;
    master.kernel = &kernel;
    MotionCycle cycle(master, events, trigger, os);
    EXPECT_EQ(cycle.getCycleCounter(), 0u);
}

// The motion kernel with a moving axis on its virtual drive and the device layer with a
// drive, listeners on all three events and the PLC task trigger: a processed cycle
// allocates nothing.
TEST(MotionCycleAllocation, AProcessedCycleAllocatesNothing)
{
    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    NiceMock<Fakes::FakeCdsEventManager> runtimeEvents;
    Util::IdDistributor ids(os, 1, 1000);
    MotionBus::ControllerInternalBus bus;
    std::unique_ptr<RefValueChain::RefValueChainFacadeIf> kernel(
        RefValueChain::RefValueChainFacade::createInstance(os, runtimeEvents, ids));
    kernel->initStep2(&bus, &bus);
    Fakes::FakeCoSeMaFacade hardware;
    Fakes::FakeServiceChannelFacadeManager serviceChannels;
    Fakes::FakeSercosMasterFacade master;
    master.hardware = &hardware;
    master.kernel = kernel.get();
    master.serviceChannels = &serviceChannels;
    StepLog log;
    RTMotionProcess::RealTimeMotionEventManager events;
    StepListener<RTMotionProcess::Event_RealTimeMotionCycleAfterRead> afterRead{log, "afterRead"};
    StepListener<RTMotionProcess::Event_RealTimeMotionCycleEnd> endLate{log, "end60"};
    StepListener<RTMotionProcess::Event_RealTimeMotionCycleEnd> endEarly{log, "end20"};
    // Room for the events of the whole test: at most 20 + 50 + 100 = 170 cycles, one event each
    // per listener. Without it the growing vectors would be counted as allocations of the cycle.
    afterRead.priorities.reserve(1000);
    endLate.priorities.reserve(1000);
    endEarly.priorities.reserve(1000);
    events.afterRead.registerForEvent(afterRead, 20);
    events.end.registerForEvent(endLate, 60);
    events.end.registerForEvent(endEarly, 20);
    // Counts its triggers by task name. StepPlc would not do here, since it appends a name for
    // each trigger and its vector would grow in the counted loop.
    Runtime::CmpPlc plc;
    plc.addTask("AFTER_RTP");
    Cds::CoDeSysFacade::plcComponentInterface.store(&plc);
    Cds::CoDeSysFacade trigger;
    // Comes after the master has its hardware and kernel, which the constructor demands.
    MotionCycle cycle(master, events, trigger, os);
    master.motionCycle = &cycle;
    kernel->setMotionCycle(&cycle);

    Fakes::FakeBusAspectFactory aspects;
    DeviceAPI::DeviceFactory factory(os, runtimeEvents, ids, aspects);
    DeviceFacadeTest::FacadeUnderTest devices(factory);
    const std::uint32_t drive = devices.facade.createBusDriveAndReturnHandle();
    devices.facade.adaptWorkingModeForAllDevices();
    devices.facade.connectPhysicalSlaves();
    // Set once the drive is created and connected; from here on the cycles include the two device
    // steps.
    cycle.setDeviceFacade(&devices.facade);
    RefValueChain::AxisIf* const axis = kernel->createAxis(RefValueChain::Axes::CoordinateAxis);
    axis->connectDevice(devices.facade.getAxisSpecificDeviceByHandle(drive).get(), drive);
    axis->setPowerState(true);
    // Switching the power on takes effect through the cycles, so they are run until the axis
    // stands still. The limit of 20 ends the test with a failure instead of a hang.
    for (int i = 0; i < 20 && axis->getCurrentStateEnum() != RefValueChain::Axis::PlcOpen::State::Standstill; ++i) {
        cycle.processCyclicData(false, false);
    }
    ASSERT_EQ(axis->getCurrentStateEnum(), RefValueChain::Axis::PlcOpen::State::Standstill);
    axis->setHomed(0.0);
    RefValueChain::PositioningParameters record;
    // The target of 1000.0 is far enough away for the job to be still executing after the counted
    // cycles, as checked below; otherwise part of them would measure an axis at rest.
    record.setParameters(RefValueChain::TargetPositionDescription(false, 1000.0),
                         RefValueChain::MotionAlgorithmMovementParameters(0, 100.0, 1000.0, 1000.0, 10000.0),
                         RefValueChain::MovementDirection::Positive);
    RefValueChain::MotionJobParameter parameter(RefValueChain::MotionJobType::Absolute, &record);
    RefValueChain::MotionJobIf* const job = kernel->createMotionJob(parameter);
    axis->startJob(job, RefValueChain::Axis::BufferMode::Aborting, 0.0);
    // Lets the job start and the axis move before the counting, so that one-time allocations of
    // the start stay out of the count.
    for (int i = 0; i < 50; ++i) {
        cycle.processCyclicData(false, false);
    }

    const std::uint64_t triggersBefore = plc.triggerCount("AFTER_RTP");
    {
        // Lives in a block of its own, so that the setup before it and the checks after it are not
        // counted.
        TestSupport::AllocationCounter allocations;
        for (int i = 0; i < 100; ++i) {
            // Mixes the kinds of call: 15 of the 100 are missed (0, 7, ... 98), 10 report a switch
            // (0, 11, ... 99), and calls 0 and 77 are both. The nominal and the measured step are
            // thus both covered.
            cycle.processCyclicData(i % 7 == 0, i % 11 == 0);
        }
        EXPECT_EQ(allocations.count(), 0u);
    }
    // Shows that the counted cycles did real work: the job is still running and the axis has left
    // its starting position.
    EXPECT_EQ(job->getState(), RefValueChain::JobState::executing);
    EXPECT_GT(axis->getCurrentPosition(), 0.0);
    EXPECT_EQ(plc.triggerCount("AFTER_RTP") - triggersBefore, 100u);
    EXPECT_EQ(endEarly.priorities.back(), 20u);
    EXPECT_EQ(endLate.priorities.back(), 60u);

    // The objects wired together here are all local, so the links are undone by hand: the static
    // pointer would outlive plc, and devices, declared after cycle, is destroyed before it.
    Cds::CoDeSysFacade::plcComponentInterface.store(nullptr);
    axis->setPowerState(false);
    axis->disconnectDevice();
    cycle.setDeviceFacade(nullptr);
    kernel->markJobForDeletion(job);
    kernel->deleteAxis(axis);
}

} // namespace
