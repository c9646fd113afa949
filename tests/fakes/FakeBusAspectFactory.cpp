/*
 * Creates bus aspects with new for the caller to own and keeps a second, plain pointer to each for
 * the test. Those pointers dangle once the owner deletes the aspect. A request that throws or
 * returns null adds nothing to the lists.
 */
#include "fakes/FakeBusAspectFactory.hpp"

#include "DeviceAPI/DeviceApiException.hpp"

namespace Fakes {

DeviceAPI::DeviceBusAspectIf* FakeBusAspectFactory::createDeviceBusAspect()
{
    if (refuse) {
        throw DeviceAPI::DeviceApiException(DeviceAPI::DeviceApiResult::SafeLogicalBusAspectRefused,
                                            "createDeviceBusAspect");
    }
    FakeDeviceBusAspect* const aspect = withOpenSafety ? new FakeOpenSafetyBusAspect() : new FakeDeviceBusAspect();
    created.push_back(aspect);
    return aspect;
}

DeviceAPI::Drives::DriveBusAspectIf* FakeBusAspectFactory::createDriveBusAspect()
{
    // Counted before the checks, so failed requests count too: one refused and one successful call
    // give 2 requests but 1 entry in createdDrives.
    ++driveAspectRequests;
    if (refuse) {
        throw DeviceAPI::DeviceApiException(DeviceAPI::DeviceApiResult::SafeLogicalBusAspectRefused,
                                            "createDriveBusAspect");
    }
    if (nullDriveAspect) {
        return nullptr;
    }
    auto* const aspect = new FakeDriveBusAspect();
    createdDrives.push_back(aspect);
    return aspect;
}

OpenSafety::SafeLogicalBusAspectIf* FakeBusAspectFactory::createSafeLogicalBusAspect()
{
    ++safeLogicalAspectRequests;
    // refuse has no effect here; withSafeLogical alone decides.
    if (!withSafeLogical) {
        return nullptr;
    }
    auto* const aspect = new FakeSafeLogicalBusAspect();
    createdSafeLogical.push_back(aspect);
    return aspect;
}

} // namespace Fakes
