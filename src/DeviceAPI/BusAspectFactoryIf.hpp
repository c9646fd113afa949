#pragma once

namespace OpenSafety {
class SafeLogicalBusAspectIf;
}

namespace DeviceAPI {

class BusParameterList;
class DeviceBusAspectIf;
namespace Drives {
class DriveBusAspectIf;
}

// Builds the bus side of each device kind, fully wired to its bus. Each creation returns
// a new aspect that the caller owns.
class BusAspectFactoryIf {
public:
    virtual ~BusAspectFactoryIf() = default;

    virtual DeviceBusAspectIf* createDeviceBusAspect() = 0;
    virtual Drives::DriveBusAspectIf* createDriveBusAspect() = 0;
    // Refused once the bus has gone up to the phase in which devices are bound.
    virtual OpenSafety::SafeLogicalBusAspectIf* createSafeLogicalBusAspect() = 0;
    // Registers the bus's own ids of the predefined bus parameters; the list is kept and
    // handed to every aspect created afterwards.
    virtual void initBusParameterList(BusParameterList* list) = 0;
};

} // namespace DeviceAPI
