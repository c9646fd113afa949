// A handle table is shared by the tasks of the module: one task takes an element out (and
// deletes it) while another registers a new one and so grows the table. What a removal
// hands back must be taken while the table is still the removing task's. Built into the
// ThreadSanitizer program as well.

#include "Os/OsFacadeIf.hpp"
#include "Util/HandleManager.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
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

} // namespace ZV_TEST_FILE_NAMESPACE
