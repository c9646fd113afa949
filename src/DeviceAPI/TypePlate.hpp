#pragma once

#include "DeviceAPI/TypePlateIf.hpp"

namespace DeviceAPI {

// The type plate as a plain value. The bus-specific plate that reads a slave's
// identification fills it through the protected fields.
class TypePlate : public virtual TypePlateIf {
public:
    TypePlate() = default;
    TypePlate(const TypePlate&) = default;
    TypePlate& operator=(const TypePlate&) = default;
    ~TypePlate() override = default;

    std::string getFirmwareVersion() const override;
    std::string getHardwareVersion() const override;
    std::string getDeviceSerialNumber() const override;
    std::string getDeviceName() const override;
    std::string getOrderNumber() const override;
    std::string getFirmwareLoaderRevision() const override;
    std::uint16_t getVendorCode() const override;
    std::string getVendorDeviceId() const override;
    BusSpecificDeviceAddress getBusSpecificDeviceAddress() const override;
    std::string getApplicationType() const override;
    TypePlateIf* clone() const override;

    // Before a new identification: every text empty, vendor code 0, and the address 1,
    // marked valid (not the default address).
    void resetParameter();

protected:
    std::string firmwareVersion;
    std::string hardwareVersion;
    std::string deviceSerialNumber;
    std::string deviceName;
    std::string orderNumber;
    std::string firmwareLoaderRevision;
    std::uint16_t vendorCode = 0;
    std::string vendorDeviceId;
    BusSpecificDeviceAddress busSpecificDeviceAddress;
    std::string applicationType;
};

} // namespace DeviceAPI
