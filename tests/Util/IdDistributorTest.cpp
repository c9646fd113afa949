/*
 * Checks a pool of numeric ids that hands each one out to a single holder until it is freed. Most
 * tests use a fresh pool of the ids 1 to 1000, take and free ids, and compare the number
 * remaining. Others inject failures into the pool's mutex and check that a failed call leaves the
 * pool as it was. A second thread is used where a lock still held by the first would otherwise go
 * unnoticed.
 */
#include "Util/IdDistributor.hpp"
#include "common/TestFileScope.hpp"

#include "Os/OsFacadeIf.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/RefValueChainExceptions.hpp"
#include "Util/TraceCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

Os::OsFacadeIf& os() { return Os::OsFacade::getOsInterface(); }

// The message of an id refusal, which must carry result code 50.
std::string refusalOf(const std::function<void()>& action)
{
    // Only the id error is caught. The lock and unlock failures have types of their own and pass
    // through, so they cannot be taken for a refusal.
    try {
        action();
    } catch (const RefValueChain::RefPosGenerator_EventIDError& e) {
        EXPECT_EQ(e.getErrorNumber(), 50);
        return e.what();
    }
    return "no refusal";
}

class IdDistributorTest : public ::testing::Test {
protected:
    // Keeps an injected failure that was not used up from reaching the next test.
    void TearDown() override { Os::testing::clearMutexFailures(); }

    // The arguments after the OS interface are the first id and the number of ids, so this pool
    // covers 1 to 1000.
    Util::IdDistributor distributor{os(), 1, 1000};
};

TEST_F(IdDistributorTest, HandsOutTheLastIdFirstAndThenFromTheBottom)
{
    // The highest id comes first, then 1, 2, 3 upwards. Other tests rely on this order when they
    // expect 1000 as the first id.
    EXPECT_EQ(distributor.getFreeID(), 1000u);
    EXPECT_EQ(distributor.getFreeID(), 1u);
    EXPECT_EQ(distributor.getNumberOfRemainingIds(), 998u);
    EXPECT_EQ(distributor.getFreeID(), 2u);
    EXPECT_EQ(distributor.getFreeID(), 3u);
}

TEST_F(IdDistributorTest, HandsOutEveryIdOnceThenRefusesUntilOneIsFreed)
{
    std::set<std::uint32_t> ids;
    for (int i = 0; i < 1000; ++i) {
        ids.insert(distributor.getFreeID());
    }
    EXPECT_EQ(ids.size(), 1000u);
    EXPECT_EQ(*ids.begin(), 1u);
    EXPECT_EQ(*ids.rbegin(), 1000u);
    EXPECT_EQ(distributor.getNumberOfRemainingIds(), 0u);
    EXPECT_EQ(refusalOf([&] { distributor.getFreeID(); }), "No free ID available!");

    // With the pool empty, the one freed id is the only one it can hand out next.
    distributor.freeID(500);
    EXPECT_EQ(distributor.getNumberOfRemainingIds(), 1u);
    EXPECT_EQ(distributor.getFreeID(), 500u);
}

TEST_F(IdDistributorTest, RefusesIdsItDidNotHandOut)
{
    // This is 1000, the first id of a fresh pool. The refused ids are 0 and 1001, just outside the
    // range, and 5, which is inside it but was not handed out.
    const std::uint32_t id = distributor.getFreeID();
    EXPECT_EQ(refusalOf([&] { distributor.freeID(0); }), "Unused ID to be freed!");
    EXPECT_EQ(refusalOf([&] { distributor.freeID(1001); }), "Unused ID to be freed!");
    EXPECT_EQ(refusalOf([&] { distributor.freeID(5); }), "Unused ID to be freed!");
    distributor.freeID(id);
    // The second free of the same id is refused, so the pool does not count it twice.
    EXPECT_EQ(refusalOf([&] { distributor.freeID(id); }), "Unused ID to be freed!");
    EXPECT_EQ(distributor.getNumberOfRemainingIds(), 1000u);
}

TEST_F(IdDistributorTest, FreedIdsComeBackBeforeThePoolRunsDry)
{
    // Take and give back in an irregular pattern; every id taken must be free at that
    // moment, and the pool must hand out every free id before it refuses.
    std::set<std::uint32_t> held;
    // A fixed seed makes a failing sequence repeatable. The arithmetic is unsigned, so its
    // overflow wraps in a defined way.
    std::uint32_t seed = 12345;
    for (int step = 0; step < 5000; ++step) {
        seed = seed * 1103515245u + 12345u;
        // About one step in three frees an id and the others take one, so the number held grows by
        // roughly one in three steps. It can reach 1000 well within the 5000 steps, where a step
        // that does not free does nothing.
        if (!held.empty() && (seed >> 16) % 3 == 0) {
            auto it = held.begin();
            std::advance(it, static_cast<long>((seed >> 8) % held.size()));
            // Freed before the erase, because the iterator is invalid afterwards.
            distributor.freeID(*it);
            held.erase(it);
        } else if (held.size() < 1000) {
            ASSERT_TRUE(held.insert(distributor.getFreeID()).second) << "an id was handed out twice";
        }
        ASSERT_EQ(distributor.getNumberOfRemainingIds(), 1000u - held.size());
    }
    // Drains the rest, which shows that ids freed in the irregular order above are all still
    // reachable.
    while (held.size() < 1000) {
        ASSERT_TRUE(held.insert(distributor.getFreeID()).second);
    }
    EXPECT_EQ(refusalOf([&] { distributor.getFreeID(); }), "No free ID available!");
}

TEST(IdDistributor, TheRangeIsCheckedAtConstruction)
{
    const std::size_t syncObjects = Os::testing::liveSyncObjectCount();
    // Refused are a count one above 1000, a count of 0, and a first id of 0xFFFFFFFF with one id,
    // where first plus count wraps to 0 in 32 bits.
    EXPECT_EQ(refusalOf([] { Util::IdDistributor(os(), 1, 1001); }), "Invalid number of event IDs");
    EXPECT_EQ(refusalOf([] { Util::IdDistributor(os(), 1, 0); }), "Invalid number of event IDs");
    EXPECT_EQ(refusalOf([] { Util::IdDistributor(os(), 0xFFFFFFFFu, 1); }), "Invalid number of event IDs");
    // A refused construction leaves no mutex behind.
    EXPECT_EQ(Os::testing::liveSyncObjectCount(), syncObjects);

    // A range above 2147483647 would turn negative in signed 32-bit arithmetic, so this checks
    // that ids are handled as unsigned. It also covers the smallest pool, with one id.
    Util::IdDistributor single(os(), 4000000000u, 1);
    EXPECT_EQ(single.getFreeID(), 4000000000u);
    EXPECT_EQ(refusalOf([&] { single.getFreeID(); }), "No free ID available!");
    EXPECT_EQ(refusalOf([&] { single.freeID(3999999999u); }), "Unused ID to be freed!");
    single.freeID(4000000000u);
    EXPECT_EQ(single.getFreeID(), 4000000000u);
}

TEST(IdDistributor, OwnsItsMutex)
{
    const std::size_t syncObjects = Os::testing::liveSyncObjectCount();
    {
        Util::IdDistributor distributor(os(), 1, 10);
        // The count is compared with the one taken before, so sync objects that other code keeps
        // alive do not matter.
        EXPECT_EQ(Os::testing::liveSyncObjectCount(), syncObjects + 1);
    }
    EXPECT_EQ(Os::testing::liveSyncObjectCount(), syncObjects);
}

TEST_F(IdDistributorTest, ALockFailureChangesNothing)
{
    // Takes 1000, so that there is a held id for the failing freeID below.
    const std::uint32_t held = distributor.getFreeID();

    Os::testing::injectMutexFailure("distributor lock", Os::testing::MutexOperation::lock);
    try {
        distributor.getFreeID();
        ADD_FAILURE() << "no lock failure";
    } catch (const RefValueChain::RefValueChainException_DistributorLock& e) {
        EXPECT_STREQ(e.what(), "takeDistributorLock");
    }
    // One failing call uses up the injected failure, so it is injected again for freeID.
    Os::testing::injectMutexFailure("distributor lock", Os::testing::MutexOperation::lock);
    EXPECT_THROW(distributor.freeID(held), RefValueChain::RefValueChainException_DistributorLock);

    // 999 remain because only the first id is held. The next one is 1, so the failed getFreeID did
    // not use up an id.
    EXPECT_EQ(distributor.getNumberOfRemainingIds(), 999u);
    EXPECT_EQ(distributor.getFreeID(), 1u);
    distributor.freeID(held);
}

TEST_F(IdDistributorTest, AnUnlockFailureIsReportedAndTakesNoIdAway)
{
    // Here the id has already been chosen when the unlock fails, so the pool must take it back
    // before it throws.
    Os::testing::injectMutexFailure("distributor lock", Os::testing::MutexOperation::unlock);
    try {
        distributor.getFreeID();
        ADD_FAILURE() << "no unlock failure";
    } catch (const RefValueChain::RefValueChainException_DistributorUnlock& e) {
        EXPECT_STREQ(e.what(), "takeDistributorUnlock");
    }
    // The id the caller never received is back in the pool.
    EXPECT_EQ(distributor.getNumberOfRemainingIds(), 1000u);

    const std::uint32_t held = distributor.getFreeID();
    Os::testing::injectMutexFailure("distributor lock", Os::testing::MutexOperation::unlock);
    EXPECT_THROW(distributor.freeID(held), RefValueChain::RefValueChainException_DistributorUnlock);
    // The caller was told the id was not freed, so it must still be its own.
    EXPECT_EQ(distributor.getNumberOfRemainingIds(), 999u);
    // Succeeds only if the failed free left the id marked as handed out; otherwise it would be
    // refused as unused.
    distributor.freeID(held);

    // Every id is still there exactly once, and the mutex is free for other tasks.
    std::set<std::uint32_t> ids;
    // Run in another thread, which could not take the lock if this one still held it. The set is
    // filled there and read here only after the join.
    std::thread other([&] {
        for (int i = 0; i < 1000; ++i) {
            ids.insert(distributor.getFreeID());
        }
    });
    other.join();
    EXPECT_EQ(ids.size(), 1000u);
}

TEST_F(IdDistributorTest, ARefusalLeavesTheMutexFree)
{
    EXPECT_EQ(refusalOf([&] { distributor.freeID(7); }), "Unused ID to be freed!");
    std::uint32_t fromOtherTask = 0;
    std::thread other([&] { fromOtherTask = distributor.getFreeID(); });
    other.join();
    EXPECT_EQ(fromOtherTask, 1000u);
}

TEST_F(IdDistributorTest, TasksTakingAndFreeingAtOnceNeverShareAnId)
{
    constexpr int Tasks = 4;
    std::atomic<bool> shared{false};
    // Indexed directly by id, so it needs 1001 slots for the ids up to 1000; slot 0 stays unused.
    std::vector<std::atomic<int>> owners(1001);
    std::vector<std::thread> tasks;
    for (int t = 0; t < Tasks; ++t) {
        tasks.emplace_back([&] {
            for (int round = 0; round < 2000; ++round) {
                const std::uint32_t id = distributor.getFreeID();
                // fetch_add returns the count before the addition, so anything but 0 means another
                // task holds the same id now.
                if (owners[id].fetch_add(1) != 0) {
                    shared = true;
                }
                // Has to come before freeID. Once the id is freed another task may get it at once,
                // and it would find the count still at 1.
                owners[id].fetch_sub(1);
                distributor.freeID(id);
            }
        });
    }
    for (auto& task : tasks) {
        task.join();
    }
    EXPECT_FALSE(shared);
    // Each of the four tasks holds one id at most, so the pool cannot run dry, and every id is
    // back once they have ended.
    EXPECT_EQ(distributor.getNumberOfRemainingIds(), 1000u);
}

TEST_F(IdDistributorTest, TracesWhatItHandsOutAndTakesBack)
{
    // Has to exist before the calls whose messages it is to collect.
    Util::Trace::Capture capture(0, Util::Trace::Severity::debug);
    const std::uint32_t id = distributor.getFreeID();
    distributor.freeID(id);
    EXPECT_TRUE(capture.contains("IdDistributor: Occupied 1000"));
    EXPECT_TRUE(capture.contains("IdDistributor: Freed 1000"));
}

} // namespace
