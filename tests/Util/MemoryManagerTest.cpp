/*
 * Exercises a fixed pool of equal slots through reserve() and deleteEntry(): the order in which
 * slots come back, their zeroed memory, and the refusals of a full pool or a wrong address. Jobs
 * are built by placement new in the raw slot that reserve() returns; deleteEntry() destroys the
 * job and makes its slot available again. The job destructors count in the shared variable
 * destroyed, which a test sets to 0 just before the deletions it checks. Refusals are told apart
 * by the exception text that failureOf() returns.
 */
#include "Util/MemoryManager.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

class Job {
public:
    virtual ~Job() = default;
    virtual int number() const = 0;
};

int destroyed = 0;

class SmallJob : public Job {
public:
    explicit SmallJob(int n) : n_(n) {}
    ~SmallJob() override { ++destroyed; }
    int number() const override { return n_; }

private:
    int n_;
};

// A job whose Job part does not start at the beginning of the object.
class Tagged {
public:
    virtual ~Tagged() = default;
    double tag = 1.5;
};
// Job is the second polymorphic base, so a Job* to this object points behind the Tagged part:
// inside the slot, but not at its start.
class OffsetJob : public Tagged, public Job {
public:
    ~OffsetJob() override { ++destroyed; }
    int number() const override { return 7; }
};

// The job pool of the motion job manager.
using JobPool = Util::MemoryManager<Job, 11728, 320>;
using OneSlot = Util::MemoryManager<Job, 256, 1>;

// Catches the pool's exception type only; one of an unrelated type goes on to gtest and fails the
// test.
std::string failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Util::MemoryManagerException& e) {
        return e.what();
    }
    return "no failure";
}

Job* make(void* slot, int n) { return new (slot) SmallJob(n); }

TEST(MemoryManager, SlotsAreHandedOutLowestFirstUntilThePoolIsFull)
{
    // 8 bytes more than the 11728 the pool is declared with.
    static_assert(JobPool::SlotStride == 11736);
    static_assert(JobPool::fits<SmallJob> && JobPool::fits<OffsetJob>);
    auto pool = std::make_unique<JobPool>();

    auto* first = static_cast<unsigned char*>(pool->reserve());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 8, 0u);
    for (std::size_t i = 1; i < 320; ++i) {
        auto* slot = static_cast<unsigned char*>(pool->reserve());
        // Slot 2, for example, must start 23472 bytes behind the first.
        ASSERT_EQ(slot, first + i * 11736) << "slot " << i;
    }
    EXPECT_EQ(failureOf([&] { pool->reserve(); }), "Out of memory");
    // Asked twice, since a refusal must leave the full pool as it was.
    EXPECT_EQ(failureOf([&] { pool->reserve(); }), "Out of memory");
}

TEST(MemoryManager, TheSlotFreedLastIsHandedOutNext)
{
    auto pool = std::make_unique<JobPool>();
    Job* jobs[320];
    for (int i = 0; i < 320; ++i) {
        jobs[i] = make(pool->reserve(), i);
    }
    destroyed = 0;
    pool->deleteEntry(jobs[17]);
    pool->deleteEntry(jobs[250]);
    EXPECT_EQ(destroyed, 2);
    // Last in, first out: 17 and then 250 were freed, so 250 comes back before 17, and after these
    // two the pool is full again.
    EXPECT_EQ(pool->reserve(), static_cast<void*>(jobs[250]));
    EXPECT_EQ(pool->reserve(), static_cast<void*>(jobs[17]));
    EXPECT_EQ(failureOf([&] { pool->reserve(); }), "Out of memory");
}

TEST(MemoryManager, ConstructionZeroesTheSlots)
{
    auto pool = std::make_unique<OneSlot>();
    const auto* bytes = static_cast<const unsigned char*>(pool->reserve());
    // No job is built in the slot, so the bytes are as the pool left them; the loop covers the
    // whole stride, not just the 256 bytes asked for.
    for (std::size_t i = 0; i < OneSlot::SlotStride; ++i) {
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
}

TEST(MemoryManager, AddressesOutsideTheSlotMemoryAreRefusedAndChangeNothing)
{
    auto pool = std::make_unique<JobPool>();
    unsigned char* first = nullptr;
    // The pool is filled so that the last reserve() of the test must fail; it would succeed if a
    // refused address had been taken in as a free slot.
    for (int i = 0; i < 320; ++i) {
        auto* slot = static_cast<unsigned char*>(pool->reserve());
        make(slot, i);
        if (i == 0) {
            first = slot;
        }
    }
    destroyed = 0;
    // Never dereferenced: the pool refuses them by address alone.
    auto* pastTheEnd = reinterpret_cast<Job*>(first + 320 * JobPool::SlotStride);
    // With pastTheEnd this tries both edges of the range: right behind slot 319 and 8 bytes under
    // slot 0.
    auto* belowTheFirst = reinterpret_cast<Job*>(reinterpret_cast<std::uintptr_t>(first) - 8);
    EXPECT_EQ(failureOf([&] { pool->deleteEntry(pastTheEnd); }), "To be deleted address is not in reserved memory");
    EXPECT_EQ(failureOf([&] { pool->deleteEntry(belowTheFirst); }),
              "To be deleted address is not in reserved memory");
    EXPECT_EQ(failureOf([&] { pool->deleteEntry(nullptr); }), "To be deleted address is not in reserved memory");
    // A live object of a fitting type, so only its address can be the ground for refusal. Its own
    // destructor runs after destroyed has been checked.
    SmallJob outside(1);
    EXPECT_EQ(failureOf([&] { pool->deleteEntry(&outside); }), "To be deleted address is not in reserved memory");
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(failureOf([&] { pool->reserve(); }), "Out of memory");
}

TEST(MemoryManager, DeletingTwiceIsRefusedAndLeavesThePoolAsAfterTheFirstDelete)
{
    auto pool = std::make_unique<JobPool>();
    Job* a = make(pool->reserve(), 1);
    Job* b = make(pool->reserve(), 2);
    destroyed = 0;
    pool->deleteEntry(a);
    // The refusal has to come before the destructor runs, so destroyed stays at 1. A slot entered
    // as free twice would later be handed to two owners.
    EXPECT_EQ(failureOf([&] { pool->deleteEntry(a); }), "To be deleted address memory was not in use before");
    EXPECT_EQ(destroyed, 1);

    // Still one free list, a first and then the untouched rest: 319 slots in all.
    EXPECT_EQ(pool->reserve(), static_cast<void*>(a));
    std::set<void*> rest;
    for (int i = 0; i < 318; ++i) {
        void* slot = pool->reserve();
        EXPECT_NE(slot, static_cast<void*>(a));
        EXPECT_NE(slot, static_cast<void*>(b));
        rest.insert(slot);
    }
    // 320 slots less a and b leave 318; a slot handed out twice would make the set smaller.
    EXPECT_EQ(rest.size(), 318u);
    EXPECT_EQ(failureOf([&] { pool->reserve(); }), "Out of memory");
}

TEST(MemoryManager, ANeverReservedSlotIsNotInUse)
{
    auto pool = std::make_unique<JobPool>();
    auto* first = static_cast<unsigned char*>(pool->reserve());
    // Slot 2 is a proper slot start inside the pool, so the range check passes and the in-use
    // check must refuse it.
    auto* third = reinterpret_cast<Job*>(first + 2 * JobPool::SlotStride);
    EXPECT_EQ(failureOf([&] { pool->deleteEntry(third); }), "To be deleted address memory was not in use before");
    EXPECT_EQ(pool->reserve(), static_cast<void*>(first + JobPool::SlotStride));
}

TEST(MemoryManager, OneSlotPool)
{
    auto pool = std::make_unique<OneSlot>();
    void* slot = pool->reserve();
    Job* job = make(slot, 3);
    EXPECT_EQ(job->number(), 3);
    EXPECT_EQ(failureOf([&] { pool->reserve(); }), "Out of memory");
    destroyed = 0;
    pool->deleteEntry(job);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(pool->reserve(), slot);
}

TEST(MemoryManager, AnInterfacePointerIntoTheObjectNamesItsSlot)
{
    auto pool = std::make_unique<OneSlot>();
    void* slot = pool->reserve();
    Job* job = new (slot) OffsetJob;
    // Without a real offset between the two addresses the rest of the test would prove nothing.
    ASSERT_NE(static_cast<void*>(job), slot);
    destroyed = 0;
    pool->deleteEntry(job);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(pool->reserve(), slot);
}

} // namespace
