/*
 * Checks an event table whose events are known by an id pair and reached through handles, with
 * callbacks that run before a post returns. The tests follow an event from create or open through
 * register, post and close to delete, then cover stale handles, injected failures and full tables.
 * The last test uses two threads to show that unregistering waits for a post that is still
 * running. The callbacks report through atomics at file level, which a test sets back before it
 * relies on them.
 */
#include "Runtime/EventManager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using Runtime::EventManager;
using Runtime::EventOperation;

std::atomic<int> calls{0};
// Counts its calls and, if the post carries an int, adds the user value given at registration to
// it. The sum then tells which registrations ran, while a record without a parameter is merely
// counted.
void countCall(EventParam* param)
{
    calls.fetch_add(1);
    if (param->pParameter != nullptr) {
        *static_cast<int*>(param->pParameter) += static_cast<int>(reinterpret_cast<std::uintptr_t>(param->pUserParameter));
    }
}
// Throws an int, which a handler for std::exception alone would not catch.
void throwingCall(EventParam*) { throw 42; }

std::uint32_t value(RTS_HANDLE handle) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle)); }

TEST(EventManager, HandlesFit32BitsAreNeverZeroOrAllOnesAndStayRefusedOnceTheEventIsGone)
{
    EventManager events;
    std::set<std::uintptr_t> seen;
    std::vector<RTS_HANDLE> handles;
    for (std::uint32_t id = 0; id < 1100; ++id) {
        // Starts at 99 so that the 0 checked below must have been written by the call.
        RTS_RESULT result = 99;
        RTS_HANDLE handle = events.IEventCreate(0x20000 + id, 0x2005, &result);
        ASSERT_EQ(result, 0u);
        ASSERT_TRUE(Runtime::isValidHandle(handle));
        ASSERT_LE(reinterpret_cast<std::uintptr_t>(handle), 0xFFFFFFFFu);
        seen.insert(reinterpret_cast<std::uintptr_t>(handle));
        handles.push_back(handle);
    }
    EXPECT_EQ(seen.size(), 1100u);
    EXPECT_EQ(events.eventCount(), 1100u);

    // A component may keep a handle after its event was deleted. The old value must be refused
    // even after a new event has been created, or a late post or close would hit the wrong event.
    RTS_HANDLE stale = handles.front();
    ASSERT_EQ(events.IEventDelete(stale), 0u);
    RTS_HANDLE reused = events.IEventCreate(0x30000, 1, nullptr);
    EXPECT_NE(value(reused), value(stale)) << "the slot comes back under another generation";
    EventParam param;
    EXPECT_EQ(events.IEventPost(stale, &param), Runtime::Result::Parameter);
    EXPECT_EQ(events.IEventClose(stale), Runtime::Result::Parameter);
    EXPECT_EQ(events.IEventRegisterCallbackFunction(stale, countCall, nullptr), Runtime::Result::Parameter);
    // Three values that stand for no event: null, the invalid handle and a made-up number. They
    // get the same answer as the stale handle.
    for (RTS_HANDLE unknown : {RTS_HANDLE{nullptr}, Runtime::invalidHandle(), reinterpret_cast<RTS_HANDLE>(0x7FFu)}) {
        EXPECT_EQ(events.IEventPost(unknown, &param), Runtime::Result::Parameter);
        EXPECT_EQ(events.IEventDelete(unknown), Runtime::Result::Parameter);
    }
}

TEST(EventManager, OpenFindsTheCreatedEventAndThePostCallsEveryCallbackWithItsUserValue)
{
    EventManager events;
    RTS_HANDLE created = events.IEventCreate(0x10002, 0x2005, nullptr);
    RTS_HANDLE opened = events.IEventOpen(0x10002, 0x2005, nullptr);
    // Create and open give the same handle, but each takes a reference. That is why two closes
    // succeed below and the third is refused, although both variables hold one value.
    EXPECT_EQ(created, opened);
    ASSERT_EQ(events.IEventRegisterCallbackFunction(opened, countCall, reinterpret_cast<void*>(std::uintptr_t{1})), 0u);
    ASSERT_EQ(events.IEventRegisterCallbackFunction(opened, throwingCall, nullptr), 0u);
    ASSERT_EQ(events.IEventRegisterCallbackFunction(opened, countCall, reinterpret_cast<void*>(std::uintptr_t{10})), 0u);
    int answer = 0;
    EventParam param;
    param.pParameter = &answer;
    calls = 0;
    // Three callbacks run in this post: countCall adds 1, throwingCall throws, countCall adds 10.
    // That makes 2 calls, an answer of 11 and one counted failure.
    EXPECT_EQ(events.IEventPost(created, &param), 0u);
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(answer, 11) << "each callback answers in the record before the post returns";
    EXPECT_EQ(events.callbackFailures(), 1u) << "a throwing callback stops none of the others";
    EXPECT_EQ(events.IEventPost(created, nullptr), Runtime::Result::Parameter);

    // Unregistering names the function without its user value. Although countCall was registered
    // twice, one call removes one registration, leaving 2 of 3.
    EXPECT_EQ(events.IEventUnregisterCallbackFunction(created, countCall), 0u);
    EXPECT_EQ(events.callbackCount(created), 2u);
    EXPECT_EQ(events.IEventClose(opened), 0u);
    EXPECT_EQ(events.eventCount(), 1u) << "the creator's reference holds it";
    EXPECT_EQ(events.IEventClose(created), 0u);
    EXPECT_EQ(events.eventCount(), 1u) << "closed by all, the event waits for its delete";
    EXPECT_EQ(events.IEventClose(created), Runtime::Result::Parameter) << "no reference is left to give back";
    EXPECT_EQ(events.IEventDelete(created), 0u) << "the creator closes its event and then deletes it";
    EXPECT_EQ(events.eventCount(), 0u);
}

TEST(EventManager, InjectedFailuresAnswerTheirResultAndChangeNothing)
{
    EventManager events;
    // Without a count the failure applies to one call: the create further down succeeds. With a
    // count of 2, as for the post, two calls answer 7 and the third goes through.
    events.failNext(EventOperation::Create, 5);
    RTS_RESULT result = 0;
    EXPECT_EQ(events.IEventCreate(1, 2, &result), Runtime::invalidHandle());
    EXPECT_EQ(result, 5u);
    EXPECT_EQ(events.eventCount(), 0u);
    RTS_HANDLE handle = events.IEventCreate(1, 2, nullptr);
    events.failNext(EventOperation::Post, 7, 2);
    EventParam param;
    EXPECT_EQ(events.IEventPost(handle, &param), 7u);
    EXPECT_EQ(events.IEventPost(handle, &param), 7u);
    EXPECT_EQ(events.IEventPost(handle, &param), 0u);
    events.failNext(EventOperation::RegisterCallback, 3);
    EXPECT_EQ(events.IEventRegisterCallbackFunction(handle, countCall, nullptr), 3u);
    EXPECT_EQ(events.callbackCount(handle), 0u);
}

TEST(EventManager, TheTableRefusesTheEventBeyondItsSizeAndACallbackBeyondItsRoom)
{
    EventManager events;
    for (std::uint32_t id = 0; id < EventManager::MaxEvents; ++id) {
        events.IEventCreate(id, 0, nullptr);
    }
    RTS_RESULT result = 0;
    // The pair is not in the table, so opening it would need a free place. With MaxEvents events
    // present there is none, and the caller gets the invalid handle and NoMemory.
    EXPECT_EQ(events.IEventOpen(0xFFFFu, 0, &result), Runtime::invalidHandle());
    EXPECT_EQ(result, Runtime::Result::NoMemory);
    RTS_HANDLE handle = events.find(3, 0);
    for (std::size_t n = 0; n < EventManager::MaxCallbacks; ++n) {
        // The same function with the same user value takes a new place each time; repeats are not
        // merged, so they can fill the event's room.
        ASSERT_EQ(events.IEventRegisterCallbackFunction(handle, countCall, nullptr), 0u);
    }
    EXPECT_EQ(events.IEventRegisterCallbackFunction(handle, countCall, nullptr), Runtime::Result::NoMemory);
}

std::atomic<bool> inCallback{false};
std::atomic<bool> releaseCallback{false};
// Holds a post open for as long as the test wants: inCallback tells that the callback has been
// entered, and releaseCallback lets it leave. Clearing inCallback is its last act, so false
// afterwards means it has finished.
void slowCall(EventParam*)
{
    inCallback = true;
    while (!releaseCallback.load()) {
        std::this_thread::yield();
    }
    inCallback = false;
}

TEST(EventManager, UnregisterReturnsOnlyWhenARunningPostInAnotherThreadIsDone)
{
    EventManager events;
    RTS_HANDLE handle = events.IEventCreate(9, 9, nullptr);
    events.IEventRegisterCallbackFunction(handle, slowCall, nullptr);
    // Both flags outlive the test. A release left over from an earlier run in the same process
    // would let the callback through at once.
    inCallback = false;
    releaseCallback = false;
    std::thread poster([&] {
        EventParam param;
        events.IEventPost(handle, &param);
    });
    // The remover may start only once the callback is running; otherwise it could unregister
    // before the post and nothing would overlap.
    while (!inCallback.load()) {
        std::this_thread::yield();
    }
    std::atomic<bool> unregistered{false};
    std::thread remover([&] {
        events.IEventUnregisterCallbackFunction(handle, slowCall);
        unregistered = true;
    });
    // Gives the remover time to return too early. If the host has not even started it, the flag is
    // still false, so a slow machine does not fail the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(unregistered.load());
    // Must come before the joins: the remover waits for the post, and the post waits for this
    // flag.
    releaseCallback = true;
    remover.join();
    poster.join();
    EXPECT_TRUE(unregistered.load());
    EXPECT_FALSE(inCallback.load());
}

} // namespace ZV_TEST_FILE_NAMESPACE
