// The platform's diagnostics stand-in that the publisher calls.

#include "Support/Diagnostics.hpp"
#include "common/TestFileScope.hpp"

#include "DiagnosticsRecordFixture.hpp"

#include <sstream>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

namespace Record = Support::Diagnostics;

class PlatformDiagnosticsTest : public DiagnosticsRecordFixture {};

TEST_F(PlatformDiagnosticsTest, KeepsBothCallsInOrderAndPrintsThem)
{
    // The arguments are component, source component, dictionary and index. The two ids differ here
    // so that swapped fields would show.
    EXPECT_EQ(DiagPublishDiagByIndex(0x11, 0x22, 1, 0), 0);
    EXPECT_EQ(DiagPublishDiagWithParamByIndex(0x11, 0x11, 1, 201, 7, 511, 0, 0x3FF8000000000000ull, 8), 0);

    const auto all = Record::published();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], (Record::Publication{1, false, 0x11, 0x22, 1, 0, {}, 0}));
    EXPECT_EQ(all[1], (Record::Publication{2, true, 0x11, 0x11, 1, 201, {7, 511, 0, 0x3FF8000000000000ull}, 8}));

    std::ostringstream os;
    Record::print(os);
    // Parameters print as 16 hex digits, so 511 appears as 0x00000000000001FF. A publication
    // without parameters ends after its index.
    EXPECT_EQ(os.str(), "Published diagnostics: 2 kept, 0 dropped\n"
                        "  #1 component 0x00000011 source 0x00000022 dictionary 1 index 0\n"
                        "  #2 component 0x00000011 source 0x00000011 dictionary 1 index 201 parameters "
                        "0x0000000000000007 0x00000000000001FF 0x0000000000000000 0x3FF8000000000000 flags 0x8\n");
}

TEST_F(PlatformDiagnosticsTest, RefusalIsReportedButStillRecorded)
{
    Record::setPublishResult(-5);
    // The configured result goes back to the caller, but it does not keep the call out of the
    // record.
    EXPECT_EQ(DiagPublishDiagByIndex(1, 1, 0, 3), -5);
    EXPECT_EQ(DiagPublishDiagWithParamByIndex(1, 1, 0, 4, 0, 0, 0, 0, 0), -5);
    EXPECT_EQ(Record::published().size(), 2u);
}

TEST_F(PlatformDiagnosticsTest, FullRecordKeepsTheLatestAndCountsTheDropped)
{
    // Three more than fit: messages 1, 2 and 3 are pushed out, and the oldest one left is number
    // 4. Sequence numbers are not reassigned when entries drop out.
    const std::uint32_t total = static_cast<std::uint32_t>(Record::Capacity) + 3;
    for (std::uint32_t i = 1; i <= total; ++i) {
        DiagPublishDiagByIndex(1, 1, 0, i);
    }
    const auto all = Record::published();
    ASSERT_EQ(all.size(), Record::Capacity);
    EXPECT_EQ(Record::droppedCount(), 3u);
    EXPECT_EQ(all.front().messageIndex, 4u);
    EXPECT_EQ(all.front().sequence, 4u);
    EXPECT_EQ(all.back().messageIndex, total);
    EXPECT_EQ(all.back().sequence, total);

    Record::clear();
    EXPECT_TRUE(Record::published().empty());
    EXPECT_EQ(Record::droppedCount(), 0u);
    // Clearing also restarts the numbering, so the next publication is 1 again.
    DiagPublishDiagByIndex(1, 1, 0, 9);
    EXPECT_EQ(Record::published().front().sequence, 1u);
}

TEST_F(PlatformDiagnosticsTest, TasksMayPublishAtTheSameTime)
{
    // The 4 * 100 publications must fit into the record's capacity, otherwise the oldest would
    // drop out and the size check below would fail.
    constexpr std::uint32_t Tasks = 4;
    constexpr std::uint32_t Each = 100;
    std::vector<std::thread> tasks;
    for (std::uint32_t t = 0; t < Tasks; ++t) {
        // t is captured by value because the loop changes it while the threads are already
        // running.
        tasks.emplace_back([t] {
            for (std::uint32_t i = 0; i < Each; ++i) {
                DiagPublishDiagWithParamByIndex(t, t, 1, i, t, i, 0, 0, 0);
            }
        });
    }
    for (auto& task : tasks) {
        task.join();
    }
    const auto all = Record::published();
    ASSERT_EQ(all.size(), Tasks * Each);
    // The order between tasks is open, so the expected next index is kept per task.
    std::vector<std::uint32_t> nextIndexOf(Tasks, 0);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Numbers without gap or repeat show that no two tasks were given the same one.
        EXPECT_EQ(all[i].sequence, i + 1);
        const auto task = all[i].componentId;
        // Has to come before the component id is used as an index into nextIndexOf.
        ASSERT_LT(task, Tasks);
        // Each task's publications appear whole and in its own order.
        EXPECT_EQ(all[i].messageIndex, nextIndexOf[task]);
        // The same counter was sent as index and as second parameter; a mixture of two calls would
        // make them disagree.
        EXPECT_EQ(all[i].parameters[1], nextIndexOf[task]);
        ++nextIndexOf[task];
    }
}

} // namespace
