#include "Sercos/Master/ByteArray.hpp"

#include "Support/Exception.hpp"

namespace Sercos::Master {

namespace {

// Reading or writing through a view that was never pointed at its data would touch
// address 0; it is refused like any other access outside the array.
void throwIfNoData(const std::uint8_t* data)
{
    if (data == nullptr) {
        throw Util::Exception("Data array not set");
    }
}

} // namespace

void ByteArray::throwNoData() { throw Util::Exception("Data array not set"); }

void ByteArray::throwBitOutOfRange() { throw Util::Exception("Requested Bit exceeds range of this data array"); }

std::uint32_t ByteArray::getByteAsInt(std::uint32_t position) const
{
    if (position >= size_) {
        throw Util::Exception("Size of data array smaller than requested Byte position");
    }
    throwIfNoData(data_);
    return data_[position];
}

std::uint8_t& ByteArray::byteOfBit(std::uint32_t bit) const
{
    if (static_cast<std::uint64_t>(size_) * NumberOfBitsInByte <= bit) {
        throwBitOutOfRange();
    }
    throwIfNoData(data_);
    return data_[bit / NumberOfBitsInByte];
}

void ByteArray::setBit(std::uint32_t bit)
{
    std::uint8_t& byte = byteOfBit(bit);
    byte = static_cast<std::uint8_t>(byte | (1u << (bit % NumberOfBitsInByte)));
}

void ByteArray::clearBit(std::uint32_t bit)
{
    std::uint8_t& byte = byteOfBit(bit);
    byte = static_cast<std::uint8_t>(byte & ~(1u << (bit % NumberOfBitsInByte)));
}

} // namespace Sercos::Master
