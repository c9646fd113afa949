#pragma once

// Copies of the few bytes a cycle moves (a command value, a connection image): without a
// library call for the usual small lengths, as two overlapping fixed-size copies.

#include <cstdint>
#include <cstring>

namespace SercosSim {

inline void copyBytes(std::uint8_t* destination, const std::uint8_t* source, std::size_t length) noexcept
{
    if (length >= 8 && length <= 16) {
        std::memcpy(destination, source, 8);
        std::memcpy(destination + length - 8, source + length - 8, 8);
    } else if (length >= 4 && length < 8) {
        std::memcpy(destination, source, 4);
        std::memcpy(destination + length - 4, source + length - 4, 4);
    } else if (length >= 2 && length < 4) {
        std::memcpy(destination, source, 2);
        std::memcpy(destination + length - 2, source + length - 2, 2);
    } else if (length == 1) {
        *destination = *source;
    } else if (length > 16) {
        std::memcpy(destination, source, length);
    }
}

} // namespace SercosSim
