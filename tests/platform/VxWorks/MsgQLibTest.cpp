/*
 * Exercises the message queue calls: refused arguments, order, capacity, cutting of long messages,
 * and a second thread blocked in a receive. Failures come back as ERROR or a null id, in some
 * cases checked together with errno. Tests that need a queue create and delete their own, and the
 * threaded ones join the receiver before reading what it stored.
 */
#include "VxWorks/msgQLib.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace std::chrono_literals;

TEST(MsgQ, RefusesSenselessSizes)
{
    EXPECT_EQ(msgQCreate(0, 332, MSG_Q_FIFO), nullptr);
    EXPECT_EQ(msgQCreate(50, 0, MSG_Q_FIFO), nullptr);
    EXPECT_EQ(msgQSend(nullptr, "x", 1, NO_WAIT, MSG_PRI_NORMAL), ERROR);
    char buffer[4];
    EXPECT_EQ(msgQReceive(nullptr, buffer, sizeof buffer, NO_WAIT), ERROR);
    EXPECT_EQ(msgQDelete(nullptr), ERROR);
}

TEST(MsgQ, FirstInFirstOutAndFullWithNoWait)
{
    MSG_Q_ID queue = msgQCreate(3, 8, MSG_Q_FIFO);
    ASSERT_NE(queue, nullptr);
    // The lengths include the terminator, 4 for "one", so the received bytes can be compared as a
    // string.
    EXPECT_EQ(msgQSend(queue, "one", 4, NO_WAIT, MSG_PRI_NORMAL), OK);
    EXPECT_EQ(msgQSend(queue, "two", 4, NO_WAIT, MSG_PRI_NORMAL), OK);
    EXPECT_EQ(msgQSend(queue, "three", 6, NO_WAIT, MSG_PRI_NORMAL), OK);
    EXPECT_EQ(msgQSend(queue, "four", 5, NO_WAIT, MSG_PRI_NORMAL), ERROR) << "full";
    EXPECT_EQ(msgQNumMsgs(queue), 3);
    // Ten bytes exceed the 8 allowed per message. The queue is full as well, yet the length is the
    // error that must be reported.
    EXPECT_EQ(msgQSend(queue, "too long!", 10, NO_WAIT, MSG_PRI_NORMAL), ERROR);
    EXPECT_EQ(errno, S_msgQLib_INVALID_MSG_LENGTH);

    std::array<char, 8> buffer{};
    for (const char* expected : {"one", "two", "three"}) {
        ASSERT_EQ(msgQReceive(queue, buffer.data(), buffer.size(), NO_WAIT), static_cast<ssize_t>(std::strlen(expected) + 1));
        EXPECT_STREQ(buffer.data(), expected);
    }
    EXPECT_EQ(msgQReceive(queue, buffer.data(), buffer.size(), NO_WAIT), ERROR) << "empty";
    // With a time-out of 5 the receive may wait, but running out of time must end in ERROR just as
    // NO_WAIT does.
    EXPECT_EQ(msgQReceive(queue, buffer.data(), buffer.size(), 5), ERROR) << "empty after the time-out";
    EXPECT_EQ(msgQDelete(queue), OK);
}

TEST(MsgQ, UrgentMessagesGoFirstAndLongMessagesAreCutToTheBuffer)
{
    MSG_Q_ID queue = msgQCreate(4, 16, MSG_Q_FIFO);
    ASSERT_NE(queue, nullptr);
    msgQSend(queue, "normal", 7, NO_WAIT, MSG_PRI_NORMAL);
    msgQSend(queue, "urgent", 7, NO_WAIT, MSG_PRI_URGENT);
    char small[3] = {};
    // The urgent message of 7 bytes is cut to 3 and the other 4 are dropped: the next receive
    // returns "normal", not the remainder.
    EXPECT_EQ(msgQReceive(queue, small, sizeof small, NO_WAIT), 3);
    EXPECT_EQ(std::memcmp(small, "urg", 3), 0);
    char buffer[16] = {};
    EXPECT_EQ(msgQReceive(queue, buffer, sizeof buffer, NO_WAIT), 7);
    EXPECT_STREQ(buffer, "normal");
    EXPECT_EQ(msgQDelete(queue), OK);
}

TEST(MsgQ, BlockedReceiverGetsTheNextMessage)
{
    MSG_Q_ID queue = msgQCreate(2, 4, MSG_Q_FIFO);
    ASSERT_NE(queue, nullptr);
    std::atomic<ssize_t> received{0};
    char buffer[4] = {};
    std::thread receiver([&] { received = msgQReceive(queue, buffer, sizeof buffer, WAIT_FOREVER); });
    // Gives the receiver time to block. A late receiver would find the message already queued, so
    // the result does not hang on this pause.
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(msgQSend(queue, "abc", 4, NO_WAIT, MSG_PRI_NORMAL), OK);
    receiver.join();
    EXPECT_EQ(received.load(), 4);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(msgQDelete(queue), OK);
}

TEST(MsgQ, DeleteWakesABlockedReceiverWithAnError)
{
    MSG_Q_ID queue = msgQCreate(2, 4, MSG_Q_FIFO);
    ASSERT_NE(queue, nullptr);
    std::atomic<ssize_t> received{0};
    std::atomic<int> error{0};
    std::atomic<bool> waiting{false};
    std::thread receiver([&] {
        char buffer[4];
        // Set just before the call, since nothing can be signalled from inside it; the main thread
        // pauses once more after seeing it so that the receive can begin.
        waiting = true;
        received = msgQReceive(queue, buffer, sizeof buffer, WAIT_FOREVER);
        // errno belongs to the thread, so it has to be copied here for the main thread to see it.
        error = errno;
    });
    while (!waiting) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(msgQDelete(queue), OK);
    receiver.join();
    // The receiver either was blocked inside and woke with the deletion, or came in
    // after it and found the id invalid: an error either way, never a hang.
    EXPECT_EQ(received.load(), ERROR);
    EXPECT_TRUE(error == S_objLib_OBJ_DELETED || error == S_objLib_OBJ_ID_ERROR) << error;
    EXPECT_EQ(msgQDelete(queue), ERROR) << "a deleted id stays invalid";
}

} // namespace
