#pragma once

#include "Sercos/SercosDataTypes.hpp"

#include <cstdint>

namespace Sercos {

// What the PLC gives a new safe node about its place in the safety domain. The ranges of
// the domain number and of the safety address are checked when the values are built.
class SafetyParameters {
public:
    SafetyParameters(std::uint8_t moduleIndex, SafetyDomainNumber safetyDomainNumber,
                     SafetyAddress safetyAddress) noexcept
        : moduleIndex(moduleIndex), safetyDomainNumber(safetyDomainNumber), safetyAddress(safetyAddress)
    {
    }

    // The safety module's index (structure instance) inside its device.
    std::uint8_t moduleIndex;
    SafetyDomainNumber safetyDomainNumber;
    SafetyAddress safetyAddress;
};

} // namespace Sercos
