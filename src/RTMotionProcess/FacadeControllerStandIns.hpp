#pragma once

// What the system assembly builds in place of a part that does not exist yet. It is
// deleted, with this file, by the work that builds the part it stands for:
//   EventBridgeWithoutRuntime  stands for Cds::CdsEventManager.

#include "Cds/CdsEventManagerIf.hpp"

#include <atomic>
#include <cstdint>

namespace RTMotionProcess {

// Hands out distinct event handles and drops what is posted: no runtime, no PLC listens.
class EventBridgeWithoutRuntime final : public Cds::CdsEventManagerIf {
public:
    void IEventClose(void* /*hEvent*/) override {}
    void* IEventCreate(unsigned int /*eventId*/, unsigned int /*cmpId*/) override
    {
        return reinterpret_cast<void*>(lastHandle_.fetch_add(1) + 1);
    }
    void IEventDelete(void* /*hEvent*/) override {}
    void IEventPost(void* /*hEvent*/, unsigned int /*eventId*/, unsigned int /*cmpId*/, unsigned short /*paramId*/,
                    void* /*pParameter*/) override
    {
    }

private:
    std::atomic<std::uintptr_t> lastHandle_{0x1000};
};

} // namespace RTMotionProcess
