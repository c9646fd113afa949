#pragma once

#include "RefValueChain/Jobs/OperationModeStatus.hpp"
#include "Sercos/Master/ByteArray.hpp"

#include <cstdint>

namespace DeviceAPI::Drives {

// The drive status word the drive returns in every cycle, as a bit view over its place in
// the cyclic input data. The drive's bus aspect points it there once the cyclic data is
// set up; before that (no data) every query reads 0.
class DriveStatusWord : public Sercos::Master::ByteArray {
public:
    // Bits 15..14: 11 ready to operate, 10 ready with main power applied.
    static constexpr std::uint32_t ReadyBit1 = 15;
    static constexpr std::uint32_t ReadyBit0 = 14;
    static constexpr std::uint32_t ErrorBit = 13;
    static constexpr std::uint32_t WarningBit = 12;
    // Bits 10..8: the actual cyclic operation mode.
    static constexpr std::uint32_t ModeBit2 = 10;
    static constexpr std::uint32_t ModeBit1 = 9;
    static constexpr std::uint32_t ModeBit0 = 8;
    static constexpr std::uint32_t HaltAcknowledgedBit = 4;
    // 0 while the drive ignores the command values.
    static constexpr std::uint32_t FollowsCommandValuesBit = 3;

    DriveStatusWord() noexcept;
    ~DriveStatusWord() override = default;
    DriveStatusWord(const DriveStatusWord&) = delete;
    DriveStatusWord& operator=(const DriveStatusWord&) = delete;

    // NotAvailable when bit 10 is set.
    virtual RefValueChain::OperationModeStatus::Type getOperationModeFromStatusWord() const;

    // Each query reads the word once and decodes its bits from that value: the motion
    // cycle asks them many times per drive.
    bool isReadyToOperate() const noexcept { return isReadyToOperate(getWord()); }
    bool isReadyToOperateAndFollowsCommandValues() const noexcept
    {
        const std::uint16_t word = getWord();
        return isReadyToOperate(word) && has(word, FollowsCommandValuesBit);
    }
    // Ready to operate with the halt acknowledged.
    bool checkForHalt() const noexcept
    {
        const std::uint16_t word = getWord();
        return isReadyToOperate(word) && has(word, HaltAcknowledgedBit);
    }
    bool isDriveReadyAndPowerApplied() const noexcept { return isDriveReadyAndPowerApplied(getWord()); }
    // Ready with power applied and no error.
    bool isDriveReadyForPowerOn() const noexcept
    {
        const std::uint16_t word = getWord();
        return isDriveReadyAndPowerApplied(word) && !has(word, ErrorBit);
    }
    bool getError() const noexcept { return has(getWord(), ErrorBit); }
    bool isDriveWarningActive() const noexcept { return has(getWord(), WarningBit); }

    // One bit of the word, false while no data is set.
    bool readBit(std::uint32_t bit) const { return getData() != nullptr && getBit(bit); }
    // The word as the telegram holds it; 0 while no data is set.
    std::uint16_t getWord() const noexcept
    {
        const std::uint8_t* const data = getData();
        return data == nullptr ? std::uint16_t{0} : static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    }

private:
    static constexpr bool has(std::uint16_t word, std::uint32_t bit) noexcept { return ((word >> bit) & 1u) != 0; }
    static constexpr bool isReadyToOperate(std::uint16_t word) noexcept
    {
        return has(word, ReadyBit1) && has(word, ReadyBit0);
    }
    static constexpr bool isDriveReadyAndPowerApplied(std::uint16_t word) noexcept
    {
        return has(word, ReadyBit1) && !has(word, ReadyBit0);
    }
};

} // namespace DeviceAPI::Drives
