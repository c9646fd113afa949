#pragma once

// A Sercos parameter identifier. The 32-bit IDN number holds the parameter number in bits
// 0-11, the parameter set in bits 12-14, S (0) or P (1) in bit 15, the structure element in
// bits 16-23 and the structure instance in bits 24-31. Its text is "S-0-1050.1.5"
// (type, set, number, instance, element); instance and element 0 may be left out.

#include "Sercos/IDNCatalogue.hpp"

#include <compare>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace Sercos {

class IDN {
public:
    static constexpr std::uint32_t MaxParameterSet = 7;
    static constexpr std::uint32_t MaxNumber = 4095;
    static constexpr std::uint32_t MaxStructureInstance = 255;
    static constexpr std::uint32_t MaxStructureElement = 255;
    // The longest text: "P-7-4095.255.255".
    static constexpr std::size_t MaxTextLength = 16;

    struct CatalogueEntry {
        const char* name;
        std::uint32_t idnNumber;
    };

    constexpr IDN() noexcept = default;
    // Every 32-bit value is an IDN.
    constexpr explicit IDN(std::uint32_t idnNumber) noexcept : value_(idnNumber) {}

    // Builds the IDN from its fields. A field out of range (type letter other than 'S'
    // or 'P', set above 7, number above 4095, instance or element above 255) throws
    // IDNInvalid and leaves the IDN unchanged.
    IDN& init(char typeLetter, std::uint32_t parameterSet, std::uint32_t number, std::uint32_t structureInstance,
              std::uint32_t structureElement);
    // Replace one field; above 255 throws IDNInvalid and changes nothing.
    IDN& setStructureInstance(std::uint32_t structureInstance);
    IDN& setStructureElement(std::uint32_t structureElement);

    // The fields without checks, for tables of valid constants.
    static constexpr IDN compose(char typeLetter, std::uint32_t parameterSet, std::uint32_t number,
                                 std::uint32_t structureInstance, std::uint32_t structureElement) noexcept
    {
        return IDN((number & 0x0FFFu) | ((parameterSet & 0x7u) << 12) | (typeLetter == 'P' ? 0x8000u : 0u) |
                   ((structureElement & 0xFFu) << 16) | ((structureInstance & 0xFFu) << 24));
    }

    constexpr std::uint32_t getIdnNumber() const noexcept { return value_; }
    constexpr char getTypeLetter() const noexcept { return (value_ & 0x8000u) != 0 ? 'P' : 'S'; }
    constexpr std::uint32_t getParameterSet() const noexcept { return (value_ >> 12) & 0x7u; }
    constexpr std::uint32_t getNumber() const noexcept { return value_ & 0x0FFFu; }
    constexpr std::uint32_t getStructureInstance() const noexcept { return value_ >> 24; }
    constexpr std::uint32_t getStructureElement() const noexcept { return (value_ >> 16) & 0xFFu; }
    // The same parameter without instance and element (the structure as a whole).
    constexpr IDN getStructure() const noexcept { return IDN(value_ & 0xFFFFu); }

    std::string asString() const;
    void show(std::ostream& os) const;

    // Reads "S-0-1050.1.5", "P-0-1500.0.7", "S-0-134" or "S-0-0134.0.0"; also a catalogue
    // name ("DriveControl"). Anything else throws IDNInvalid.
    static IDN parse(std::string_view text);
    static bool tryParse(std::string_view text, IDN& idn) noexcept;

    // The catalogue: every named IDN, in the order of its table.
    static std::span<const CatalogueEntry> catalogue() noexcept;
    // The catalogue name of an IDN, or nullptr.
    static const char* nameOf(IDN idn) noexcept;

    friend constexpr bool operator==(IDN, IDN) noexcept = default;
    friend constexpr std::strong_ordering operator<=>(IDN a, IDN b) noexcept { return a.value_ <=> b.value_; }

#define ZV_DECLARE_IDN_CONSTANT(name, letter, number, instance, element) static const IDN name;
    ZV_SERCOS_IDN_CATALOGUE(ZV_DECLARE_IDN_CONSTANT)
#undef ZV_DECLARE_IDN_CONSTANT

private:
    std::uint32_t value_ = 0;
};

#define ZV_DEFINE_IDN_CONSTANT(name, letter, number, instance, element) \
    inline constexpr IDN IDN::name = IDN::compose(letter, 0, number, instance, element);
ZV_SERCOS_IDN_CATALOGUE(ZV_DEFINE_IDN_CONSTANT)
#undef ZV_DEFINE_IDN_CONSTANT

inline std::ostream& operator<<(std::ostream& os, const IDN& idn)
{
    idn.show(os);
    return os;
}

} // namespace Sercos
