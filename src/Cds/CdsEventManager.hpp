#pragma once

#include "Cds/CdsEventManagerIf.hpp"

#include <atomic>

class ICmpEventMgr;

namespace Cds {

// The kernel's events forwarded to the runtime's event manager; a result other than 0
// becomes the operation's CdsException with that result. Until the motion kernel
// component hands over the runtime's event manager there is nobody to forward to: every
// operation then fails with result 1.
class CdsEventManager : public CdsEventManagerIf {
public:
    // The runtime's event manager, shared by every instance. Set once at start-up, before
    // any thread posts.
    static inline std::atomic<ICmpEventMgr*> cmpEventManager{nullptr};

    CdsEventManager() noexcept = default;
    ~CdsEventManager() override = default;

    void IEventClose(void* hEvent) override;
    void* IEventCreate(unsigned int eventId, unsigned int cmpId) override;
    void IEventDelete(void* hEvent) override;
    // The record handed to the runtime carries version 1 and no user parameter, whatever
    // the caller's record holds.
    void IEventPost(void* hEvent, unsigned int eventId, unsigned int cmpId, unsigned short paramId,
                    void* pParameter) override;
};

} // namespace Cds
