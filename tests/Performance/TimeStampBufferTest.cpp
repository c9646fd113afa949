/*
 * Exercises a TimeStampBuffer of fixed size, first from one thread and then from two. The helpers
 * number the events: writeEvent builds event n from n alone, and expectEvent recomputes the same
 * fields from a record read back, so a test can tell which event a record holds. Positions given
 * to read count from the oldest record kept, and refusalOf turns the exception for a missing
 * position into text. The threaded tests join both writers before they read, because their checks
 * need a recording that no longer changes.
 */
#include "Performance/TimeStampBuffer.hpp"

#include "Performance/PerformanceMonitorException.hpp"
#include "Performance/PerformanceTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using Performance::EventData;
using Performance::PerformanceMonitorException_IllegalBufferEntry;
using Performance::TimestampEvent;
using Performance::TimeStampBuffer;
using PerformanceTest::args;

// Event n (1 ..): kind n, cycle 100 + n, time stamp 1000 + n, arguments n, 2n, 3n, 4n, 5n.
void writeEvent(TimeStampBuffer& buffer, unsigned int n)
{
    const auto a = args(n, 2 * n, 3 * n, 4 * n, 5 * n);
    buffer.writeThreadSave(TimestampEvent::fromInt(n), a.data(), 1000 + n, 100 + n);
}

// The factors here must match those in writeEvent: for n = 3 the record has to hold cycle 103,
// time stamp 1003 and arguments 3, 6, 9, 12, 15. Change one helper and the other has to follow.
void expectEvent(const EventData& record, unsigned int n)
{
    EXPECT_EQ(record.eventType, n);
    EXPECT_EQ(record.cycleCounter, 100 + n);
    EXPECT_EQ(record.timeStamp, 1000 + n);
    EXPECT_EQ(record.reserved, 0u);
    for (unsigned int i = 0; i < EventData::NumberOfArguments; ++i) {
        EXPECT_EQ(record.args[i], (i + 1ull) * n) << "argument " << i + 1;
    }
}

// Returns the exception's text so that a test can compare it directly. The fallback text differs
// from the expected message, so a read that succeeds where it should be refused fails the
// comparison.
std::string refusalOf(const TimeStampBuffer& buffer, unsigned int index)
{
    try {
        buffer.read(index);
    } catch (const PerformanceMonitorException_IllegalBufferEntry& e) {
        return e.what();
    }
    return "no refusal";
}

struct FullBufferCase {
    bool overwrite;
    // Position i in this list is what read(i) must return, so the first number is the oldest event
    // that survives.
    std::vector<unsigned int> eventsOldestFirst;
};

class FullBufferTest : public ::testing::TestWithParam<FullBufferCase> {};

// Five events meet three records. With overwriting off, events 4 and 5 are dropped and 1, 2, 3
// stay. With it on, 4 takes the place of 1 and 5 that of 2, so position 0 moves on to event 3.
// Events are lost either way, hence the overrun flag in both modes.
TEST_P(FullBufferTest, ThreeRecordsOfFiveEventsAreTheFirstOrTheLastThree)
{
    TimeStampBuffer buffer(3);
    buffer.allowOverwrite(GetParam().overwrite);
    for (unsigned int n = 1; n <= 5; ++n) {
        writeEvent(buffer, n);
    }
    EXPECT_EQ(buffer.length(), 3u);
    EXPECT_EQ(buffer.maxEntries(), 3u);
    EXPECT_TRUE(buffer.isOverrun());
    EXPECT_EQ(buffer.isOverwriteAllowed(), GetParam().overwrite);
    for (unsigned int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expectEvent(*buffer.read(i), GetParam().eventsOldestFirst[i]);
    }
    EXPECT_EQ(refusalOf(buffer, buffer.length()), "Requested entry number does not exist");
}

INSTANTIATE_TEST_SUITE_P(BothModes, FullBufferTest,
                         ::testing::Values(FullBufferCase{false, {1, 2, 3}}, FullBufferCase{true, {3, 4, 5}}));

TEST(TimeStampBuffer, ReadsOnlyWhatWasWrittenAndForgetsItOnReset)
{
    TimeStampBuffer buffer(4);
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_FALSE(buffer.isOverrun());
    EXPECT_FALSE(buffer.isOverwriteAllowed());
    EXPECT_EQ(refusalOf(buffer, 0), "Requested entry number does not exist");

    writeEvent(buffer, 1);
    writeEvent(buffer, 2);
    EXPECT_EQ(buffer.length(), 2u);
    expectEvent(*buffer.read(1), 2);
    EXPECT_EQ(refusalOf(buffer, 2), "Requested entry number does not exist");

    buffer.allowOverwrite(true);
    // Events 3 and 4 fill the four records, 5 and 6 run over the oldest. This brings about the
    // overrun state that reset has to clear.
    for (unsigned int n = 3; n <= 6; ++n) {
        writeEvent(buffer, n);
    }
    ASSERT_TRUE(buffer.isOverrun());
    buffer.reset();
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_FALSE(buffer.isOverrun());
    EXPECT_TRUE(buffer.isOverwriteAllowed()) << "the mode is kept";
    writeEvent(buffer, 7);
    EXPECT_EQ(buffer.length(), 1u);
    expectEvent(*buffer.read(0), 7);
}

TEST(TimeStampBuffer, MissingArgumentsAreRecordedAsZeros)
{
    TimeStampBuffer buffer(2);
    // A null argument pointer is valid and stands for five zero words.
    buffer.writeThreadSave(TimestampEvent::MotionCycleFinished, nullptr, 5, 6);
    const EventData& record = *buffer.read(0);
    EXPECT_EQ(record.eventType, 7u);
    for (const unsigned long long argument : record.args) {
        EXPECT_EQ(argument, 0u);
    }
}

TEST(TimeStampBuffer, ABufferWithoutRoomDropsEverythingInBothModes)
{
    for (const bool overwrite : {false, true}) {
        TimeStampBuffer buffer(0);
        buffer.allowOverwrite(overwrite);
        for (unsigned int n = 1; n <= 3; ++n) {
            writeEvent(buffer, n);
        }
        EXPECT_EQ(buffer.length(), 0u);
        // The length stays 0, so the overrun flag is what shows that events were dropped.
        EXPECT_TRUE(buffer.isOverrun());
        EXPECT_EQ(refusalOf(buffer, 0), "Requested entry number does not exist");
    }
}

TEST(TimeStampBuffer, TheRingKeepsItsOrderOverManyLaps)
{
    TimeStampBuffer buffer(3);
    buffer.allowOverwrite(true);
    for (unsigned int n = 1; n <= 20; ++n) {
        writeEvent(buffer, n);
        const unsigned int length = n < 3 ? n : 3;
        ASSERT_EQ(buffer.length(), length);
        for (unsigned int i = 0; i < length; ++i) {
            // The newest event n sits at the last position. After event 5 the length is 3, and
            // position 0 must hold 5 - 3 + 1 + 0 = 3.
            ASSERT_EQ(buffer.read(i)->eventType, n - length + 1 + i) << "after " << n << ", record " << i;
        }
    }
}

// Two tasks recording at once into a buffer that keeps the oldest: each claims records of
// its own, so every record holds one whole event and each task's events keep their order.
TEST(TimeStampBuffer, TwoWritersClaimDistinctRecords)
{
    constexpr unsigned int PerWriter = 20000;
    // Ten records more than the 40000 events need, so an overrun here would mean that a record was
    // claimed without an event.
    TimeStampBuffer buffer(2 * PerWriter + 10);
    auto writer = [&buffer](unsigned long long id) {
        for (unsigned int n = 0; n < PerWriter; ++n) {
            // The words check one another: writer 2 with n = 5 stores 2000005 and its complement.
            // A record mixed from two events breaks one of these relations. PerWriter has to stay
            // below 1000000, or the sums of the two writers would overlap.
            const auto a = args(id, n, id * 1000000 + n, ~(id * 1000000 + n), 0);
            buffer.writeThreadSave(TimestampEvent::UserEvent1, a.data(), n, n);
        }
    };
    std::thread first(writer, 1);
    std::thread second(writer, 2);
    first.join();
    second.join();

    ASSERT_EQ(buffer.length(), 2 * PerWriter);
    EXPECT_FALSE(buffer.isOverrun());
    // Indexed by writer id, so entry 0 stays unused. Starting at -1 makes 0 the first number
    // expected, and each later one must be exactly one higher, which reveals lost, doubled and
    // swapped events.
    long long lastOf[3] = {-1, -1, -1};
    for (unsigned int i = 0; i < buffer.length(); ++i) {
        const EventData& record = *buffer.read(i);
        const unsigned long long id = record.args[0];
        ASSERT_TRUE(id == 1 || id == 2) << "record " << i;
        ASSERT_EQ(record.args[2], id * 1000000 + record.args[1]) << "record " << i;
        ASSERT_EQ(record.args[3], ~record.args[2]) << "record " << i;
        ASSERT_EQ(static_cast<long long>(record.args[1]), lastOf[id] + 1) << "record " << i;
        lastOf[id] = static_cast<long long>(record.args[1]);
    }
}

// The ring under two writers: it stays full and in bounds, and holds only their events. (A
// writer held up for a whole lap shares its record with another, so a record may mix
// the words of two events.)
TEST(TimeStampBuffer, TwoWritersKeepTheRingFull)
{
    TimeStampBuffer buffer(1000);
    buffer.allowOverwrite(true);
    auto writer = [&buffer](unsigned long long id) {
        for (unsigned int n = 0; n < 20000; ++n) {
            const auto a = args(id, n);
            buffer.writeThreadSave(TimestampEvent::UserEvent1, a.data(), n, n);
        }
    };
    std::thread first(writer, 1);
    std::thread second(writer, 2);
    first.join();
    second.join();

    ASSERT_EQ(buffer.length(), 1000u);
    EXPECT_TRUE(buffer.isOverrun());
    for (unsigned int i = 0; i < buffer.length(); ++i) {
        const unsigned long long id = buffer.read(i)->args[0];
        ASSERT_TRUE(id == 1 || id == 2) << "record " << i;
    }
}

// A writer held up between claiming the last record and wrapping the index can be
// overtaken by a whole lap of the other: the ring must go on recording all the same.
TEST(TimeStampBuffer, TheRingGoesOnRecordingAfterOneWriterOvertookAnother)
{
    for (int run = 0; run < 5; ++run) {
        // With a single record, each claim takes the last record and has to wrap the index, which
        // makes the overtaking likely. It still depends on timing, hence the several runs.
        TimeStampBuffer buffer(1);
        buffer.allowOverwrite(true);
        auto writer = [&buffer] {
            for (unsigned int n = 0; n < 100000; ++n) {
                buffer.writeThreadSave(TimestampEvent::UserEvent1, nullptr, n, n);
            }
        };
        std::thread first(writer);
        std::thread second(writer);
        first.join();
        second.join();

        // Written after both threads have ended: an index left beyond the end would drop this
        // event, and record 0 would still hold one of kind UserEvent1.
        writeEvent(buffer, 7);
        ASSERT_EQ(buffer.length(), 1u);
        expectEvent(*buffer.read(0), 7);
    }
}

} // namespace
