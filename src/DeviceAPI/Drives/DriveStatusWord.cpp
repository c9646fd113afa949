/*
 * Gives the status word its two bytes and decodes the actual operation mode from bits 10 to 8 of
 * one read.
 */
#include "DeviceAPI/Drives/DriveStatusWord.hpp"

namespace DeviceAPI::Drives {

namespace {

constexpr std::uint32_t WordSize = 2;

} // namespace

DriveStatusWord::DriveStatusWord() noexcept : ByteArray(WordSize) {}

RefValueChain::OperationModeStatus::Type DriveStatusWord::getOperationModeFromStatusWord() const
{
    const std::uint16_t word = getWord();
    if (has(word, ModeBit2)) {
        return RefValueChain::OperationModeStatus::NotAvailable;
    }
    if (has(word, ModeBit1) && !has(word, ModeBit0)) {
        return RefValueChain::OperationModeStatus::Torque;
    }
    if (!has(word, ModeBit1) && has(word, ModeBit0)) {
        return RefValueChain::OperationModeStatus::Velocity;
    }
    // Left for bits 9 and 8 being equal: 0x0000 and 0x0300 both give Position, and so does missing
    // data, which reads as 0.
    return RefValueChain::OperationModeStatus::Position;
}

} // namespace DeviceAPI::Drives
