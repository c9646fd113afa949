#include "Cds/AsyncCdsLoggerTask.hpp"
#include "CdsLoggerTestSupport.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "Util/TraceCapture.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_NAMESPACE {

using Cds::AsyncCdsLoggerTask;
using Cds::CdsLogger;

CdsLogger::QueueEntry sercosPhaseEntry()
{
    CdsLogger::QueueEntry entry{};
    entry.usageFlag = 1;
    entry.key = Cds::MessageDictionary::SercosPhase4Active;
    return entry;
}

TEST(AsyncCdsLoggerTask, RunsWithTheControllersSettings)
{
    const CdsLogger owner;
    const AsyncCdsLoggerTask task(owner);
    EXPECT_EQ(task.getName(), "AsyncCdsLoggerTask");
    EXPECT_EQ(task.getPriority(), 249u);
    EXPECT_EQ(task.getStackSize(), 20480u);
    EXPECT_FALSE(task.isRunning()) << "constructed, not started";
}

// Without a running task nothing drains the queue: it takes 50 entries, then every
// further send is lost and counted.
TEST(AsyncCdsLoggerTask, QueueHoldsFiftyEntriesThenCountsLosses)
{
    const CdsLogger owner;
    AsyncCdsLoggerTask task(owner);
    for (int i = 0; i < 50; ++i) {
        task.logAsync(sercosPhaseEntry());
    }
    EXPECT_EQ(task.getLostMessageCount(), 0u);
    task.logAsync(sercosPhaseEntry());
    task.logAsync(sercosPhaseEntry());
    EXPECT_EQ(task.getLostMessageCount(), 2u);
}

// Entries queued before the start wait in the queue; shutting down ends the thread.
TEST(AsyncCdsLoggerTask, WritesQueuedEntriesAfterStartAndEndsItsThreadOnShutDown)
{
    Util::Trace::Capture capture(1);
    const CdsLogger owner;
    Runtime::CmpLog log;
    AsyncCdsLoggerTask task(owner);
    task.setLogger(&log);
    task.logAsync(sercosPhaseEntry());
    task.start();
    ASSERT_TRUE(Runtime::testing::waitForLogEntries(log, 1, CdsTest::WaitMs));
    EXPECT_EQ(log.entries()[0].text, "Sercos Phase 4 active");
    EXPECT_EQ(log.entries()[0].infoId, 0x10000005);

    EXPECT_TRUE(task.shutDown());
    EXPECT_FALSE(task.isRunning());
    EXPECT_TRUE(Os::testing::waitForTaskExit(task, CdsTest::WaitMs));
    EXPECT_TRUE(task.shutDown()) << "a second shut-down has nothing to do";
    EXPECT_FALSE(capture.contains("could not be sent"));
}

// Whoever shows the runtime log waits for the task: when the wait says so, every entry queued
// before it is in the log. A task that does not run never gets there.
TEST(AsyncCdsLoggerTask, AWaitUntilWrittenEndsWithEveryEntryQueuedBeforeItInTheLog)
{
    const CdsLogger owner;
    Runtime::CmpLog log;
    AsyncCdsLoggerTask task(owner);
    task.setLogger(&log);
    EXPECT_TRUE(task.waitUntilWritten(0)) << "nothing queued";
    for (int i = 0; i < 40; ++i) {
        task.logAsync(sercosPhaseEntry());
    }
    EXPECT_FALSE(task.waitUntilWritten(20)) << "not started: nothing is written";
    EXPECT_EQ(log.size(), 0u);
    task.start();
    EXPECT_TRUE(task.waitUntilWritten(CdsTest::WaitMs));
    EXPECT_EQ(log.size(), 40u);

    // Entries lost to a full queue are not waited for: 50 fit while the task takes none.
    for (int i = 0; i < 60; ++i) {
        task.logAsync(sercosPhaseEntry());
    }
    EXPECT_TRUE(task.waitUntilWritten(CdsTest::WaitMs));
    EXPECT_GE(log.size(), 90u);
    EXPECT_TRUE(task.shutDown());
}

} // namespace
