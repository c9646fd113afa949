#pragma once

// The attribute of a Sercos parameter (element 3), in its standard layout: conversion
// factor in bits 0-15, data length in bits 16-18, procedure command in bit 19, display
// format in bits 20-22, decimal places in bits 24-27, write protection in CP2, CP3 and
// CP4 in bits 28, 29 and 30.

#include <cstdint>

namespace SercosSim::Attribute {

enum DataLength : std::uint32_t {
    Fixed2 = 1,
    Fixed4 = 2,
    Fixed8 = 3,
    List1 = 4,
    List2 = 5,
    List4 = 6,
    List8 = 7
};

enum DisplayFormat : std::uint32_t {
    Binary = 0,
    UnsignedDecimal = 1,
    SignedDecimal = 2,
    UnsignedHex = 3,
    Text = 4,
    IdnFormat = 5,
    Float = 6,
    SercosTime = 7
};

constexpr std::uint32_t CommandBit = 1u << 19;
constexpr std::uint32_t ProtectedInCp2 = 1u << 28;
constexpr std::uint32_t ProtectedInCp3 = 1u << 29;
constexpr std::uint32_t ProtectedInCp4 = 1u << 30;
constexpr std::uint32_t ProtectedInCp3AndCp4 = ProtectedInCp3 | ProtectedInCp4;
constexpr std::uint32_t ProtectedAlways = ProtectedInCp2 | ProtectedInCp3 | ProtectedInCp4;

constexpr std::uint32_t make(DataLength length, DisplayFormat format, std::uint32_t protection = 0,
                             std::uint32_t conversionFactor = 1, std::uint32_t decimals = 0) noexcept
{
    return (conversionFactor & 0xFFFFu) | (static_cast<std::uint32_t>(length) << 16) |
           (static_cast<std::uint32_t>(format) << 20) | ((decimals & 0xFu) << 24) | protection;
}

constexpr std::uint32_t command(std::uint32_t protection = 0) noexcept
{
    return make(Fixed2, Binary, protection) | CommandBit;
}

constexpr std::uint32_t dataLengthCode(std::uint32_t attribute) noexcept { return (attribute >> 16) & 0x7u; }
constexpr bool isList(std::uint32_t attribute) noexcept { return dataLengthCode(attribute) >= List1; }
// Bytes of a fixed value, or of one list element.
constexpr std::uint32_t elementSize(std::uint32_t attribute) noexcept
{
    switch (dataLengthCode(attribute)) {
    case Fixed2:
    case List2:
        return 2;
    case Fixed4:
    case List4:
        return 4;
    case Fixed8:
    case List8:
        return 8;
    case List1:
        return 1;
    default:
        return 0;
    }
}
constexpr bool isCommand(std::uint32_t attribute) noexcept { return (attribute & CommandBit) != 0; }
constexpr bool isSigned(std::uint32_t attribute) noexcept { return ((attribute >> 20) & 0x7u) == SignedDecimal; }
// Whether writes are refused in that phase (2, 3 or 4; no protection below CP2).
constexpr bool isProtectedInPhase(std::uint32_t attribute, int phase) noexcept
{
    switch (phase) {
    case 2:
        return (attribute & ProtectedInCp2) != 0;
    case 3:
        return (attribute & ProtectedInCp3) != 0;
    case 4:
        return (attribute & ProtectedInCp4) != 0;
    default:
        return false;
    }
}

} // namespace SercosSim::Attribute
