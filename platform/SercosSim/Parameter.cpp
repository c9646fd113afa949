/*
 * Holds the operation data of one parameter in storage supplied from outside and converts it to
 * and from integers and text. The constructor sizes the data with the same rule the storage must
 * be reserved by. After that a fixed value keeps its length, while a list changes length within
 * its maximum. Assigning does not test minimum and maximum; that is a separate check on the
 * candidate bytes, to be made before they are stored.
 */
#include "SercosSim/Parameter.hpp"

#include "SercosHw/CoSeMaResult.hpp"
#include "SercosSim/Attribute.hpp"

#include <algorithm>
#include <cstring>

namespace SercosSim {

using Sercos::Master::CoSeMa::CoSeMaResult;

// A list gets room for its initial value even if its stated maximum is smaller, capped at 0xFFFC
// to fit 16 bits. A fixed value takes at least 2 bytes, so a 1-byte element has data length 2.
std::uint16_t Parameter::storageFor(const ParameterSpec& spec)
{
    if (Attribute::isList(spec.attribute)) {
        const std::size_t wanted = std::max<std::size_t>(spec.maxListBytes, spec.value.size());
        return static_cast<std::uint16_t>(std::min<std::size_t>(wanted, 0xFFFCu));
    }
    return static_cast<std::uint16_t>(std::max<std::uint32_t>(Attribute::elementSize(spec.attribute), 2));
}

Parameter::Parameter(const ParameterSpec& spec, std::uint8_t* storage)
    : spec_(spec), data_(storage), maxLength_(storageFor(spec))
{
    // Zeroing first pads an initial value that is shorter than a fixed length.
    std::memset(data_, 0, maxLength_);
    const std::size_t initial = std::min<std::size_t>(spec_.value.size(), maxLength_);
    if (initial != 0) {
        std::memcpy(data_, spec_.value.data(), initial);
    }
    length_ = isList() ? static_cast<std::uint16_t>(initial) : maxLength_;
}

bool Parameter::isList() const { return Attribute::isList(spec_.attribute); }

bool Parameter::isCommand() const { return Attribute::isCommand(spec_.attribute); }

std::uint32_t Parameter::elementSize() const { return Attribute::elementSize(spec_.attribute); }

bool Parameter::assign(const std::uint8_t* bytes, std::uint32_t length)
{
    if (isList()) {
        // The floor of 1 keeps the remainder below from dividing by zero. With 4-byte elements, 6
        // bytes are refused.
        const std::uint32_t element = std::max<std::uint32_t>(elementSize(), 1);
        if (length > maxLength_ || length % element != 0) {
            return false;
        }
        // Length 0 empties the list without touching the source. The move tolerates a source that
        // overlaps the parameter's own data.
        if (length != 0) {
            std::memmove(data_, bytes, length);
        }
        length_ = static_cast<std::uint16_t>(length);
        return true;
    }
    if (length != length_) {
        return false;
    }
    std::memmove(data_, bytes, length);
    return true;
}

std::int64_t Parameter::decode(const std::uint8_t* bytes) const
{
    std::uint64_t raw = 0;
    const std::size_t size = std::min<std::size_t>(length_, sizeof(raw));
    std::memcpy(&raw, bytes, size);
    if (Attribute::isSigned(spec_.attribute) && size < sizeof(raw)) {
        // Shifting up and back copies the sign bit down: the 2-byte value 0xFFFE is shifted by 48
        // and becomes -2.
        const unsigned shift = static_cast<unsigned>(64 - size * 8);
        return static_cast<std::int64_t>(raw << shift) >> shift;
    }
    return static_cast<std::int64_t>(raw);
}

std::int64_t Parameter::asInteger() const { return isList() ? 0 : decode(data_); }

void Parameter::setInteger(std::int64_t value)
{
    if (!isList()) {
        std::memcpy(data_, &value, std::min<std::size_t>(length_, sizeof(value)));
    }
}

void Parameter::setText(const std::string& text)
{
    // Cutting first keeps a long text from being refused for its length.
    const std::size_t length = std::min<std::size_t>(text.size(), maxLength_);
    assign(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(length));
}

void Parameter::setText(const char* text)
{
    const std::size_t length = std::min<std::size_t>(std::strlen(text), maxLength_);
    assign(reinterpret_cast<const std::uint8_t*>(text), static_cast<std::uint32_t>(length));
}

void Parameter::resizeList(std::uint16_t length)
{
    if (isList()) {
        const std::uint16_t resized = std::min(length, maxLength_);
        if (resized > length_) {
            // Clears bytes left from an earlier, longer content, so shrinking from 8 to 4 and
            // growing back does not revive them.
            std::memset(data_ + length_, 0, resized - length_);
        }
        length_ = resized;
    }
}

std::int32_t Parameter::checkLimits(const std::uint8_t* bytes) const
{
    if (isList()) {
        return 0;
    }
    const std::int64_t value = decode(bytes);
    // An unsigned 8-byte value with its top bit set decodes as negative, so it must be compared as
    // unsigned to rank above smaller ones.
    const bool isUnsigned = !Attribute::isSigned(spec_.attribute);
    const auto below = [&](std::int64_t limit) {
        return isUnsigned ? static_cast<std::uint64_t>(value) < static_cast<std::uint64_t>(limit) : value < limit;
    };
    if (spec_.minimum && below(*spec_.minimum)) {
        return CoSeMaResult::SvcDataBelowMinimum;
    }
    if (spec_.maximum && value != *spec_.maximum && !below(*spec_.maximum)) {
        return CoSeMaResult::SvcDataAboveMaximum;
    }
    return 0;
}

} // namespace SercosSim
