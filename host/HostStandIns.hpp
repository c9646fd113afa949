#pragma once

// What the host puts around the motion kernel until the runtime components and the bus
// master are there: a bus that is always in operation and an event bridge without a
// runtime behind it.

#include "Cds/CdsEventManagerIf.hpp"
#include "MotionBus/BusIf.hpp"

#include <cstdint>

namespace Host {

// The axes follow this bus; it never leaves its operation state, like the controller's
// internal bus.
class AlwaysOperatingBus : public MotionBus::BusIf {
public:
    bool isInOperationState() const override { return true; }
    bool isAboutToEndOperation() const override { return false; }
};

// Hands out distinct event handles and drops what is posted: no PLC listens yet.
class EventBridgeWithoutRuntime : public Cds::CdsEventManagerIf {
public:
    void IEventClose(void* /*hEvent*/) override {}
    void* IEventCreate(unsigned int /*eventId*/, unsigned int /*cmpId*/) override
    {
        return reinterpret_cast<void*>(++lastHandle_);
    }
    void IEventDelete(void* /*hEvent*/) override {}
    void IEventPost(void* /*hEvent*/, unsigned int /*eventId*/, unsigned int /*cmpId*/, unsigned short /*paramId*/,
                    void* /*pParameter*/) override
    {
    }

private:
    std::uintptr_t lastHandle_ = 0x1000;
};

} // namespace Host
