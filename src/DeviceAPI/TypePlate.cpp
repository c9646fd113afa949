/*
 * Keeps a device's identification as plain member values. The getters return copies, so a text a
 * caller already holds does not change when the plate is reset or filled again.
 */
#include "DeviceAPI/TypePlate.hpp"

namespace DeviceAPI {

std::string TypePlate::getFirmwareVersion() const { return firmwareVersion; }

std::string TypePlate::getHardwareVersion() const { return hardwareVersion; }

std::string TypePlate::getDeviceSerialNumber() const { return deviceSerialNumber; }

std::string TypePlate::getDeviceName() const { return deviceName; }

std::string TypePlate::getOrderNumber() const { return orderNumber; }

std::string TypePlate::getFirmwareLoaderRevision() const { return firmwareLoaderRevision; }

std::uint16_t TypePlate::getVendorCode() const { return vendorCode; }

std::string TypePlate::getVendorDeviceId() const { return vendorDeviceId; }

BusSpecificDeviceAddress TypePlate::getBusSpecificDeviceAddress() const { return busSpecificDeviceAddress; }

std::string TypePlate::getApplicationType() const { return applicationType; }

// Slices on purpose: a clone of a bus-specific plate is a plain plate with its values.
TypePlateIf* TypePlate::clone() const { return new TypePlate(*this); }

// Clears the fields in place, so pointers to the plate stay usable. A field added to the class has
// to be reset here too, or the previous device's value would survive into the next identification.
void TypePlate::resetParameter()
{
    firmwareVersion.clear();
    hardwareVersion.clear();
    deviceSerialNumber.clear();
    deviceName.clear();
    orderNumber.clear();
    firmwareLoaderRevision.clear();
    vendorCode = 0;
    vendorDeviceId.clear();
    busSpecificDeviceAddress.setAsUint16(1);
    applicationType.clear();
}

} // namespace DeviceAPI
