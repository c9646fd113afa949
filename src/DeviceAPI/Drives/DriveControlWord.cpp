/*
 * Turns drive commands into changes of single bits in the telegram's control word. Each command
 * passes a set mask and a clear mask to changeBits, so switching the mode leaves the on, enable
 * and run bits alone, and the reverse. Nothing here takes a lock: two unserialised callers could
 * overwrite each other's bits.
 */
#include "DeviceAPI/Drives/DriveControlWord.hpp"

namespace DeviceAPI::Drives {

namespace {

constexpr std::uint32_t WordSize = 2;

} // namespace

DriveControlWord::DriveControlWord() noexcept : ByteArray(WordSize) {}

namespace {

// The bit must be 0 to 15; the cast would turn a higher one into an empty mask.
constexpr std::uint16_t bitOf(std::uint32_t bit) noexcept { return static_cast<std::uint16_t>(1u << bit); }

constexpr std::uint16_t ModeBits = bitOf(DriveControlWord::ModeBit2) | bitOf(DriveControlWord::ModeBit1) |
                                   bitOf(DriveControlWord::ModeBit0);
constexpr std::uint16_t PositioningBits =
    bitOf(DriveControlWord::DriveOnBit) | bitOf(DriveControlWord::DriveEnableBit) | bitOf(DriveControlWord::RunBit);

} // namespace

// The whole word is read once, changed and written back: the bits not named keep their
// values.
void DriveControlWord::changeBits(std::uint16_t set, std::uint16_t clear) noexcept
{
    std::uint8_t* const data = getData();
    if (data == nullptr) {
        return;
    }
    // Clearing comes before setting, so a bit in both masks ends up set. CST to CSV: 0xE200 loses
    // 0x0700, gains 0x0100 and becomes 0xE100, stored low byte first as 00 E1.
    const auto word = static_cast<std::uint16_t>(((data[0] | (data[1] << 8)) & ~clear) | set);
    data[0] = static_cast<std::uint8_t>(word & 0xFFu);
    data[1] = static_cast<std::uint8_t>(word >> 8);
}

void DriveControlWord::setPositioning() { changeBits(PositioningBits, 0); }

void DriveControlWord::setDisabled() { changeBits(0, PositioningBits); }

void DriveControlWord::setDriveOff() { changeBits(0, bitOf(DriveOnBit)); }

// The mode bits survive the reset: 0xE100 becomes 0x0100.
void DriveControlWord::resetControlWord() { setDisabled(); }

void DriveControlWord::setCSPMode() { changeBits(0, ModeBits); }

void DriveControlWord::setCSVMode() { changeBits(bitOf(ModeBit0), ModeBits); }

void DriveControlWord::setCSTMode() { changeBits(bitOf(ModeBit1), ModeBits); }

void DriveControlWord::halt() { changeBits(0, bitOf(RunBit)); }

void DriveControlWord::restartAfterHalt() { changeBits(bitOf(RunBit), 0); }

RefValueChain::OperationMode::Type DriveControlWord::getOperationModeFromCommandWord() const
{
    const std::uint16_t word = getWord();
    const bool bit1 = (word & bitOf(ModeBit1)) != 0;
    const bool bit0 = (word & bitOf(ModeBit0)) != 0;
    if ((word & bitOf(ModeBit2)) != 0) {
        return RefValueChain::OperationMode::EnumCount;
    }
    if (bit1 && !bit0) {
        return RefValueChain::OperationMode::Torque;
    }
    if (!bit1 && bit0) {
        return RefValueChain::OperationMode::Velocity;
    }
    // Reached with both low mode bits clear, and also with both set (0x0300).
    return RefValueChain::OperationMode::Position;
}

} // namespace DeviceAPI::Drives
