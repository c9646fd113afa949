#pragma once

#include <cstdint>

namespace DeviceAPI {

// What the device layer needs of the bus master.
class BusMasterIf {
public:
    // Only while the bus is in its non-real-time phase: marked devices are deleted then.
    virtual bool isBusOffline() = 0;
    // Logs the physical slaves that answer to the bus address.
    virtual void printLogMessagesForPhysicalSlaveswithSameBusAddress(std::uint16_t busAddress) = 0;
    // Around the motion task's walk over the devices (status, then control): the bus may
    // hold its cyclic buffers once for the whole walk instead of once per device. A device's
    // own cyclic data lock stays ordered before the buffers' lock. Without an override
    // nothing is held and every device takes the buffers itself.
    virtual void beginCyclicDataWalk() {}
    virtual void endCyclicDataWalk() noexcept {}

protected:
    // Never deleted through this interface.
    ~BusMasterIf() = default;
};

} // namespace DeviceAPI
