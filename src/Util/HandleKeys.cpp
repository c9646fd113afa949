#include "Util/HandleKeys.hpp"

#include "Util/Handle.hpp"
#include "Util/Trace.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <vector>

namespace Util {

namespace {

struct Keys {
    // The PLC's tasks, registering and removing objects, and the motion task, removing the
    // jobs it sweeps, meet here; held for one key's search, insertion or removal.
    std::mutex mutex;
    std::uint32_t next = 1;
    // The keys held, ascending.
    std::vector<std::uint32_t> held;
};

// Never destroyed: a table that outlives the others at the end of the program still gives
// its keys back.
Keys& keys()
{
    static Keys* const instance = new Keys;
    return *instance;
}

bool isHeld(const std::vector<std::uint32_t>& held, std::uint32_t key)
{
    return std::binary_search(held.begin(), held.end(), key);
}

} // namespace

std::uint32_t HandleKeys::take()
{
    Keys& k = keys();
    const std::lock_guard lock(k.mutex);
    // Key 0 would give the never-valid handle; the key Scramble the handle 0, which the PLC
    // may take for "no handle". Fewer keys are held than there are, so the search ends.
    std::uint32_t key = k.next;
    while (key == 0 || key == Handle<void>::Scramble || isHeld(k.held, key)) {
        ++key;
    }
    k.held.insert(std::lower_bound(k.held.begin(), k.held.end(), key), key);
    k.next = key + 1;
    return key;
}

void HandleKeys::giveBack(std::uint32_t key) noexcept
{
    Keys& k = keys();
    try {
        const std::lock_guard lock(k.mutex);
        const auto at = std::lower_bound(k.held.begin(), k.held.end(), key);
        if (at != k.held.end() && *at == key) {
            k.held.erase(at);
        }
    } catch (const std::exception& e) {
        // The key stays held: the count passes over it from then on.
        ZV_TRACE_ERROR(7) << "HandleKeys: key " << key << " could not be given back: " << e.what();
    }
}

std::uint32_t HandleKeys::setNextForTest(std::uint32_t key)
{
    Keys& k = keys();
    const std::lock_guard lock(k.mutex);
    const std::uint32_t before = k.next;
    k.next = key;
    return before;
}

} // namespace Util
