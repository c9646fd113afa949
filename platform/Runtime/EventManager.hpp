#pragma once

// The stand-in of the runtime's event manager. Events live in a fixed table: a post
// allocates nothing and takes no lock, so the motion task may post every cycle. A handle is
// the slot's number with a generation above it: it fits 32 bits, is never 0 or all ones,
// and a handle of a closed or deleted event stays refused after its slot is reused.

#include "Runtime/CmpEventMgr.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace Runtime {

enum class EventOperation { Open, Create, RegisterCallback, UnregisterCallback, Post, Close, Delete, Count };

class EventManager final : public ICmpEventMgr {
public:
    static constexpr std::size_t MaxEvents = 1200;
    static constexpr std::size_t MaxCallbacks = 16;

    EventManager() = default;
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;
    ~EventManager() override = default;

    // Both find the event of that id and provider or make it; each call takes a reference
    // that IEventClose gives back. 5 when the table is full.
    RTS_HANDLE IEventOpen(std::uint32_t eventId, std::uint32_t cmpIdProvider, RTS_RESULT* pResult) override;
    RTS_HANDLE IEventCreate(std::uint32_t eventId, std::uint32_t cmpIdProvider, RTS_RESULT* pResult) override;
    // 2 for an unknown handle or a null function, 5 when the event has no room for another
    // callback. A function registered twice is called twice.
    RTS_RESULT IEventRegisterCallbackFunction(RTS_HANDLE hEvent, PFEVENTCALLBACKFUNCTION pfCallback,
                                              void* pUserParameter) override;
    // Removes one registration of the function; 2 when it has none there. When it returns
    // (outside a callback of this manager), no post is still running the function.
    RTS_RESULT IEventUnregisterCallbackFunction(RTS_HANDLE hEvent, PFEVENTCALLBACKFUNCTION pfCallback) override;
    // 2 for an unknown handle or a null record. A callback that throws is counted
    // (callbackFailures) and the others still run.
    RTS_RESULT IEventPost(RTS_HANDLE hEvent, EventParam* pEventParam) override;
    // Gives back one reference; with the last one the event is gone.
    RTS_RESULT IEventClose(RTS_HANDLE hEvent) override;
    // The event is gone whatever its references.
    RTS_RESULT IEventDelete(RTS_HANDLE hEvent) override;

    // What tests and the host look at.
    std::size_t eventCount() const;
    std::size_t callbackCount(RTS_HANDLE hEvent) const;
    // The handle of a living event, or the invalid handle.
    RTS_HANDLE find(std::uint32_t eventId, std::uint32_t cmpIdProvider) const;
    std::uint64_t callbackFailures() const { return callbackFailures_.load(); }

    // The next `count` calls of that operation answer `result` and change nothing.
    void failNext(EventOperation operation, RTS_RESULT result, unsigned int count = 1);
    // The next creation of that event answers `result` and creates nothing; other events
    // are created as usual meanwhile.
    void failNextCreateOf(std::uint32_t eventId, RTS_RESULT result);

private:
    struct Callback {
        std::atomic<PFEVENTCALLBACKFUNCTION> function{nullptr};
        std::atomic<void*> user{nullptr};
    };

    struct Slot {
        // 0 while the slot is free.
        std::atomic<std::uint32_t> handle{0};
        std::uint32_t eventId = 0;
        std::uint32_t provider = 0;
        std::uint32_t references = 0;
        std::uint32_t generation = 0;
        std::atomic<std::uint32_t> posting{0};
        std::array<Callback, MaxCallbacks> callbacks{};
    };

    struct Failure {
        std::atomic<unsigned int> count{0};
        std::atomic<RTS_RESULT> result{0};
    };

    RTS_HANDLE openOrCreate(EventOperation operation, std::uint32_t eventId, std::uint32_t provider,
                            RTS_RESULT* pResult);
    // The living slot of the handle, or null; under mutex_.
    Slot* slotOf(RTS_HANDLE hEvent);
    const Slot* slotOf(RTS_HANDLE hEvent) const;
    bool injected(EventOperation operation, RTS_RESULT& result);
    void release(Slot& slot);
    static void waitForPosts(const Slot& slot);

    mutable std::mutex mutex_;
    std::array<Slot, MaxEvents> slots_{};
    std::array<Failure, static_cast<std::size_t>(EventOperation::Count)> failures_{};
    std::atomic<std::uint64_t> callbackFailures_{0};
    // Under mutex_.
    std::optional<std::pair<std::uint32_t, RTS_RESULT>> failingCreate_;
};

} // namespace Runtime
