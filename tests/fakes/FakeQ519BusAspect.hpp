#pragma once

#include "DeviceAPI/SercosAspects/Q519CompatibleBusAspectIf.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/IpAddress.hpp"
#include "fakes/FakeDeviceBusAspect.hpp"

#include <cstdint>

namespace Sercos::Master {
class ConnectionEstablisher;
}

namespace Fakes {

// A device bus aspect that also offers the Sercos side the diagnosis observer and the
// NAT rules use: the words, establisher and IP address are what the test sets; nothing is
// mapped (positions 0, no buffer, no configuration).
class FakeQ519BusAspect : public FakeDeviceBusAspect, public virtual DeviceAPI::Q519CompatibleBusAspectIf {
public:
    std::uint16_t getDeviceControlWord() const override { return deviceControlWord; }
    std::uint16_t getDeviceStatusWord() const override { return deviceStatusWord; }
    std::uint16_t getMasterIDNDataPos(Direction, Sercos::IDN) override { return 0; }
    Sercos::ConnectionTelegramDataBuffer* getBufferToMasterCyclicData(Direction) const override { return nullptr; }
    std::uint32_t getMasterCyclicConfiguration(Direction, unsigned int*, unsigned int) const override { return 0; }
    std::uint32_t mapIdn(Direction, unsigned int, unsigned int) override { return 0; }
    Sercos::Master::ConnectionEstablisher* getConnectionEstablisher() override { return establisher; }
    Sercos::IpAddress getIpAddressFromPhysicalSlave() override { return slaveIpAddress; }

    std::uint16_t deviceControlWord = 0;
    std::uint16_t deviceStatusWord = 0;
    Sercos::Master::ConnectionEstablisher* establisher = nullptr;
    Sercos::IpAddress slaveIpAddress;
};

} // namespace Fakes
