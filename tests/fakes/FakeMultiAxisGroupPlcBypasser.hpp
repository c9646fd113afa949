#pragma once

#include "Cds/MultiAxisGroupPlcBypasserIf.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace Fakes {

// The group's way to the PLC code without a runtime: every request writes its word into the
// record, is recorded, and runs onRequest, when set, as the PLC code's handler of the
// group's event would, inside the call. Event handles count up from 0x2000.
class FakeMultiAxisGroupPlcBypasser : public Cds::MultiAxisGroupPlcBypasserIf {
public:
    void* getEventHandleByEventAndComponentId(unsigned int eventId, unsigned int componentId) override
    {
        createdEvents.push_back({eventId, componentId});
        return reinterpret_cast<void*>(nextHandle++);
    }
    void prepare(void* handle, unsigned int eventId, unsigned int componentId, unsigned short parameterId,
                 tagST_MultiAxisGroupEventParameters* record) override
    {
        request(Prepare, handle, eventId, componentId, parameterId, record);
    }
    void calculateMovement(void* handle, unsigned int eventId, unsigned int componentId, unsigned short parameterId,
                           tagST_MultiAxisGroupEventParameters* record) override
    {
        request(CalculateMovement, handle, eventId, componentId, parameterId, record);
    }
    void resetAfterDone(void* handle, unsigned int eventId, unsigned int componentId, unsigned short parameterId,
                        tagST_MultiAxisGroupEventParameters* record) override
    {
        request(ResetAfterDone, handle, eventId, componentId, parameterId, record);
    }
    void unregisterPlcCodeFb(void* handle, unsigned int eventId, unsigned int componentId,
                             unsigned short parameterId, tagST_MultiAxisGroupEventParameters* record) override
    {
        request(UnregisterPlcCodeFb, handle, eventId, componentId, parameterId, record);
    }
    void closeAndDeleteEventViaHandle(void* handle) override { closedEvents.push_back(handle); }

    struct Event {
        unsigned int eventId;
        unsigned int componentId;
    };
    std::vector<Event> createdEvents;
    std::vector<void*> closedEvents;
    std::vector<std::uint32_t> requests;
    std::uintptr_t nextHandle = 0x2000;
    std::function<void(std::uint32_t request, tagST_MultiAxisGroupEventParameters& record)> onRequest;

private:
    void request(Request kind, void* /*handle*/, unsigned int /*eventId*/, unsigned int /*componentId*/,
                 unsigned short /*parameterId*/, tagST_MultiAxisGroupEventParameters* record)
    {
        record->request = kind;
        requests.push_back(kind);
        if (onRequest) {
            onRequest(kind, *record);
        }
    }
};

} // namespace Fakes
