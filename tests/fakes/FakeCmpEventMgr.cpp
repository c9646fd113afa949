/*
 * Records the event manager calls in order and answers with results that the test sets beforehand.
 * The lists and the handle counter are guarded by one mutex, and calls and posts return copies, so
 * a test may read them while other threads add entries. The result fields and onPost are not under
 * that lock, so they have to be set before such threads start.
 */
#include "fakes/FakeCmpEventMgr.hpp"

namespace Fakes {

RTS_HANDLE FakeCmpEventMgr::nextHandle()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Incremented first: from 0xFF the first handle is 0x100.
    return reinterpret_cast<RTS_HANDLE>(++lastHandle_);
}

void FakeCmpEventMgr::record(const char* operation, RTS_HANDLE handle, std::uint32_t eventId, std::uint32_t cmpId)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(Call{operation, handle, eventId, cmpId});
}

RTS_HANDLE FakeCmpEventMgr::IEventOpen(std::uint32_t eventId, std::uint32_t cmpIdProvider, RTS_RESULT* pResult)
{
    // A failure uses up no number: after 0x100, a failed call and then a good one give 0x101.
    RTS_HANDLE const handle = createResult == 0 ? nextHandle() : Runtime::invalidHandle();
    record("open", handle, eventId, cmpIdProvider);
    if (pResult != nullptr) {
        *pResult = createResult;
    }
    return handle;
}

RTS_HANDLE FakeCmpEventMgr::IEventCreate(std::uint32_t eventId, std::uint32_t cmpIdProvider, RTS_RESULT* pResult)
{
    RTS_HANDLE const handle = createResult == 0 ? nextHandle() : Runtime::invalidHandle();
    record("create", handle, eventId, cmpIdProvider);
    if (pResult != nullptr) {
        *pResult = createResult;
    }
    return handle;
}

// The callback is not kept: a post runs onPost and no registered function.
RTS_RESULT FakeCmpEventMgr::IEventRegisterCallbackFunction(RTS_HANDLE hEvent, PFEVENTCALLBACKFUNCTION /*pfCallback*/,
                                                           void* /*pUserParameter*/)
{
    record("register", hEvent, 0, 0);
    return 0;
}

RTS_RESULT FakeCmpEventMgr::IEventUnregisterCallbackFunction(RTS_HANDLE hEvent, PFEVENTCALLBACKFUNCTION /*pfCallback*/)
{
    record("unregister", hEvent, 0, 0);
    return 0;
}

RTS_RESULT FakeCmpEventMgr::IEventPost(RTS_HANDLE hEvent, EventParam* pEventParam)
{
    // A null record is still logged, with both ids 0, but reaches neither posts_ nor onPost.
    record("post", hEvent, pEventParam != nullptr ? pEventParam->EventId : 0,
           pEventParam != nullptr ? pEventParam->CmpIdProvider : 0);
    if (pEventParam != nullptr) {
        {
            // The lock ends before onPost runs, since a callback that posts again or calls calls()
            // would otherwise deadlock on this non-recursive mutex.
            const std::lock_guard<std::mutex> lock(mutex_);
            posts_.push_back(*pEventParam);
        }
        if (onPost) {
            // The callback gets its own copy, so its changes reach neither the poster's record nor
            // posts_.
            EventParam handedOn = *pEventParam;
            onPost(handedOn);
        }
    }
    return postResult;
}

RTS_RESULT FakeCmpEventMgr::IEventClose(RTS_HANDLE hEvent)
{
    record("close", hEvent, 0, 0);
    return closeResult;
}

RTS_RESULT FakeCmpEventMgr::IEventDelete(RTS_HANDLE hEvent)
{
    record("delete", hEvent, 0, 0);
    return deleteResult;
}

std::vector<FakeCmpEventMgr::Call> FakeCmpEventMgr::calls() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<EventParam> FakeCmpEventMgr::posts() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return posts_;
}

// Leaves lastHandle_ alone, so handles stay unique across a clear.
void FakeCmpEventMgr::clear()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
    posts_.clear();
}

} // namespace Fakes
