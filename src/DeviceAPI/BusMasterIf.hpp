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

protected:
    // Never deleted through this interface.
    ~BusMasterIf() = default;
};

} // namespace DeviceAPI
