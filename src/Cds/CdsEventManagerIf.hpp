#pragma once

namespace Cds {

// The kernel's way to the runtime's events, without knowing the runtime: create, post,
// close and delete an event. Every failure of the runtime is thrown as an exception whose
// error number is the runtime's result.
class CdsEventManagerIf {
public:
    virtual ~CdsEventManagerIf() = default;

    virtual void IEventClose(void* hEvent) = 0;
    // The handle that the runtime gives the new event.
    virtual void* IEventCreate(unsigned int eventId, unsigned int cmpId) = 0;
    virtual void IEventDelete(void* hEvent) = 0;
    // Synchronous: the callbacks registered on the event have run, and have written their
    // answers into pParameter, when it returns.
    virtual void IEventPost(void* hEvent, unsigned int eventId, unsigned int cmpId, unsigned short paramId,
                            void* pParameter) = 0;
};

} // namespace Cds
