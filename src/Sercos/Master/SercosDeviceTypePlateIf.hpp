#pragma once

#include "DeviceAPI/TypePlateIf.hpp"

namespace Sercos::Master {

// A slave's type plate that fills itself from the slave over its service channel.
class SercosDeviceTypePlateIf : public virtual DeviceAPI::TypePlateIf {
public:
    ~SercosDeviceTypePlateIf() override = default;
    // Reads the identification IDNs; a failure (a time-out among them) throws.
    virtual void readFromSercos() = 0;
};

} // namespace Sercos::Master
