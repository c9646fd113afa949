#pragma once

// The runtime's event manager as components see it. An event is named by its event id and
// the component id of its provider; whoever wants to hear it opens it (or its provider
// creates it) and registers a callback on the handle. A post is synchronous: every
// callback registered on the event has run, in the posting thread, when the post returns,
// so a callback may answer through the parameter record it was given.

#include "Runtime/RtsTypes.hpp"

#include <cstdint>

// The parameter record of every post. The poster fills it; the runtime hands each callback
// a copy whose pUserParameter is the value given when that callback was registered.
struct EventParam {
    std::uint32_t EventId = 0;
    std::uint32_t CmpIdProvider = 0;
    std::uint16_t usParamId = 0;
    std::uint16_t usVersion = 0;
    void* pParameter = nullptr;
    void* pUserParameter = nullptr;
};

using PFEVENTCALLBACKFUNCTION = void (*)(EventParam* pEventParam);

class ICmpEventMgr {
public:
    virtual ~ICmpEventMgr() = default;

    // A handle on the event, creating it if nobody did yet; the result (may be null)
    // receives 0 or the failure.
    virtual RTS_HANDLE IEventOpen(std::uint32_t eventId, std::uint32_t cmpIdProvider, RTS_RESULT* pResult) = 0;
    // The provider's side: the same event as IEventOpen finds.
    virtual RTS_HANDLE IEventCreate(std::uint32_t eventId, std::uint32_t cmpIdProvider, RTS_RESULT* pResult) = 0;
    virtual RTS_RESULT IEventRegisterCallbackFunction(RTS_HANDLE hEvent, PFEVENTCALLBACKFUNCTION pfCallback,
                                                      void* pUserParameter) = 0;
    virtual RTS_RESULT IEventUnregisterCallbackFunction(RTS_HANDLE hEvent, PFEVENTCALLBACKFUNCTION pfCallback) = 0;
    // Calls every callback registered on the event before it returns.
    virtual RTS_RESULT IEventPost(RTS_HANDLE hEvent, EventParam* pEventParam) = 0;
    virtual RTS_RESULT IEventClose(RTS_HANDLE hEvent) = 0;
    virtual RTS_RESULT IEventDelete(RTS_HANDLE hEvent) = 0;
};
