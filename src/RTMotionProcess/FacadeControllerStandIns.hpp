#pragma once

// What the system assembly builds in place of parts that do not exist yet. Each class is
// deleted, with this file, by the work that builds the part it stands for:
//   RefusingBusAspectFactory   stands for DeviceAPI::SercosAspectFactory,
//   EventBridgeWithoutRuntime  stands for Cds::CdsEventManager.

#include "Cds/CdsEventManagerIf.hpp"
#include "DeviceAPI/BusAspectFactoryIf.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace RTMotionProcess {

// Every device needs a bus aspect, and without a bus master there is none: every creation
// is refused with -17.
class RefusingBusAspectFactory final : public DeviceAPI::BusAspectFactoryIf {
public:
    DeviceAPI::DeviceBusAspectIf* createDeviceBusAspect() override { refuse("createDeviceBusAspect"); }
    DeviceAPI::Drives::DriveBusAspectIf* createDriveBusAspect() override { refuse("createDriveBusAspect"); }
    OpenSafety::SafeLogicalBusAspectIf* createSafeLogicalBusAspect() override
    {
        refuse("createSafeLogicalBusAspect");
    }
    // No bus ids are registered: no bus knows them.
    void initBusParameterList(DeviceAPI::BusParameterList* list) override { busParameterList_ = list; }

    DeviceAPI::BusParameterList* getBusParameterList() const { return busParameterList_; }

private:
    [[noreturn]] static void refuse(const char* operation)
    {
        throw DeviceAPI::DeviceApiException(DeviceAPI::DeviceApiResult::SafeLogicalBusAspectRefused, operation);
    }

    DeviceAPI::BusParameterList* busParameterList_ = nullptr;
};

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
