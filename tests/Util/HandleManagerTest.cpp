/*
 * Checks a table that hands out handles for object pointers and turns them back into pointers. The
 * tests add objects, take their handles, remove or delete the objects, and then look at the
 * lookups, the order of what is left and the text of the refusals. Two pieces of state lie outside
 * a table: the key count, which tables of different kinds share, and the mutex failures that a
 * test injects. A table deletes the objects it still holds when it is destroyed, so objects on the
 * stack have to be removed before their table goes out of scope.
 */
#include "Util/HandleManager.hpp"
#include "common/TestFileScope.hpp"

#include "common/HandleKeyCount.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Os/testing/OsTestHooks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using Util::Handle;
using Util::HandleManager;

// Atomic because the concurrent test destroys its objects in several threads at once.
std::atomic<int> destroyedThings{0};

// Counts its destructions, so that a test can tell a removal, which leaves the object alive, from
// a deletion.
class Thing {
public:
    // The default id lets the tests declare plain arrays such as thing[3].
    explicit Thing(int id = 0) : id(id) {}
    // Objects on the stack are counted too, so a test has to read the counter while its own locals
    // are still alive.
    virtual ~Thing() { ++destroyedThings; }
    int id;
};

// Runs the action and returns the text of the handle-table failure it throws.
std::string failureOf(const std::function<void()>& action)
{
    // Only the table's own exception is turned into text. An exception of another type passes
    // through and fails the test, so it cannot be mistaken for a refusal.
    try {
        action();
    } catch (const Util::HandleManagerException& e) {
        return e.what();
    }
    return "no failure";
}

// Copies the pointers in iteration order, so that comparing the result checks order and repeated
// registrations as well as membership.
std::vector<Thing*> contents(HandleManager<Thing>& table) { return {table.begin(), table.end()}; }

class HandleManagerTest : public ::testing::Test {
protected:
    // Locals of an earlier test in the same process were counted as they went out of scope, so
    // each test starts again from 0.
    void SetUp() override { destroyedThings = 0; }
    // Runs even after a failed assertion, so an injected failure that was not used up cannot hit
    // the next test.
    void TearDown() override { Os::testing::clearMutexFailures(); }

    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
};

TEST_F(HandleManagerTest, HandlesNameTheirObjectsAndStayStableWhileOthersComeAndGo)
{
    HandleManager<Thing> table(os);
    Thing a(1), b(2), c(3), d(4);
    table.addElement(&a);
    table.addElement(&b);
    table.addElement(&c);
    const Handle<Thing> ha = table.getHandle(&a);
    const Handle<Thing> hb = table.getHandle(&b);
    const Handle<Thing> hc = table.getHandle(&c);

    EXPECT_EQ(std::set<std::uint32_t>({ha.getValue(), hb.getValue(), hc.getValue()}).size(), 3u);
    for (const Handle<Thing>& handle : {ha, hb, hc}) {
        EXPECT_NE(handle.getValue(), 0u);
        EXPECT_NE(handle.getValue(), Handle<Thing>::Scramble);
    }
    EXPECT_EQ(table.convertHandleToPointer(ha), &a);
    EXPECT_EQ(table.convertHandleToPointer(hb), &b);
    EXPECT_EQ(table.convertHandleToPointer(hc), &c);

    // Taking b out moves c from the third place to the second, and d then takes the third. A
    // handle built on the position would now name the wrong object, which is why c is looked up
    // again below.
    table.removeElementFromContainer(&b);
    table.addElement(&d);
    EXPECT_EQ(table.getHandle(&a), ha);
    EXPECT_EQ(table.getHandle(&c), hc);
    EXPECT_EQ(table.convertHandleToPointer(hc), &c);
    EXPECT_EQ(table.convertHandleToPointer(table.getHandle(&d)), &d);
    EXPECT_EQ(destroyedThings, 0);
    // The objects live on the stack and the table would delete whatever it still holds at its end,
    // so they are taken out first.
    table.removeElementFromContainer(&a);
    table.removeElementFromContainer(&c);
    table.removeElementFromContainer(&d);
}

TEST_F(HandleManagerTest, HandleOfARemovedObjectIsRefusedEvenWhenANewObjectTakesItsPlace)
{
    HandleManager<Thing> table(os);
    // Both objects are built in the same storage and so have the same address. Only the key can
    // tell the old handle from the new one.
    alignas(Thing) unsigned char place[sizeof(Thing)];
    Thing* first = new (place) Thing(1);
    table.addElement(first);
    const Handle<Thing> stale = table.getHandle(first);
    table.removeElementFromContainer(first);
    // The storage is a local array, so the object is ended by a direct destructor call; delete
    // would try to free memory that never came from the heap.
    first->~Thing();

    Thing* second = new (place) Thing(2);
    table.addElement(second);
    const Handle<Thing> fresh = table.getHandle(second);

    EXPECT_NE(fresh, stale);
    EXPECT_EQ(failureOf([&] { table.convertHandleToPointer(stale); }), "Handle has not been converted (Not found)");
    EXPECT_EQ(table.convertHandleToPointer(fresh), second);
    table.removeElementFromContainer(second);
    second->~Thing();
}

TEST_F(HandleManagerTest, InventedHandlesAndHandlesOfAnotherTableAreRefused)
{
    HandleManager<Thing> table(os);
    HandleManager<Thing> otherTable(os);
    Thing a, other;
    table.addElement(&a);
    otherTable.addElement(&other);
    const Handle<Thing> handleOfOther = otherTable.getHandle(&other);

    // Besides fixed values, this tries two near misses: a handle that is valid in the other table
    // of the same kind, and the value right after a valid one of this table.
    for (const std::uint32_t value : {Handle<Thing>::Scramble, 0u, handleOfOther.getValue(),
                                      table.getHandle(&a).getValue() + 1u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(failureOf([&] { table.convertHandleToPointer(Handle<Thing>(value)); }),
                  "Handle has not been converted (Not found)");
    }
    // A default-constructed handle names no object and is refused with the same message.
    EXPECT_EQ(failureOf([&] { table.convertHandleToPointer(Handle<Thing>()); }),
              "Handle has not been converted (Not found)");
    table.removeElementFromContainer(&a);
    otherTable.removeElementFromContainer(&other);
}

// Objects of a second kind, in tables of their own.
struct Gadget {
    int id = 0;
};

// The 32-bit key count wraps after 2^32 keys, and from then on comes round to keys that living
// objects hold, in this table or in a table of another kind. A new object takes none of
// them, nor 0 or the key of the handle 0: every handle names one object in one table, and
// every other table, of its kind or another, refuses it.
TEST_F(HandleManagerTest, PastTheWrapOfTheKeyCountEveryHandleNamesOneObjectInOneTable)
{
    // One run of the scenario: the count starts at first for the things, and is set to again
    // before each of the two later groups.
    struct Place {
        const char* name;
        // Where the count stands as the first objects are made, and where it has come round
        // to as the others are.
        std::uint32_t first;
        std::uint32_t again;
    };
    const std::uint32_t scramble = Handle<Thing>::Scramble;
    // In the second place the things take 0xFFFFFFFD to 0xFFFFFFFF. The count then returns to
    // 0xFFFFFFFF, which is held, and the next value, 0, is barred, so the first gadget has to get
    // a key beyond both. In the third place the run scramble - 2, scramble - 1, scramble would
    // reach the barred key with its third step.
    for (const Place place : {Place{"onto the first objects' keys, across the wrap", 0xFFFFFFFEu, 0xFFFFFFFEu},
                              Place{"onto the last of them, before 0", 0xFFFFFFFDu, 0xFFFFFFFFu},
                              Place{"around the handle 0's key", scramble - 2, scramble - 2}}) {
        SCOPED_TRACE(place.name);
        TestSupport::HandleKeyCountAt count(place.first);
        HandleManager<Thing> things(os);
        // The gadgets test the key sharing between kinds, and moreThings tests it between two
        // tables of one kind.
        HandleManager<Gadget> gadgets(os);
        HandleManager<Thing> moreThings(os);
        Thing thing[3];
        Gadget gadget[3];
        Thing moreThing[3];
        for (Thing& t : thing) {
            things.addElement(&t);
        }
        // Sets the count back by hand, which stands for the 2^32 registrations a real wrap would
        // take. The keys it now meets are still held by the things.
        count.again(place.again);
        for (Gadget& g : gadget) {
            gadgets.addElement(&g);
        }
        // The count returns to the same spot, so the keys of the things and those the gadgets took
        // on the way are both in its path.
        count.again(place.again);
        for (Thing& t : moreThing) {
            moreThings.addElement(&t);
        }

        // Three objects in each of three tables give nine values. A key given out twice would
        // collapse in the set and leave fewer than nine.
        std::set<std::uint32_t> values;
        for (int i = 0; i < 3; ++i) {
            values.insert({things.getHandle(&thing[i]).getValue(), gadgets.getHandle(&gadget[i]).getValue(),
                           moreThings.getHandle(&moreThing[i]).getValue()});
        }
        EXPECT_EQ(values.size(), 9u);
        EXPECT_EQ(values.count(0u), 0u);
        EXPECT_EQ(values.count(scramble), 0u);
        const std::string refused = "Handle has not been converted (Not found)";
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            // The handles are reduced to bare numbers and wrapped again below for the other
            // tables. The compiler would reject a Handle<Thing> where a Handle<Gadget> is wanted,
            // so this is how the refusal at run time gets tested.
            const std::uint32_t ofThing = things.getHandle(&thing[i]).getValue();
            const std::uint32_t ofGadget = gadgets.getHandle(&gadget[i]).getValue();
            const std::uint32_t ofMoreThing = moreThings.getHandle(&moreThing[i]).getValue();
            EXPECT_EQ(things.convertHandleToPointer(Handle<Thing>(ofThing)), &thing[i]);
            EXPECT_EQ(gadgets.convertHandleToPointer(Handle<Gadget>(ofGadget)), &gadget[i]);
            EXPECT_EQ(moreThings.convertHandleToPointer(Handle<Thing>(ofMoreThing)), &moreThing[i]);
            EXPECT_EQ(failureOf([&] { gadgets.convertHandleToPointer(Handle<Gadget>(ofThing)); }), refused);
            EXPECT_EQ(failureOf([&] { moreThings.convertHandleToPointer(Handle<Thing>(ofThing)); }), refused);
            EXPECT_EQ(failureOf([&] { things.convertHandleToPointer(Handle<Thing>(ofGadget)); }), refused);
            EXPECT_EQ(failureOf([&] { things.convertHandleToPointer(Handle<Thing>(ofMoreThing)); }), refused);
        }
        for (int i = 0; i < 3; ++i) {
            things.removeElementFromContainer(&thing[i]);
            gadgets.removeElementFromContainer(&gadget[i]);
            moreThings.removeElementFromContainer(&moreThing[i]);
        }
    }
}

// A key comes back once its object has left its table for good, and only then: the count
// that comes round to it passes over it while any registration of its object stays.
TEST_F(HandleManagerTest, PastTheWrapAKeyComesBackOnlyOnceItsObjectIsGone)
{
    // Starts 16 keys before the wrap, which is more than this test uses. The return of the count
    // is played by again(), which makes the given key the next one to be tried.
    TestSupport::HandleKeyCountAt count(0xFFFFFFF0u);
    HandleManager<Thing> table(os);
    HandleManager<Gadget> gadgets(os);
    Thing twice(1), gone(2);
    table.addElement(&gone);
    table.addElement(&twice);
    // The second registration shares the handle of the first, so the key has to stay taken until
    // both are gone.
    table.addElement(&twice);
    const std::uint32_t keyOfTwice = table.getHandle(&twice).getKey();
    const std::uint32_t keyOfGone = table.getHandle(&gone).getKey();
    table.removeElementFromContainer(&gone);
    // Takes away one of the two registrations; the object stays in the table.
    table.removeElementFromContainer(&twice);

    Gadget first, second;
    // The key is offered to a table of another kind, because a key that is held must be passed
    // over there too.
    count.again(keyOfTwice);
    gadgets.addElement(&first);
    EXPECT_NE(gadgets.getHandle(&first).getKey(), keyOfTwice) << "one registration of it stays";
    EXPECT_EQ(table.convertHandleToPointer(Handle<Thing>::fromKey(keyOfTwice)), &twice);
    count.again(keyOfGone);
    gadgets.addElement(&second);
    EXPECT_EQ(gadgets.getHandle(&second).getKey(), keyOfGone) << "its object left its table";
    // This is the last registration of twice. Without it the table would delete a stack object at
    // its end.
    table.removeElementFromContainer(&twice);
    gadgets.removeElementFromContainer(&first);
    gadgets.removeElementFromContainer(&second);
}

TEST_F(HandleManagerTest, RefusalsLeaveTheTableAsItWas)
{
    HandleManager<Thing> table(os);
    Thing a(1), b(2), stranger(3);
    table.addElement(&a);
    table.addElement(&b);
    // Taken before the refusals, so that each case can show that the handle of a did not change.
    const Handle<Thing> ha = table.getHandle(&a);

    // One refused call, with the name shown when it fails and the exact text expected.
    struct Case {
        const char* name;
        std::function<void()> action;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"add null", [&] { table.addElement(nullptr); }, "To be added element is NULL"},
        {"handle of a stranger", [&] { table.getHandle(&stranger); }, "Handle not found"},
        {"handle of null", [&] { table.getHandle(nullptr); }, "Handle not found"},
        {"remove a stranger", [&] { table.removeElementFromContainer(&stranger); },
         "Handle could not been removed (Not found)"},
        {"remove and delete a stranger", [&] { table.removeAndDeleteElement(&stranger); },
         "Handle could not been removed (Not found)"},
        {"remove and delete null", [&] { table.removeAndDeleteElement(nullptr); },
         "Handle could not been removed (Not found)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is shared by the cases and not rebuilt, so damage done by one refusal would
        // show in the checks right after it.
        EXPECT_EQ(failureOf(c.action), c.message);
        EXPECT_EQ(contents(table), (std::vector<Thing*>{&a, &b}));
        EXPECT_EQ(table.getHandle(&a), ha);
    }
    // The refused removeAndDeleteElement calls must not have deleted anything, the stranger
    // included.
    EXPECT_EQ(destroyedThings, 0);
    // The lock was given back on every refusal.
    std::thread other([&] { table.removeElementFromContainer(&b); });
    // A lock still held by this thread would keep the other one from removing b. A second thread
    // is used because a mutex that lets its owner in again would hide that.
    other.join();
    table.removeElementFromContainer(&a);
}

TEST_F(HandleManagerTest, RemovalKeepsRegistrationOrderAndPointsAtTheNextElement)
{
    HandleManager<Thing> table(os);
    Thing a(1), b(2), c(3), d(4);
    for (Thing* thing : {&a, &b, &c, &d}) {
        table.addElement(thing);
    }
    EXPECT_EQ(table.size(), 4u);

    // The returned iterator stands on the element after the removed one: c after b, and end() once
    // d, the last, has gone.
    auto next = table.removeElementFromContainer(&b);
    // Asserted and not just expected, because the next line dereferences the iterator.
    ASSERT_NE(next, table.end());
    EXPECT_EQ(*next, &c);
    EXPECT_EQ(contents(table), (std::vector<Thing*>{&a, &c, &d}));
    next = table.removeElementFromContainer(&d);
    EXPECT_EQ(next, table.end());
    EXPECT_EQ(contents(table), (std::vector<Thing*>{&a, &c}));
    EXPECT_EQ(table.size(), 2u);
    table.removeElementFromContainer(&a);
    table.removeElementFromContainer(&c);
}

TEST_F(HandleManagerTest, AnObjectRegisteredTwiceKeepsItsHandleUntilItsLastRegistrationGoes)
{
    HandleManager<Thing> table(os);
    Thing a(1), b(2);
    table.addElement(&a);
    table.addElement(&b);
    const Handle<Thing> ha = table.getHandle(&a);
    // The same pointer is added again. It becomes a third entry, yet the object keeps the handle
    // it already had.
    table.addElement(&a);
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(table.getHandle(&a), ha);

    // From a, b, a the first registration goes and the order b, a is left. The handle still works,
    // because one registration remains.
    table.removeElementFromContainer(&a);
    EXPECT_EQ(contents(table), (std::vector<Thing*>{&b, &a}));
    EXPECT_EQ(table.convertHandleToPointer(ha), &a);

    table.removeElementFromContainer(&a);
    EXPECT_EQ(failureOf([&] { table.convertHandleToPointer(ha); }), "Handle has not been converted (Not found)");
    table.removeElementFromContainer(&b);
}

TEST_F(HandleManagerTest, DeletingRemovesEveryRegistrationAndTheTableDeletesWhatItStillHolds)
{
    // These three come from the heap because the table is going to delete them, either on request
    // or at its end.
    auto* kept = new Thing(1);
    auto* twice = new Thing(2);
    auto* deleted = new Thing(3);
    Thing outside(4);
    {
        HandleManager<Thing> table(os);
        table.addElement(kept);
        table.addElement(deleted);
        table.addElement(twice);
        table.addElement(&outside);
        table.addElement(deleted);
        table.addElement(twice);
        const Handle<Thing> handleOfDeleted = table.getHandle(deleted);

        // The object stands second and fifth of six entries. Both go in one call while the object
        // is deleted once, and twice is what follows it in either place.
        auto next = table.removeAndDeleteElement(deleted);
        EXPECT_EQ(destroyedThings, 1);
        ASSERT_NE(next, table.end());
        EXPECT_EQ(*next, twice);
        EXPECT_EQ(failureOf([&] { table.convertHandleToPointer(handleOfDeleted); }),
                  "Handle has not been converted (Not found)");
        EXPECT_EQ(contents(table), (std::vector<Thing*>{kept, twice, &outside, twice}));

        // The object is on the stack, so it has to leave before the block ends and the table
        // deletes its contents.
        table.removeElementFromContainer(&outside);
    }
    // kept and twice (once, though registered twice).
    EXPECT_EQ(destroyedThings, 3);
}

TEST_F(HandleManagerTest, LockFailuresAreReportedAndChangeNothing)
{
    using Os::testing::injectMutexFailure;
    using Os::testing::MutexOperation;
    HandleManager<Thing> table(os);
    Thing a(1), b(2);
    table.addElement(&a);
    const Handle<Thing> ha = table.getHandle(&a);

    // The operation is the mutex call that is made to fail while the action runs, and the message
    // names the step that reported it.
    struct Case {
        const char* name;
        MutexOperation operation;
        std::function<void()> action;
        const char* message;
    };
    // The unlock cases are the harder ones: the element was already added or removed when the
    // unlock fails, so the table has to undo that before it reports.
    const std::vector<Case> cases = {
        {"takeLock", MutexOperation::lock, [&] { table.takeLock(); }, "takeLock"},
        {"giveLock", MutexOperation::unlock, [&] { table.takeLock(), table.giveLock(); }, "giveLock"},
        {"add, lock", MutexOperation::lock, [&] { table.addElement(&b); }, "takeLock"},
        {"add, unlock", MutexOperation::unlock, [&] { table.addElement(&b); }, "giveLock"},
        {"remove, lock", MutexOperation::lock, [&] { table.removeElementFromContainer(&a); }, "takeLock"},
        {"remove, unlock", MutexOperation::unlock, [&] { table.removeElementFromContainer(&a); }, "giveLock"},
        {"remove and delete, unlock", MutexOperation::unlock, [&] { table.removeAndDeleteElement(&a); },
         "giveLock"},
        {"get handle, lock", MutexOperation::lock, [&] { table.getHandle(&a); }, "takeLock"},
        {"convert, lock", MutexOperation::lock, [&] { table.convertHandleToPointer(ha); }, "takeLock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Injected right before the action and cleared right after it, since the checks below take
        // the lock themselves and would otherwise meet the failure.
        injectMutexFailure("", c.operation);
        EXPECT_EQ(failureOf(c.action), c.message);
        Os::testing::clearMutexFailures();
        EXPECT_EQ(contents(table), std::vector<Thing*>{&a});
        EXPECT_EQ(table.getHandle(&a), ha);
        EXPECT_EQ(table.convertHandleToPointer(ha), &a);
    }
    // Shows that removeAndDeleteElement did not delete the object when its unlock failed, so the
    // restored entry still points at a living object.
    EXPECT_EQ(destroyedThings, 0);
    // Removing from another thread shows that no failed unlock left the mutex with this one.
    std::thread other([&] { table.removeElementFromContainer(&a); });
    other.join();
    EXPECT_EQ(table.size(), 0u);
}

TEST_F(HandleManagerTest, TasksRegisterLookUpAndRemoveConcurrently)
{
    HandleManager<Thing> table(os);
    constexpr int TaskCount = 4;
    constexpr int Rounds = 500;
    // The tasks count mismatches here, and the main thread checks the total once they have ended.
    std::atomic<int> wrong{0};
    std::vector<std::thread> tasks;
    for (int t = 0; t < TaskCount; ++t) {
        tasks.emplace_back([&table, &wrong, t] {
            // Owns the objects of this task. A growing vector moves the unique_ptrs and not the
            // objects, so the registered addresses stay valid.
            std::vector<std::unique_ptr<Thing>> mine;
            for (int i = 0; i < Rounds; ++i) {
                mine.push_back(std::make_unique<Thing>(t * Rounds + i));
                table.addElement(mine.back().get());
                const Handle<Thing> handle = table.getHandle(mine.back().get());
                if (table.convertHandleToPointer(handle) != mine.back().get()) {
                    ++wrong;
                }
                // Each odd round removes the object of the round before, so the table shrinks and
                // grows while other tasks search it. Of 500 objects the 250 even ones go here.
                if (i % 2 == 1) {
                    table.removeElementFromContainer(mine[static_cast<std::size_t>(i - 1)].get());
                }
            }
            // Takes out the 250 odd ones that are left. This must be done before mine is
            // destroyed, or the table would hold pointers to deleted objects.
            for (int i = 1; i < Rounds; i += 2) {
                table.removeElementFromContainer(mine[static_cast<std::size_t>(i)].get());
            }
        });
    }
    for (std::thread& task : tasks) {
        task.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(table.size(), 0u);
}

} // namespace
