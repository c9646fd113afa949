/*
 * Checks a bounded log that formats entries in printf style, hands them out as a list and prints
 * them as text for the host. Each test fills a log of its own through LogAdd and reads it back
 * with entries, size or show, so the tests do not depend on one another. Refused entries and
 * waiting for a second thread go through the free functions of the test hooks.
 */
#include "Runtime/CmpLog.hpp"
#include "Runtime/CmpLogTestHooks.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using Runtime::CmpLog;

TEST(CmpLog, KeepsEntriesInOrderWithAllTheirFields)
{
    CmpLog log;
    // The class goes in as LogClass::Error and is read back as the number 4. The arguments are
    // variadic, so 1500L must be a long to match %ld.
    EXPECT_EQ(log.LogAdd(0, 0x101A2500, Runtime::LogClass::Error, 0, 0x1000002D, "RTMP time exceeds the Sercos Cycle for %ld us",
                         1500L),
              Runtime::LogResultOk);
    EXPECT_EQ(log.LogAdd(7, 0x101A2503, Runtime::LogClass::Info, 0x22, 5, "%s", "second"), Runtime::LogResultOk);

    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].logHandle, 0u);
    EXPECT_EQ(entries[0].componentId, 0x101A2500u);
    EXPECT_EQ(entries[0].logClass, 4);
    EXPECT_EQ(entries[0].errorId, 0u);
    EXPECT_EQ(entries[0].infoId, 0x1000002D);
    EXPECT_EQ(entries[0].text, "RTMP time exceeds the Sercos Cycle for 1500 us");
    EXPECT_EQ(entries[1].logHandle, 7u);
    EXPECT_EQ(entries[1].errorId, 0x22u);
    EXPECT_EQ(entries[1].text, "second");
}

TEST(CmpLog, TextAsArgumentIsKeptVerbatim)
{
    CmpLog log;
    // The percent signs belong to the argument, not to the format. A second formatting pass over
    // the finished text would change it.
    const std::string reported = "Drive%n%s%x 100%";
    log.LogAdd(0, 1, Runtime::LogClass::Warning, 0, 1, "%s", reported.c_str());
    EXPECT_EQ(log.entries().at(0).text, reported);
}

TEST(CmpLog, RefusesAsManyEntriesAsTheHookAsks)
{
    CmpLog log;
    Runtime::testing::refuseLogEntries(log, 2);
    // The hook's count of 2 is used up by "a" and "b", so "c" is the first entry stored.
    EXPECT_EQ(log.LogAdd(0, 1, 1, 0, 1, "%s", "a"), Runtime::LogResultRefused);
    EXPECT_EQ(log.LogAdd(0, 1, 1, 0, 2, "%s", "b"), Runtime::LogResultRefused);
    EXPECT_EQ(log.LogAdd(0, 1, 1, 0, 3, "%s", "c"), Runtime::LogResultOk);
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "c");
}

TEST(CmpLog, PrintsOneLinePerEntryForTheHost)
{
    CmpLog log;
    log.LogAdd(0, 0x101A2500, Runtime::LogClass::Error, 0, 0x1000002D, "%s", "overrun");
    log.LogAdd(0, 0x101A2503, Runtime::LogClass::Info, 0x5, 0x10000000, "%s", "Sercos Phase NRT active");
    std::ostringstream out;
    log.show(out);
    // The class name is padded to ten columns, and the error part appears only for the entry whose
    // errorId is not 0: 0x5 prints as 0x00000005.
    EXPECT_EQ(out.str(), "Error     cmp 0x101A2500 info 0x1000002D: overrun\n"
                         "Info      cmp 0x101A2503 info 0x10000000 error 0x00000005: Sercos Phase NRT active\n");
    log.clear();
    EXPECT_EQ(log.size(), 0u);
}

TEST(CmpLog, DropsTheOldestBeyondItsCapacity)
{
    CmpLog log;
    for (std::size_t i = 0; i < CmpLog::Capacity + 3; ++i) {
        log.LogAdd(0, 1, 1, 0, 1, "%zu", i);
    }
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), CmpLog::Capacity);
    // The loop writes the numbers 0 to Capacity + 2. Three are too many, so "0", "1" and "2" go
    // and "3" is the oldest left.
    EXPECT_EQ(entries.front().text, "3");
    std::ostringstream out;
    log.show(out);
    // Searching backwards from position 0 can only match at the start, so this tests that the
    // output begins with the dropped count.
    EXPECT_EQ(out.str().rfind("(3 older log entries dropped)\n", 0), 0u);
}

TEST(CmpLog, WaitsForEntriesAddedByAnotherThread)
{
    CmpLog log;
    // Nothing has been written yet, so the wait gives up and answers false instead of blocking.
    EXPECT_FALSE(Runtime::testing::waitForLogEntries(log, 1, 1));
    std::thread writer([&] {
        for (int i = 0; i < 3; ++i) {
            log.LogAdd(0, 1, 1, 0, 1, "%d", i);
        }
    });
    // An EXPECT lets a failed wait still reach the join. Destroying a thread that was not joined
    // would end the whole test program.
    EXPECT_TRUE(Runtime::testing::waitForLogEntries(log, 3, 10000));
    writer.join();
    EXPECT_EQ(&CmpLog::instance(), &CmpLog::instance());
}

} // namespace
