#pragma once

#include <cstdint>

namespace DeviceAPI {

// By which of its configured addresses a bus device is matched to its slave.
class AddressIdentification {
public:
    enum Type : std::uint32_t { ByTopologicalAddress = 0, ByBusSpecificAddress = 1 };
};

} // namespace DeviceAPI
