#pragma once

// One dispatcher per event type. Listeners register with a 16-bit priority and are called
// from the lowest priority value to the highest; listeners of equal priority in the order
// in which they registered. One listener may register several times with different
// priorities and is then called once for each.
//
// A listener that throws does not keep the listeners after it from being called: the
// walk goes on, and the first exception reaches the code that fired the event once every
// listener has had its turn.

#include "Support/EventBase.hpp"
#include "Util/Exceptions.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <set>
#include <type_traits>

namespace Util {

template <typename E>
class EventDispatcher {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onEvent(E& event, EventDispatcher<E>& dispatcher) = 0;
    };

    struct ListenerPrioContainer {
        Listener* listener;
        std::uint16_t priority;
    };

private:
    struct ByPriority {
        bool operator()(const ListenerPrioContainer& a, const ListenerPrioContainer& b) const noexcept
        {
            return a.priority < b.priority;
        }
    };
    // A multiset inserts at the end of the range of equal keys, which keeps listeners of
    // equal priority in the order of registration.
    using Registrations = std::multiset<ListenerPrioContainer, ByPriority>;

public:
    using const_iterator = typename Registrations::const_iterator;

    EventDispatcher() = default;
    // The dispatcher drops its registrations without telling the listeners.
    ~EventDispatcher() = default;
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    void registerForEvent(Listener& listener, unsigned short priority)
    {
        const ListenerPrioContainer entry{&listener, static_cast<std::uint16_t>(priority)};
        if (find(entry) != registrations_.end()) {
            throw EventManagerException_ListenerAlreadyRegisteredWithSamePrio("registerForEvent");
        }
        registrations_.insert(entry);
    }

    void deregisterFromEvent(Listener& listener, unsigned short priority)
    {
        const auto found = find(ListenerPrioContainer{&listener, static_cast<std::uint16_t>(priority)});
        if (found == registrations_.end()) {
            throw EventManagerException_ListenerNotRegistered("deregisterFromEvent");
        }
        // A walk in progress must not be left pointing at the removed registration.
        for (Cursor* cursor = cursors_; cursor != nullptr; cursor = cursor->outer) {
            if (cursor->next == found) {
                ++cursor->next;
            }
        }
        registrations_.erase(found);
    }

    // Calls every registered listener in order, with the event's priority set to the
    // priority of the registration being served.
    void dispatch(E& event)
    {
        static_assert(std::is_base_of_v<EventBase, E>, "events derive from Util::EventBase");

        // The cursor is known to deregisterFromEvent, so a listener may deregister itself
        // or any other listener while the event is being fired. A registration added
        // during the walk is served in this walk when its priority lies ahead.
        Cursor cursor{registrations_.begin(), cursors_};
        cursors_ = &cursor;
        std::exception_ptr firstFailure;
        while (cursor.next != registrations_.end()) {
            const ListenerPrioContainer entry = *cursor.next;
            ++cursor.next;
            event.priority = entry.priority;
            try {
                entry.listener->onEvent(event, *this);
            } catch (...) {
                if (!firstFailure) {
                    firstFailure = std::current_exception();
                }
            }
        }
        cursors_ = cursor.outer;
        if (firstFailure) {
            std::rethrow_exception(firstFailure);
        }
    }

    // The registrations in the order of dispatch.
    const_iterator begin() const noexcept { return registrations_.begin(); }
    const_iterator end() const noexcept { return registrations_.end(); }
    std::size_t size() const noexcept { return registrations_.size(); }
    bool empty() const noexcept { return registrations_.empty(); }

private:
    struct Cursor {
        typename Registrations::iterator next;
        Cursor* outer; // an enclosing walk: a listener may fire the same event again
    };

    typename Registrations::iterator find(const ListenerPrioContainer& entry)
    {
        auto [first, last] = registrations_.equal_range(entry);
        for (; first != last; ++first) {
            if (first->listener == entry.listener) {
                return first;
            }
        }
        return registrations_.end();
    }

    Registrations registrations_;
    Cursor* cursors_ = nullptr;
};

} // namespace Util
