#pragma once

#include "Sercos/IpAddress.hpp"

namespace DeviceAPI {

// A bus aspect that reads its device's IP configuration from its physical slave (the
// safety logic controller's aspect).
class Q519CompatibleBusAspectIf {
public:
    virtual ~Q519CompatibleBusAspectIf() = default;
    virtual Sercos::IpAddress getIpAddressFromPhysicalSlave() = 0;
};

} // namespace DeviceAPI
