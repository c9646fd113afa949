#pragma once

#include "Runtime/CmpEventMgr.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Fakes {

// The runtime's event manager, recording every call. Each operation answers the result
// set for it (0 by default); a creation or opening hands out 0x100, 0x101, ... A post
// copies the record it was given and then runs onPost, as a callback registered on the
// event would, with the record as the runtime hands it on.
class FakeCmpEventMgr : public ICmpEventMgr {
public:
    struct Call {
        std::string operation;
        RTS_HANDLE handle;
        std::uint32_t eventId;
        std::uint32_t cmpId;
    };

    RTS_HANDLE IEventOpen(std::uint32_t eventId, std::uint32_t cmpIdProvider, RTS_RESULT* pResult) override;
    RTS_HANDLE IEventCreate(std::uint32_t eventId, std::uint32_t cmpIdProvider, RTS_RESULT* pResult) override;
    RTS_RESULT IEventRegisterCallbackFunction(RTS_HANDLE hEvent, PFEVENTCALLBACKFUNCTION pfCallback,
                                              void* pUserParameter) override;
    RTS_RESULT IEventUnregisterCallbackFunction(RTS_HANDLE hEvent, PFEVENTCALLBACKFUNCTION pfCallback) override;
    RTS_RESULT IEventPost(RTS_HANDLE hEvent, EventParam* pEventParam) override;
    RTS_RESULT IEventClose(RTS_HANDLE hEvent) override;
    RTS_RESULT IEventDelete(RTS_HANDLE hEvent) override;

    // The calls so far, in order.
    std::vector<Call> calls() const;
    // The records of the posts so far, in order.
    std::vector<EventParam> posts() const;
    void clear();

    RTS_RESULT createResult = 0;
    RTS_RESULT postResult = 0;
    RTS_RESULT closeResult = 0;
    RTS_RESULT deleteResult = 0;
    std::function<void(EventParam&)> onPost;

private:
    RTS_HANDLE nextHandle();
    void record(const char* operation, RTS_HANDLE handle, std::uint32_t eventId, std::uint32_t cmpId);

    mutable std::mutex mutex_;
    std::uintptr_t lastHandle_ = 0xFF;
    std::vector<Call> calls_;
    std::vector<EventParam> posts_;
};

} // namespace Fakes
