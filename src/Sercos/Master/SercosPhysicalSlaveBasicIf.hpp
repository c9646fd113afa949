#pragma once

#include "Sercos/SercosDataTypes.hpp"

#include <cstdint>

namespace DeviceAPI {
class BusAspectIf;
class TypePlateIf;
} // namespace DeviceAPI

namespace Sercos::Master {

class ServiceChannelFacadeIf;

// What every physical slave offers: its service channel, type plate, device index and
// device words, the device bus aspect bound to it, its diagnosis reset and its Sercos
// address.
class SercosPhysicalSlaveBasicIf {
public:
    virtual ~SercosPhysicalSlaveBasicIf() = default;

    virtual ServiceChannelFacadeIf& getServiceChannelFacade() = 0;
    // The hardware manager's result, unchanged.
    virtual std::int32_t identifyDevice(bool on) = 0;
    virtual DeviceAPI::TypePlateIf* getTypePlate() = 0;
    // 0-based position in the hardware manager's list; topological address = index + 1.
    virtual std::uint32_t getDeviceIndex() const = 0;
    virtual std::uint16_t getDeviceControlWord() const = 0;
    virtual std::uint16_t getDeviceStatusWord() const = 0;
    // Null unbinds.
    virtual void setConnectedDevice(DeviceAPI::BusAspectIf* device) = 0;
    virtual void disconnectDevice() = 0;
    virtual bool hasConnectedDevice() = 0;
    virtual DeviceAPI::BusAspectIf* getConnectedDevice() = 0;
    virtual void resetBusDeviceDiagnosis() = 0;
    // Writes the address into the slave; it shows in the type plate once that is read again.
    virtual void setSercosAddress(Sercos::SercosAddress address) = 0;
};

} // namespace Sercos::Master
