/*
 * Two-valued role of a connection partner, stored as 32 bits.
 */
#pragma once

#include <cstdint>

namespace Sercos::Master {

class ConnectionPartnerType {
public:
    enum Type : std::uint32_t { Consumer = 0, Producer = 1 };
};

} // namespace Sercos::Master
