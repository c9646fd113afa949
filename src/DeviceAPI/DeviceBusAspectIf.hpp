#pragma once

#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/ReadingSpan.hpp"
#include "DeviceAPI/TopologicalAddress.hpp"
#include "DeviceAPI/WorkingMode.hpp"

#include <cstdint>
#include <string>

namespace DeviceAPI {

// The bus aspect as its own device uses it: the device passes on its diagnostic identity,
// the identity a slave must show, its working mode and the cycle.
class DeviceBusAspectIf : public virtual BusAspectIf {
public:
    ~DeviceBusAspectIf() override = default;

    virtual void setDiagnosticComponentId(std::uint32_t componentId) = 0;
    // The vendor device id and vendor code the slave's type plate must show when check is
    // set; refused while the device is connected.
    virtual void setDeviceInformation(const std::string& vendorDeviceId, std::uint16_t vendorCode, bool check) = 0;
    virtual void setCurrentWorkingMode(WorkingMode::type mode) = 0;
    // Once per motion cycle: the device's communication state and diagnosis.
    virtual void updateDeviceStatus(ReadingSpan span, std::uint32_t cycleNumber) = 0;
    // The bus is in its operational phase.
    virtual bool isBusOperational() const = 0;
    // Of the bound slave, without throwing: 256 when there is none.
    virtual TopologicalAddress getTopologicalAddressNoThrow() const = 0;
};

} // namespace DeviceAPI
