/*
 * Records scripted events through a real TimeStampCollector and compares what the
 * TimeStampEvaluator makes of them, mostly character by character. The fixture starts collecting
 * at once; tests place events by cycle and tick, and its print method stops the recording before
 * it captures an evaluation, because the evaluator refuses to work while recording. Further events
 * need a new start, which empties the buffer. Averaged tables leave out the first and last cycle
 * of the recording, so tests usually record one more at both ends than they expect to see. Motion,
 * user, device and axis events are timed separately from the same buffer.
 */
#include "Performance/TimeStampEvaluator.hpp"

#include "Performance/CountSources.hpp"
#include "Performance/PerformanceTestSupport.hpp"
#include "Performance/TimeStampBuffer.hpp"
#include "Performance/TimeStampCollector.hpp"
#include "Util/Exceptions.hpp"
#include "fakes/FakeSercosMasterFacade.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <vector>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using Performance::MotionTimings;
using Performance::TimestampEvent;
using Performance::TimeStampBuffer;
using Performance::TimeStampCollector;
using Performance::TimeStampEvaluator;
using PerformanceTest::Args;
using PerformanceTest::args;
using PerformanceTest::printed;

// Time stamps count ticks of 10 ns.
using Kind = TimestampEvent;

// Two handles that differ in one digit, so that a test notices when events of one axis are counted
// for the other.
constexpr unsigned long long Axis = 0xE51D0010;
constexpr unsigned long long OtherAxis = 0xE51D0020;

// The headers of the averaged tables: three rows of labels, each column centred in 11.
const std::string MotionHeader = "           ||    read   |   update  | calculate |  control  |   write   |   write   |   motion  "
                                 "\n           ||   cyclic  |   device  |   values  |   device  |   cyclic  |  acyclic  |   cycle   "
                                 "\n           ||    data   |   status  |           |   status  |    data   |    data   |  finished ";
// Detailed tables have one line per cycle and name the cycle in the first column. In the lines
// below a header the bars stand under the middle of the columns, so the field between two bars is
// the time from one event to the next: seven kinds give six fields.
const std::string MotionDetailHeader =
    "  Sercos   ||    read   |   update  | calculate |  control  |   write   |   write   |   motion  "
    "\n  Cycle    ||   cyclic  |   device  |   values  |   device  |   cyclic  |  acyclic  |   cycle   "
    "\n           ||    data   |   status  |           |   status  |    data   |    data   |  finished ";
const std::string UserHeader = "           ||    user   |    user   |    user   "
                               "\n           ||   event   |   event   |   event   "
                               "\n           ||     1     |     2     |     3     ";
const std::string AxisHeader = "           ||   start   |           |   start   |   enter   |   enter   |   leave   |   start   |    axis   "
                               "\n           ||   device  |   start   |  position |   motion  |  movement |  movement |   drive   |   cyclic  "
                               "\n           ||  handling |   homing  |calculation|coordinator| deliverer | deliverer |  control  |  finished ";

// The members build on one another in order of declaration: the collector needs os, master and
// buffer, timeSource refers to what the collector's construction created, and the evaluator reads
// both buffer and collector. The members are public because free functions such as recordFullCycle
// use them.
class TimeStampEvaluatorTest : public ::testing::Test {
public:
    TimeStampEvaluatorTest()
    {
        // CountSources keeps these pointers beyond the fixture's life. The destructor resets them,
        // or a later test would reach counts that no longer exist.
        Performance::CountSources::setAxisCountSource(&axisCount);
        Performance::CountSources::setDeviceCountSource(&deviceCount);
        collector.setCollectTimeStamps(true);
        collector.startCollecting();
    }
    ~TimeStampEvaluatorTest() override
    {
        Performance::CountSources::setAxisCountSource(nullptr);
        Performance::CountSources::setDeviceCountSource(nullptr);
    }

    // Places one event at an absolute tick. The tick isn't tied to the cycle, so a caller can have
    // the clock run backwards or wrap independently of the cycle counter.
    void at(std::uint32_t cycle, std::uint32_t tick, Kind::Type kind, const Args& arguments = args())
    {
        master.setCycleCounter(cycle);
        timeSource.ticks = tick;
        collector.collectTimeStampWithPlainArgs(kind, arguments.data());
    }

    // The motion events of kinds 1 to 7 of one cycle, each that many ticks after the one
    // before; a negative step leaves the kind out.
    void motionCycle(std::uint32_t cycle, const std::vector<int>& steps)
    {
        // Cycles begin 100000 ticks apart, which is 1 ms at 10 ns per tick. The steps add up from
        // there, so the first one shifts the whole cycle.
        std::uint32_t tick = cycle * 100000;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (steps[i] < 0) {
                // A kind left out adds no time either: the next step counts from the last event
                // that was recorded. A caller who wants the later events to stay in place must add
                // the missing time to the next step.
                continue;
            }
            tick += static_cast<std::uint32_t>(steps[i]);
            // Index 0 is kind 1, so steps[2] is the time that leads up to kind 3.
            at(cycle, tick, Kind::fromInt(i + 1));
        }
    }

    // Stops the recording first, which leaves the records in place. A test that wants to record
    // again afterwards has to call startCollecting.
    std::string print(const std::function<void(TimeStampEvaluator&)>& action)
    {
        collector.stopCollecting();
        return printed([&] { action(evaluator); });
    }

    PerformanceTest::ScriptedTimeOs os;
    Fakes::FakeSercosMasterFacade master;
    TimeStampBuffer buffer{2000};
    TimeStampCollector collector{os, master, buffer};
    PerformanceTest::ScriptedTimeSource& timeSource = *os.lastTimeSource;
    TimeStampEvaluator evaluator{buffer, collector};
    // These counts limit how many axes and devices the evaluator looks for. Tests assign another
    // count to change the room without registering the source again.
    PerformanceTest::FixedCount axisCount{4};
    PerformanceTest::FixedCount deviceCount{4};
};

// Cycles 10 to 20; "calculate values" takes 2000 ns + 100 ns per cycle after 11, except in
// the first and last cycle, which must not count.
void recordCycles10To20(TimeStampEvaluatorTest& test, std::uint32_t withoutKind3 = 0)
{
    for (std::uint32_t cycle = 10; cycle <= 20; ++cycle) {
        // The first and last cycle get 9000 ticks, or 90000 ns. If one of them were counted, it
        // would raise the maximum far above the expected 2800 ns.
        const int calculate = (cycle == 10 || cycle == 20) ? 9000 : 200 + 10 * static_cast<int>(cycle - 11);
        std::vector<int> steps{0, 100, calculate, 50, 50, 50, 50};
        if (cycle == withoutKind3) {
            steps[2] = -1;
            // Kind 4 takes over the time of the missing kind 3, so the later events of the cycle
            // stay at their ticks. In cycle 13 the step to kind 4 becomes 220 + 50 = 270 ticks, or
            // 2700 ns.
            steps[3] += calculate;
        }
        test.motionCycle(cycle, steps);
    }
}

using MotionTimingTest = TimeStampEvaluatorTest;

// The step to "calculate values" grows from 200 ticks in cycle 11 to 280 in cycle 19, so its
// minimum is 2000 ns, its maximum 2800 ns and its average 2400 ns. The other steps are the same in
// these cycles, which makes their three figures equal.
TEST_F(MotionTimingTest, ARecordingOfCycles10To20IsEvaluatedOverCycles11To19)
{
    recordCycles10To20(*this);
    const std::string table =
        MotionHeader +
        "\n  Min             |   1000ns  |   2000ns  |   500ns   |   500ns   |   500ns   |   500ns   |"
        "\n  Max             |   1000ns  |   2800ns  |   500ns   |   500ns   |   500ns   |   500ns   |"
        "\n  Avg             |   1000ns  |   2400ns  |   500ns   |   500ns   |   500ns   |   500ns   |"
        "\n\n";
    EXPECT_EQ(print([](TimeStampEvaluator& e) { e.printMotionTimingAvg(); }), table);
    const std::string evaluation = print([](TimeStampEvaluator& e) { e.printShort(); });
    // The short evaluation must contain the same table under a heading with the cycles it covers.
    // find is enough here, since the other sections are compared elsewhere.
    EXPECT_NE(evaluation.find("Timing for Motion Cycle from Sercos cycle 11 to Sercos cycle 19\n" + table),
              std::string::npos)
        << evaluation;

    const MotionTimings timings = evaluator.calculateMotionTimings();
    // The rows hold average, minimum, maximum, while the printed table has the order Min, Max,
    // Avg.
    const std::uint32_t expected[MotionTimings::NumberOfSteps][3] = {
        {1000, 1000, 1000}, {2400, 2000, 2800}, {500, 500, 500}, {500, 500, 500}, {500, 500, 500}, {500, 500, 500}};
    for (unsigned int step = 0; step < MotionTimings::NumberOfSteps; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(timings.steps[step].average, expected[step][0]);
        EXPECT_EQ(timings.steps[step].minimum, expected[step][1]);
        EXPECT_EQ(timings.steps[step].maximum, expected[step][2]);
    }
}

TEST_F(MotionTimingTest, WithoutCalculateValuesTheNextStepIsMeasuredFromTheStepBefore)
{
    recordCycles10To20(*this, 13);
    // The field for cycle 13 is 23 characters wide, two columns and the bar between them, because
    // the bar under "calculate values" is missing. Its neighbours show the usual two fields.
    EXPECT_EQ(print([](TimeStampEvaluator& e) { e.printMotionTimingDetailed(12, 14); }),
              "Timing for motion cycle from Sercos cycle 12 to Sercos cycle 14\n" + MotionDetailHeader +
                  "\n  12              |   1000ns  |   2100ns  |   500ns   |   500ns   |   500ns   |   500ns   |"
                  "\n  13              |   1000ns  |         2700ns        |   500ns   |   500ns   |   500ns   |"
                  "\n  14              |   1000ns  |   2300ns  |   500ns   |   500ns   |   500ns   |   500ns   |"
                  "\n\n");

    // Averaged, cycle 13 leaves the column of kind 3 out and counts the longer step to kind 4.
    const MotionTimings timings = evaluator.calculateMotionTimings();
    // Eight cycles are left for this step: the nine values add up to 21600 ns, and without the
    // 2200 ns of cycle 13 it is 19400 / 8 = 2425.
    EXPECT_EQ(timings.steps[1].average, 2425u);
    EXPECT_EQ(timings.steps[1].minimum, 2000u);
    EXPECT_EQ(timings.steps[1].maximum, 2800u);
    EXPECT_EQ(timings.steps[2].average, 744u); // (8 * 500 + 2700) / 9
    EXPECT_EQ(timings.steps[2].minimum, 500u);
    EXPECT_EQ(timings.steps[2].maximum, 2700u);
}

TEST_F(MotionTimingTest, ALineStartsUnderItsFirstFoundColumn)
{
    // Kinds 3, 4, 6 and 7 are present. The line's first bar stands under kind 3, and the 20 ticks
    // before kind 6 fill the place of the missing kind 5 as well. The range of cycles asked for
    // may be far wider than the recording.
    motionCycle(13, {-1, -1, 0, 10, -1, 20, 10});
    EXPECT_EQ(print([](TimeStampEvaluator& e) { e.printMotionTimingDetailed(0, 0xFFFFFFFF); }),
              "Timing for motion cycle from Sercos cycle 0 to Sercos cycle 4294967295\n" + MotionDetailHeader +
                  "\n  13                                      |   100ns   |         200ns         |   100ns   |"
                  "\n\n");
}

TEST_F(MotionTimingTest, ATableWhoseLastColumnChangesItsRoleInTheLastCycleIsAnError)
{
    for (std::uint32_t cycle = 10; cycle <= 14; ++cycle) {
        // Of cycles 10 to 14 the averages cover 11 to 13. Cycle 13 is the last of these and lacks
        // kind 7, so its line ends one column earlier than those before it. The evaluator answers
        // with an error line and with figures of 0.
        motionCycle(cycle, {0, 100, 100, 100, 100, 100, cycle == 13 ? -1 : 100});
    }
    EXPECT_EQ(print([](TimeStampEvaluator& e) { e.printMotionTimingAvg(); }),
              MotionHeader + "\n  Error           |" + "\n\n");
    const MotionTimings timings = evaluator.calculateMotionTimings();
    for (const MotionTimings::Figures& figures : timings.steps) {
        EXPECT_EQ(figures.average + figures.minimum + figures.maximum, 0u);
    }
}

// A step that took seconds (a task pre-empted, a debugger's halt) shows as long as it took:
// at 2^31 ns and beyond neither with a sign nor cut to its lower 32 bits; a record stamped
// seconds before the one ahead of it shows that far back. The 32-bit figures of the debug
// record cannot hold more than 0xFFFFFFFF ns and say that much.
TEST_F(MotionTimingTest, AStepOfSecondsShowsAsLongAsItTook)
{
    struct Row {
        const char* name;
        // "calculate values" in cycle 11, in ticks of 10 ns; 8 ticks longer in each later cycle.
        int ticks;
    };
    // The values lie close to the limits: 214748300 ticks are 2147483000 ns, and with the 640 ns
    // added by cycle 19 still 8 ns below 2^31. The second row starts 2 ns above 2^31, the fourth 4
    // ns above 2^32.
    for (const Row row : {Row{"below 2^31 ns", 214748300}, Row{"from 2^31 ns", 214748365},
                          Row{"three seconds", 300000000}, Row{"beyond 2^32 ns", 429496730},
                          Row{"twenty seconds", 2000000000}, Row{"three seconds back", -300000000}}) {
        SCOPED_TRACE(row.name);
        // In the first round the fixture is collecting already and the buffer is empty. Later
        // rounds come here after a stop, so this call clears the records of the row before.
        collector.startCollecting();
        for (std::uint32_t cycle = 10; cycle <= 20; ++cycle) {
            // Laid out by hand: motionCycle takes a negative step for a kind left out.
            const std::int64_t steps[7] = {0, 100, row.ticks + 8 * (static_cast<int>(cycle) - 11), 50, 50, 50, 50};
            std::uint32_t tick = cycle * 100000;
            for (int kind = 1; kind <= 7; ++kind) {
                // The cast makes a negative step wrap round in unsigned arithmetic. The record
                // then carries a tick just below 2^32, and the evaluator must read the difference
                // as a step back of three seconds.
                tick += static_cast<std::uint32_t>(steps[kind - 1]);
                at(cycle, tick, Kind::fromInt(static_cast<unsigned int>(kind)));
            }
        }
        const std::int64_t shortest = 10 * static_cast<std::int64_t>(row.ticks);
        // Cycle 19 is eight cycles after cycle 11: 8 * 8 = 64 ticks, or 640 ns, more. The mean
        // over the nine cycles lies in the middle, 320 ns above the shortest.
        const std::int64_t longest = shortest + 640;
        const std::int64_t average = shortest + 320;
        // A value of ten digits with its unit has 12 characters and overfills a column of 11, so
        // it stands between its bars without blanks. Shorter values could not be searched for in
        // this form.
        const auto shown = [](std::int64_t ns) { return "|" + std::to_string(ns) + "ns|"; };
        const std::string table = print([](TimeStampEvaluator& e) { e.printMotionTimingAvg(); });
        const std::size_t min = table.find("\n  Min ");
        const std::size_t max = table.find("\n  Max ");
        const std::size_t avg = table.find("\n  Avg ");
        // The offsets are checked before substr uses them: with a title missing, npos would give a
        // wrong slice or an exception instead of the table as the failure message.
        ASSERT_TRUE(min != std::string::npos && max != std::string::npos && avg != std::string::npos) << table;
        EXPECT_NE(table.substr(min, max - min).find(shown(shortest)), std::string::npos) << table;
        EXPECT_NE(table.substr(max, avg - max).find(shown(longest)), std::string::npos) << table;
        EXPECT_NE(table.substr(avg).find(shown(average)), std::string::npos) << table;
        const std::string detailed = print([](TimeStampEvaluator& e) { e.printMotionTimingDetailed(11, 11); });
        EXPECT_NE(detailed.find(shown(shortest)), std::string::npos) << detailed;

        const MotionTimings timings = evaluator.calculateMotionTimings();
        // Shows that the long step stays in its own figure and doesn't spoil the one ahead of it.
        EXPECT_EQ(timings.steps[0].average, 1000u) << "the steps around keep theirs";
        if (row.ticks > 0) {
            // Limits a time to what 32 bits can hold: 4294967300 ns become 4294967295. The row
            // with a step back is left out, as the figures are unsigned.
            const auto inRecord = [](std::int64_t ns) { return static_cast<std::uint32_t>(std::min<std::int64_t>(ns, 0xFFFFFFFF)); };
            EXPECT_EQ(timings.steps[1].minimum, inRecord(shortest));
            EXPECT_EQ(timings.steps[1].maximum, inRecord(longest));
            EXPECT_EQ(timings.steps[1].average, inRecord(average));
        }
    }
}

TEST_F(MotionTimingTest, AnEmptyRecordingHasNoFigures)
{
    // Without records the header still appears, but no Min, Max or Avg line, and the figures of
    // the record are 0.
    EXPECT_EQ(print([](TimeStampEvaluator& e) { e.printMotionTimingAvg(); }), MotionHeader + "\n\n");
    const MotionTimings timings = evaluator.calculateMotionTimings();
    for (const MotionTimings::Figures& figures : timings.steps) {
        EXPECT_EQ(figures.average + figures.minimum + figures.maximum, 0u);
    }
}

TEST_F(MotionTimingTest, OnlyMotionEventsWithoutArgumentsAreMeasured)
{
    for (std::uint32_t cycle = 1; cycle <= 3; ++cycle) {
        at(cycle, cycle * 1000, Kind::MotionCycleReadCyclicData);
        // One argument other than 0, here the fifth, is enough to make the event no motion event.
        // If it counted, the step would end after 5 ticks with 50 ns instead of the 300 ns
        // expected.
        at(cycle, cycle * 1000 + 5, Kind::MotionCycleUpdateDeviceStatus, args(0, 0, 0, 0, 1));
        at(cycle, cycle * 1000 + 30, Kind::MotionCycleUpdateDeviceStatus);
    }
    EXPECT_EQ(print([](TimeStampEvaluator& e) { e.printMotionTimingDetailed(2, 2); }),
              "Timing for motion cycle from Sercos cycle 2 to Sercos cycle 2\n" + MotionDetailHeader +
                  "\n  2               |   300ns   |"
                  "\n\n");
}

// One cycle of everything: motion, two user events, a drive's update and control, an axis.
// The axis's state changes in the cycle numbered 11 and its job starts in 12 (by step, when
// the cycle counter runs elsewhere); "calculate values" takes 30 ticks, and longer ticks
// more.
void recordFullCycle(TimeStampEvaluatorTest& test, std::uint32_t cycle, std::uint32_t step, std::uint32_t base,
                     std::uint32_t longer)
{
    const Args drive = args(2, 1, 3);
    const Args axis = args(Axis);
    test.at(cycle, base + 0, Kind::MotionCycleReadCyclicData);
    test.at(cycle, base + 10, Kind::UserEvent1);
    test.at(cycle, base + 20, Kind::MotionCycleUpdateDeviceStatus);
    test.at(cycle, base + 25, Kind::DeviceUpdateStatusBegin, drive);
    test.at(cycle, base + 35, Kind::DeviceUpdateStatusFinished);
    test.at(cycle, base + 40, Kind::MotionCycleCalculateValues);
    test.at(cycle, base + 45, Kind::AxisStartDeviceHandling, axis);
    test.at(cycle, base + 50, Kind::AxisStartPositionCalculation, axis);
    // The state change and the job belong to fixed steps and not to fixed cycle numbers, so the
    // trace stays comparable when the counter starts elsewhere.
    if (step == 11) {
        test.at(cycle, base + 55, Kind::AxisState, args(Axis, 2));
    }
    if (step == 12) {
        test.at(cycle, base + 55, Kind::UserStartedJob, args(Axis, 2));
        test.at(cycle, base + 56, Kind::Job, args(Axis, 2, 2));
    }
    // Moves the events from here on and leaves those above in place. The extra time thus falls
    // into the step from "calculate values" to "control device status", and also into the user and
    // axis times that span this point.
    base += longer;
    test.at(cycle, base + 60, Kind::AxisCyclicPartFinished, axis);
    test.at(cycle, base + 70, Kind::MotionCycleControlDeviceStatus);
    test.at(cycle, base + 72, Kind::DeviceControlBegin, drive);
    test.at(cycle, base + 80, Kind::DeviceControlFinished);
    test.at(cycle, base + 90, Kind::MotionCycleWriteCyclicData);
    test.at(cycle, base + 95, Kind::UserEvent2);
    test.at(cycle, base + 100, Kind::MotionCycleWriteAcyclicData);
    test.at(cycle, base + 110, Kind::MotionCycleFinished);
}

// The plain form for recordings away from the wrap: the cycle serves as step too, cycles are 1000
// ticks apart, and no time is added.
void recordFullCycle(TimeStampEvaluatorTest& test, std::uint32_t cycle)
{
    recordFullCycle(test, cycle, cycle, cycle * 1000, 0);
}

TEST_F(TimeStampEvaluatorTest, TheShortEvaluationOfAWholeRecording)
{
    for (std::uint32_t cycle = 10; cycle <= 13; ++cycle) {
        recordFullCycle(*this, cycle);
    }
    // These times follow from the ticks in recordFullCycle: motion events at 0, 20, 40, 70, 90,
    // 100 and 110 give steps of 20, 20, 30, 20, 10 and 10 ticks.
    const std::string averages =
        "\n  Min             |   200ns   |   200ns   |   300ns   |   200ns   |   100ns   |   100ns   |"
        "\n  Max             |   200ns   |   200ns   |   300ns   |   200ns   |   100ns   |   100ns   |"
        "\n  Avg             |   200ns   |   200ns   |   300ns   |   200ns   |   100ns   |   100ns   |";
    // The axis has events in columns 1, 3 and 8. The 5 ticks from column 1 to 3 span two columns,
    // as homing is missing; the 10 ticks from column 3 to 8 span five.
    const std::string axisLine =
        "          50ns         |                           100ns                           |";
    // Four cycles are recorded and the middle two evaluated. The cycles are alike in their times,
    // so Min, Max and Avg agree: user event 2 comes 85 ticks after event 1, the device update
    // takes 10 ticks and the device control 8. The trace shows cycles 11 and 12, the two with a
    // state change or a job.
    EXPECT_EQ(print([](TimeStampEvaluator& e) { e.printShort(); }),
              "User Timing from Sercos cycle 11 to Sercos cycle 12:\n" + UserHeader +
                  "\n  Min             |   850ns   |"
                  "\n  Max             |   850ns   |"
                  "\n  Avg             |   850ns   |"
                  "\n\n"
                  "Timing for Motion Cycle from Sercos cycle 11 to Sercos cycle 12\n" +
                  MotionHeader + averages +
                  "\n\n"
                  "Following devices found in log:\n"
                  "  Drive Sercos with TopoAddress 3\n"
                  "Timing for devices from Sercos cycle 11 to Sercos cycle 12\n"
                  "Timing for Device update status\n"
                  "           ||   Drive   |   Device  "
                  "\n           ||TopoAddress|   Update  "
                  "\n           ||     3     |  Finished "
                  "\n  Min             |   100ns   |"
                  "\n  Max             |   100ns   |"
                  "\n  Avg             |   100ns   |"
                  "\n\n"
                  "Timing for Control Device\n"
                  "           ||   Drive   |  Control  "
                  "\n           ||TopoAddress|   Device  "
                  "\n           ||     3     |  Finished "
                  "\n  Min             |    80ns   |"
                  "\n  Max             |    80ns   |"
                  "\n  Avg             |    80ns   |"
                  "\n\n"
                  "Following axis found in log:\n"
                  "  IEC axis handle: 0xe51d0010 - mapped axis num: 0\n"
                  "Timing for axis with IEC handle: 0xe51d0010 - mapped axis num: 0\n"
                  "From Sercos cycle 11 to Sercos cycle 12\n" +
                  AxisHeader + "\n  Min             |" + axisLine + "\n  Max             |" + axisLine +
                  "\n  Avg             |" + axisLine +
                  "\n\n"
                  "  SercosCycle:11 > AxisState(standstill)\n"
                  "  SercosCycle:12 > UserStartJob(Positioning) > Job:Positioning(executing)\n");
}

// What the evaluator makes of eleven cycles of everything from firstCycle on: the short
// evaluation, the detailed tables over the middle and over all eleven cycles, and the
// motion figures.
struct EvaluatedRun {
    // In the order of the evaluations called, which is the index used to compare two runs and to
    // report a difference.
    std::vector<std::string> texts;
    // Three numbers for each motion step: average, minimum, maximum. Step k therefore begins at
    // index 3 * k.
    std::vector<std::uint32_t> figures;
};

EvaluatedRun evaluateElevenCycles(TimeStampEvaluatorTest& test, std::uint32_t firstCycle, std::uint32_t firstTick)
{
    // A run before this one has left the collector stopped, so this start empties the buffer and
    // the eleven cycles stand alone.
    test.collector.startCollecting();
    for (std::uint32_t i = 0; i <= 10; ++i) {
        // The step number runs from 10 to 20 whatever the cycle counter shows, which puts the axis
        // events into the second and third cycle. Cycle i is 10 * i ticks longer than the first.
        recordFullCycle(test, firstCycle + i, 10 + i, firstTick + i * 1000, 10 * i);
    }
    // These sums may wrap: from firstCycle 0xFFFFFFFB the range goes from 0xFFFFFFFD to 3. The
    // upper bound is then the smaller number, and the evaluator must still take it for a range of
    // seven cycles.
    const std::uint32_t from = firstCycle + 2;
    const std::uint32_t to = firstCycle + 8;
    const std::uint32_t last = firstCycle + 10;
    EvaluatedRun run;
    for (const std::function<void(TimeStampEvaluator&)>& evaluation :
         std::vector<std::function<void(TimeStampEvaluator&)>>{
             [](TimeStampEvaluator& e) { e.printShort(); },
             [&](TimeStampEvaluator& e) { e.printMotionTimingDetailed(from, to); },
             [&](TimeStampEvaluator& e) { e.printDeviceTimingDetailed(from, to); },
             [&](TimeStampEvaluator& e) { e.printAxisTimingDetailed(-1, from, to); },
             [&](TimeStampEvaluator& e) { e.printUserTimingDetaild(from, to); },
             [&](TimeStampEvaluator& e) { e.printMotionTimingDetailed(firstCycle, last); },
             [&](TimeStampEvaluator& e) { e.printAxisTimingDetailed(0, firstCycle, last); }}) {
        run.texts.push_back(test.print(evaluation));
    }
    // Called after the texts, when print has already stopped the recording.
    for (const MotionTimings::Figures& figures : test.evaluator.calculateMotionTimings().steps) {
        run.figures.insert(run.figures.end(), {figures.average, figures.minimum, figures.maximum});
    }
    return run;
}

// The text with every cycle number it shows moved as if the recording had begun in cycle 10
// rather than in firstCycle: in the headings, the trace and the detailed lines' titles. A
// cycle number is the counter's unsigned value: one printed with a sign is not moved, and
// the text then differs from the recording's away from the wrap.
std::string asIfFromCycle10(const std::string& text, std::uint32_t firstCycle)
{
    const auto moved = [firstCycle](const std::string& number) {
        // Unsigned subtraction undoes the wrap: with a first cycle of 4294967290, cycle 2 becomes
        // 2 + 6 + 10 = 18, the number it has in the recording from cycle 10. stoull stops at the
        // blanks behind a line's title.
        return static_cast<std::uint32_t>(std::stoull(number)) - firstCycle + 10u;
    };
    // The first alternative finds cycle numbers in headings and in the trace, the second the title
    // of a detailed line: a digit and nine more digits or blanks. Taking the blanks along lets the
    // new number be padded to the same ten characters, so the table keeps its width.
    const std::regex numbered("(Sercos cycle |SercosCycle:)([0-9]+)|\n  ([0-9][0-9 ]{9})");
    std::string result;
    std::size_t copied = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), numbered); it != std::sregex_iterator(); ++it) {
        const std::smatch& match = *it;
        // Copies the text between the last match and this one unchanged; copied marks the end of
        // what has been handled. The return statement adds the rest after the last match.
        result.append(text, copied, static_cast<std::size_t>(match.position()) - copied);
        char replaced[32];
        if (match[1].matched) {
            std::snprintf(replaced, sizeof replaced, "%s%u", match[1].str().c_str(), moved(match[2].str()));
        } else {
            std::snprintf(replaced, sizeof replaced, "\n  %-10u", moved(match[3].str()));
        }
        result += replaced;
        copied = static_cast<std::size_t>(match.position() + match.length());
    }
    return result.append(text, copied);
}

struct RecordingPlace {
    // Names the position of the wrap and appears in the message when a comparison fails.
    const char* name;
    std::uint32_t firstCycle;
    std::uint32_t firstTick;
};

TEST_F(TimeStampEvaluatorTest, ARecordingAcrossTheCycleCountersWrapIsEvaluatedAsTheSameRecordingAwayFromIt)
{
    // The run that the others are measured against. It touches neither wrap, and the checks that
    // follow make sure that it holds real figures: equal but empty results would otherwise pass
    // the comparison.
    const EvaluatedRun away = evaluateElevenCycles(*this, 10, 0);
    // Away from the wrap the figures are real: over cycles 11 to 19 the step to "control
    // device status" takes 30 ticks and 10 more each cycle.
    EXPECT_EQ(away.figures[6], 800u) << "its average";
    EXPECT_EQ(away.figures[7], 400u) << "its minimum";
    EXPECT_EQ(away.figures[8], 1200u) << "its maximum";
    EXPECT_NE(away.texts[0].find("  SercosCycle:11 > AxisState(standstill)\n"
                                 "  SercosCycle:12 > UserStartJob(Positioning) > Job:Positioning(executing)\n"),
              std::string::npos)
        << away.texts[0];
    EXPECT_NE(away.texts[1].find("\n  18        "), std::string::npos) << away.texts[1];

    const std::uint32_t top = 0xFFFFFFFFu;
    // The offset from top decides where the wrap falls: with top - 9 the eleventh cycle is 0, with
    // top - 10 it is 0xFFFFFFFF and nothing wraps. 0x7FFFFFFB crosses into the numbers that would
    // be negative with a sign. In the last place the clock wraps between the fifth and sixth cycle
    // and the cycle counter one cycle later.
    for (const RecordingPlace& place : {RecordingPlace{"first cycle the counter's last", top, 0},
                                        RecordingPlace{"wrap after the first cycle", top - 1, 0},
                                        RecordingPlace{"wrap inside the detailed range", top - 4, 0},
                                        RecordingPlace{"wrap in the middle", top - 5, 0},
                                        RecordingPlace{"wrap before the last cycle", top - 9, 0},
                                        RecordingPlace{"last cycle the counter's last", top - 10, 0},
                                        RecordingPlace{"first cycle 0", 0, 0},
                                        RecordingPlace{"across the counter's half", 0x7FFFFFFBu, 0},
                                        RecordingPlace{"both counters wrap", top - 5, top - 4500}}) {
        SCOPED_TRACE(place.name);
        const EvaluatedRun run = evaluateElevenCycles(*this, place.firstCycle, place.firstTick);
        // The figures hold no cycle numbers and can be compared as they are, while the texts first
        // need their cycle numbers moved.
        EXPECT_EQ(run.figures, away.figures);
        for (std::size_t i = 0; i < away.texts.size(); ++i) {
            EXPECT_EQ(asIfFromCycle10(run.texts[i], place.firstCycle), away.texts[i]) << "evaluation " << i;
        }
    }
}

// The motion and axis tables are left out altogether, and each of the other sections says that it
// found nothing.
TEST_F(TimeStampEvaluatorTest, TheShortEvaluationOfAnEmptyRecordingListsNothing)
{
    EXPECT_EQ(print([](TimeStampEvaluator& e) { e.printShort(); }),
              "  No time stamps added by the user available - skip it\n\n"
              "Following devices found in log:\n"
              "  No devices found\n"
              "Following axis found in log:\n"
              "  No axis found\n");
}

TEST_F(TimeStampEvaluatorTest, NothingIsEvaluatedWhileRecording)
{
    const std::string refusal = "Function is not available while performance monitor is running.\n"
                                "Please call \"pmStop()\" and try again.\n";
    recordFullCycle(*this, 1);
    const std::vector<std::function<void()>> evaluations = {
        [this] { evaluator.printShort(); },
        [this] { evaluator.printMotionTimingDetailed(0, 5); },
        [this] { evaluator.printDeviceTimingDetailed(0, 5); },
        [this] { evaluator.printAxisTimingDetailed(-1, 0, 5); },
        [this] { evaluator.printUserTimingDetaild(0, 5); }};
    for (std::size_t i = 0; i < evaluations.size(); ++i) {
        // Uses printed directly, because the fixture's print would stop the collector and the
        // refusal would not appear.
        EXPECT_EQ(printed(evaluations[i]), refusal) << "evaluation " << i;
    }
    EXPECT_TRUE(evaluator.checkIfCollectorIsRunning());
    collector.stopCollecting();
    EXPECT_FALSE(evaluator.checkIfCollectorIsRunning());
}

TEST_F(TimeStampEvaluatorTest, RawRecordsShowTheirTimeInNanoseconds)
{
    at(12, 45, Kind::MotionCycleCalculateValues, args(1, 2, 3, 4, 5));
    // The largest values are used to check width and sign: 429496729 ticks are 4294967290 ns, just
    // within 32 bits, and an argument with all bits set must appear as an unsigned number of 20
    // digits.
    at(4294967295u, 429496729u, Kind::Exception, args(~0ull, 0, 1ull << 40));
    at(13, 0, Kind::MotionCycleFinished);
    const std::string heading = "Raw data stored in buffer:\n"
                                "  SercosCycle- Event : TimeStamp  :    Argument1     -    Argument2     -    "
                                "Argument3     -    Argument4     -    Argument5\n";
    // The number limits the output to the oldest records, so the third one is missing here. A
    // limit of 0 leaves the heading alone, and one above the buffer's length prints what there is.
    EXPECT_EQ(print([](TimeStampEvaluator& e) { e.printRaw(2); }),
              heading +
                  "          12 -     3 :        450 :                1 -                2 -                3 -      "
                  "          4 -                5\n"
                  "  4294967295 -    27 : 4294967290 : 18446744073709551615 -                0 -    1099511627776 -  "
                  "              0 -                0\n");
    EXPECT_EQ(print([](TimeStampEvaluator& e) { e.printRaw(0); }), heading);
    const std::string all = print([](TimeStampEvaluator& e) { e.printRaw(100); });
    // Two lines of heading and three records.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 5) << "all three records";
}

TEST_F(TimeStampEvaluatorTest, TheBufferStatusShowsLevelModeAndOverrun)
{
    at(1, 1, Kind::UserEvent1);
    EXPECT_EQ(print([](TimeStampEvaluator& e) { e.printBufferStatus(); }),
              "  Buffer level: 1 of 2000 entries used\n"
              "  Buffer mode is \"keep oldest\" (recording ends when buffer is full)\n");
    // An evaluator on a buffer of its own: two events in a ring of one record produce the overrun
    // at once. The shared collector is still needed to tell that no recording is running.
    TimeStampBuffer small(1);
    small.allowOverwrite(true);
    small.writeThreadSave(Kind::UserEvent1, nullptr, 0, 0);
    small.writeThreadSave(Kind::UserEvent1, nullptr, 0, 0);
    TimeStampEvaluator ofSmall(small, collector);
    EXPECT_EQ(printed([&] { ofSmall.printBufferStatus(); }),
              "  Buffer level: 1 of 1 entries used\n"
              "  Buffer mode is \"keep newest\" (ring buffer)\n"
              "  Buffer overrun has occurred\n");
}

TEST_F(TimeStampEvaluatorTest, DevicesAreListedByKindBusAndAddress)
{
    deviceCount = PerformanceTest::FixedCount(5);
    // The words are kind of device, bus and address. On the Sercos bus an encoder's third word is
    // split: 0x00801234 in the upper half is the IDN and 4 in the lower half the address. Numbers
    // without a name appear as Unknown, and 0xFFFFFFFF is printed as -1.
    const std::vector<Args> devices = {args(2, 1, 3),
                                       args(3, 1, (0x00801234ull << 32) | 4),
                                       args(1, 2, 7),
                                       args(9, 9, 0xFFFFFFFF),
                                       args(3, 2, 12)};
    // The second cycle repeats the devices. They must be listed once, in the order in which they
    // first occur.
    for (std::uint32_t cycle = 1; cycle <= 2; ++cycle) {
        for (const Args& device : devices) {
            at(cycle, cycle, Kind::DeviceUpdateStatusBegin, device);
        }
    }
    at(3, 3, Kind::DeviceUpdateStatusBegin, args(2, 1, 99));
    EXPECT_EQ(print([](TimeStampEvaluator& e) { e.printDeviceCount(); }),
              "Following devices found in log:\n"
              "  Drive Sercos with TopoAddress 3\n"
              "  Encoder Sercos with IDN 0x00801234 at Device with TopoAddress 4\n"
              "  SLC Event triggered with EventId 7\n"
              "  Unknown Unknown   -1\n"
              "  Encoder Event triggered with EventId 12\n");
    EXPECT_EQ(evaluator.getDeviceCount(), 5u) << "room for five: the sixth is not looked for";

    // A smaller count takes effect with the next search, which starts afresh and keeps the first
    // two devices. Without a source there is no room, so none is found.
    deviceCount = PerformanceTest::FixedCount(2);
    evaluator.findAllDevices();
    EXPECT_EQ(evaluator.getDeviceCount(), 2u);
    Performance::CountSources::setDeviceCountSource(nullptr);
    EXPECT_EQ(print([](TimeStampEvaluator& e) { e.printDeviceCount(); }),
              "Following devices found in log:\n"
              "  No devices found\n");
}

TEST_F(TimeStampEvaluatorTest, DeviceColumnsFollowTheDevicesInTheOrderFound)
{
    for (std::uint32_t cycle = 5; cycle <= 6; ++cycle) {
        const std::uint32_t base = cycle * 1000;
        // The encoder begins first and thus gets the left column, although the drive has the
        // smaller kind number. In cycle 6 the 20 ticks up to the drive's begin are shown as 200
        // ns, the 10 ticks up to the end as 100 ns.
        at(cycle, base, Kind::DeviceControlBegin, args(3, 2, 12));
        at(cycle, base + 20, Kind::DeviceControlBegin, args(2, 1, 3));
        at(cycle, base + 30, Kind::DeviceControlFinished);
    }
    // The update events lie in cycle 5 alone. The table for cycle 6 therefore has its columns,
    // which come from the whole recording, but no line.
    at(5, 4000, Kind::DeviceUpdateStatusBegin, args(3, 2, 12));
    at(5, 4001, Kind::DeviceUpdateStatusBegin, args(2, 1, 3));
    EXPECT_EQ(print([](TimeStampEvaluator& e) { e.printDeviceTimingDetailed(6, 6); }),
              "Timing for Device update status\n"
              "  Sercos   ||  Encoder  |   Drive   |   Device  "
              "\n  Cycle    ||  EventId  |TopoAddress|   Update  "
              "\n           ||     12    |     3     |  Finished "
              "\n\n"
              "Timing for Control Device\n"
              "  Sercos   ||  Encoder  |   Drive   |  Control  "
              "\n  Cycle    ||  EventId  |TopoAddress|   Device  "
              "\n           ||     12    |     3     |  Finished "
              "\n  6               |   200ns   |   100ns   |"
              "\n\n");
}

TEST_F(TimeStampEvaluatorTest, AxesAreFoundByTheirFirstEventsOfKinds12_23_26And27)
{
    axisCount = PerformanceTest::FixedCount(3);
    // Handles 0x99 and 0x98 come with kinds that don't introduce an axis and must not take up
    // room. Of the others, 0x30 comes first and counts once despite its second event, and 0x40
    // finds the three places taken.
    at(1, 1, Kind::UserStartedJob, args(0x99));
    at(1, 2, Kind::AxisStartHoming, args(0x98));
    at(1, 3, Kind::Exception, args(0x30, 1, 2));
    at(1, 4, Kind::AxisStartDeviceHandling, args(0x10));
    at(1, 5, Kind::AxisState, args(0x30, 2));
    at(1, 6, Kind::Job, args(0x20, 2, 2));
    at(1, 7, Kind::AxisState, args(0x40, 2));
    EXPECT_EQ(print([](TimeStampEvaluator& e) { e.printAxisCount(); }),
              "Following axis found in log:\n"
              "  IEC axis handle: 0x00000030 - mapped axis num: 0\n"
              "  IEC axis handle: 0x00000010 - mapped axis num: 1\n"
              "  IEC axis handle: 0x00000020 - mapped axis num: 2\n");

    // Mapped numbers run from 0 to 2 here, so axis 3 is refused, and the list of axes found
    // follows as help.
    EXPECT_EQ(print([](TimeStampEvaluator& e) { e.printAxisTimingDetailed(3, 0, 10); }),
              "Requested axis: 3 is not available\n"
              "Following axis found in log:\n"
              "  IEC axis handle: 0x00000030 - mapped axis num: 0\n"
              "  IEC axis handle: 0x00000010 - mapped axis num: 1\n"
              "  IEC axis handle: 0x00000020 - mapped axis num: 2\n");

    Performance::CountSources::setAxisCountSource(nullptr);
    EXPECT_EQ(print([](TimeStampEvaluator& e) { e.printAxisCount(); }),
              "Following axis found in log:\n"
              "  No axis found\n");
}

TEST_F(TimeStampEvaluatorTest, EveryAxisOrOneIsShownCycleByCycle)
{
    // Cycle 9 lies outside the ranges asked for and must not appear. The first axis takes as many
    // ticks as the cycle number, the second twice as many less one: in cycle 11 that is 110 ns and
    // 210 ns.
    for (std::uint32_t cycle = 9; cycle <= 11; ++cycle) {
        const std::uint32_t base = cycle * 1000;
        at(cycle, base, Kind::AxisStartDeviceHandling, args(Axis));
        at(cycle, base + 1, Kind::AxisStartDeviceHandling, args(OtherAxis));
        at(cycle, base + cycle, Kind::AxisCyclicPartFinished, args(Axis));
        at(cycle, base + 2 * cycle, Kind::AxisCyclicPartFinished, args(OtherAxis));
    }
    const std::string axisLine = "                                                                               |";
    const std::string oneAxis = "Timing for axis with IEC handle: 0xe51d0010 - mapped axis num: 0\n"
                                "From Sercos cycle 10 to Sercos cycle 11\n";
    const std::string detailHeader =
        "  Sercos   ||   start   |           |   start   |   enter   |   enter   |   leave   |   start   |    axis   "
        "\n  Cycle    ||   device  |   start   |  position |   motion  |  movement |  movement |   drive   |   cyclic  "
        "\n           ||  handling |   homing  |calculation|coordinator| deliverer | deliverer |  control  |  finished ";
    // Builds a line with one value across the seven fields between eight columns: 12 * 7 - 1 = 83
    // characters. Adding 1 before halving puts an odd blank in front: "100ns" leaves 78 blanks, 39
    // on both sides, while six characters would leave 39 before and 38 behind.
    auto lineOf = [](const char* cycle, const char* value) {
        std::string text = std::string("\n  ") + cycle + "              |";
        const std::string centred = std::string(value);
        const int width = 12 * 7 - 1;
        const int before = (width - static_cast<int>(centred.size()) + 1) / 2;
        return text + std::string(before, ' ') + centred +
               std::string(width - before - centred.size(), ' ') + "|";
    };
    EXPECT_EQ(print([](TimeStampEvaluator& e) { e.printAxisTimingDetailed(0, 10, 11); }),
              oneAxis + detailHeader + lineOf("10", "100ns") + lineOf("11", "110ns") + "\n\n");
    // The axis number -1 asks for all axes found, printed one after the other in mapped order.
    EXPECT_EQ(print([](TimeStampEvaluator& e) { e.printAxisTimingDetailed(-1, 11, 11); }),
              "Timing for axis with IEC handle: 0xe51d0010 - mapped axis num: 0\n"
              "From Sercos cycle 11 to Sercos cycle 11\n" +
                  detailHeader + lineOf("11", "110ns") +
                  "\n\n"
                  "Timing for axis with IEC handle: 0xe51d0020 - mapped axis num: 1\n"
                  "From Sercos cycle 11 to Sercos cycle 11\n" +
                  detailHeader + lineOf("11", "210ns") + "\n\n");
}

// The length is checked before an event is added, not after. With the user job the line has 68
// characters, so the job still joins it and takes it to 97; the error that follows then begins an
// indented line. Events of the other axis, the timing event of kind 12 and cycle 17 leave no
// trace. The exception's id is printed with its sign.
TEST_F(TimeStampEvaluatorTest, AnAxisTraceLineIsContinuedPast80Characters)
{
    at(15, 1, Kind::AxisState, args(Axis, 2));
    at(15, 2, Kind::AxisState, args(OtherAxis, 3));
    at(15, 3, Kind::UserStartedJob, args(Axis, 2));
    at(15, 4, Kind::Job, args(Axis, 2, 2));
    at(15, 5, Kind::ErrorOnAxis, args(Axis, 78, 18));
    at(15, 6, Kind::Exception, args(Axis, static_cast<unsigned long long>(-5), 30));
    at(15, 7, Kind::AxisStartDeviceHandling, args(Axis));
    at(16, 8, Kind::AxisState, args(Axis, 5));
    at(17, 9, Kind::AxisState, args(OtherAxis, 5));
    EXPECT_EQ(print([](TimeStampEvaluator& e) { e.printAxisEventTrace(0); }),
              "  SercosCycle:15 > AxisState(standstill) > UserStartJob(Positioning) > Job:Positioning(executing)\n"
              "     > ErrorOnAxis(Id:78,Source:AxisLimits) > Exception(Id:-5,Source:Encoder)\n"
              "  SercosCycle:16 > AxisState(discreteMotion)\n");
}

struct UnnamedValueCase {
    Kind::Type kind;
    Args arguments;
    const char* refusal;
};

TEST_F(TimeStampEvaluatorTest, AValueWithoutANameStopsTheTrace)
{
    // The values are numbers that have no name in their enumeration. For a job the type is
    // converted before the state: 21 is refused for its type, while 20 passes and the state 9 is
    // refused.
    const std::vector<UnnamedValueCase> cases = {
        {Kind::AxisState, args(Axis, 8), "Axis::PlcOpen::State type could not be converted"},
        {Kind::ErrorOnAxis, args(Axis, 1, 39), "Return value could not be converted"},
        {Kind::UserStartedJob, args(Axis, 21), "MotionJobType type could not be converted"},
        {Kind::Job, args(Axis, 21, 0), "MotionJobType type could not be converted"},
        {Kind::Job, args(Axis, 20, 9), "JobState::Type type could not be converted"},
        {Kind::Exception, args(Axis, 1, 1ull << 32), "Return value could not be converted"}};
    for (const UnnamedValueCase& c : cases) {
        SCOPED_TRACE(c.refusal);
        collector.startCollecting();
        // A valid event first, so that the test can show how far the trace came.
        at(1, 1, Kind::AxisState, args(Axis, 7));
        at(1, 2, c.kind, c.arguments);
        std::string refusal;
        const std::string output = print([&](TimeStampEvaluator& e) {
            // Caught within the action, so that print can still return what was written before the
            // refusal.
            try {
                e.printAxisEventTrace(0);
            } catch (const Util::EnumException_BadIntToEnumConversion& error) {
                refusal = error.what();
            }
        });
        EXPECT_EQ(refusal, c.refusal);
        // Of the refused event nothing is printed, not even its name: the values are converted
        // before the output begins.
        EXPECT_EQ(output, "  SercosCycle:1 > AxisState(synchronizedMotion)");
    }
}

TEST_F(TimeStampEvaluatorTest, UserEventsWithoutArgumentsAreTimedCycleByCycle)
{
    // Event 3 comes before event 1 in every cycle: its time since event 1 is negative.
    for (std::uint32_t cycle = 1; cycle <= 4; ++cycle) {
        at(cycle, cycle * 1000, Kind::UserEvent3);
        at(cycle, cycle * 1000 + 3 * cycle, Kind::UserEvent1);
        // Carries an argument and is therefore not timed. Its column stays without a bar, and the
        // time from event 1 to event 3 spans both fields.
        at(cycle, cycle * 1000 + 7, Kind::UserEvent2, args(1));
    }
    // Event 3 lies 3 * cycle ticks before event 1, which gives -60 ns in cycle 2 and -90 ns in
    // cycle 3. The columns keep the order of the kinds, whatever the order in time.
    EXPECT_EQ(print([](TimeStampEvaluator& e) { e.printUserTimingDetaild(2, 3); }),
              "User Timing:\n"
              "  Sercos   ||    user   |    user   |    user   "
              "\n  Cycle    ||   event   |   event   |   event   "
              "\n           ||     1     |     2     |     3     "
              "\n  2               |         -60ns         |"
              "\n  3               |         -90ns         |"
              "\n\n");
}

} // namespace
