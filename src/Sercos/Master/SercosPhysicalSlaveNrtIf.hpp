#pragma once

#include "Sercos/IpAddress.hpp"

namespace Sercos::Master {

// The IP side of a slave that lists the NRT or NRTPC communication class. The three IP
// operations throw SercosPhysicalSlaveException_ProfileNotSupported for any other slave.
class SercosPhysicalSlaveNrtIf {
public:
    virtual ~SercosPhysicalSlaveNrtIf() = default;
    virtual bool supportsNrt() = 0;
    // Writes address, netmask and gateway into the slave (and, for NRTPC, activates them).
    virtual void setIpAddress(Sercos::IpAddress& address) = 0;
    // The configuration last read from the slave; zeros before the first read.
    virtual Sercos::IpAddress getIpAddress() = 0;
    virtual void readIpAddressFromPhysicalSlave() = 0;
};

} // namespace Sercos::Master
