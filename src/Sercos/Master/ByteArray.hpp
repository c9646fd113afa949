#pragma once

#include <cstdint>

namespace Sercos::Master {

// A bounds-checked view of bytes and bits in a buffer it does not own: a word of a
// cyclic telegram, or inline storage of a derived class. Bit n lies in byte n / 8 at
// position n % 8 (bit 0 least significant), so for the little-endian image of a 16-bit
// word bit n of the array is bit n of the word.
class ByteArray {
public:
    static constexpr std::uint32_t NumberOfBitsInByte = 8;

    // The data pointer stays null until the owner sets it.
    explicit ByteArray(std::uint32_t size) noexcept : size_(size) {}
    virtual ~ByteArray() = default;

    void setData(std::uint8_t* data) noexcept { data_ = data; }
    std::uint8_t* getData() const noexcept { return data_; }
    std::uint32_t getSize() const noexcept { return size_; }

    // Every access throws Util::Exception for a position beyond the array, and for an
    // array whose data pointer was never set.
    std::uint32_t getByteAsInt(std::uint32_t position) const;
    // Inline: the motion cycle reads the bits of its fixed-size words many times a cycle.
    bool getBit(std::uint32_t bit) const
    {
        if (static_cast<std::uint64_t>(size_) * NumberOfBitsInByte <= bit) {
            throwBitOutOfRange();
        }
        if (data_ == nullptr) {
            throwNoData();
        }
        return ((data_[bit / NumberOfBitsInByte] >> (bit % NumberOfBitsInByte)) & 1u) != 0;
    }
    void setBit(std::uint32_t bit);
    void clearBit(std::uint32_t bit);

protected:
    ByteArray(const ByteArray&) noexcept = default;
    ByteArray& operator=(const ByteArray&) noexcept = default;

private:
    std::uint8_t& byteOfBit(std::uint32_t bit) const;
    [[noreturn]] static void throwBitOutOfRange();
    [[noreturn]] static void throwNoData();

    std::uint8_t* data_ = nullptr;
    std::uint32_t size_;
};

} // namespace Sercos::Master
