#pragma once

#include <cstdint>

namespace Sercos {

// The sizes in bytes of a safe node's cyclic data in each direction, as the PLC gives
// them. The safe node rounds them and checks them against the connection's capacity.
class ConnectionLength {
public:
    ConnectionLength(std::uint32_t inputLength, std::uint32_t outputLength) noexcept
        : inputLength(inputLength), outputLength(outputLength)
    {
    }

    std::uint32_t inputLength;
    std::uint32_t outputLength;
};

} // namespace Sercos
