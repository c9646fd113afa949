#pragma once

#include "Sercos/Master/PhysicalDeviceInfoSnapshotIf.hpp"

#include <cstdint>
#include <memory>

namespace Sercos::Master {

class SercosMasterFacadeIf;

// Copies of the type plates of all slaves the hardware manager detected, taken once, so
// that the identification of that moment outlives later changes of the slave objects.
class PhysicalDeviceInfoSnapshot : public PhysicalDeviceInfoSnapshotIf {
public:
    static constexpr std::uint32_t MaxSlaveCount = 255;

    // Takes the snapshot; an exception while copying (a missing slave) leaves the constructor.
    explicit PhysicalDeviceInfoSnapshot(SercosMasterFacadeIf& masterFacade);
    ~PhysicalDeviceInfoSnapshot() override;
    PhysicalDeviceInfoSnapshot(const PhysicalDeviceInfoSnapshot&) = delete;
    PhysicalDeviceInfoSnapshot& operator=(const PhysicalDeviceInfoSnapshot&) = delete;

    unsigned int getPhysicalSlaveCount() const override { return count_; }
    // An address above the count throws Util::DataTypeException_OutOfBounds_Max.
    DeviceAPI::TypePlateIf* getTypePlateFromPhysicalSlave(Sercos::TopologicalAddress address) override;

private:
    SercosMasterFacadeIf& masterFacade_;
    std::uint32_t count_ = 0;
    std::unique_ptr<DeviceAPI::TypePlateIf*[]> typePlates_;
};

} // namespace Sercos::Master
