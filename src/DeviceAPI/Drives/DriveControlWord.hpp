#pragma once

#include "RefValueChain/Jobs/OperationMode.hpp"
#include "Sercos/Master/ByteArray.hpp"

#include <cstdint>

namespace DeviceAPI::Drives {

// The drive control word the master sends in every cycle, as a bit view over its place in
// the cyclic output data. The drive's bus aspect points it there once the cyclic data is
// set up; before that (no data) every write does nothing and every query reads 0, so the
// drive's cyclic control may clear the word while the bus is down.
//
// Each operation writes only the bits it names and leaves the others as they are.
class DriveControlWord : public Sercos::Master::ByteArray {
public:
    static constexpr std::uint32_t DriveOnBit = 15;
    static constexpr std::uint32_t DriveEnableBit = 14;
    // 1 the drive runs, 0 the drive halts.
    static constexpr std::uint32_t RunBit = 13;
    // Bits 10..8: the commanded cyclic operation mode.
    static constexpr std::uint32_t ModeBit2 = 10;
    static constexpr std::uint32_t ModeBit1 = 9;
    static constexpr std::uint32_t ModeBit0 = 8;

    DriveControlWord() noexcept;
    ~DriveControlWord() override = default;
    DriveControlWord(const DriveControlWord&) = delete;
    DriveControlWord& operator=(const DriveControlWord&) = delete;

    // Drive on, enabled and running.
    virtual void setPositioning();
    virtual void setDisabled();
    // Drive off only: enable and run keep their state (leaving operation with a stop).
    virtual void setDriveOff();
    virtual void resetControlWord();
    virtual void setCSPMode();
    virtual void setCSVMode();
    virtual void setCSTMode();
    virtual void halt();
    virtual void restartAfterHalt();
    // EnumCount when bit 10 is set.
    virtual RefValueChain::OperationMode::Type getOperationModeFromCommandWord() const;

    // The word as the telegram holds it; 0 while no data is set.
    std::uint16_t getWord() const noexcept
    {
        const std::uint8_t* const data = getData();
        return data == nullptr ? std::uint16_t{0} : static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    }

private:
    // Sets the bits of set and clears those of clear, leaving the others; nothing while no
    // data is set.
    void changeBits(std::uint16_t set, std::uint16_t clear) noexcept;
};

} // namespace DeviceAPI::Drives
