/*
 * Checks a dispatcher that calls its listeners by ascending priority and writes the priority being
 * served into the event before each call. The recorders append to a shared journal, so a single
 * list shows the order and number of calls across listeners. An optional action lets a recorder
 * throw, change the registrations or fire again in the middle of a walk.
 */
#include "Util/EventDispatcher.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

class Event_Test : public Util::EventBase {
public:
    void show(std::ostream& os) const override { os << "Event_Test"; }
};

using Dispatcher = Util::EventDispatcher<Event_Test>;

// Records every call as (name, priority seen in the event) and may run an action.
struct Journal {
    std::vector<std::pair<std::string, unsigned>> calls;
};

// Keeps a reference to the journal, which therefore has to outlive the recorder.
class Recorder : public Dispatcher::Listener {
public:
    Recorder(std::string name, Journal& journal) : name_(std::move(name)), journal_(journal) {}
    void onEvent(Event_Test& event, Dispatcher& dispatcher) override
    {
        // Noted before the action runs, so that a listener that throws still appears in the
        // journal.
        journal_.calls.emplace_back(name_, event.getPriority());
        if (action) {
            action(dispatcher);
        }
    }
    std::function<void(Dispatcher&)> action;

private:
    std::string name_;
    Journal& journal_;
};

using Calls = std::vector<std::pair<std::string, unsigned>>;

// Returns the text of an EventManagerException, which in these tests is the name of the method
// that refused. Exceptions of other types pass through to the test.
std::string failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Util::EventManagerException& e) {
        return e.what();
    }
    return "no failure";
}

// b and d share priority 20 and are registered with c between them; they are still called
// together, b first because it was registered first.
TEST(EventDispatcher, CallsByAscendingPriorityAndEqualPrioritiesInRegistrationOrder)
{
    Journal journal;
    Recorder a("a", journal), b("b", journal), c("c", journal), d("d", journal);
    Dispatcher dispatcher;
    dispatcher.registerForEvent(a, 60);
    dispatcher.registerForEvent(b, 20);
    dispatcher.registerForEvent(c, 40);
    dispatcher.registerForEvent(d, 20);

    Event_Test event;
    dispatcher.dispatch(event);
    EXPECT_EQ(journal.calls, (Calls{{"b", 20}, {"d", 20}, {"c", 40}, {"a", 60}}));

    // Whoever walks the registrations itself sees the same order.
    std::vector<unsigned> priorities;
    for (const auto& registration : dispatcher) {
        priorities.push_back(registration.priority);
    }
    EXPECT_EQ(priorities, (std::vector<unsigned>{20, 20, 40, 60}));
}

// A registration is a pair of listener and priority, so plc is called twice, at 20 and at 60, with
// slave at 40 in between.
TEST(EventDispatcher, OneListenerWithTwoPrioritiesIsCalledForEach)
{
    Journal journal;
    Recorder plc("plc", journal), slave("slave", journal);
    Dispatcher dispatcher;
    dispatcher.registerForEvent(plc, 60);
    dispatcher.registerForEvent(slave, 40);
    dispatcher.registerForEvent(plc, 20);

    Event_Test event;
    dispatcher.dispatch(event);
    EXPECT_EQ(journal.calls, (Calls{{"plc", 20}, {"slave", 40}, {"plc", 60}}));
    EXPECT_EQ(event.priority, 60u);
}

// Both refused attempts leave the registrations as they were. The three that count are l at 20,
// other at 20 and l at 21.
TEST(EventDispatcher, RegistrationsAreUniquePerListenerAndPriority)
{
    Journal journal;
    Recorder l("l", journal), other("other", journal);
    Dispatcher dispatcher;
    dispatcher.registerForEvent(l, 20);
    EXPECT_EQ(failureOf([&] { dispatcher.registerForEvent(l, 20); }), "registerForEvent");
    EXPECT_THROW(dispatcher.registerForEvent(l, 20), Util::EventManagerException_ListenerAlreadyRegisteredWithSamePrio);
    dispatcher.registerForEvent(l, 21);
    dispatcher.registerForEvent(other, 20);
    EXPECT_EQ(dispatcher.size(), 3u);

    Event_Test event;
    dispatcher.dispatch(event);
    EXPECT_EQ(journal.calls, (Calls{{"l", 20}, {"other", 20}, {"l", 21}}));
}

TEST(EventDispatcher, DeregisteringRemovesOnlyThatRegistration)
{
    Journal journal;
    Recorder l("l", journal), m("m", journal);
    Dispatcher dispatcher;
    dispatcher.registerForEvent(l, 20);
    dispatcher.registerForEvent(m, 20);

    // The listener is known but only with priority 20, so asking for 21 fails and removes nothing,
    // as the next dispatch shows.
    EXPECT_EQ(failureOf([&] { dispatcher.deregisterFromEvent(l, 21); }), "deregisterFromEvent");
    EXPECT_THROW(dispatcher.deregisterFromEvent(l, 21), Util::EventManagerException_ListenerNotRegistered);
    Event_Test event;
    dispatcher.dispatch(event);
    EXPECT_EQ(journal.calls, (Calls{{"l", 20}, {"m", 20}}));

    journal.calls.clear();
    dispatcher.deregisterFromEvent(l, 20);
    dispatcher.dispatch(event);
    EXPECT_EQ(journal.calls, (Calls{{"m", 20}}));
    EXPECT_EQ(failureOf([&] { dispatcher.deregisterFromEvent(l, 20); }), "deregisterFromEvent");

    // Registering again after a deregistration puts the listener behind its peers.
    journal.calls.clear();
    dispatcher.registerForEvent(l, 20);
    dispatcher.dispatch(event);
    EXPECT_EQ(journal.calls, (Calls{{"m", 20}, {"l", 20}}));
}

// The priority is written only when a listener is about to be called, so an empty walk leaves the
// 77 in place.
TEST(EventDispatcher, FiringWithoutListenersDoesNothing)
{
    Dispatcher dispatcher;
    Event_Test event;
    event.priority = 77;
    dispatcher.dispatch(event);
    EXPECT_EQ(event.priority, 77u);
    EXPECT_TRUE(dispatcher.empty());
}

// The walk goes on after a failure and throws the first one again at the end. The second failure
// is an int, not a std::exception, so the dispatcher has to hold back exceptions of any type for
// "last" to be reached.
TEST(EventDispatcher, AThrowingListenerDoesNotKeepTheOthersFromBeingCalled)
{
    Journal journal;
    Recorder first("first", journal), failing("failing", journal), alsoFailing("alsoFailing", journal),
        last("last", journal);
    failing.action = [](Dispatcher&) { throw std::runtime_error("post failed"); };
    alsoFailing.action = [](Dispatcher&) { throw 42; };
    Dispatcher dispatcher;
    dispatcher.registerForEvent(last, 60);
    dispatcher.registerForEvent(failing, 20);
    dispatcher.registerForEvent(first, 10);
    dispatcher.registerForEvent(alsoFailing, 40);

    Event_Test event;
    // The first failure reaches the code that fired the event.
    try {
        dispatcher.dispatch(event);
        ADD_FAILURE() << "the failure was swallowed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "post failed");
    }
    EXPECT_EQ(journal.calls, (Calls{{"first", 10}, {"failing", 20}, {"alsoFailing", 40}, {"last", 60}}));

    // The dispatcher is whole afterwards: same registrations, same order.
    journal.calls.clear();
    // An empty action turns the recorder back into one that only notes its calls.
    failing.action = nullptr;
    alsoFailing.action = nullptr;
    dispatcher.dispatch(event);
    EXPECT_EQ(journal.calls, (Calls{{"first", 10}, {"failing", 20}, {"alsoFailing", 40}, {"last", 60}}));
}

TEST(EventDispatcher, ListenersMayDeregisterDuringTheWalk)
{
    Journal journal;
    Recorder a("a", journal), b("b", journal), c("c", journal);
    Dispatcher dispatcher;
    dispatcher.registerForEvent(a, 10);
    dispatcher.registerForEvent(b, 20);
    dispatcher.registerForEvent(c, 30);
    // a removes itself and the listener right after it; c is still called.
    a.action = [&](Dispatcher& d) {
        // Removes the registration being served and the one due next, so the walk may not go on
        // from either of them. Only c is left afterwards.
        d.deregisterFromEvent(a, 10);
        d.deregisterFromEvent(b, 20);
    };
    Event_Test event;
    dispatcher.dispatch(event);
    EXPECT_EQ(journal.calls, (Calls{{"a", 10}, {"c", 30}}));
    EXPECT_EQ(dispatcher.size(), 1u);

    // A listener that fires the event again from inside, where the inner walk removes the
    // registration the outer walk would visit next.
    journal.calls.clear();
    Recorder nested("nested", journal);
    dispatcher.registerForEvent(nested, 5);
    int depth = 0;
    // The first call raises depth to 1 and fires again; the second raises it to 2 and removes c,
    // which also ends the recursion. Neither walk then reaches c, so the journal shows nested
    // twice.
    nested.action = [&](Dispatcher& d) {
        if (++depth == 1) {
            // A separate event for the inner walk, so that the priorities written there do not
            // touch the event of the outer one.
            Event_Test again;
            d.dispatch(again);
        } else {
            d.deregisterFromEvent(c, 30);
        }
    };
    dispatcher.dispatch(event);
    EXPECT_EQ(journal.calls, (Calls{{"nested", 5}, {"nested", 5}}));
    // Only nested remains: a and b went in the first part, c in the inner walk.
    EXPECT_EQ(dispatcher.size(), 1u);
}

} // namespace
