/*
 * Checks the bit layout of the drive's 16-bit control and status words with tables of raw values.
 * Control operations are compared with the word they should leave, mode bits are decoded from the
 * same value in both words, and the status queries are all asked of each value. The words are
 * views: they work on bytes handed over with setData, so the last test covers words that never got
 * any.
 */
#include "DeviceAPI/Drives/DriveControlWord.hpp"
#include "DeviceAPI/Drives/DriveStatusWord.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using DeviceAPI::Drives::DriveControlWord;
using DeviceAPI::Drives::DriveStatusWord;
using RefValueChain::OperationMode;
using RefValueChain::OperationModeStatus;

// A word view over its own little-endian image.
template <typename Word>
struct WordOver {
    // The low byte comes first, so 0xE100 is stored as 0x00, 0xE1. The word points at the bytes of
    // this very object; a copy would still view the original's bytes, so build each one in place.
    explicit WordOver(std::uint16_t value)
        : bytes{static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)}
    {
        word.setData(bytes);
    }
    // Reads the bytes and not the word, which shows whether an operation really reached the image.
    std::uint16_t value() const { return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)); }

    std::uint8_t bytes[2];
    Word word;
};

struct ControlCase {
    std::uint16_t before;
    std::function<void(DriveControlWord&)> operation;
    std::string name;
    std::uint16_t after;
};

TEST(DriveControlWord, EachOperationWritesOnlyItsBits)
{
    // Several rows start with bits the operation must leave alone: setPositioning adds 0xE000 to
    // 0x10FF and gives 0xF0FF. From 0xE000, halt takes away bit 13 only and setDriveOff bit 15
    // only. A mode operation rewrites bits 8 to 10 together, so setCSVMode turns 0x0600 into
    // 0x0100.
    const ControlCase cases[] = {
        {0x0000, &DriveControlWord::setPositioning, "setPositioning", 0xE000},
        {0xE000, &DriveControlWord::setDisabled, "setDisabled", 0x0000},
        {0x0100, &DriveControlWord::setPositioning, "setPositioning keeps the mode", 0xE100},
        {0xE200, &DriveControlWord::setDisabled, "setDisabled keeps the mode", 0x0200},
        {0x10FF, &DriveControlWord::setPositioning, "setPositioning keeps foreign bits", 0xF0FF},
        {0xE000, &DriveControlWord::setDriveOff, "setDriveOff", 0x6000},
        {0xE000, &DriveControlWord::resetControlWord, "resetControlWord", 0x0000},
        {0xE000, &DriveControlWord::halt, "halt", 0xC000},
        {0xC000, &DriveControlWord::restartAfterHalt, "restartAfterHalt", 0xE000},
        {0x0600, &DriveControlWord::setCSVMode, "setCSVMode", 0x0100},
        {0x0100, &DriveControlWord::setCSTMode, "setCSTMode", 0x0200},
        {0x0700, &DriveControlWord::setCSPMode, "setCSPMode", 0x0000},
        {0xE400, &DriveControlWord::setCSPMode, "setCSPMode clears bit 10", 0xE000},
    };
    for (const ControlCase& c : cases) {
        WordOver<DriveControlWord> control(c.before);
        c.operation(control.word);
        EXPECT_EQ(control.value(), c.after) << c.name;
        EXPECT_EQ(control.word.getWord(), c.after) << c.name;
    }
}

TEST(DriveWords, ModeBitsDecodeAlikeInBothWordsAndBitTenIsNoMode)
{
    // The top bits play no part: 0xC100 is still Velocity. Bits 8 and 9 together, 0x0300, fall
    // back to Position. With bit 10 set there is no mode, whether the two bits below it are clear
    // (0x0400) or set (0xC700).
    const struct {
        std::uint16_t word;
        OperationMode::Type commanded;
        OperationModeStatus::Type reported;
    } cases[] = {
        {0x0000, OperationMode::Position, OperationModeStatus::Position},
        {0xC100, OperationMode::Velocity, OperationModeStatus::Velocity},
        {0x0200, OperationMode::Torque, OperationModeStatus::Torque},
        {0x0300, OperationMode::Position, OperationModeStatus::Position},
        {0x0400, OperationMode::EnumCount, OperationModeStatus::NotAvailable},
        {0xC700, OperationMode::EnumCount, OperationModeStatus::NotAvailable},
    };
    for (const auto& c : cases) {
        const WordOver<DriveControlWord> control(c.word);
        const WordOver<DriveStatusWord> status(c.word);
        EXPECT_EQ(control.word.getOperationModeFromCommandWord(), c.commanded) << std::hex << c.word;
        EXPECT_EQ(status.word.getOperationModeFromStatusWord(), c.reported) << std::hex << c.word;
    }
}

TEST(DriveStatusWord, QueriesOfTheStatusBits)
{
    struct Expected {
        bool ready, follows, halt, readyAndPower, readyForPowerOn, error, warning;
        bool operator==(const Expected&) const = default;
    };
    // Bits 3 and 4 count only in a drive that is ready: 0x4018 has both but lacks bit 15, so every
    // query is false. The error bit 13 in 0xA000 leaves readyAndPower true and takes away
    // readyForPowerOn.
    const struct {
        std::uint16_t word;
        Expected expected;
    } cases[] = {
        {0xC008, {true, true, false, false, false, false, false}},
        {0xC010, {true, false, true, false, false, false, false}},
        {0x8000, {false, false, false, true, true, false, false}},
        {0xA000, {false, false, false, true, false, true, false}},
        {0xC000, {true, false, false, false, false, false, false}},
        {0x1000, {false, false, false, false, false, false, true}},
        {0x4018, {false, false, false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        const WordOver<DriveStatusWord> status(c.word);
        const DriveStatusWord& w = status.word;
        // All members are bool, so swapped calls would still compile; keep them in the order of
        // Expected.
        const Expected seen{w.isReadyToOperate(),        w.isReadyToOperateAndFollowsCommandValues(),
                            w.checkForHalt(),            w.isDriveReadyAndPowerApplied(),
                            w.isDriveReadyForPowerOn(),  w.getError(),
                            w.isDriveWarningActive()};
        EXPECT_TRUE(seen == c.expected) << std::hex << c.word;
    }
}

// Before the bus aspect has set up the cyclic data the words have nowhere to point: the
// drive's cyclic control may still clear the control word, and queries read 0.
TEST(DriveWords, WithoutDataWritesDoNothingAndQueriesReadZero)
{
    DriveControlWord control;
    DriveStatusWord status;
    EXPECT_NO_THROW({
        control.setPositioning();
        control.resetControlWord();
        control.setCSVMode();
        control.halt();
    });
    EXPECT_EQ(control.getWord(), 0u);
    EXPECT_EQ(control.getOperationModeFromCommandWord(), OperationMode::Position);
    EXPECT_EQ(status.getWord(), 0u);
    EXPECT_FALSE(status.isReadyToOperate());
    EXPECT_FALSE(status.getError());
    EXPECT_FALSE(status.readBit(DriveStatusWord::FollowsCommandValuesBit));
    EXPECT_EQ(status.getOperationModeFromStatusWord(), OperationModeStatus::Position);
}

} // namespace
