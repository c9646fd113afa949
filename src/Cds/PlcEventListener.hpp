#pragma once

#include "Cds/CdsException.hpp"
#include "Runtime/CmpEventMgr.hpp"
#include "Util/EventDispatcher.hpp"
#include "Util/Trace.hpp"

#include <cstdint>

namespace Cds {

// Publishes one internal event to the PLC as a runtime event: every time the dispatcher
// calls it, it posts the runtime event it was given, with a record that names only the
// step (event id and parameter id) and carries no data. A failed post throws
// CdsException_EventPostFailure with the runtime's result and no message, into the
// dispatcher. It neither unregisters itself nor closes the event when destroyed.
template <typename Event, unsigned int eventClass, unsigned int cmpId, unsigned short cdsParamId>
class PlcEventListener : public Util::EventDispatcher<Event>::Listener {
public:
    PlcEventListener(ICmpEventMgr* eventManager, RTS_HANDLE event) noexcept : eventManager_(eventManager), event_(event)
    {
    }
    PlcEventListener(const PlcEventListener&) = delete;
    PlcEventListener& operator=(const PlcEventListener&) = delete;
    ~PlcEventListener() override = default;

    void onEvent(Event& event, Util::EventDispatcher<Event>& /*dispatcher*/) override
    {
        EventParam record = Record;
        ZV_TRACE_VERBOSE(TraceInstance) << "Cds::PlcEventListener<" << event << ", prio = " << event.getPriority()
                                        << ", event ID<" << eventClass << ">, cdsParamId = " << cdsParamId
                                        << ">::onEvent";
        // Without an event manager there is nobody to post to: as the runtime's refusal.
        const RTS_RESULT result =
            eventManager_ != nullptr ? eventManager_->IEventPost(event_, &record) : Runtime::Result::Failed;
        if (result != Runtime::Result::Ok) {
            throw CdsException_EventPostFailure(result, "");
        }
    }

private:
    static constexpr int TraceInstance = 6;
    static constexpr EventParam Record{eventClass, cmpId, cdsParamId, 1, nullptr, nullptr};

    ICmpEventMgr* const eventManager_;
    RTS_HANDLE const event_;
};

} // namespace Cds
