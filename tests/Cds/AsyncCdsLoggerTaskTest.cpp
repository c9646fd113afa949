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

} // namespace
