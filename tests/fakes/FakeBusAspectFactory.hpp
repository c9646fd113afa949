#pragma once

#include "DeviceAPI/BusAspectFactoryIf.hpp"
#include "fakes/FakeDeviceBusAspect.hpp"

#include <vector>

namespace Fakes {

// Hands out FakeDeviceBusAspects (with the openSAFETY side when withOpenSafety is set),
// or refuses with a device-layer exception when refuse is set. It builds no drive or
// safe-logical aspects: it counts the requests and returns null.
class FakeBusAspectFactory : public DeviceAPI::BusAspectFactoryIf {
public:
    DeviceAPI::DeviceBusAspectIf* createDeviceBusAspect() override;
    DeviceAPI::Drives::DriveBusAspectIf* createDriveBusAspect() override;
    OpenSafety::SafeLogicalBusAspectIf* createSafeLogicalBusAspect() override;
    void initBusParameterList(DeviceAPI::BusParameterList* list) override { busParameterList = list; }

    bool withOpenSafety = false;
    bool refuse = false;
    // What it handed out, in order; the devices own them.
    std::vector<FakeDeviceBusAspect*> created;
    unsigned int driveAspectRequests = 0;
    unsigned int safeLogicalAspectRequests = 0;
    DeviceAPI::BusParameterList* busParameterList = nullptr;
};

} // namespace Fakes
