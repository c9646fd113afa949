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

    bool isReadyToOperate() const;
    bool isReadyToOperateAndFollowsCommandValues() const;
    // Ready to operate with the halt acknowledged.
    bool checkForHalt() const;
    bool isDriveReadyAndPowerApplied() const;
    // Ready with power applied and no error.
    bool isDriveReadyForPowerOn() const;
    bool getError() const;
    bool isDriveWarningActive() const;

    // One bit of the word, false while no data is set.
    bool readBit(std::uint32_t bit) const;
    // The word as the telegram holds it.
    std::uint16_t getWord() const;
};

} // namespace DeviceAPI::Drives
