/*
 * Converts IDNs between separate fields, the packed 32-bit number and text. init and the two
 * setters check ranges before packing, because compose only masks its arguments. Parsing tries the
 * written form first and then the catalogue names, and hands over a result only on success. The
 * catalogue is built at compile time from the same macro as the named constants, so a name stands
 * for the same number in both.
 */
#include "Sercos/IDN.hpp"

#include "Sercos/IDNExceptions.hpp"

#include <array>
#include <charconv>
#include <cstdio>

namespace Sercos {

namespace {

constexpr IDN::CatalogueEntry CatalogueTable[] = {
#define ZV_CATALOGUE_ROW(name, letter, number, instance, element) \
    {#name, IDN::compose(letter, 0, number, instance, element).getIdnNumber()},
    ZV_SERCOS_IDN_CATALOGUE(ZV_CATALOGUE_ROW)
#undef ZV_CATALOGUE_ROW
};

// Reads a decimal number that fills the whole text.
bool readNumber(std::string_view text, std::uint32_t max, std::uint32_t& value)
{
    // Ten digits are enough for any 32-bit value; leading zeros count towards them, so "0134"
    // reads as 134.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    std::uint32_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // Overflow such as "4294967296" sets the error, while "12x" stops before the end of the text.
    // Signs and spaces fail too, as from_chars skips neither for an unsigned value.
    if (error != std::errc() || end != text.data() + text.size() || parsed > max) {
        return false;
    }
    value = parsed;
    return true;
}

// For "S-0-1050.1.5" the second dash is at 3, leaving "1050.1.5" with dots at 4 and 6. That gives
// number 1050, instance 1 and element 5, packed as 0x0105041A.
bool parseText(std::string_view text, IDN& idn)
{
    // The shortest written form has five characters, as in "S-0-1".
    if (text.size() < 5 || (text[0] != 'S' && text[0] != 'P') || text[1] != '-') {
        return false;
    }
    const std::size_t setEnd = text.find('-', 2);
    if (setEnd == std::string_view::npos) {
        return false;
    }
    std::uint32_t set = 0;
    if (!readNumber(text.substr(2, setEnd - 2), IDN::MaxParameterSet, set)) {
        return false;
    }
    const std::string_view rest = text.substr(setEnd + 1);
    const std::size_t firstDot = rest.find('.');
    std::uint32_t number = 0;
    std::uint32_t instance = 0;
    std::uint32_t element = 0;
    if (firstDot == std::string_view::npos) {
        if (!readNumber(rest, IDN::MaxNumber, number)) {
            return false;
        }
    } else {
        const std::size_t secondDot = rest.find('.', firstDot + 1);
        // Instance and element come as a pair, so "1050.1" is refused. A third dot ends up in the
        // element text and fails there.
        if (secondDot == std::string_view::npos ||
            !readNumber(rest.substr(0, firstDot), IDN::MaxNumber, number) ||
            !readNumber(rest.substr(firstDot + 1, secondDot - firstDot - 1), IDN::MaxStructureInstance, instance) ||
            !readNumber(rest.substr(secondDot + 1), IDN::MaxStructureElement, element)) {
            return false;
        }
    }
    idn = IDN::compose(text[0], set, number, instance, element);
    return true;
}

} // namespace

// All checks come before the assignment, so a throw leaves the old value. Without them compose
// would cut the excess bits, turning number 4096 into 0.
IDN& IDN::init(char typeLetter, std::uint32_t parameterSet, std::uint32_t number, std::uint32_t structureInstance,
               std::uint32_t structureElement)
{
    if (typeLetter != 'S' && typeLetter != 'P') {
        throw IDNInvalid("IDN type letter is neither S nor P");
    }
    if (parameterSet > MaxParameterSet) {
        throw IDNInvalid("IDN parameter set above 7");
    }
    if (number > MaxNumber) {
        throw IDNInvalid("IDN number above 4095");
    }
    if (structureInstance > MaxStructureInstance) {
        throw IDNInvalid("IDN structure instance above 255");
    }
    if (structureElement > MaxStructureElement) {
        throw IDNInvalid("IDN structure element above 255");
    }
    *this = compose(typeLetter, parameterSet, number, structureInstance, structureElement);
    return *this;
}

IDN& IDN::setStructureInstance(std::uint32_t structureInstance)
{
    if (structureInstance > MaxStructureInstance) {
        throw IDNInvalid("IDN structure instance above 255");
    }
    // Clears only the top byte before inserting: 0x0105041A with instance 2 becomes 0x0205041A.
    value_ = (value_ & 0x00FFFFFFu) | (structureInstance << 24);
    return *this;
}

IDN& IDN::setStructureElement(std::uint32_t structureElement)
{
    if (structureElement > MaxStructureElement) {
        throw IDNInvalid("IDN structure element above 255");
    }
    value_ = (value_ & 0xFF00FFFFu) | (structureElement << 16);
    return *this;
}

std::string IDN::asString() const
{
    std::array<char, MaxTextLength + 1> text{};
    // One non-zero field is enough to print both, as in "S-0-1300.0.1", since parsing accepts no
    // single suffix.
    if (getStructureInstance() == 0 && getStructureElement() == 0) {
        std::snprintf(text.data(), text.size(), "%c-%u-%04u", getTypeLetter(), getParameterSet(), getNumber());
    } else {
        std::snprintf(text.data(), text.size(), "%c-%u-%04u.%u.%u", getTypeLetter(), getParameterSet(), getNumber(),
                      getStructureInstance(), getStructureElement());
    }
    return std::string(text.data());
}

void IDN::show(std::ostream& os) const { os << asString(); }

bool IDN::tryParse(std::string_view text, IDN& idn) noexcept
{
    if (parseText(text, idn)) {
        return true;
    }
    // Names must match exactly, including case. None contains a dash, so none can be mistaken for
    // the written form.
    for (const CatalogueEntry& entry : CatalogueTable) {
        if (text == entry.name) {
            idn = IDN(entry.idnNumber);
            return true;
        }
    }
    return false;
}

IDN IDN::parse(std::string_view text)
{
    IDN idn;
    if (!tryParse(text, idn)) {
        throw IDNInvalid("text is no IDN");
    }
    return idn;
}

std::span<const IDN::CatalogueEntry> IDN::catalogue() noexcept { return CatalogueTable; }

// Compares the whole number, so S-0-1050 has a name but S-0-1050.1.5 yields nullptr.
const char* IDN::nameOf(IDN idn) noexcept
{
    for (const CatalogueEntry& entry : CatalogueTable) {
        if (entry.idnNumber == idn.getIdnNumber()) {
            return entry.name;
        }
    }
    return nullptr;
}

} // namespace Sercos
