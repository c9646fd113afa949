#pragma once

// The memory image of one connection end that the hardware manager reads or fills every
// cycle: the 16-bit connection control word C-CON, then 1498 bytes of cyclic data. Zero
// when created; aligned so that the words in it can be read in place.

#include <array>
#include <cstdint>

namespace Sercos {

class ConnectionTelegramDataBuffer {
public:
    static constexpr std::uint32_t MaxConnectionDataSizeInByte = 1500;
    static constexpr std::uint32_t MaxCyclicDataSizeInByte = MaxConnectionDataSizeInByte - 2;

    ConnectionTelegramDataBuffer() = default;
    virtual ~ConnectionTelegramDataBuffer() = default;
    ConnectionTelegramDataBuffer(const ConnectionTelegramDataBuffer&) = delete;
    ConnectionTelegramDataBuffer& operator=(const ConnectionTelegramDataBuffer&) = delete;

    // The data byte at that offset (0 is the first byte after C-CON); an offset past the
    // data yields null.
    virtual std::uint8_t* getCyclicDataRef(std::uint32_t byteOffset)
    {
        return byteOffset < MaxCyclicDataSizeInByte ? image_.data() + 2 + byteOffset : nullptr;
    }
    virtual std::uint16_t* getConnectionControlRef() { return reinterpret_cast<std::uint16_t*>(image_.data()); }
    virtual std::uint32_t getMaxCyclicDataSizeInByte() const { return MaxCyclicDataSizeInByte; }
    virtual std::uint32_t getMaxConnectionDataSizeInByte() const { return MaxConnectionDataSizeInByte; }

private:
    alignas(8) std::array<std::uint8_t, MaxConnectionDataSizeInByte> image_{};
};

} // namespace Sercos
