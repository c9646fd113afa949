/*
 * Feeds 32-bit counter readings one after another to a Host::TraceCycle and compares the 64-bit
 * values it returns. The object carries state between calls, so the order of the readings matters.
 */
#include "TraceCycle.hpp"

#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

struct Rows {
    const char* name;
    std::vector<std::uint32_t> counters;
    std::vector<std::uint64_t> column;
};

// The trace's cycle column counts on where the module's 32-bit counter starts again from 0,
// from wherever the counter stood at the first row.
TEST(TraceCycle, TheColumnCountsOnThroughTheCountersWrap)
{
    const std::uint64_t wrap = std::uint64_t{1} << 32;
    // A reading below the one before it means one wrap: 3 after 0xFFFFFFF0 gives 2^32 + 3. An
    // equal reading adds none.
    const std::vector<Rows> table = {
        {"away from the wrap", {10, 11, 12}, {10, 11, 12}},
        {"across the wrap", {0xFFFFFFFEu, 0xFFFFFFFFu, 0, 1}, {wrap - 2, wrap - 1, wrap, wrap + 1}},
        {"cycles without a row across it", {0xFFFFFFF0u, 3, 40}, {wrap - 16, wrap + 3, wrap + 40}},
        {"the first row at 0", {0, 1}, {0, 1}},
        {"one cycle read twice", {0xFFFFFFFFu, 0xFFFFFFFFu, 0}, {wrap - 1, wrap - 1, wrap}}};
    for (const Rows& rows : table) {
        // Fresh for each row, or wraps from one sequence would carry into the next.
        Host::TraceCycle column;
        std::vector<std::uint64_t> written;
        for (const std::uint32_t counter : rows.counters) {
            written.push_back(column.of(counter));
        }
        EXPECT_EQ(written, rows.column) << rows.name;
    }
}

TEST(TraceCycle, AfterARestartTheColumnStartsAtTheCounterAgain)
{
    Host::TraceCycle column;
    column.of(0xFFFFFFFFu);
    EXPECT_EQ(column.of(5), (std::uint64_t{1} << 32) + 5);
    column.restart();
    // Without the restart, 7 after 5 would still be past the wrap: 2^32 + 7.
    EXPECT_EQ(column.of(7), 7u);
}

} // namespace ZV_TEST_FILE_NAMESPACE
