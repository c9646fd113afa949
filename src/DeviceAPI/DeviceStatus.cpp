/*
 * Stores a device status word as two bytes, low byte first, and answers the flag queries by
 * reading single bits through the ByteArray view that each constructor points at the object's own
 * storage.
 */
#include "DeviceAPI/DeviceStatus.hpp"

namespace DeviceAPI {

DeviceStatus::DeviceStatus() noexcept : ByteArray(2) { setData(word_); }

DeviceStatus::DeviceStatus(std::uint16_t word) noexcept : ByteArray(2)
{
    setData(word_);
    setStatusWord(word);
}

// Builds a fresh base and copies only the word, so the view never refers to the other object's
// bytes.
DeviceStatus::DeviceStatus(const DeviceStatus& other) noexcept : ByteArray(2)
{
    setData(word_);
    setStatusWord(other.getStatusWord());
}

DeviceStatus& DeviceStatus::operator=(const DeviceStatus& other) noexcept
{
    setStatusWord(other.getStatusWord());
    return *this;
}

void DeviceStatus::setStatusWord(std::uint16_t word) noexcept
{
    // For example, 0x0180 becomes 0x80, 0x01: bits 7 and 8, error and slave valid.
    word_[0] = static_cast<std::uint8_t>(word & 0xFFu);
    word_[1] = static_cast<std::uint8_t>(word >> 8);
}

std::uint16_t DeviceStatus::getStatusWord() const noexcept
{
    return static_cast<std::uint16_t>(word_[0] | (word_[1] << 8));
}

bool DeviceStatus::getError() const { return getBit(ErrorBit); }

bool DeviceStatus::getWarning() const { return getBit(WarningBit); }

bool DeviceStatus::getDiagnosis() const { return getBit(ErrorBit) || getBit(WarningBit); }

bool DeviceStatus::getSlaveValid() const { return getBit(SlaveValidBit); }

} // namespace DeviceAPI
