/*
 * Turns shell calls into calls on the collector, which is switched, armed and queried, and on the
 * evaluator, which prints. The commands hand a lambda to run, which fetches both objects from the
 * factory anew each time, so no pointer to them is kept here between calls. Commands that start,
 * stop or arm recording go through runThenShowStatus, so the user sees the resulting state at
 * once. The printing commands turn zeros into "everything" first and then capture the adjusted
 * arguments by value.
 */
#include "Performance/PerformanceMonitorShellCommands.hpp"

#include "Performance/EventData.hpp"
#include "Performance/PerformanceMonitorException.hpp"
#include "Performance/PerformanceMonitorFactory.hpp"
#include "Performance/TimeStampCollector.hpp"
#include "Performance/TimeStampEvaluator.hpp"
#include "Util/Exceptions.hpp"

#include <cstdint>
#include <cstdio>
#include <exception>

namespace {

using Performance::PerformanceMonitorFactory;
using Performance::TimeStampCollector;
using Performance::TimeStampEvaluator;

// With a start of 0 this end takes in the whole range of the 32-bit cycle counter.
constexpr unsigned int LastCycle = 0xFFFFFFFFu;
// The evaluator clips the count to the number of stored records, so the largest count asks for all
// of them.
constexpr unsigned int AllRecords = 0xFFFFFFFFu;

// Runs one command on the monitor: 0 before it exists, else the command's answer, or -1
// with the failure printed in one line (the monitor's own texts are written for the user;
// others, naming what threw, stay in the developer trace). Nothing may leave a shell command.
template <typename Command>
int run(Command command) noexcept
{
    // Stays -1 unless the command returns normally, because an exception leaves the assignment
    // below undone.
    int result = -1;
    try {
        TimeStampCollector* const collector = PerformanceMonitorFactory::getCollector();
        TimeStampEvaluator* const evaluator = PerformanceMonitorFactory::getEvaluator();
        // The absence of the monitor is not printed. Its answer, 0, is also that of a command that
        // worked and of a query whose answer is no.
        if (!PerformanceMonitorFactory::isInitialized() || collector == nullptr || evaluator == nullptr) {
            return 0;
        }
        result = command(*collector, *evaluator);
    } catch (const Performance::PerformanceMonitorException& e) {
        std::printf("performance monitor command failed (%s)\n", e.what());
    } catch (const Util::EnumException&) {
        std::printf("performance monitor command failed (a value that is none of those it may take)\n");
    } catch (...) {
        std::printf("performance monitor command failed (an internal failure of the module)\n");
    }
    // Reached after success and after a caught failure alike, so buffered text is out before the
    // command returns.
    std::fflush(stdout);
    return result;
}

// The cycle 0 makes the condition match in any cycle. The arguments are widened with zeros, so
// 0xFFFFFFFF given here is compared as 0x00000000FFFFFFFF.
Performance::EventData conditionOf(unsigned int kind, unsigned int a1, unsigned int a2, unsigned int a3,
                                   unsigned int a4, unsigned int a5)
{
    Performance::EventData condition;
    condition.eventType = kind;
    condition.cycleCounter = 0;
    condition.args[0] = a1;
    condition.args[1] = a2;
    condition.args[2] = a3;
    condition.args[3] = a4;
    condition.args[4] = a5;
    return condition;
}

// Runs an arming command, then shows the status whatever became of it.
template <typename Command>
int runThenShowStatus(Command command) noexcept
{
    // Asked here as well as in run, because pmStatus prints its heading before it looks for the
    // monitor.
    if (!PerformanceMonitorFactory::isInitialized()) {
        return 0;
    }
    // Kept across pmStatus, so the caller gets the answer of the command itself and not that of
    // the status. A refused kind, for example, still ends in -1 after the status has been shown.
    const int result = run(command);
    pmStatus();
    return result;
}

// Only the pair 0, 0 is widened, to 0 .. 0xFFFFFFFF. A range such as 5 .. 0 is left alone and runs
// across the counter's wrap. Callers must do this before their lambda copies the two values.
void cycleRange(unsigned int& from, unsigned int& to)
{
    if (from == 0 && to == 0) {
        to = LastCycle;
    }
}

} // namespace

extern "C" {

int pmStatus()
{
    std::printf("PerformanceMonitor status:\n");
    std::fflush(stdout);
    return run([](TimeStampCollector& collector, TimeStampEvaluator& evaluator) {
        evaluator.printBufferStatus();
        std::printf(collector.isEnabled() ? "  Performance monitor is enabled.\n"
                                          : "  Performance monitor is disabled.\n");
        std::printf(collector.isCollectingTimeStamps() ? "  Events and TimeStamps gets collected\n"
                                                       : "  Only Events gets collected (no TimeStamps)\n");
        std::printf(collector.isCollecting() ? "  PerformanceMonitor is collecting...\n"
                                             : "  PerformanceMonitor is not collecting\n");
        return 0;
    });
}

int pmEnable()
{
    return run([](TimeStampCollector& collector, TimeStampEvaluator&) {
        collector.setEnabled(true);
        return 0;
    });
}

// Clears only the flag. A recording that is under way goes on, and pmStop has no effect until the
// monitor is enabled again, whereas pmStopcollecting still ends it.
int pmDisable()
{
    return run([](TimeStampCollector& collector, TimeStampEvaluator&) {
        collector.setEnabled(false);
        return 0;
    });
}

// While the monitor is disabled this changes nothing and still returns 0; the status printed
// afterwards tells the user why. When a recording is already running, its records are kept.
int pmStart()
{
    return runThenShowStatus([](TimeStampCollector& collector, TimeStampEvaluator&) {
        if (collector.isEnabled()) {
            collector.startCollecting();
        }
        return 0;
    });
}

int pmStop()
{
    return runThenShowStatus([](TimeStampCollector& collector, TimeStampEvaluator&) {
        if (collector.isEnabled()) {
            collector.stopCollecting();
        }
        return 0;
    });
}

// Stores the condition and returns; recording begins later, in the task whose event matches. If a
// recording is running, the condition waits until that one has ended.
int pmStartOn(unsigned int kind, unsigned int a1, unsigned int a2, unsigned int a3, unsigned int a4,
              unsigned int a5)
{
    return runThenShowStatus([=](TimeStampCollector& collector, TimeStampEvaluator&) {
        if (collector.isEnabled()) {
            collector.setStartCondition(conditionOf(kind, a1, a2, a3, a4, a5));
        }
        return 0;
    });
}

int pmStopOn(unsigned int kind, unsigned int a1, unsigned int a2, unsigned int a3, unsigned int a4,
             unsigned int a5)
{
    return runThenShowStatus([=](TimeStampCollector& collector, TimeStampEvaluator&) {
        if (collector.isEnabled()) {
            collector.setStopCondition(conditionOf(kind, a1, a2, a3, a4, a5));
        }
        return 0;
    });
}

int pmStartcollecting()
{
    return run([](TimeStampCollector& collector, TimeStampEvaluator&) {
        collector.startCollecting();
        return 0;
    });
}

int pmStopcollecting()
{
    return run([](TimeStampCollector& collector, TimeStampEvaluator&) {
        collector.stopCollecting();
        return 0;
    });
}

// Affects only the measuring points that take a time stamp. Plain events are recorded whatever the
// flag says.
int pmEnableTimeStamp(int flag)
{
    return run([flag](TimeStampCollector& collector, TimeStampEvaluator&) {
        collector.setCollectTimeStamps(flag != 0);
        return 0;
    });
}

int pmCollecttimestamps(int flag) { return pmEnableTimeStamp(flag); }

int pmBufferOverwrite(int flag)
{
    return run([flag](TimeStampCollector& collector, TimeStampEvaluator&) {
        collector.allowOverwrite(flag != 0);
        return 0;
    });
}

int pmAllowoverwrite(int flag) { return pmBufferOverwrite(flag); }

// The queries answer 1 or 0, so -1 remains distinct as the mark of a failure.
int pmIscollecting()
{
    return run([](TimeStampCollector& collector, TimeStampEvaluator&) { return collector.isCollecting() ? 1 : 0; });
}

int pmIscollecttimestampenabled()
{
    return run([](TimeStampCollector& collector, TimeStampEvaluator&) {
        return collector.isCollectingTimeStamps() ? 1 : 0;
    });
}

int pmIsoverrun()
{
    return run([](TimeStampCollector& collector, TimeStampEvaluator&) { return collector.isOverrun() ? 1 : 0; });
}

int pmIsoverwriteallowed()
{
    return run(
        [](TimeStampCollector& collector, TimeStampEvaluator&) { return collector.isOverwriteAllowed() ? 1 : 0; });
}

int pmPrintRaw(unsigned int n)
{
    return run([n](TimeStampCollector&, TimeStampEvaluator& evaluator) {
        evaluator.printRaw(n == 0 ? AllRecords : n);
        return 0;
    });
}

int pmPrintShort()
{
    return run([](TimeStampCollector&, TimeStampEvaluator& evaluator) {
        evaluator.printShort();
        return 0;
    });
}

int pmPrintTimingMotion(unsigned int from, unsigned int to)
{
    cycleRange(from, to);
    return run([from, to](TimeStampCollector&, TimeStampEvaluator& evaluator) {
        evaluator.printMotionTimingDetailed(from, to);
        return 0;
    });
}

int pmPrintTimingDevice(unsigned int from, unsigned int to)
{
    cycleRange(from, to);
    return run([from, to](TimeStampCollector&, TimeStampEvaluator& evaluator) {
        evaluator.printDeviceTimingDetailed(from, to);
        return 0;
    });
}

int pmPrintTimingAxis(int axis, unsigned int from, unsigned int to)
{
    // Must come before cycleRange, which would replace the 0 in to and so hide that all three were
    // 0. Axis 0 alone over all cycles is still reachable: 0, 0, 0xFFFFFFFF keeps the axis at 0 and
    // already spans the whole counter.
    if (axis == 0 && from == 0 && to == 0) {
        axis = -1;
    }
    cycleRange(from, to);
    return run([axis, from, to](TimeStampCollector&, TimeStampEvaluator& evaluator) {
        evaluator.printAxisTimingDetailed(axis, from, to);
        return 0;
    });
}

int pmPrintTimingUser(unsigned int from, unsigned int to)
{
    cycleRange(from, to);
    return run([from, to](TimeStampCollector&, TimeStampEvaluator& evaluator) {
        evaluator.printUserTimingDetaild(from, to);
        return 0;
    });
}
}
