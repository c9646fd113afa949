#pragma once

#include "Sercos/Master/ByteArray.hpp"

#include <cstdint>

namespace DeviceAPI {

// The Sercos device status word of one slave, as a value. Copies carry the word only:
// each object's view points at its own storage.
class DeviceStatus : public Sercos::Master::ByteArray {
public:
    static constexpr std::uint32_t WarningBit = 6;
    static constexpr std::uint32_t ErrorBit = 7;
    static constexpr std::uint32_t SlaveValidBit = 8;

    DeviceStatus() noexcept;
    explicit DeviceStatus(std::uint16_t word) noexcept;
    DeviceStatus(const DeviceStatus& other) noexcept;
    DeviceStatus& operator=(const DeviceStatus& other) noexcept;
    ~DeviceStatus() override = default;

    void setStatusWord(std::uint16_t word) noexcept;
    std::uint16_t getStatusWord() const noexcept;

    bool getError() const;
    bool getWarning() const;
    // An error or a warning is pending.
    bool getDiagnosis() const;
    bool getSlaveValid() const;

private:
    // The little-endian image of the word, which the bit numbering of the view expects.
    std::uint8_t word_[2] = {0, 0};
};

} // namespace DeviceAPI
