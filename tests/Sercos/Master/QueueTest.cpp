/*
 * Exercises a queue with a fixed number of nodes, here three, whose items pass from free to
 * working to done and back to free. Adding an item returns a handle made of a node and an id, and
 * the later calls take that handle. Nodes are reused, so the id is what tells a current handle
 * from an old one. An item has to reach the done queue before it can be removed.
 */
#include "Sercos/Master/Queue.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using Sercos::Master::Queue;

struct Item {
    int value = 0;
};
using SmallQueue = Queue<Item, 3>;

// A PLC names a request to abort by 16 bits: every id fits them, and none is handed out twice
// while its request is queued.
TEST(ServiceChannelQueue, IdsRunFromOneWithinSixteenBitsAndSkipZeroAndTheIdsStillQueuedWhenTheyWrap)
{
    SmallQueue queue;
    const auto first = queue.addItemToWorkingQueue(Item{1}, 0);
    EXPECT_EQ(first.id, 1u);
    const auto second = queue.addItemToWorkingQueue(Item{2}, 0);
    EXPECT_EQ(second.id, 2u);
    // Only the first item is ended and freed; id 2 stays in the working queue through all that
    // follows, so the wrap has something to pass over.
    queue.moveFirstItemFromWorkingQueueToDoneQueue();
    queue.removeItemFromDoneQueue(first);

    // The value set here is the next id tried: 0xFFFF is handed out as it is, while 0x10000 and
    // 0xFFFFFFFF lie beyond 16 bits and start again at 1.
    for (const std::uint32_t beyond : {0xFFFFu, 0x10000u, 0xFFFFFFFFu}) {
        queue.setLastId(beyond);
        const auto last = queue.addItemToWorkingQueue(Item{3}, 0);
        EXPECT_EQ(last.id, beyond == 0xFFFFu ? 0xFFFFu : 1u) << beyond;
        EXPECT_LE(last.id, 0xFFFFu);
        // The item is moved by its handle because id 2 is still at the head; moving the first item
        // would end the wrong one. Removing it afterwards frees id 1 for the next round.
        queue.moveItemFromWorkingQueueToDoneQueue(last);
        queue.removeItemFromDoneQueue(last);
    }
    // 2 is still queued: the wrap passes over it, and over 0, which marks a free node.
    queue.setLastId(0xFFFFu + 1u);
    const auto wrapped = queue.addItemToWorkingQueue(Item{4}, 0);
    EXPECT_EQ(wrapped.id, 1u);
    const auto next = queue.addItemToWorkingQueue(Item{5}, 0);
    EXPECT_EQ(next.id, 3u) << "2 is still queued";
    EXPECT_EQ(queue.getItemData(wrapped).value, 4);
    EXPECT_EQ(queue.getItemData(second).value, 2);
    EXPECT_EQ(queue.getItemData(next).value, 5);
}

TEST(ServiceChannelQueue, WorkingQueueIsFirstInFirstOutAndDoneQueueKeepsTheOrderOfEnding)
{
    SmallQueue queue;
    const auto a = queue.addItemToWorkingQueue(Item{1}, 0);
    const auto b = queue.addItemToWorkingQueue(Item{2}, 0);
    const auto c = queue.addItemToWorkingQueue(Item{3}, 0);
    EXPECT_FALSE(queue.hasFreeItem());
    EXPECT_THROW(queue.addItemToWorkingQueue(Item{4}, 0), Sercos::Master::QueueException_NoFreeItemAvailable);

    // Working a, b, c becomes a, c; ending the head then leaves c working, with b before a in the
    // done queue.
    queue.moveItemFromWorkingQueueToDoneQueue(b); // out of the middle
    EXPECT_EQ(queue.getWorkingHead().id, a.id);
    queue.moveFirstItemFromWorkingQueueToDoneQueue();
    EXPECT_EQ(queue.getWorkingHead().id, c.id);
    EXPECT_EQ(queue.getWorkingCount(), 1u);
    EXPECT_EQ(queue.getDoneCount(), 2u);
    queue.moveItemFromWorkingQueueToDoneQueue(b); // already done: nothing happens
    EXPECT_EQ(queue.getDoneCount(), 2u);

    // Removal goes by handle, not by age: a leaves although b ended earlier.
    queue.removeItemFromDoneQueue(a);
    EXPECT_TRUE(queue.hasFreeItem());
    EXPECT_EQ(queue.findById(b.id).node, b.node);
    EXPECT_THROW(queue.findById(a.id), Sercos::Master::QueueException_ItemDoesNotExist);
    // The freed node goes back on top of the free stack and is the next one used.
    const auto d = queue.addItemToWorkingQueue(Item{5}, 0);
    EXPECT_EQ(d.node, a.node);
    // The node is the one a had, but the id runs on from 3 to 4, so a's old handle does not match
    // the new item.
    EXPECT_EQ(d.id, 4u);
}

TEST(ServiceChannelQueue, EachMisuseThrowsItsOwnException)
{
    SmallQueue queue;
    using namespace Sercos::Master;
    EXPECT_THROW(queue.moveFirstItemFromWorkingQueueToDoneQueue(), QueueException_NoItemInWorkingQueue);
    EXPECT_THROW(queue.getItemData({}), QueueException_IllegalItem);
    EXPECT_THROW(queue.removeItemFromDoneQueue({}), QueueException_IllegalItem);
    EXPECT_THROW(queue.moveItemFromWorkingQueueToDoneQueue({}), QueueException_IllegalItem);
    const auto a = queue.addItemToWorkingQueue(Item{1}, 7);
    EXPECT_EQ(a.node->userValue, 7u);
    // The item exists but is still working, which is reported differently from an id that is gone.
    EXPECT_THROW(queue.removeItemFromDoneQueue(a), QueueException_ItemNotFoundInDoneQueue);
    // A valid node is not enough; its id must match too.
    EXPECT_THROW(queue.getItemData({a.node, a.id + 1}), QueueException_ItemDoesNotExist);
    queue.moveFirstItemFromWorkingQueueToDoneQueue();
    queue.removeItemFromDoneQueue(a);
    EXPECT_THROW(queue.removeItemFromDoneQueue(a), QueueException_ItemDoesNotExist) << "stale handle";
    // Caught through the base class, what() still gives the name of the specific exception.
    try {
        queue.moveFirstItemFromWorkingQueueToDoneQueue();
        FAIL();
    } catch (const Util::Exception& error) {
        EXPECT_STREQ(error.what(), "QueueException_NoItemInWorkingQueue");
    }
}

} // namespace
