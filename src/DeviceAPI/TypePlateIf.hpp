#pragma once

#include "DeviceAPI/BusSpecificDeviceAddress.hpp"

#include <cstdint>
#include <string>

namespace DeviceAPI {

// The identification record of one bus device: vendor, model, versions, serial and order
// numbers and bus address.
class TypePlateIf {
public:
    virtual ~TypePlateIf() = default;

    virtual std::string getFirmwareVersion() const = 0;
    virtual std::string getHardwareVersion() const = 0;
    virtual std::string getDeviceSerialNumber() const = 0;
    virtual std::string getDeviceName() const = 0;
    virtual std::string getOrderNumber() const = 0;
    virtual std::string getFirmwareLoaderRevision() const = 0;
    virtual std::uint16_t getVendorCode() const = 0;
    virtual std::string getVendorDeviceId() const = 0;
    virtual BusSpecificDeviceAddress getBusSpecificDeviceAddress() const = 0;
    virtual std::string getApplicationType() const = 0;
    // A new plain copy with the same values; the caller owns it.
    virtual TypePlateIf* clone() const = 0;
};

} // namespace DeviceAPI
