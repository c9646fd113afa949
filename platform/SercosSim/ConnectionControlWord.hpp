#pragma once

// The connection control word (C-CON) in front of every connection's data, as a producer
// advances it once per cycle: valid (bit 0) set, counter in bits 12-15 up by one, the
// new-data toggle (bit 1) equal to counter bit 12; bits 2-11 are carried unchanged.

#include <cstdint>

namespace SercosSim {

constexpr std::uint16_t nextConnectionControl(std::uint16_t word) noexcept
{
    std::uint16_t next = static_cast<std::uint16_t>((word | 0x0001u) + 0x1000u);
    next = static_cast<std::uint16_t>((next & ~0x0002u) | ((next >> 11) & 0x0002u));
    return next;
}

constexpr bool isConnectionControlValid(std::uint16_t word) noexcept { return (word & 0x0001u) != 0; }

} // namespace SercosSim
