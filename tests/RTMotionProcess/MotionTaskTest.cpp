/*
 * Checks the task that waits for the bus cycle, runs the motion cycle and judges how much of the
 * cycle time the work took. Most timing tests start no thread: they call the wait and the
 * evaluation directly, with times set in the fake interrupt, so the expected figures are exact.
 * The others start the real thread and look at starting, stopping and destruction through counters
 * and atomic flags. Load, idle time, violation counter and logger state live in the task and carry
 * over from one evaluated cycle to the next.
 */
#include "RTMotionProcess/MotionTask.hpp"

#include "Os/OsFacadeIf.hpp"
#include "RuntimeLogSupport.hpp"
#include "Support/Exception.hpp"
#include "Util/TraceCapture.hpp"
#include "common/TestWaits.hpp"
#include "fakes/FakeMotionCycle.hpp"
#include "fakes/FakeSercosInterrupt.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;
using RTMotionProcess::MotionTask;

constexpr int MotionTrace = 9;
constexpr const char* Blocked = "Message 'RTMP time exceeds the Sercos Cycle ...' is blocked until next Sercos phase up";

// The runtime log's text for an overrun in microseconds, the amount by which the idle time is
// negative.
std::string exceeds(std::int64_t us) { return "RTMP time exceeds the Sercos Cycle for " + std::to_string(us) + " us"; }

class MotionTaskTest : public RTMotionProcessTest::RuntimeLogFixture {
protected:
    // A cycle whose work took elapsedNs, after a wait with the given result.
    void cycleTook(std::uint64_t elapsedNs, bool waitOk = true)
    {
        // Set before the wait, which hands it to the task. The evaluation needs that result, as a
        // timed-out wait stands for two cycles, so the order of these three lines matters.
        interrupt.waitResult = waitOk;
        task.waitForCommunicationCycleStart();
        task.evaluateCycle(elapsedNs);
    }

    Fakes::FakeMotionCycle cycle;
    Fakes::FakeSercosInterrupt interrupt;
    // Declared last and so destroyed first: the destructor waits for a running cycle, which may
    // still use the two fakes above.
    MotionTask task{&Os::OsFacade::getOsInterface(), &cycle, &interrupt};
};

TEST(MotionTaskConstruction, RefusesNullArgumentsInOrderAndIsTheMotionTask)
{
    Fakes::FakeMotionCycle cycle;
    Fakes::FakeSercosInterrupt interrupt;
    Os::OsFacadeIf* os = &Os::OsFacade::getOsInterface();
    // Runs a construction and turns its outcome into text, so that a constructor that does not
    // throw fails the comparison with a readable message.
    const auto failureOf = [](auto make) -> std::string {
        try {
            make();
        } catch (const Util::Exception& e) {
            return e.what();
        }
        return "nothing thrown";
    };
    // With all three missing the first one is named; each further call supplies one more argument
    // and moves the complaint on to the next.
    EXPECT_EQ(failureOf([&] { MotionTask task(nullptr, nullptr, nullptr); }),
              "osFacadeInst = NULL in MotionTask::MotionTask\n");
    EXPECT_EQ(failureOf([&] { MotionTask task(os, nullptr, nullptr); }),
              "motionCycleInst = NULL in MotionTask::MotionTask\n");
    EXPECT_EQ(failureOf([&] { MotionTask task(os, &cycle, nullptr); }),
              "interruptInst = NULL in MotionTask::MotionTask\n");

    MotionTask task(os, &cycle, &interrupt);
    EXPECT_EQ(task.getName(), "MotionTask");
    EXPECT_EQ(task.getPriority(), 30u);
    EXPECT_EQ(task.getStackSize(), 65536u);
    EXPECT_FALSE(task.isRunning());
    // The largest 32-bit value stands for nothing measured yet, so the first idle time is lower
    // and replaces it.
    EXPECT_EQ(task.getLowestIdleTimeOnSercosCycleEver(), 2147483647);
    EXPECT_FALSE(task.isLoggerActive());
}

// 1 ms cycle: time-out 2000 us; 300000 ns of work is 30 %, and after a time-out (two
// cycles) 15 %.
TEST_F(MotionTaskTest, TheWaitIsTwoCyclesAndTheLoadIsAShareOfTheCycle)
{
    // 300000 of 1000000 ns is 30 %. After the failed wait the same work is set against 2000000 ns,
    // 15 %.
    cycleTook(300000);
    EXPECT_EQ(interrupt.lastTimeoutUs.load(), 2000u);
    EXPECT_DOUBLE_EQ(task.getMotionCycleTaskLoadOfLastCycle(), 30.0);
    cycleTook(300000, false);
    EXPECT_DOUBLE_EQ(task.getMotionCycleTaskLoadOfLastCycle(), 15.0);
    EXPECT_FALSE(task.getLastWaitResult());
}

// One evaluated cycle. end and now are positions within the bus cycle and elapsed is the length of
// the work, all in nanoseconds; a now smaller than end means the work ran past the start of a new
// cycle.
struct TimingCase {
    const char* name;
    bool economic;
    std::uint32_t end;
    std::uint32_t now;
    std::uint64_t elapsed;
    // Negative when the work ended after its cycle.
    std::int32_t idleUs;
    std::int64_t loggedOverrunUs; // -1: nothing logged
};

// Cycle time 1 ms, the logger active.
TEST_F(MotionTaskTest, IdleTimeAndViolationsFollowWhereTheWorkEnded)
{
    // In the first row 1000 us less the position 400 leaves 600. In the second the work of 2500 us
    // holds two whole cycles more: 600 - 2000 = -1400. When the position has wrapped, economic
    // mode counts the work itself, 1000 - 300 = 700, while otherwise being 100 us into the next
    // cycle is already an overrun of 100.
    const TimingCase cases[] = {
        {"ends before the cycle does", false, 200000, 400000, 300000, 600, -1},
        {"ends a cycle and more late", false, 200000, 400000, 2500000, -1400, 1400},
        {"late, economic: not logged", true, 200000, 400000, 2500000, -1400, -1},
        {"wrapped, economic, within", true, 200000, 100000, 300000, 700, -1},
        {"wrapped, economic, beyond", true, 200000, 100000, 1300000, -300, 300},
        {"wrapped, not economic", false, 200000, 100000, 300000, -100, 100},
        // Beyond 2.1 s a 32-bit overrun would wrap.
        {"five seconds late", false, 200000, 400000, 5000000000ull, -4999400, 4999400},
    };
    task.activateCycleTimeViolationLogger();
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        cycle.economic = c.economic;
        interrupt.telegramEndTime = c.end;
        interrupt.timeInCycle = c.now;
        cycleTook(c.elapsed);
        EXPECT_EQ(task.getIdleTimeOnSercosInLastCycle(), c.idleUs);
        const std::vector<std::string> logged = loggedTexts();
        if (c.loggedOverrunUs < 0) {
            EXPECT_TRUE(logged.empty());
        } else {
            EXPECT_EQ(logged, std::vector<std::string>{exceeds(c.loggedOverrunUs)});
        }
    }
    // The lowest value is kept over all rows, here that of the last one.
    EXPECT_EQ(task.getLowestIdleTimeOnSercosCycleEver(), -4999400);
    // Four of the five negative rows: the late one in economic mode is neither logged nor counted.
    EXPECT_EQ(task.getCycleTimeViolationCounter(), 4u);
    task.resetLowestIdleTimeOnSercosRecorded();
    EXPECT_EQ(task.getLowestIdleTimeOnSercosCycleEver(), 2147483647);
}

TEST_F(MotionTaskTest, WithoutATelegramEndOrOnTheSimulatedBaseTheIdleTimeStaysAlone)
{
    task.activateCycleTimeViolationLogger();
    // telegramEndTime is left as the fake has it, and no idle time is worked out although the work
    // took 2.5 cycles.
    interrupt.timeInCycle = 400000;
    cycleTook(2500000);
    EXPECT_EQ(task.getIdleTimeOnSercosInLastCycle(), 0) << "before the first cycle interrupt";
    // Now there is an end of the telegrams, but the time base is simulated: idle time, lowest
    // value and counter still stay as they were.
    interrupt.telegramEndTime = 200000;
    interrupt.simulated = true;
    cycleTook(2500000);
    EXPECT_EQ(task.getIdleTimeOnSercosInLastCycle(), 0);
    EXPECT_EQ(task.getLowestIdleTimeOnSercosCycleEver(), 2147483647);
    EXPECT_EQ(task.getCycleTimeViolationCounter(), 0u);
    EXPECT_EQ(loggedTexts(), std::vector<std::string>{});
}

// Twenty messages, then message 10; the 21st violation is only traced (verbose), and
// activating the logger again does not reset the counter.
TEST_F(MotionTaskTest, TwentyViolationsAreLoggedThenTheBlockMessageAndNoMore)
{
    // Captures down to verbose, since the violation beyond the budget is traced at that level and
    // no longer as an error.
    Util::Trace::Capture trace(MotionTrace, Util::Trace::Severity::verbose);
    interrupt.telegramEndTime = 200000;
    interrupt.timeInCycle = 400000;
    task.resetCycleTimeViolationCounter();
    EXPECT_TRUE(trace.contains("RTMP cycle time violation counter reset"));
    task.activateCycleTimeViolationLogger();
    EXPECT_EQ(cycle.activateCycleTimeCalls.load(), 1u) << "the kernel takes over the cycle time";
    for (int i = 0; i < 21; ++i) {
        cycleTook(2500000);
    }
    std::vector<std::string> expected(20, exceeds(1400));
    expected.push_back(Blocked);
    EXPECT_EQ(loggedTexts(), expected);
    // Stops at 20 after 21 violations.
    EXPECT_EQ(task.getCycleTimeViolationCounter(), 20u);

    std::size_t errors = 0;
    std::size_t verbose = 0;
    for (const auto& line : trace.lines()) {
        // Sorts the same text by its severity: 20 errors for the logged violations and one line
        // for the blocked one.
        if (line.text == "RTMP time exceeds the Sercos Cycle for 1400 us ---Simulated Sercos Present =  0") {
            (line.severity == Util::Trace::Severity::error ? errors : verbose) += 1;
        }
    }
    EXPECT_EQ(errors, 20u);
    EXPECT_EQ(verbose, 1u);

    task.activateCycleTimeViolationLogger();
    cycleTook(2500000);
    EXPECT_TRUE(loggedTexts().empty()) << "the budget comes back only with a reset of the counter";
    task.resetCycleTimeViolationCounter();
    cycleTook(2500000);
    EXPECT_EQ(loggedTexts(), std::vector<std::string>{exceeds(1400)});
}

TEST_F(MotionTaskTest, AnInactiveLoggerCountsNothingAndAPulledCableSwitchesItOff)
{
    interrupt.telegramEndTime = 200000;
    interrupt.timeInCycle = 400000;
    // The logger has not been activated yet, so the overrun of 1400 us shows in the idle time
    // alone.
    cycleTook(2500000);
    EXPECT_EQ(task.getCycleTimeViolationCounter(), 0u);
    EXPECT_EQ(task.getIdleTimeOnSercosInLastCycle(), -1400) << "the idle time is still measured";

    task.activateCycleTimeViolationLogger();
    // A read error for lack of a link, reported by the cycle after the logger was activated. The
    // same overrun as before now switches the logger off and is not counted.
    cycle.noLinkErrors = 1;
    cycleTook(2500000);
    EXPECT_FALSE(task.isLoggerActive());
    EXPECT_EQ(task.getCycleTimeViolationCounter(), 0u);
    EXPECT_TRUE(loggedTexts().empty());
}

TEST_F(MotionTaskTest, RunsTheCycleAfterEachWaitUntilStopped)
{
    // The fake wait sleeps 200 us, so the thread does not spin.
    interrupt.waitSleepUs = 200;
    interrupt.waitResult = false;
    interrupt.switched = true;
    task.start();
    task.start(); // ignored while it runs
    // The task runs its cycles when the host lets it.
    (void)TestCommon::waitUntil([&] { return cycle.processed.load() >= 5; });
    // The wait above may give up, and its result is dropped; this check decides.
    EXPECT_GE(cycle.processed.load(), 5u);
    EXPECT_TRUE(cycle.lastMissedCycle.load()) << "a timed-out wait is a missed cycle";
    EXPECT_TRUE(cycle.lastTimebaseSwitched.load());
    EXPECT_EQ(interrupt.lastTimeoutUs.load(), 2000u);
    task.stopAndWait();
    // Read after stopAndWait(), so the number is final. In the 5 ms that follow, a task still
    // running could have added some 25 cycles of 200 us.
    const unsigned int processed = cycle.processed.load();
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(cycle.processed.load(), processed) << "no cycle after the stop";

    task.start();
    (void)TestCommon::waitUntil([&] { return cycle.processed.load() >= processed + 2; });
    EXPECT_GE(cycle.processed.load(), processed + 2) << "started again";
}

// A cycle time of 0 would make the wait a busy loop and the load a division by zero.
TEST_F(MotionTaskTest, ACycleTimeOfZeroCountsAsOneMillisecond)
{
    // Replaced by 1000000 ns, which gives the usual time-out of two cycles, 2000 us, and a load
    // with a divisor that is not zero.
    interrupt.cycleTime = 0;
    interrupt.waitSleepUs = 200;
    task.start();
    (void)TestCommon::waitUntil([&] { return cycle.processed.load() >= 3; });
    task.stopAndWait();
    EXPECT_GE(cycle.processed.load(), 3u);
    EXPECT_EQ(task.getCycleTime(), 1000000u);
    EXPECT_EQ(interrupt.lastTimeoutUs.load(), 2000u);
    // An infinite load or a NaN would fail this comparison.
    EXPECT_LT(task.getMotionCycleTaskLoadOfLastCycle(), 1e6) << "finite";
}

// stop() only clears the flag; the destructor waits until the cycle in progress is over.
TEST(MotionTaskLifetime, DestructionWaitsForTheCycleInProgress)
{
    Fakes::FakeMotionCycle cycle;
    Fakes::FakeSercosInterrupt interrupt;
    std::atomic<bool> inCycle{false};
    std::atomic<bool> release{false};
    std::atomic<bool> cycleEnded{false};
    // The cycle goes on only once the test lets it (or after ten minutes, should a stop that
    // waited hold the test up): however late the test thread runs, the cycle is still in
    // progress at the stop. It then takes a while more, whose end a destructor that did not
    // wait would not see.
    cycle.onProcess = [&](bool, bool) {
        inCycle = true;
        (void)TestCommon::waitUntil([&] { return release.load(); });
        std::this_thread::sleep_for(30ms);
        cycleEnded = true;
    };
    auto task = std::make_unique<MotionTask>(&Os::OsFacade::getOsInterface(), &cycle, &interrupt);
    task->start();
    // stop() must meet the task inside a cycle, so the test waits for the flag the cycle sets on
    // entry.
    while (!inCycle) {
        std::this_thread::sleep_for(1ms);
    }
    task->stop();
    EXPECT_FALSE(cycleEnded.load()) << "stop does not wait";
    // Must come before reset(): the destructor waits for the cycle and the cycle waits for this
    // flag.
    release = true;
    task.reset();
    EXPECT_TRUE(cycleEnded.load());

    MotionTask neverStarted(&Os::OsFacade::getOsInterface(), &cycle, &interrupt);
    neverStarted.stopAndWait(); // returns at once
}

TEST_F(MotionTaskTest, ShowsItselfAndItsCycle)
{
    cycleTook(1000, true);
    std::ostringstream text;
    task.show(text);
    std::ostringstream expected;
    // The text contains the address of the cycle, so the expectation is built at run time with the
    // same formatting. The last line comes from the cycle, which shows itself on the same stream.
    expected << "MotionTask::Show\nmotionCycle = " << static_cast<const void*>(&cycle)
             << "\nwaitForCommunicationCycleStartResult = 1\nFakeMotionCycle\n";
    EXPECT_EQ(text.str(), expected.str());
}

} // namespace
