#pragma once

#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/MasterCommunicationType.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/IpAddress.hpp"

#include <cstdint>

namespace Sercos {
class ConnectionTelegramDataBuffer;
}
namespace Sercos::Master {
class ConnectionEstablisher;
}

namespace DeviceAPI {

// The Sercos bus aspect as the parts of the Sercos side see it that work on the slave's
// words and on the master's cyclic connections directly: the diagnosis observer, the NAT
// rules of the safety logic controller, the safe nodes. It shares the aspect's one
// BusAspectIf.
class Q519CompatibleBusAspectIf : public virtual BusAspectIf {
public:
    ~Q519CompatibleBusAspectIf() override = default;

    // The bound slave's device control and status words of the last cycle; throw
    // DeviceApiException_NoPhysicalSlaveConnected without one.
    virtual std::uint16_t getDeviceControlWord() const = 0;
    virtual std::uint16_t getDeviceStatusWord() const = 0;
    // The data position of an IDN already mapped in that direction.
    virtual std::uint16_t getMasterIDNDataPos(MasterCommunicationType::Type direction, Sercos::IDN idn) = 0;
    // The master's telegram image of that direction; throws DeviceApiException (-29) while
    // the direction has no connection.
    virtual Sercos::ConnectionTelegramDataBuffer*
    getBufferToMasterCyclicData(MasterCommunicationType::Type direction) const = 0;
    // The IDN numbers mapped in that direction; returns how many were written (0 while the
    // direction has no connection).
    virtual std::uint32_t getMasterCyclicConfiguration(MasterCommunicationType::Type direction,
                                                       unsigned int* idns, unsigned int capacity) const = 0;
    // Maps the IDN (its 32-bit number) with its length in bytes into that direction and
    // returns its data position.
    virtual std::uint32_t mapIdn(MasterCommunicationType::Type direction, unsigned int idn,
                                 unsigned int length) = 0;
    virtual Sercos::Master::ConnectionEstablisher* getConnectionEstablisher() = 0;
    virtual Sercos::IpAddress getIpAddressFromPhysicalSlave() = 0;
};

} // namespace DeviceAPI
