#pragma once

#include "DeviceAPI/BusAspectFactoryIf.hpp"
#include "fakes/FakeDeviceBusAspect.hpp"
#include "fakes/FakeDriveBusAspect.hpp"
#include "fakes/FakeSafeLogicalBusAspect.hpp"

#include <vector>

namespace Fakes {

// Hands out FakeDeviceBusAspects (with the openSAFETY side when withOpenSafety is set) and
// FakeDriveBusAspects, or refuses with a device-layer exception when refuse is set. It
// counts the requests for safe-logical aspects and returns null unless withSafeLogical is
// set; then it hands out FakeSafeLogicalBusAspects.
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
    std::vector<FakeDriveBusAspect*> createdDrives;
    // The next drive aspect is null.
    bool nullDriveAspect = false;
    unsigned int driveAspectRequests = 0;
    unsigned int safeLogicalAspectRequests = 0;
    bool withSafeLogical = false;
    std::vector<FakeSafeLogicalBusAspect*> createdSafeLogical;
    DeviceAPI::BusParameterList* busParameterList = nullptr;
};

} // namespace Fakes
