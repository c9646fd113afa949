/*
 * Keeps one table, shared by all threads, of the listeners that are being called at this moment.
 * Construction claims an empty entry, destruction empties it, and the wait function scans the
 * table until no entry claimed by another thread names the listener.
 */
#include "DeviceAPI/DeviceEventCall.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

namespace DeviceAPI {

namespace {

// More than the tasks that can call a listener at once.
constexpr unsigned int Places = 32;

std::array<std::atomic<const CallBackOfDeviceEventsIf*>, Places>& places() noexcept
{
    static std::array<std::atomic<const CallBackOfDeviceEventsIf*>, Places> marked{};
    return marked;
}

// The places this thread's calls hold, one bit each.
thread_local std::uint32_t ownPlaces = 0;

static_assert(Places <= 32, "one bit of ownPlaces per place");

} // namespace

DeviceEventCall::DeviceEventCall(CallBackOfDeviceEventsIf* listener) noexcept : listener_(listener)
{
    if (listener_ == nullptr) {
        return;
    }
    for (;;) {
        for (unsigned int place = 0; place < Places; ++place) {
            // Set afresh for each place, because a failed exchange overwrites it with the listener
            // found there.
            const CallBackOfDeviceEventsIf* empty = nullptr;
            if (places()[place].compare_exchange_strong(empty, listener_)) {
                place_ = place;
                ownPlaces |= 1u << place;
                return;
            }
        }
        std::this_thread::yield();
    }
}

DeviceEventCall::~DeviceEventCall()
{
    if (listener_ != nullptr) {
        ownPlaces &= ~(1u << place_);
        places()[place_].store(nullptr);
    }
}

void DeviceEventCall::waitUntilNotCalled(const CallBackOfDeviceEventsIf* listener) noexcept
{
    if (listener == nullptr) {
        return;
    }
    for (unsigned int place = 0; place < Places;) {
        // A place that matches is looked at again after the yield, so the scan moves on only once
        // that call has ended. If this thread holds place 3, ownPlaces has the value 8 and place 3
        // is passed over even when it names the listener; waiting for it would never end.
        if ((ownPlaces & (1u << place)) == 0 && places()[place].load() == listener) {
            std::this_thread::yield();
            continue;
        }
        ++place;
    }
}

} // namespace DeviceAPI
