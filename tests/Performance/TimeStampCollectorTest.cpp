/*
 * Drives a TimeStampCollector with a scripted clock and a fake cycle counter and reads the results
 * straight from the TimeStampBuffer behind it. An event passes through the collector, which adds
 * the cycle and the time, records it while collecting, and compares it with a start or a stop
 * condition to switch recording on or off. While idle the collector watches for the kind of the
 * start condition, while collecting for that of the stop condition, and getWatchedType shows which
 * is in force. Starting from idle clears the buffer, while stopping keeps it, so tests read after
 * the stop. The last test lets two threads record during the switching.
 */
#include "Performance/TimeStampCollector.hpp"

#include "Performance/PerformanceMonitorException.hpp"
#include "Performance/PerformanceTestSupport.hpp"
#include "Performance/TimeStampBuffer.hpp"
#include "Util/Exceptions.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using Performance::EventData;
using Performance::TimestampEvent;
using Performance::TimeStampBuffer;
using Performance::TimeStampCollector;
using PerformanceTest::Args;
using PerformanceTest::args;
using PerformanceTest::condition;
using PerformanceTest::printed;

// The members depend on their order of declaration: the collector's construction makes os create a
// time source, and timeSource then refers to the one os created last. Moving timeSource above the
// collector would dereference the pointer too early.
class TimeStampCollectorTest : public ::testing::Test {
protected:
    TimeStampCollectorTest() { collector.setCollectTimeStamps(true); }

    // One time-stamped event in the given cycle at the given tick.
    void stamp(TimestampEvent::Type type, std::uint32_t cycle, std::uint32_t ticks, const Args& arguments = args())
    {
        // Cycle and tick are set before the call because the collector takes both from these fakes
        // while it handles the event.
        master.setCycleCounter(cycle);
        timeSource.ticks = ticks;
        collector.collectTimeStampWithPlainArgs(type, arguments.data());
    }

    // Lists the kinds oldest first, so one comparison covers the number of records, their kinds
    // and their order.
    std::vector<std::uint32_t> recordedKinds() const
    {
        std::vector<std::uint32_t> kinds;
        for (unsigned int i = 0; i < buffer.length(); ++i) {
            kinds.push_back(buffer.read(i)->eventType);
        }
        return kinds;
    }

    // Sets the condition and returns what the collector printed meanwhile. Tests that don't care
    // for the text use it too, which keeps the test output quiet.
    std::string setStartCondition(const EventData& data)
    {
        return printed([&] { collector.setStartCondition(data); });
    }

    PerformanceTest::ScriptedTimeOs os;
    Fakes::FakeSercosMasterFacade master;
    TimeStampBuffer buffer{16};
    TimeStampCollector collector{os, master, buffer};
    PerformanceTest::ScriptedTimeSource& timeSource = *os.lastTimeSource;
};

using Kinds = std::vector<std::uint32_t>;

TEST_F(TimeStampCollectorTest, StartsIdleWithItsTimeSourceStopped)
{
    EXPECT_FALSE(collector.isCollecting());
    EXPECT_FALSE(collector.isEnabled());
    EXPECT_EQ(collector.getWatchedType(), 0u);
    EXPECT_FALSE(timeSource.isRunning());
    // The fixture's constructor has already switched time stamps on in its own collector, so the
    // default has to be checked on a new one.
    TimeStampCollector fresh(os, master, buffer);
    EXPECT_FALSE(fresh.isCollectingTimeStamps());
}

TEST_F(TimeStampCollectorTest, RecordsOnlyWhileCollectingAndStampsWithCycleAndTime)
{
    stamp(TimestampEvent::MotionCycleReadCyclicData, 1, 10);
    EXPECT_EQ(buffer.length(), 0u);

    collector.startCollecting();
    EXPECT_TRUE(timeSource.isRunning());
    stamp(TimestampEvent::MotionCycleUpdateDeviceStatus, 2, 20, args(1, 2, 3, 4, 5));
    master.setCycleCounter(3);
    const Args given = args(6);
    // Unlike a time stamp, an event takes its time value from the caller. The 777 must reach the
    // record in place of the clock's tick, while the cycle still comes from the master.
    collector.collectEventWithPlainArgs(TimestampEvent::Job, given.data(), 777);
    collector.stopCollecting();
    stamp(TimestampEvent::MotionCycleFinished, 4, 40);

    ASSERT_EQ(recordedKinds(), (Kinds{2, 26}));
    const EventData& first = *buffer.read(0);
    EXPECT_EQ(first.cycleCounter, 2u);
    EXPECT_EQ(first.timeStamp, 20u);
    EXPECT_EQ(first.args[4], 5u);
    EXPECT_EQ(buffer.read(1)->cycleCounter, 3u);
    EXPECT_EQ(buffer.read(1)->timeStamp, 777u) << "an event carries the caller's value";
    // The scripted clock counts in steps of 10 ns, so 20 ticks are 200 ns.
    EXPECT_EQ(collector.convertTimestampsInNanoSec(20), 200u);
}

TEST_F(TimeStampCollectorTest, WithoutTimeStampsOnlyEventsAreRecorded)
{
    // This switch holds back time stamps even while collecting, whereas events pass. Of the two
    // calls below, kind 20 alone is recorded.
    collector.setCollectTimeStamps(false);
    collector.startCollecting();
    stamp(TimestampEvent::MotionCycleReadCyclicData, 1, 10);
    collector.collectEventWithPlainArgs(TimestampEvent::UserEvent1, nullptr, 5);
    EXPECT_EQ(recordedKinds(), (Kinds{20}));
}

TEST_F(TimeStampCollectorTest, StartingClearsTheBufferButNotWhileCollecting)
{
    collector.startCollecting();
    stamp(TimestampEvent::MotionCycleReadCyclicData, 1, 10);
    // A second start while collecting has no effect: the first record must survive it. The start
    // after the stop does empty the buffer.
    collector.startCollecting();
    stamp(TimestampEvent::MotionCycleUpdateDeviceStatus, 1, 11);
    EXPECT_EQ(recordedKinds(), (Kinds{1, 2}));
    collector.stopCollecting();
    EXPECT_EQ(recordedKinds(), (Kinds{1, 2})) << "stopping keeps the recording";
    collector.startCollecting();
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_EQ(timeSource.starts.load(), 1) << "a running time source is not started again";
}

TEST_F(TimeStampCollectorTest, TheBufferOperationsAreThoseOfItsBuffer)
{
    collector.allowOverwrite(true);
    EXPECT_TRUE(buffer.isOverwriteAllowed());
    EXPECT_TRUE(collector.isOverwriteAllowed());
    collector.startCollecting();
    // Twenty events for 16 records: the ring ends up full, and the collector must report the
    // buffer's overrun as its own.
    for (std::uint32_t cycle = 0; cycle < 20; ++cycle) {
        stamp(TimestampEvent::UserEvent2, cycle, cycle);
    }
    EXPECT_TRUE(collector.isOverrun());
    EXPECT_EQ(collector.numberOfEntriesInBuffer(), 16u);
}

struct StartConditionCase {
    const char* name;
    // Cycle 0 in a condition stands for any cycle; another number must equal the event's cycle. A
    // condition therefore can't ask for cycle 0 itself.
    std::uint32_t conditionCycle;
    std::uint32_t eventCycle;
    Args eventArgs;
    bool starts;
};

// Takes the fixture from one base and the parameter from the other. TestWithParam would bring in a
// second ::testing::Test beside the fixture's.
class StartConditionTest : public TimeStampCollectorTest, public ::testing::WithParamInterface<StartConditionCase> {};

TEST_P(StartConditionTest, StartsOnTheEventWithTheConditionsArgumentsInItsCycle)
{
    const StartConditionCase& c = GetParam();
    setStartCondition(condition(TimestampEvent::Job, c.conditionCycle, args(0x1234, 11, 2, 0, 9)));
    // Has the condition's arguments in most cases but another kind, so it must not start the
    // recording. If it did, kind 23 would show up as the first record.
    stamp(TimestampEvent::AxisState, c.eventCycle, 1, c.eventArgs);
    stamp(TimestampEvent::Job, c.eventCycle, 2, c.eventArgs);
    stamp(TimestampEvent::MotionCycleFinished, c.eventCycle, 3);
    EXPECT_EQ(collector.isCollecting(), c.starts);
    if (c.starts) {
        ASSERT_EQ(recordedKinds(), (Kinds{26, 7})) << "the start event is the first record";
        EXPECT_EQ(buffer.read(0)->cycleCounter, c.eventCycle);
        // No stop condition was set, so the kind watched for is 0 and the recording runs on until
        // it is stopped by a call.
        EXPECT_EQ(collector.getWatchedType(), 0u) << "now watching for the stop condition's kind";
    } else {
        EXPECT_EQ(buffer.length(), 0u);
        EXPECT_EQ(collector.getWatchedType(), 26u);
    }
}

// A condition matches when kind, cycle and the arguments agree. The cases change one of these at a
// time, and the last differs in bit 32 alone, so a comparison of the lower 32 bits would wrongly
// start the recording.
INSTANTIATE_TEST_SUITE_P(
    Conditions, StartConditionTest,
    ::testing::Values(StartConditionCase{"AnyCycleMatchesCycle0", 0, 0, args(0x1234, 11, 2, 0, 9), true},
                      StartConditionCase{"AnyCycleMatchesCycle1234", 0, 1234, args(0x1234, 11, 2, 0, 9), true},
                      StartConditionCase{"Cycle1234MatchesIt", 1234, 1234, args(0x1234, 11, 2, 0, 9), true},
                      StartConditionCase{"Cycle1234MissesCycle1235", 1234, 1235, args(0x1234, 11, 2, 0, 9), false},
                      StartConditionCase{"Cycle1234MissesCycle0", 1234, 0, args(0x1234, 11, 2, 0, 9), false},
                      StartConditionCase{"FirstArgumentDiffers", 0, 5, args(0x1235, 11, 2, 0, 9), false},
                      StartConditionCase{"FifthArgumentDiffers", 0, 5, args(0x1234, 11, 2, 0, 8), false},
                      StartConditionCase{"UpperHalfDiffers", 0, 5, args(0x1234 | (1ull << 32), 11, 2, 0, 9),
                                         false}),
    [](const ::testing::TestParamInfo<StartConditionCase>& info) { return info.param.name; });

TEST_F(TimeStampCollectorTest, TheStopEventIsTheLastRecord)
{
    const unsigned long long axis = 0xE51D0001;
    setStartCondition(condition(TimestampEvent::UserEvent1, 0, args()));
    collector.setStopCondition(condition(TimestampEvent::Job, 0, args(axis, 2, 4)));
    stamp(TimestampEvent::UserEvent1, 10, 100);
    ASSERT_TRUE(collector.isCollecting());
    EXPECT_EQ(collector.getWatchedType(), 26u);
    // The right kind with 2 instead of 4 as its third argument: it is recorded but doesn't stop
    // the recording.
    stamp(TimestampEvent::Job, 10, 101, args(axis, 2, 2));
    stamp(TimestampEvent::Job, 11, 102, args(axis, 2, 4));
    EXPECT_FALSE(collector.isCollecting());
    EXPECT_EQ(collector.getWatchedType(), 20u) << "watching for the start condition's kind again";
    stamp(TimestampEvent::MotionCycleFinished, 11, 103);

    ASSERT_EQ(recordedKinds(), (Kinds{20, 26, 26}));
    EXPECT_EQ(buffer.read(2)->args[2], 4u);
    EXPECT_EQ(buffer.read(2)->timeStamp, 102u);

    // The start condition stays set after it has fired. This second start clears the buffer like
    // the first, so the three earlier records are gone.
    stamp(TimestampEvent::UserEvent1, 12, 104);
    EXPECT_TRUE(collector.isCollecting()) << "the start condition arms again";
    EXPECT_EQ(recordedKinds(), (Kinds{20}));
}

TEST_F(TimeStampCollectorTest, AStopConditionOfAnyCycleOnlyChangesWhatIsWatchedWhileCollecting)
{
    collector.setStopCondition(condition(TimestampEvent::ErrorOnAxis, 0, args(1)));
    // The collector is idle and has no start condition, so the kind of the new stop condition
    // doesn't show until collecting begins.
    EXPECT_EQ(collector.getWatchedType(), 0u);
    collector.startCollecting();
    EXPECT_EQ(collector.getWatchedType(), 24u);
    collector.setStopCondition(condition(TimestampEvent::Exception, 0, args(1)));
    EXPECT_EQ(collector.getWatchedType(), 27u);
    collector.stopCollecting();
    EXPECT_EQ(collector.getWatchedType(), 0u);
}

TEST_F(TimeStampCollectorTest, SettingTheStartConditionPrintsItWhileIdleOnly)
{
    // The text holds the kind and the first two arguments; the cycle and the other arguments are
    // left out.
    EXPECT_EQ(setStartCondition(condition(TimestampEvent::Job, 0, args(5, 6, 7, 8, 9))), "setStartCondition(26,5,6)");
    EXPECT_EQ(collector.getWatchedType(), 26u);

    collector.startCollecting();
    // Nothing is printed while collecting, yet the condition is stored: kind 23 is watched for as
    // soon as the recording has stopped.
    EXPECT_EQ(setStartCondition(condition(TimestampEvent::AxisState, 0, args(1))), "");
    EXPECT_EQ(collector.getWatchedType(), 0u) << "still watching for the stop condition";
    collector.stopCollecting();
    EXPECT_EQ(collector.getWatchedType(), 23u);
}

TEST_F(TimeStampCollectorTest, AConditionOfKind28IsRefusedAndChangesNothing)
{
    setStartCondition(condition(TimestampEvent::Job, 0, args(5)));
    collector.setStopCondition(condition(TimestampEvent::AxisState, 0, args(5)));
    // The refusal is checked in both states because the watched kind comes from the start
    // condition while idle and from the stop condition while collecting.
    for (const bool collecting : {false, true}) {
        SCOPED_TRACE(collecting);
        if (collecting) {
            collector.startCollecting();
        }
        const std::uint32_t watched = collector.getWatchedType();
        std::string text;
        const std::string output = printed([&] {
            try {
                // The exception must come before any output and before the stored condition
                // changes; the empty output and the unchanged watched kind below prove both.
                collector.setStartCondition(condition(28, 0, args(9)));
            } catch (const Util::EnumException_BadIntToEnumConversion& e) {
                text = e.what();
            }
        });
        EXPECT_EQ(text, "TimestampEvent type could not be converted");
        EXPECT_EQ(output, "");
        EXPECT_THROW(collector.setStopCondition(condition(0xFFFFFFFF, 0, args(9))),
                     Util::EnumException_BadIntToEnumConversion);
        EXPECT_EQ(collector.getWatchedType(), watched);
    }
    // Both earlier conditions are still in force.
    stamp(TimestampEvent::AxisState, 1, 1, args(5));
    // The loop ended while collecting, so the stop condition is the one tested first. The Job
    // event then shows that the start condition survived as well.
    EXPECT_FALSE(collector.isCollecting());
    stamp(TimestampEvent::Job, 2, 2, args(5));
    EXPECT_TRUE(collector.isCollecting());
}

TEST_F(TimeStampCollectorTest, AZeroConditionMatchesEventsWithoutArguments)
{
    setStartCondition(condition(TimestampEvent::MotionCycleReadCyclicData, 0, args()));
    master.setCycleCounter(3);
    // The null pointer has to be compared as five zero words, the same as it is recorded, for a
    // condition made of zeros to match.
    collector.collectEventWithPlainArgs(TimestampEvent::MotionCycleReadCyclicData, nullptr, 0);
    EXPECT_TRUE(collector.isCollecting());
}

TEST_F(TimeStampCollectorTest, WithoutATimeSourceThereIsNoCollector)
{
    // Must be set before the new collector is built, since the time source is requested in the
    // constructor.
    os.giveNoTimeSource = true;
    try {
        TimeStampCollector collectorWithoutTime(os, master, buffer);
        FAIL() << "constructed";
    } catch (const Performance::PerformanceMonitorException& e) {
        EXPECT_STREQ(e.what(), "Cannot initialize performance monitor!");
    }
}

// An argument word has 64 bits. Unsigned values are filled up with zeros, signed ones keep their
// value by sign extension, so -2 becomes ~0ull - 1. Floating-point numbers hand over their bit
// pattern, not their rounded value: 1.0f becomes 0x3F800000.
TEST(TimeStampCollectorArguments, TypedValuesBecomeArgumentWords)
{
    using C = TimeStampCollector;
    const int local = 0;
    EXPECT_EQ(C::msgArgConvert(static_cast<unsigned char>(0xFF)), 0xFFull);
    EXPECT_EQ(C::msgArgConvert(static_cast<unsigned short>(0xFFFF)), 0xFFFFull);
    EXPECT_EQ(C::msgArgConvert(0xFFFFFFFFu), 0xFFFFFFFFull);
    EXPECT_EQ(C::msgArgConvert(true), 1ull);
    EXPECT_EQ(C::msgArgConvert(false), 0ull);
    EXPECT_EQ(C::msgArgConvert(static_cast<signed char>(-1)), ~0ull);
    EXPECT_EQ(C::msgArgConvert(static_cast<short>(-2)), ~0ull - 1);
    EXPECT_EQ(C::msgArgConvert(-3), ~0ull - 2);
    EXPECT_EQ(C::msgArgConvert(-4ll), ~0ull - 3);
    EXPECT_EQ(C::msgArgConvert(std::numeric_limits<unsigned long long>::max()), ~0ull);
    EXPECT_EQ(C::msgArgConvert(-5l), ~0ull - 4);
    EXPECT_EQ(C::msgArgConvert(std::uint64_t{1} << 40), 1ull << 40);
    EXPECT_EQ(C::msgArgConvert(1.0f), 0x3F800000ull);
    EXPECT_EQ(C::msgArgConvert(-1.0f), 0xBF800000ull) << "the float's bits, not sign-extended";
    EXPECT_EQ(C::msgArgConvert(1.0), 0x3FF0000000000000ull);
    EXPECT_EQ(C::msgArgConvert(static_cast<const void*>(&local)), reinterpret_cast<std::uintptr_t>(&local));
}

// The motion task and a PLC task record while the shell starts, stops and re-arms.
TEST_F(TimeStampCollectorTest, RecordingFromTwoTasksWhileTheShellSwitches)
{
    std::atomic<bool> done{false};
    auto task = [&](unsigned long long id) {
        for (unsigned int n = 0; !done.load(); ++n) {
            const auto a = args(id, n);
            // Even numbers give kind 26, odd ones kind 20, and the first argument names the
            // thread. The checks at the end accept no other kinds and ids.
            collector.collectTimeStampWithPlainArgs(n % 2 == 0 ? TimestampEvent::Job : TimestampEvent::UserEvent1,
                                                    a.data());
        }
    };
    std::thread motion(task, 1);
    std::thread plc(task, 2);
    for (unsigned int i = 0; i < 2000; ++i) {
        // The id i % 3 is 0 in a third of the rounds, where no event can match. In the others a
        // recording thread may reach the condition and stop the recording while this thread
        // switches it too.
        collector.setStopCondition(condition(TimestampEvent::UserEvent1, 0, args(i % 3, i)));
        if (i % 2 == 0) {
            collector.startCollecting();
        } else {
            collector.stopCollecting();
        }
    }
    // The flag has to be set before the joins, since the threads loop until they see it.
    done = true;
    motion.join();
    plc.join();
    collector.stopCollecting();
    for (unsigned int i = 0; i < buffer.length(); ++i) {
        const EventData& record = *buffer.read(i);
        EXPECT_TRUE(record.eventType == 26 || record.eventType == 20);
        EXPECT_TRUE(record.args[0] == 1 || record.args[0] == 2);
    }
}

} // namespace
