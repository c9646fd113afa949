#pragma once

namespace DeviceAPI {

class Device;

// Builds a device of each kind with the parts that make it work. Each creation returns a
// new device that the caller owns.
class DeviceFactoryIf {
public:
    virtual ~DeviceFactoryIf() = default;

    virtual Device* createBusDevice() = 0;
    virtual Device* createBusSafeLogicController() = 0;
    virtual Device* createBusDrive() = 0;
    virtual Device* createStaticBusDrive() = 0;
    virtual Device* createEncoderFedByEvent() = 0;
    virtual Device* createEncoderFedByBusDevice() = 0;
};

} // namespace DeviceAPI
