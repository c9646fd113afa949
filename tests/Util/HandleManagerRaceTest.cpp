// A handle table is shared by the tasks of the module: one task takes an element out (and
// deletes it) while another registers a new one and so grows the table. What a removal
// hands back must be taken while the table is still the removing task's. Built into the
// ThreadSanitizer program as well.

#include "Os/OsFacadeIf.hpp"
#include "Util/HandleManager.hpp"
#include "common/TestFileScope.hpp"

#include "common/HandleKeyCount.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

struct Thing {
    int id = 0;
};

// Each side a couple of thousand times: enough for the two to overlap on any machine.
constexpr int Rounds = 2000;

TEST(HandleManagerRace, ATaskRemovesTheOldestElementWhileAnotherRegistersNewOnes)
{
    for (const bool deleting : {false, true}) {
        SCOPED_TRACE(deleting ? "remove and delete" : "remove");
        Util::HandleManager<Thing> table(Os::OsFacade::getOsInterface());
        std::vector<Thing*> things;
        for (int i = 0; i < Rounds; ++i) {
            things.push_back(new Thing{i});
        }
        std::atomic<int> registered{0};
        std::thread remover([&] {
            for (int i = 0; i < Rounds; ++i) {
                while (registered.load() <= i) {
                    std::this_thread::yield();
                }
                // As the kernel's callers do: without holding the table across the call.
                Thing* const oldest = things[static_cast<std::size_t>(i)];
                if (deleting) {
                    table.removeAndDeleteElement(oldest);
                } else {
                    table.removeElementFromContainer(oldest);
                    delete oldest;
                }
            }
        });
        for (int i = 0; i < Rounds; ++i) {
            table.addElement(things[static_cast<std::size_t>(i)]);
            registered.store(i + 1);
        }
        remover.join();
        EXPECT_EQ(table.size(), 0u);
    }
}

struct Gadget {
    int id = 0;
};

// The keys are shared by the tables of every kind: a PLC task registers and removes objects of
// one kind while the motion task takes objects of another out of theirs (as it sweeps the
// jobs marked for deletion), with the key count starting just before its wrap. No key is
// held by two living objects at once.
TEST(HandleManagerRace, TablesOfTwoKindsTakeAndGiveBackKeysAtOnce)
{
    TestSupport::HandleKeyCountAt count(0xFFFFFFFFu - Rounds / 2);
    Util::HandleManager<Thing> things(Os::OsFacade::getOsInterface());
    Util::HandleManager<Gadget> gadgets(Os::OsFacade::getOsInterface());
    std::vector<Thing> thing(Rounds);
    std::vector<Gadget> gadget(Rounds);
    for (Gadget& g : gadget) {
        gadgets.addElement(&g);
    }
    std::thread motionTask([&] {
        for (int i = 0; i < Rounds; i += 2) {
            gadgets.removeElementFromContainer(&gadget[static_cast<std::size_t>(i)]);
        }
    });
    for (int i = 0; i < Rounds; ++i) {
        things.addElement(&thing[static_cast<std::size_t>(i)]);
        if (i % 3 == 2) {
            things.removeElementFromContainer(&thing[static_cast<std::size_t>(i - 1)]);
        }
    }
    motionTask.join();

    std::set<std::uint32_t> keys;
    std::size_t living = 0;
    for (Thing* t : things) {
        keys.insert(things.getHandle(t).getKey());
        ++living;
    }
    for (Gadget* g : gadgets) {
        keys.insert(gadgets.getHandle(g).getKey());
        ++living;
    }
    EXPECT_EQ(keys.size(), living);
    EXPECT_EQ(keys.count(0u), 0u);
    while (things.size() != 0) {
        things.removeElementFromContainer(*things.begin());
    }
    while (gadgets.size() != 0) {
        gadgets.removeElementFromContainer(*gadgets.begin());
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
