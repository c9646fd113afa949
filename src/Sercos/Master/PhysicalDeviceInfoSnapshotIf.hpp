#pragma once

#include "Sercos/SercosDataTypes.hpp"

namespace DeviceAPI {
class TypePlateIf;
}

namespace Sercos::Master {

// The type plates of all detected slaves, frozen at one moment of the CP2 entry.
class PhysicalDeviceInfoSnapshotIf {
public:
    virtual unsigned int getPhysicalSlaveCount() const = 0;
    // The snapshot keeps ownership.
    virtual DeviceAPI::TypePlateIf* getTypePlateFromPhysicalSlave(Sercos::TopologicalAddress address) = 0;
    virtual ~PhysicalDeviceInfoSnapshotIf() = default;
};

} // namespace Sercos::Master
