/*
 * Checks the trace from its macros to a sink: which records pass an instance's threshold, when
 * streamed arguments are evaluated, how a settings string is applied and where a long text is cut.
 * The first test attaches a sink of its own and runs in a child process, because it ends that
 * process while another thread still traces. The others open a Capture for one instance and
 * threshold, which holds for the scope it lives in.
 */
#include "Util/Trace.hpp"
#include "Util/TraceCapture.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace ZV_TEST_FILE_NAMESPACE {

using Util::Trace::Severity;

int sideEffects = 0;
// Streamed into a record, it shows by its side effect whether the argument was evaluated.
int countedArgument()
{
    ++sideEffects;
    return 42;
}

// The module's motion task stops only when the module's graph goes, which may be after the
// process has begun taking down its statics: the trace stays in place to the end.
TEST(Trace, ATaskThatTracesWhileTheProcessEndsFindsTheTraceInPlace)
{
    // The child must leave with code 0; a crash while its statics go down would end it otherwise.
    // The empty pattern accepts whatever it prints.
    EXPECT_EXIT(
        {
            struct Kept : Util::Trace::SinkIf {
                void write(int, Severity, std::string_view) override { ++written; }
                std::atomic<unsigned> written{0};
            };
            auto* const kept = new Kept; // as a host's sink: never destroyed
            Util::Trace::addSink(*kept);
            Util::Trace::createInstance(8, Severity::info);
            Util::Trace::setConsoleOutput(false);
            std::thread([] {
                // Detached and endless, so it is still tracing while std::exit() runs. The wait
                // for 100 records makes sure that it has begun.
                for (;;) {
                    ZV_TRACE_INFO(8) << "still tracing";
                }
            }).detach();
            while (kept->written.load() < 100) {
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Trace, RecordsPassTheirInstanceThresholdOnly)
{
    Util::Trace::Capture capture(8, Severity::info);
    ZV_TRACE_FATAL(8) << "Transition " << 2 << " to " << 7 << " forbidden";
    ZV_TRACE_INFO(8) << "info passes";
    ZV_TRACE_DEBUG(8) << "debug is off";
    ZV_TRACE_ERROR(3) << "instance 3 does not exist here";

    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].instance, 8);
    EXPECT_EQ(lines[0].severity, Severity::fatal);
    EXPECT_EQ(lines[0].text, "Transition 2 to 7 forbidden");
    EXPECT_EQ(lines[1].text, "info passes");
}

TEST(Trace, ADisabledRecordEvaluatesNothing)
{
    Util::Trace::Capture capture(1, Severity::warning);
    sideEffects = 0;
    ZV_TRACE_VERBOSE(1) << countedArgument();
    // Disabled in the other way: by an instance this test never created, not by a threshold.
    ZV_TRACE_VERBOSE(99) << countedArgument();
    EXPECT_EQ(sideEffects, 0);
    ZV_TRACE_WARNING(1) << countedArgument();
    EXPECT_EQ(sideEffects, 1);
    EXPECT_TRUE(capture.contains("42"));
}

TEST(Trace, InstancesComeAndGoAndThresholdsAreRestored)
{
    // Starts without instance 5, so that the Capture itself has to bring it and take it away.
    Util::Trace::removeInstance(5);
    {
        Util::Trace::Capture capture(5, Severity::verbose);
        EXPECT_TRUE(Util::Trace::instanceExists(5));
        ZV_TRACE_VERBOSE(5) << "seen";
        EXPECT_EQ(capture.count("seen"), 1u);
    }
    EXPECT_FALSE(Util::Trace::instanceExists(5));
    EXPECT_FALSE(Util::Trace::isEnabled(5, Severity::fatal));
    EXPECT_FALSE(Util::Trace::isEnabled(-1, Severity::fatal));
    EXPECT_FALSE(Util::Trace::isEnabled(Util::Trace::InstanceCount, Severity::fatal));
}

TEST(Trace, ConfigureReadsSettingsOrChangesNothing)
{
    Util::Trace::Capture capture(0, Severity::none);
    EXPECT_TRUE(Util::Trace::configure("all=warning,7=verbose"));
    EXPECT_TRUE(Util::Trace::isEnabled(7, Severity::verbose));
    // Instance 3 keeps the level from "all", while the later entry replaces it for instance 7.
    EXPECT_TRUE(Util::Trace::isEnabled(3, Severity::warning));
    EXPECT_FALSE(Util::Trace::isEnabled(3, Severity::info));

    // The last string begins with a valid all=info: applied entry by entry it would open instance
    // 3 for info before the empty entry is refused, which the check after the loop would show.
    for (const char* bad : {"7", "7=loud", "12=info", "x=info", "all=info,"}) {
        EXPECT_FALSE(Util::Trace::configure(bad)) << bad;
    }
    EXPECT_TRUE(Util::Trace::isEnabled(7, Severity::verbose));
    EXPECT_FALSE(Util::Trace::isEnabled(3, Severity::info));
}

TEST(Trace, LongRecordsAreCutNotOverrun)
{
    Util::Trace::Capture capture(2, Severity::info);
    const std::string longText(3 * Util::Trace::Record::Capacity, 'x');
    // The first piece alone is three times the capacity, so "tail" arrives at a record already
    // full.
    ZV_TRACE_INFO(2) << longText << "tail";
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.size(), Util::Trace::Record::Capacity);
}

} // namespace
