/*
 * Keeps a table of events keyed by id and provider, and runs an event's callbacks when it is
 * posted. Opening, registering, closing and deleting change the table under mutex_, while a post
 * works on atomics alone. The two sides meet in a slot: a post raises its posting counter and then
 * looks at the handle, a removal clears the handle or the function and then waits for the counter
 * to reach 0. Each interface call first asks injected, which may answer with a failure set
 * beforehand.
 */
#include "Runtime/EventManager.hpp"

#include <thread>
#include <utility>

namespace Runtime {

namespace {

constexpr std::uint32_t IndexBits = 11;
constexpr std::uint32_t IndexMask = (1u << IndexBits) - 1;
constexpr std::uint32_t MaxGeneration = (0xFFFFFFFFu >> IndexBits) - 1;
static_assert(EventManager::MaxEvents < IndexMask, "a slot number fits the handle's low bits, never all ones");

// Posts this thread is inside of: an unregister from a callback must not wait for itself.
thread_local unsigned int postDepth = 0;

std::uint32_t handleValue(RTS_HANDLE handle) noexcept
{
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    // A value above 32 bits cannot come from toHandle; it becomes 0, which the lookups refuse,
    // where plain truncation could turn it into the handle of a living event.
    return value > 0xFFFFFFFFu ? 0u : static_cast<std::uint32_t>(value);
}

RTS_HANDLE toHandle(std::uint32_t value) noexcept
{
    return reinterpret_cast<RTS_HANDLE>(static_cast<std::uintptr_t>(value));
}

void setResult(RTS_RESULT* pResult, RTS_RESULT result) noexcept
{
    if (pResult != nullptr) {
        *pResult = result;
    }
}

} // namespace

bool EventManager::injected(EventOperation operation, RTS_RESULT& result)
{
    Failure& failure = failures_[static_cast<std::size_t>(operation)];
    unsigned int count = failure.count.load();
    while (count > 0) {
        // A failed exchange reloads count, so two threads never spend the same failure: after a
        // count of 2, two calls fail and the next goes through.
        if (failure.count.compare_exchange_weak(count, count - 1)) {
            result = failure.result.load();
            return true;
        }
    }
    return false;
}

void EventManager::failNext(EventOperation operation, RTS_RESULT result, unsigned int count)
{
    Failure& failure = failures_[static_cast<std::size_t>(operation)];
    // The result goes in before the count, since a call that sees the count raised reads the
    // result at once.
    failure.result.store(result);
    failure.count.store(count);
}

void EventManager::failNextCreateOf(std::uint32_t eventId, RTS_RESULT result)
{
    std::lock_guard lock(mutex_);
    failingCreate_.emplace(eventId, result);
}

EventManager::Slot* EventManager::slotOf(RTS_HANDLE hEvent)
{
    return const_cast<Slot*>(std::as_const(*this).slotOf(hEvent));
}

const EventManager::Slot* EventManager::slotOf(RTS_HANDLE hEvent) const
{
    const std::uint32_t value = handleValue(hEvent);
    const std::uint32_t index = value & IndexMask;
    if (value == 0 || index == 0 || index > MaxEvents) {
        return nullptr;
    }
    const Slot& slot = slots_[index - 1];
    // The whole handle is compared, not just the index: once slot 3 is reused, 2051 (generation 1)
    // no longer matches the stored 4099 (generation 2).
    return slot.handle.load() == value ? &slot : nullptr;
}

RTS_HANDLE EventManager::openOrCreate(EventOperation operation, std::uint32_t eventId, std::uint32_t provider,
                                      RTS_RESULT* pResult)
{
    RTS_RESULT failure = Result::Ok;
    if (injected(operation, failure)) {
        setResult(pResult, failure);
        return invalidHandle();
    }
    std::lock_guard lock(mutex_);
    // Looked at before the table, so it also fails a create for an event that already exists; an
    // Open of the same id leaves it pending.
    if (operation == EventOperation::Create && failingCreate_ && failingCreate_->first == eventId) {
        setResult(pResult, failingCreate_->second);
        failingCreate_.reset();
        return invalidHandle();
    }
    Slot* free = nullptr;
    // The scan goes on past the first free slot, because a living event with this id and provider
    // may sit behind a gap left by a closed one, and taking the gap would make a second event for
    // the same pair.
    for (Slot& slot : slots_) {
        if (slot.handle.load() == 0) {
            if (free == nullptr) {
                free = &slot;
            }
        } else if (slot.eventId == eventId && slot.provider == provider) {
            ++slot.references;
            setResult(pResult, Result::Ok);
            return toHandle(slot.handle.load());
        }
    }
    if (free == nullptr) {
        setResult(pResult, Result::NoMemory);
        return invalidHandle();
    }
    free->eventId = eventId;
    free->provider = provider;
    free->references = 1;
    // The counter outlives the event, as release leaves it alone; that is what gives the next
    // handle of this slot a new value. After MaxGeneration it starts at 1 again.
    free->generation = free->generation >= MaxGeneration ? 1 : free->generation + 1;
    const auto index = static_cast<std::uint32_t>(free - slots_.data()) + 1;
    const std::uint32_t handle = (free->generation << IndexBits) | index;
    free->handle.store(handle);
    setResult(pResult, Result::Ok);
    return toHandle(handle);
}

RTS_HANDLE EventManager::IEventOpen(std::uint32_t eventId, std::uint32_t cmpIdProvider, RTS_RESULT* pResult)
{
    return openOrCreate(EventOperation::Open, eventId, cmpIdProvider, pResult);
}

RTS_HANDLE EventManager::IEventCreate(std::uint32_t eventId, std::uint32_t cmpIdProvider, RTS_RESULT* pResult)
{
    return openOrCreate(EventOperation::Create, eventId, cmpIdProvider, pResult);
}

RTS_RESULT EventManager::IEventRegisterCallbackFunction(RTS_HANDLE hEvent, PFEVENTCALLBACKFUNCTION pfCallback,
                                                        void* pUserParameter)
{
    RTS_RESULT failure = Result::Ok;
    if (injected(EventOperation::RegisterCallback, failure)) {
        return failure;
    }
    std::lock_guard lock(mutex_);
    Slot* slot = slotOf(hEvent);
    if (slot == nullptr || pfCallback == nullptr) {
        return Result::Parameter;
    }
    for (Callback& callback : slot->callbacks) {
        if (callback.function.load() == nullptr) {
            // The user pointer goes in first, because a post takes no lock and calls a function as
            // soon as it sees one. The lowest free place is taken, so callbacks run by place and
            // not by age: after A and B register and A leaves, a new C runs before B.
            callback.user.store(pUserParameter);
            callback.function.store(pfCallback);
            return Result::Ok;
        }
    }
    return Result::NoMemory;
}

void EventManager::waitForPosts(const Slot& slot)
{
    if (postDepth > 0) {
        return;
    }
    while (slot.posting.load() != 0) {
        std::this_thread::yield();
    }
}

RTS_RESULT EventManager::IEventUnregisterCallbackFunction(RTS_HANDLE hEvent, PFEVENTCALLBACKFUNCTION pfCallback)
{
    RTS_RESULT failure = Result::Ok;
    if (injected(EventOperation::UnregisterCallback, failure)) {
        return failure;
    }
    Slot* slot = nullptr;
    {
        std::lock_guard lock(mutex_);
        slot = slotOf(hEvent);
        if (slot == nullptr || pfCallback == nullptr) {
            return Result::Parameter;
        }
        bool found = false;
        for (Callback& callback : slot->callbacks) {
            if (callback.function.load() == pfCallback) {
                callback.function.store(nullptr);
                found = true;
                break;
            }
        }
        if (!found) {
            return Result::Parameter;
        }
    }
    // Waits outside the mutex: a running callback may itself call a method that locks mutex_, and
    // waiting with the lock held would then never end. The slot pointer stays good, as slots_
    // never moves its elements.
    waitForPosts(*slot);
    return Result::Ok;
}

RTS_RESULT EventManager::IEventPost(RTS_HANDLE hEvent, EventParam* pEventParam)
{
    RTS_RESULT failure = Result::Ok;
    if (injected(EventOperation::Post, failure)) {
        return failure;
    }
    const std::uint32_t value = handleValue(hEvent);
    const std::uint32_t index = value & IndexMask;
    if (value == 0 || index == 0 || index > MaxEvents || pEventParam == nullptr) {
        return Result::Parameter;
    }
    Slot& slot = slots_[index - 1];
    // Counted before the handle is checked. In the other order the event could be released between
    // check and count, and IEventClose would return while this post goes on to call its functions.
    slot.posting.fetch_add(1);
    if (slot.handle.load() != value) {
        slot.posting.fetch_sub(1);
        return Result::Parameter;
    }
    ++postDepth;
    for (Callback& callback : slot.callbacks) {
        const PFEVENTCALLBACKFUNCTION function = callback.function.load();
        if (function == nullptr) {
            continue;
        }
        EventParam copy = *pEventParam;
        copy.pUserParameter = callback.user.load();
        try {
            function(&copy);
        } catch (...) {
            // The exception must not leave the loop: posting would stay raised and make other
            // threads wait forever, and postDepth would keep this thread from ever waiting again.
            callbackFailures_.fetch_add(1);
        }
    }
    --postDepth;
    slot.posting.fetch_sub(1);
    return Result::Ok;
}

void EventManager::release(Slot& slot)
{
    slot.handle.store(0);
    for (Callback& callback : slot.callbacks) {
        callback.function.store(nullptr);
        callback.user.store(nullptr);
    }
    slot.references = 0;
}

RTS_RESULT EventManager::IEventClose(RTS_HANDLE hEvent)
{
    RTS_RESULT failure = Result::Ok;
    if (injected(EventOperation::Close, failure)) {
        return failure;
    }
    Slot* slot = nullptr;
    {
        std::lock_guard lock(mutex_);
        slot = slotOf(hEvent);
        if (slot == nullptr) {
            return Result::Parameter;
        }
        if (--slot->references > 0) {
            return Result::Ok;
        }
        release(*slot);
    }
    waitForPosts(*slot);
    return Result::Ok;
}

RTS_RESULT EventManager::IEventDelete(RTS_HANDLE hEvent)
{
    RTS_RESULT failure = Result::Ok;
    if (injected(EventOperation::Delete, failure)) {
        return failure;
    }
    Slot* slot = nullptr;
    {
        std::lock_guard lock(mutex_);
        slot = slotOf(hEvent);
        if (slot == nullptr) {
            return Result::Parameter;
        }
        // Holders of other references are left with a refused handle; their later IEventClose
        // answers Result::Parameter.
        release(*slot);
    }
    waitForPosts(*slot);
    return Result::Ok;
}

std::size_t EventManager::eventCount() const
{
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const Slot& slot : slots_) {
        count += slot.handle.load() != 0 ? 1 : 0;
    }
    return count;
}

std::size_t EventManager::callbackCount(RTS_HANDLE hEvent) const
{
    std::lock_guard lock(mutex_);
    const Slot* slot = slotOf(hEvent);
    if (slot == nullptr) {
        return 0;
    }
    std::size_t count = 0;
    for (const Callback& callback : slot->callbacks) {
        count += callback.function.load() != nullptr ? 1 : 0;
    }
    return count;
}

// Takes no reference, so the handle lasts only as long as those who opened the event keep it.
RTS_HANDLE EventManager::find(std::uint32_t eventId, std::uint32_t cmpIdProvider) const
{
    std::lock_guard lock(mutex_);
    for (const Slot& slot : slots_) {
        if (slot.handle.load() != 0 && slot.eventId == eventId && slot.provider == cmpIdProvider) {
            return toHandle(slot.handle.load());
        }
    }
    return invalidHandle();
}

} // namespace Runtime
