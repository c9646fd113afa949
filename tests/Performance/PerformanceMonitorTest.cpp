/*
 * Runs the pm shell commands and checks their answers, their printed text and their effect on the
 * event collector. Most tests use one process-wide monitor with 8 entries, created on first use
 * over a scripted OS and a fake master. Its state outlasts a test, so the fixture resets it before
 * each one. Tests then feed events through event() and capture output with printed(). Two tests
 * stay apart from it: one checks the commands in a child process without a monitor, the other uses
 * a local monitor.
 */
#include "Performance/PerformanceMonitor.hpp"
#include "Performance/PerformanceMonitorFactory.hpp"
#include "Performance/PerformanceMonitorShellCommands.hpp"

#include "Performance/CountSources.hpp"
#include "Performance/PerformanceMonitorException.hpp"
#include "Performance/PerformanceTestSupport.hpp"
#include "Performance/TimeStampCollector.hpp"
#include "Performance/TimeStampEvaluator.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using Performance::PerformanceMonitorFactory;
using Performance::TimestampEvent;
using Performance::TimeStampCollector;
using PerformanceTest::Args;
using PerformanceTest::args;
using PerformanceTest::printed;

// In decimal this is 3843883024, the form in which the condition message and the raw listing show
// it; the axis timing prints it as 0xe51d0010.
constexpr unsigned int Axis = 0xE51D0010;

// The process-wide monitor lives as long as the process, and so do the OS and master it
// was created over.
PerformanceTest::ScriptedTimeOs& monitorOs()
{
    // Allocated on the first call and never deleted, so no destructor at process exit can pull it
    // away from the monitor that still refers to it.
    static auto* os = new PerformanceTest::ScriptedTimeOs();
    return *os;
}

Fakes::FakeSercosMasterFacade& monitorMaster()
{
    static auto* master = new Fakes::FakeSercosMasterFacade();
    return *master;
}

PerformanceTest::ScriptedTimeSource& monitorTimeSource()
{
    // The lambda runs once, and later calls return the same source. createInstances has to come
    // first, since lastTimeSource is set only when a time source is requested from this OS. The
    // factory keeps its first instances, so a monitor created earlier over another OS would leave
    // this pointer null.
    static PerformanceTest::ScriptedTimeSource* const source = [] {
        PerformanceMonitorFactory::createInstances(monitorOs(), monitorMaster(), 8);
        return monitorOs().lastTimeSource;
    }();
    return *source;
}

const std::string KeepOldest = "  Buffer mode is \"keep oldest\" (recording ends when buffer is full)\n";

// Expected status text for the "keep oldest" mode with time stamps off. The caller supplies the
// parts that vary, and enabled brings its own full stop, as in "disabled.".
std::string status(const std::string& level, const char* enabled, const char* collecting)
{
    return "PerformanceMonitor status:\n  Buffer level: " + level + " entries used\n" + KeepOldest +
           "  Performance monitor is " + enabled + "\n  Only Events gets collected (no TimeStamps)\n" +
           "  PerformanceMonitor " + collecting + "\n";
}

// Built at static initialization by status(), which reads KeepOldest. Within one source file such
// objects are initialized in order of definition, so KeepOldest must stay above this line.
const std::string IdleStatus = status("0 of 8", "disabled.", "is not collecting");

// Every test starts from an idle, disabled, empty monitor with no conditions.
class PmCommandsTest : public ::testing::Test {
protected:
    // Binding timeSource creates the monitor if there is none yet. This happens before the
    // constructor body, so the commands there and collector() find an existing monitor.
    PmCommandsTest() : timeSource(monitorTimeSource())
    {
        // Capturing the output keeps the text of the reset commands out of the test log.
        printed([] {
            pmDisable();
            pmStopcollecting();
            pmEnableTimeStamp(0);
            pmBufferOverwrite(0);
            // Default event data clears a condition that an earlier test may have armed.
            collector().setStartCondition(Performance::EventData{});
            collector().setStopCondition(Performance::EventData{});
            // Starting discards the old recording, and the stop right after it leaves the monitor
            // idle with an empty buffer. Both work while the monitor is disabled.
            pmStartcollecting();
            pmStopcollecting();
        });
        Performance::CountSources::setAxisCountSource(&axisCount);
        Performance::CountSources::setDeviceCountSource(&deviceCount);
    }
    ~PmCommandsTest() override
    {
        // The registered sources are members of this fixture and end with it, so the global
        // pointers must be cleared here or they would dangle.
        Performance::CountSources::setAxisCountSource(nullptr);
        Performance::CountSources::setDeviceCountSource(nullptr);
    }

    static TimeStampCollector& collector() { return *PerformanceMonitorFactory::getCollector(); }

    // Records one event as if it happened in the given Sercos cycle. The value is the time in
    // ticks: 4 appears as 40 in the raw listing, at ten nanoseconds per tick.
    void event(std::uint32_t cycle, std::uint32_t value, TimestampEvent::Type kind, const Args& arguments = args())
    {
        // The cycle must be set before collecting, because the event gets its cycle from the
        // master and not from an argument.
        monitorMaster().setCycleCounter(cycle);
        collector().collectEventWithPlainArgs(kind, arguments.data(), value);
    }

    PerformanceTest::ScriptedTimeSource& timeSource;
    PerformanceTest::FixedCount axisCount{4};
    PerformanceTest::FixedCount deviceCount{4};
};

// True if the commands answer 0, print nothing beyond the status heading, and leave the factory
// without collector and evaluator. The last part shows that no command creates the monitor by
// itself.
bool everyCommandIsANoOp()
{
    int answers = 0;
    const std::string output = printed([&answers] {
        answers += pmStatus() + pmEnable() + pmStart() + pmStop() + pmStartOn(1, 0, 0, 0, 0, 0) +
                   pmStopOn(1, 0, 0, 0, 0, 0) + pmStartcollecting() + pmStopcollecting() + pmEnableTimeStamp(1) +
                   pmCollecttimestamps(1) + pmBufferOverwrite(1) + pmAllowoverwrite(1) + pmIscollecting() +
                   pmIscollecttimestampenabled() + pmIsoverrun() + pmIsoverwriteallowed() + pmPrintRaw(0) +
                   pmPrintShort() + pmPrintTimingMotion(0, 0) + pmPrintTimingDevice(0, 0) +
                   pmPrintTimingAxis(0, 0, 0) + pmPrintTimingUser(0, 0) + pmDisable();
    });
    return answers == 0 && output == "PerformanceMonitor status:\n" && !PerformanceMonitorFactory::isInitialized() &&
           PerformanceMonitorFactory::getCollector() == nullptr && PerformanceMonitorFactory::getEvaluator() == nullptr;
}

// Runs in a process of its own, in which the monitor has not been created.
TEST(PmCommandsBeforeCreation, EveryCommandDoesNothingAndAnswers0)
{
    // The "threadsafe" style starts the test program anew for this one test. A plain fork would
    // inherit a monitor that earlier tests had already created.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child can hand back its result only through the exit code, so true becomes 0 and false
    // becomes 1.
    EXPECT_EXIT(std::exit(everyCommandIsANoOp() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(PmCommandsTest, CreatingTheInstancesAgainKeepsTheFirst)
{
    TimeStampCollector* const collectorBefore = PerformanceMonitorFactory::getCollector();
    Performance::TimeStampEvaluator* const evaluatorBefore = PerformanceMonitorFactory::getEvaluator();
    // These two end with the test, which works only because the second createInstances call does
    // not take them over. The null lastTimeSource below shows that this OS was never asked for a
    // time source.
    PerformanceTest::ScriptedTimeOs otherOs;
    Fakes::FakeSercosMasterFacade otherMaster;
    PerformanceMonitorFactory::createInstances(otherOs, otherMaster, 100);
    EXPECT_TRUE(PerformanceMonitorFactory::isInitialized());
    EXPECT_EQ(PerformanceMonitorFactory::getCollector(), collectorBefore);
    EXPECT_EQ(PerformanceMonitorFactory::getEvaluator(), evaluatorBefore);
    EXPECT_EQ(otherOs.lastTimeSource, nullptr) << "no second collector";
    EXPECT_EQ(printed([] { pmStatus(); }), IdleStatus) << "still 8 entries";
}

TEST_F(PmCommandsTest, PmStartWithoutPmEnableOnlyShowsTheStatus)
{
    // Unlike pmStart, pmStartcollecting records even while the monitor is disabled, which gives
    // the test two entries that a refused pmStart must not discard.
    pmStartcollecting();
    event(1, 10, TimestampEvent::UserEvent1);
    event(1, 11, TimestampEvent::UserEvent2);
    pmStopcollecting();

    // Starts at -2 so that an answer that was never assigned cannot pass for 0 or -1.
    int answer = -2;
    EXPECT_EQ(printed([&answer] { answer = pmStart(); }), status("2 of 8", "disabled.", "is not collecting"));
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(pmIscollecting(), 0);
    EXPECT_EQ(collector().numberOfEntriesInBuffer(), 2u) << "the recording is kept";

    pmEnable();
    // Once enabled, pmStart really starts and drops the old recording, so the level falls from 2
    // to 0.
    EXPECT_EQ(printed([] { pmStart(); }), status("0 of 8", "enabled.", "is collecting..."));
    EXPECT_EQ(pmIscollecting(), 1);
    event(2, 12, TimestampEvent::UserEvent3);
    EXPECT_EQ(printed([] { pmStop(); }), status("1 of 8", "enabled.", "is not collecting"));
    pmDisable();
    pmStartcollecting();
    // While disabled, pmStop only prints the status as well, so the recording started one line
    // earlier goes on.
    EXPECT_EQ(printed([] { pmStop(); }), status("0 of 8", "disabled.", "is collecting...")) << "pmStop too";
}

TEST_F(PmCommandsTest, PmStartOnArmsAStartOnTheFirstMatchingJobEventInAnyCycle)
{
    EXPECT_EQ(printed([] { pmStartOn(26, Axis, 0, 0, 0, 0); }), IdleStatus) << "not enabled: nothing armed";
    // A watched type of 0 means that no condition is armed.
    EXPECT_EQ(collector().getWatchedType(), 0u);

    pmEnable();
    EXPECT_EQ(printed([] { pmStartOn(26, Axis, 0, 0, 0, 0); }),
              "setStartCondition(26,3843883024,0)" + status("0 of 8", "enabled.", "is not collecting"));
    // Three near misses: other arguments, another kind, another axis. The first shows that zeros
    // in a condition are compared as values and do not stand for anything at all, since 2, 2 does
    // not match 0, 0.
    event(776, 1, TimestampEvent::Job, args(Axis, 2, 2));
    event(776, 2, TimestampEvent::AxisState, args(Axis));
    event(776, 3, TimestampEvent::Job, args(Axis + 1));
    EXPECT_EQ(pmIscollecting(), 0);
    // The matching event starts the recording and is itself the first entry, as the listing below
    // shows. Nothing from cycle 776 is in it.
    event(777, 4, TimestampEvent::Job, args(Axis));
    EXPECT_EQ(pmIscollecting(), 1);
    event(777, 5, TimestampEvent::MotionCycleFinished);
    pmStopcollecting();

    EXPECT_EQ(printed([] { pmPrintRaw(0); }),
              "Raw data stored in buffer:\n"
              "  SercosCycle- Event : TimeStamp  :    Argument1     -    Argument2     -    Argument3     -    "
              "Argument4     -    Argument5\n"
              "         777 -    26 :         40 :       3843883024 -                0 -                0 -      "
              "          0 -                0\n"
              "         777 -     7 :         50 :                0 -                0 -                0 -      "
              "          0 -                0\n");
}

TEST_F(PmCommandsTest, PmStopOnStopsAfterTheMatchingEvent)
{
    pmEnable();
    printed([] {
        pmStart();
        pmStopOn(24, Axis, 78, 18, 0, 0);
    });
    // The third argument is 19 instead of 18, so this event is stored and recording goes on. The
    // next one matches and is still stored before the stop takes effect, and the one in cycle 6 is
    // dropped, which leaves 2 entries.
    event(5, 1, TimestampEvent::ErrorOnAxis, args(Axis, 78, 19));
    event(5, 2, TimestampEvent::ErrorOnAxis, args(Axis, 78, 18));
    event(6, 3, TimestampEvent::MotionCycleFinished);
    EXPECT_EQ(pmIscollecting(), 0);
    EXPECT_EQ(collector().numberOfEntriesInBuffer(), 2u);
}

TEST_F(PmCommandsTest, AConditionOfKind28IsRefusedAsNoKindThereIs)
{
    pmEnable();
    int answer = 0;
    // A refused kind prints the failure line followed by the status, and answers -1. Nothing is
    // armed, as the watched type at the end confirms.
    EXPECT_EQ(printed([&answer] { answer = pmStartOn(28, 1, 2, 3, 4, 5); }),
              "performance monitor command failed (a value that is none of those it may take)\n" + status("0 of 8", "enabled.", "is not collecting"));
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(printed([&answer] { answer = pmStopOn(40, 1, 2, 3, 4, 5); }),
              "performance monitor command failed (a value that is none of those it may take)\n" + status("0 of 8", "enabled.", "is not collecting"));
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(collector().getWatchedType(), 0u);
}

// Pairs a command that sets a flag with the query that reads it back. Two commands share each
// query because they set the same flag.
struct FlagCase {
    const char* name;
    int (*set)(int);
    int (*get)();
};

TEST_F(PmCommandsTest, FlagCommandsSetWhatTheQueriesAnswer)
{
    const FlagCase cases[] = {{"pmEnableTimeStamp", pmEnableTimeStamp, pmIscollecttimestampenabled},
                              {"pmCollecttimestamps", pmCollecttimestamps, pmIscollecttimestampenabled},
                              {"pmBufferOverwrite", pmBufferOverwrite, pmIsoverwriteallowed},
                              {"pmAllowoverwrite", pmAllowoverwrite, pmIsoverwriteallowed}};
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting 7 reads back as 1, so the flag keeps only whether the value was non-zero. Each
        // round ends at 0, so the next command for the same flag starts from off.
        EXPECT_EQ(c.set(7), 0);
        EXPECT_EQ(c.get(), 1);
        EXPECT_EQ(c.set(0), 0);
        EXPECT_EQ(c.get(), 0);
    }
    pmEnableTimeStamp(1);
    pmBufferOverwrite(1);
    EXPECT_EQ(printed([] { pmStatus(); }),
              "PerformanceMonitor status:\n  Buffer level: 0 of 8 entries used\n"
              "  Buffer mode is \"keep newest\" (ring buffer)\n"
              "  Performance monitor is disabled.\n"
              "  Events and TimeStamps gets collected\n"
              "  PerformanceMonitor is not collecting\n");

    EXPECT_EQ(pmIsoverrun(), 0);
    pmStartcollecting();
    // Nine events are one more than the 8 entries hold. With overwriting allowed, the ninth makes
    // the monitor report an overrun.
    for (std::uint32_t n = 0; n < 9; ++n) {
        event(n, n, TimestampEvent::UserEvent1);
    }
    EXPECT_EQ(pmIsoverrun(), 1);
}

TEST_F(PmCommandsTest, TimingCommandsTakeAllCyclesAndEveryAxisFromZeros)
{
    pmStartcollecting();
    // Cycles 5, 15 and 25 with two axes each make 6 entries, which fit into the buffer without
    // loss.
    for (std::uint32_t cycle = 5; cycle <= 25; cycle += 10) {
        event(cycle, 1, TimestampEvent::AxisStartDeviceHandling, args(Axis));
        event(cycle, 2, TimestampEvent::AxisStartDeviceHandling, args(Axis + 1));
    }
    pmStopcollecting();

    // With all arguments 0 the last cycle becomes 4294967295, the largest 32-bit value, and both
    // axes are printed. With cycles 10 to 20 below, the same axis argument 0 selects only the axis
    // mapped to number 0.
    const std::string everyAxis = printed([] { pmPrintTimingAxis(0, 0, 0); });
    EXPECT_NE(everyAxis.find("mapped axis num: 0\nFrom Sercos cycle 0 to Sercos cycle 4294967295\n"), std::string::npos);
    EXPECT_NE(everyAxis.find("mapped axis num: 1\nFrom Sercos cycle 0 to Sercos cycle 4294967295\n"), std::string::npos);
    // The leading line break ties the match to the start of a row, so the 5 cannot be found inside
    // 25.
    EXPECT_NE(everyAxis.find("\n  5               |"), std::string::npos);
    EXPECT_NE(everyAxis.find("\n  25              |"), std::string::npos);

    const std::string axis0 = printed([] { pmPrintTimingAxis(0, 10, 20); });
    // Searching backwards from position 0 can match only at the very beginning, so this checks
    // that the output starts with the text.
    EXPECT_EQ(axis0.rfind("Timing for axis with IEC handle: 0xe51d0010 - mapped axis num: 0\n"
                          "From Sercos cycle 10 to Sercos cycle 20\n",
                          0),
              0u);
    EXPECT_EQ(axis0.find("mapped axis num: 1"), std::string::npos);
    EXPECT_NE(axis0.find("\n  15              |"), std::string::npos);
    EXPECT_EQ(axis0.find("\n  5 "), std::string::npos);

    EXPECT_EQ(printed([] { pmPrintTimingMotion(0, 0); })
                  .rfind("Timing for motion cycle from Sercos cycle 0 to Sercos cycle 4294967295\n", 0),
              0u);
    EXPECT_EQ(printed([] { pmPrintTimingMotion(3, 4); })
                  .rfind("Timing for motion cycle from Sercos cycle 3 to Sercos cycle 4\n", 0),
              0u);
    EXPECT_EQ(printed([] { pmPrintTimingDevice(0, 0); }).rfind("Timing for Device update status\n", 0), 0u);
    EXPECT_EQ(printed([] { pmPrintTimingUser(0, 0); }).rfind("User Timing:\n", 0), 0u);
    EXPECT_EQ(printed([] { pmPrintShort(); }).rfind("  No time stamps added by the user available", 0), 0u);
}

TEST_F(PmCommandsTest, AnEvaluationFailureIsPrintedAndAnswered)
{
    pmStartcollecting();
    // The 9 is an axis state value that the evaluation refuses. Collecting accepts it, so the
    // failure appears only when the recording is printed.
    event(3, 1, TimestampEvent::AxisState, args(Axis, 9));
    int answer = 0;
    // Asking while recording is running prints a hint but still answers 0; only the failed
    // evaluation further down answers -1.
    EXPECT_EQ(printed([&answer] { answer = pmPrintShort(); }),
              "Function is not available while performance monitor is running.\n"
              "Please call \"pmStop()\" and try again.\n");
    EXPECT_EQ(answer, 0);

    pmStopcollecting();
    const std::string output = printed([&answer] { answer = pmPrintShort(); });
    EXPECT_EQ(answer, -1);
    // The row for cycle 3 was already begun when the evaluation failed, so the failure text
    // follows on the same line.
    const std::string ending =
        "  SercosCycle:3performance monitor command failed (a value that is none of those it may take)\n";
    // Without this check a shorter output would make the unsigned subtraction below wrap around,
    // and substr would throw.
    ASSERT_GE(output.size(), ending.size());
    EXPECT_EQ(output.substr(output.size() - ending.size()), ending);
    EXPECT_EQ(pmIscollecting(), 0) << "the commands still work";
}

TEST(PerformanceMonitor, HoldsItsOwnBufferCollectorAndEvaluator)
{
    // Declared before the monitor so that they are destroyed after it, as it works with references
    // to both.
    PerformanceTest::ScriptedTimeOs os;
    Fakes::FakeSercosMasterFacade master;
    Performance::PerformanceMonitor monitor;
    EXPECT_FALSE(monitor.isInitialized());
    EXPECT_EQ(monitor.getCollector(), nullptr);
    EXPECT_EQ(monitor.getEvaluator(), nullptr);

    // A missing time source makes initialize throw. The monitor then still counts as uninitialized
    // and offers no collector, so it can be initialized again.
    os.giveNoTimeSource = true;
    try {
        monitor.initialize(os, master, 3);
        FAIL() << "initialized without a time source";
    } catch (const Performance::PerformanceMonitorException& e) {
        EXPECT_STREQ(e.what(), "Cannot initialize performance monitor!");
    }
    EXPECT_FALSE(monitor.isInitialized());
    EXPECT_EQ(monitor.getCollector(), nullptr);

    os.giveNoTimeSource = false;
    // This second attempt asks for 50 entries, but the buffer made for 3 during the failed one
    // stays in use, hence "0 of 3" below.
    monitor.initialize(os, master, 50);
    ASSERT_TRUE(monitor.isInitialized());
    ASSERT_NE(monitor.getCollector(), nullptr);
    ASSERT_NE(monitor.getEvaluator(), nullptr);
    EXPECT_EQ(printed([&] { monitor.getEvaluator()->printBufferStatus(); }),
              "  Buffer level: 0 of 3 entries used\n" + KeepOldest)
        << "the buffer of the first attempt is kept";

    TimeStampCollector* const collector = monitor.getCollector();
    // On an initialized monitor the call changes nothing, and the collector pointer taken before
    // stays valid.
    monitor.initialize(os, master, 50);
    EXPECT_EQ(monitor.getCollector(), collector);
    collector->startCollecting();
    // A user event may come without arguments: a null pointer is accepted and the event is still
    // stored.
    collector->collectEventWithPlainArgs(TimestampEvent::UserEvent1, nullptr, 1);
    EXPECT_EQ(collector->numberOfEntriesInBuffer(), 1u);
}

} // namespace
