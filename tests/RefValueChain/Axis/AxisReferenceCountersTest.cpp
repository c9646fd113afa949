/*
 * Checks two counters: one of executing commands, and one of the followers of a master axis that
 * also keeps a device's scaler parameter change block in step with its count. The device is told
 * true at each registration and false when the last follower goes; connecting a device tells it
 * the present state, and a device replaced or removed is told false. Followers may register before
 * or after a device is connected. The last two tests use threads to check that counting, telling
 * the device and changing the device do not get between one another.
 */
#include "RefValueChain/Axis/AxisSynchronousMotionReferenceCounter.hpp"
#include "RefValueChain/Axis/JobExecuteCommandRefCounter.hpp"
#include "common/TestFileScope.hpp"

#include "RefValueChain/AxisException.hpp"
#include "fakes/FakeAxisSpecificDevice.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ZV_TEST_FILE_NAMESPACE {

using Fakes::FakeAxisSpecificDevice;
using RefValueChain::Axis::AxisSynchronousMotionReferenceCounter;
using RefValueChain::Axis::FollowType;
using RefValueChain::Axis::JobExecuteCommandRefCounter;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::StrictMock;

TEST(JobExecuteCommandRefCounter, CountsExecutingCommandsNeverBelowZero)
{
    JobExecuteCommandRefCounter counter;
    EXPECT_FALSE(counter.isAnyCommandActive());

    counter.addRef();
    counter.addRef();
    EXPECT_EQ(counter.getRef(), 2u);
    EXPECT_TRUE(counter.isAnyCommandActive());

    counter.removeRef();
    counter.removeRef();
    // One removal more than there were additions. The count must stay at 0, because an unsigned
    // value going below it would wrap and report a command as active for good.
    counter.removeRef();
    EXPECT_EQ(counter.getRef(), 0u);
    EXPECT_FALSE(counter.isAnyCommandActive());

    counter.addRef();
    counter.reset();
    EXPECT_EQ(counter.getRef(), 0u);
}

TEST(AxisSynchronousMotionReferenceCounter, BlocksTheDeviceFromTheFirstToTheLastFollower)
{
    // Strict, so an extra call fails the test: the first deregistration, which leaves one
    // follower, must not tell the device anything.
    StrictMock<FakeAxisSpecificDevice> device;
    AxisSynchronousMotionReferenceCounter counter;
    // Nobody follows yet, so the newly connected device is told that it is not blocked.
    EXPECT_CALL(device, setScalerParameterChangeBlock(false));
    counter.connectDevice(&device);
    ::testing::Mock::VerifyAndClearExpectations(&device);

    {
        InSequence order;
        // Told at both registrations, not just when the count leaves zero.
        EXPECT_CALL(device, setScalerParameterChangeBlock(true)).Times(2);
        // Only the last deregistration lifts the block.
        EXPECT_CALL(device, setScalerParameterChangeBlock(false));
    }
    counter.registerSynchronousMotion(FollowType::Absolute);
    counter.registerSynchronousMotion(FollowType::Incremental);
    EXPECT_EQ(counter.getNumberOfRegisteredSynchronousMotion(), 2u);
    // Absolute followers are counted apart from the total, so 2 in all with 1 absolute leaves 1
    // incremental.
    EXPECT_EQ(counter.getNumberOfRegisteredAbsoluteFollower(), 1u);

    counter.deregisterSynchronousMotion(FollowType::Absolute);
    EXPECT_EQ(counter.getNumberOfRegisteredSynchronousMotion(), 1u);
    EXPECT_EQ(counter.getNumberOfRegisteredAbsoluteFollower(), 0u);

    counter.deregisterSynchronousMotion(FollowType::Incremental);
    EXPECT_EQ(counter.getNumberOfRegisteredSynchronousMotion(), 0u);
}

TEST(AxisSynchronousMotionReferenceCounter, RefusesToDeregisterAFollowerNeverRegistered)
{
    AxisSynchronousMotionReferenceCounter counter;
    counter.setIecId(7);
    counter.registerSynchronousMotion(FollowType::Incremental);

    struct Case {
        FollowType type;
        const char* text;
    };
    const Case cases[] = {
        {FollowType::Absolute, "There is no synchronous motion registered to followed in absolute mode!"},
        {FollowType::Incremental, "There is no synchronous motion registered to followed in incremental mode!"},
    };
    // Brings the incremental count back to zero, so both cases below find nothing to take away.
    counter.deregisterSynchronousMotion(FollowType::Incremental);
    for (const Case& c : cases) {
        try {
            counter.deregisterSynchronousMotion(c.type);
            ADD_FAILURE() << "no exception";
        } catch (const RefValueChain::AxisException_NoSynchronousMotionToDeregister& e) {
            EXPECT_STREQ(e.what(), c.text);
            EXPECT_EQ(static_cast<unsigned>(e.getResultCode()), 94u);
        }
        // The refusal comes before any counting: the total stays 0 and does not wrap.
        EXPECT_EQ(counter.getNumberOfRegisteredSynchronousMotion(), 0u);
    }

    // Any value other than absolute counts as incremental.
    counter.registerSynchronousMotion(static_cast<FollowType>(5));
    // Succeeds only if the value 5 was counted as incremental. Counted as absolute, it would leave
    // nothing here to deregister and the call would throw.
    EXPECT_NO_THROW(counter.deregisterSynchronousMotion(FollowType::Incremental));
}

TEST(AxisSynchronousMotionReferenceCounter, ConnectingAnotherDeviceMovesTheBlock)
{
    StrictMock<FakeAxisSpecificDevice> first;
    StrictMock<FakeAxisSpecificDevice> second;
    AxisSynchronousMotionReferenceCounter counter;
    // Registered before there is a device, so the first one connected has to be told true at once.
    counter.registerSynchronousMotion(FollowType::Absolute);

    EXPECT_CALL(first, setScalerParameterChangeBlock(true));
    counter.connectDevice(&first);
    ::testing::Mock::VerifyAndClearExpectations(&first);

    // The old device is freed and the new one blocked by the same call. The order of the two calls
    // is not checked here.
    EXPECT_CALL(first, setScalerParameterChangeBlock(false));
    EXPECT_CALL(second, setScalerParameterChangeBlock(true));
    counter.connectDevice(&second);
    ::testing::Mock::VerifyAndClearExpectations(&first);
    ::testing::Mock::VerifyAndClearExpectations(&second);

    // Without a device the counter only counts.
    EXPECT_CALL(second, setScalerParameterChangeBlock(false));
    // Null takes the device away. Its block is lifted although a follower is still registered, and
    // the strict mock then fails on any further call to it.
    counter.connectDevice(nullptr);
    counter.deregisterSynchronousMotion(FollowType::Absolute);
    counter.registerSynchronousMotion(FollowType::Incremental);
    EXPECT_EQ(counter.getNumberOfRegisteredSynchronousMotion(), 1u);
}

// Followers register from PLC calls and deregister from the motion cycle at the same
// time; whatever the interleaving, the device's block ends matching the count.
TEST(AxisSynchronousMotionReferenceCounter, ConcurrentChangesLeaveTheBlockMatchingTheCount)
{
    NiceMock<FakeAxisSpecificDevice> device;
    std::atomic<bool> blocked{false};
    // Keeps the value told last. It is atomic because both follower threads can get here.
    ON_CALL(device, setScalerParameterChangeBlock(::testing::_)).WillByDefault([&blocked](bool block) {
        blocked.store(block);
    });
    AxisSynchronousMotionReferenceCounter counter;
    counter.connectDevice(&device);

    // Each round registers before it deregisters the same type, so no deregistration finds its
    // count at zero. The exception it would throw would leave the thread function and end the
    // program.
    auto follower = [&counter](FollowType type) {
        for (int i = 0; i < 2000; ++i) {
            counter.registerSynchronousMotion(type);
            counter.deregisterSynchronousMotion(type);
        }
    };
    std::thread absolute(follower, FollowType::Absolute);
    std::thread incremental(follower, FollowType::Incremental);
    absolute.join();
    incremental.join();

    EXPECT_EQ(counter.getNumberOfRegisteredSynchronousMotion(), 0u);
    EXPECT_FALSE(blocked.load());

    // One more registration shows that the block still follows the count after the concurrent
    // rounds.
    counter.registerSynchronousMotion(FollowType::Absolute);
    EXPECT_TRUE(blocked.load());
}

// An axis lets its device go once the counter moved to another one, and the motion task
// may then delete it: a follower registering on another task while the device changes
// tells the old device before the change, never after it.
TEST(AxisSynchronousMotionReferenceCounter, TheDeviceDoesNotChangeWhileAnotherTaskTellsItItsBlock)
{
    NiceMock<FakeAxisSpecificDevice> first;
    NiceMock<FakeAxisSpecificDevice> second;
    std::atomic<bool> telling{false};
    std::atomic<bool> told{false};
    std::atomic<bool> changed{false};
    AxisSynchronousMotionReferenceCounter counter;
    // Must come before the defaults below: connecting tells the device false, and the handler for
    // false fails as long as told is not set.
    counter.connectDevice(&first);
    ON_CALL(first, setScalerParameterChangeBlock(true)).WillByDefault([&](bool) {
        telling = true;
        // Keeps the follower's thread inside the device call until the test lets it go on.
        while (!told.load()) {
            std::this_thread::yield();
        }
    });
    ON_CALL(first, setScalerParameterChangeBlock(false)).WillByDefault([&](bool) {
        EXPECT_TRUE(told.load()) << "the change came while the block was being told";
    });

    std::thread follower([&] { counter.registerSynchronousMotion(FollowType::Absolute); });
    // Starts the change only once the follower is inside the device call, so the two are sure to
    // meet.
    while (!telling.load()) {
        std::this_thread::yield();
    }
    std::thread change([&] {
        counter.connectDevice(&second);
        changed = true;
    });
    // Gives the change a chance to slip through. The look is bounded because changed stays false
    // when the counter behaves as expected.
    for (int look = 0; look < 2000 && !changed.load(); ++look) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(changed.load());
    // Must come before the joins, as the follower would otherwise spin in the device call without
    // end.
    told = true;
    follower.join();
    change.join();
    EXPECT_TRUE(changed.load());
    EXPECT_EQ(counter.getNumberOfRegisteredSynchronousMotion(), 1u);
}

} // namespace
