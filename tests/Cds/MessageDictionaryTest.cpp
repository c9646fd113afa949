/*
 * Checks the message dictionary through its one lookup, which takes a key and gives back a record
 * of severity, message id and printf text. A key without a row yields a fixed fallback record
 * instead of an error, so the tests tell a real row from a gap by comparing texts. Sampled rows
 * and odd spacings are compared literally, while a sweep over the keys counts rows, conversions
 * and message ids. The enumerators are pinned to their numbers because they serve as the lookup
 * keys.
 */
#include "Cds/MessageDictionary.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using Cds::MessageDictionary;

constexpr const char* NotFoundText = "Unknown Error: Logger message could not be found";

// Decides by the text alone, so a real row must never carry the fallback text or the sweep below
// would count it as missing.
bool isRow(const Cds::Record& record) { return record.text != NotFoundText; }

// Number of printf conversions in a text ("%%" would count as none).
int conversionCount(const std::string& text)
{
    // For "%ld of 100%%" the result is 1: the first sign is followed by 'l' and counts, the last
    // two form a pair and do not. A single sign at the very end of the text counts too, since
    // nothing follows it to make a pair.
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 1 < text.size() && text[i + 1] == '%') {
                // Steps over the second sign of the pair, which would otherwise be taken for the
                // start of a conversion.
                ++i;
            } else {
                ++count;
            }
        }
    }
    return count;
}

TEST(MessageDictionary, RowsAsListed)
{
    const MessageDictionary dictionary;
    struct Row {
        unsigned int key;
        std::uint32_t severity;
        std::uint32_t messageId;
        const char* text;
    };
    // Neither id nor text identifies a row: keys 3 and 4 share the id 0x10000003, and keys 45 and
    // 46 share their text but differ in severity and id. Only the key is unique.
    const Row rows[] = {
        {0, 3, 0x10000000, "Sercos Phase NRT active"},
        {3, 3, 0x10000003, "Sercos Phase 2 active"},
        {4, 3, 0x10000003, "Simulated Sercos Phase 2 active"},
        {10, 1, 0x1000002E,
         "Message 'RTMP time exceeds the Sercos Cycle ...' is blocked until next Sercos phase up"},
        {19, 2, 0x1000000E, "Connection Control Error detected. %ld in total."},
        {23, 1, 0x10000012, "%s"},
        {27, 1, 0x10000023, "No data received from Sercos slave at Topological Address %ld"},
        {28, 1, 0x10000022, "No communication with Sercos slave at Topological Address %ld"},
        {34, 1, 0x1000002D, "RTMP time exceeds the Sercos Cycle for %ld us"},
        {45, 3, 0x10000018, "Slave at topological address %ld with sercos address %ld could not be assigned a new one"},
        {46, 1, 0x10000019, "Slave at topological address %ld with sercos address %ld could not be assigned a new one"},
        {49, 1, 0x1000001C,
         "Sercos slave at topological address %ld reports error: Sercos phase change to Phase 2 with CoSeMa Error "
         "code: 0x%08lx"},
        {54, 3, 0x10000028, "Devices used: Axis: %ld - Total Devices: %ld"},
        {62, 3, 0x1000001F, "Changed Sercos Address of Slave at topological address %ld from %ld to %ld"},
        {72, 2, 0x10000046,
         "Safety I/O module [Type: %s] has incompatible firmware version: %s. Minimum required version of firmware "
         "is %s."},
    };
    for (const Row& row : rows) {
        const Cds::Record record = dictionary.getRecordFromDictionary(row.key);
        EXPECT_EQ(record.severity, row.severity) << "key " << row.key;
        EXPECT_EQ(record.messageId, row.messageId) << "key " << row.key;
        EXPECT_EQ(record.text, row.text) << "key " << row.key;
    }
}

TEST(MessageDictionary, OddSpacingIsKeptByteForByte)
{
    const MessageDictionary dictionary;
    // A no-break space (C2 A0) and then an ordinary blank after the colon.
    EXPECT_EQ(dictionary.getRecordFromDictionary(21).text, "Setting NAT rule TCP unsuccessful:\xC2\xA0 %s");
    // The blank after \xA0 also ends the hex escape, which would otherwise take in any hex digit
    // that followed it.
    EXPECT_EQ(dictionary.getRecordFromDictionary(22).text, "Setting NAT rule UDP unsuccessful:\xC2\xA0 %s");
    // Two blanks stand after the first word here, and two between the String parts of key 63.
    EXPECT_EQ(dictionary.getRecordFromDictionary(41).text, "Undeterminable  external exception in %s");
    EXPECT_EQ(dictionary.getRecordFromDictionary(63).text, "Test - String:<%s>  String:<%s> to uint32_t:<%ld>");
    EXPECT_EQ(dictionary.getRecordFromDictionary(20).text, "Removing existing NAT rule unsuccessful: %s");
}

TEST(MessageDictionary, KeysWithoutRowYieldTheNotFoundRecord)
{
    const MessageDictionary dictionary;
    // 64 is the gap inside the table, 73 the first key past its end, and the last value the
    // largest key a 32-bit unsigned int can hold.
    for (unsigned int key : {64u, 73u, 1000u, 0xFFFFFFFFu}) {
        const Cds::Record record = dictionary.getRecordFromDictionary(key);
        EXPECT_EQ(record.severity, 1u) << key;
        EXPECT_EQ(record.messageId, 0u) << key;
        EXPECT_EQ(record.text, NotFoundText) << key;
    }
    EXPECT_EQ(MessageDictionary::messageNoFoundRecord.text, NotFoundText);
    EXPECT_EQ(MessageDictionary::messageNoFoundRecord.severity, 1u);
    EXPECT_EQ(MessageDictionary::messageNoFoundRecord.messageId, 0u);
}

// The table as a whole: 72 rows, keys 0 to 72 without 64, the argument count of each
// row matching the enumeration its key belongs to, and the id plan of the rows.
TEST(MessageDictionary, TableShape)
{
    const MessageDictionary dictionary;
    std::map<std::uint32_t, int> idUses;
    int rows = 0;
    // Runs well past the last key 72, so that a surplus row at, say, 73 would be found and push
    // the row count over 72.
    for (unsigned int key = 0; key < 200; ++key) {
        const Cds::Record record = dictionary.getRecordFromDictionary(key);
        if (!isRow(record)) {
            EXPECT_TRUE(key == 64 || key > 72) << "missing row " << key;
            continue;
        }
        ++rows;
        // The argument count depends on the key range: 0 to 11 take none, 12 to 42 one, 43 to 61
        // two and the rest three. Key 54, with its axis and its total, falls in the third range
        // and must have two conversions.
        const int expectedArguments = key <= 11 ? 0 : key <= 42 ? 1 : key <= 61 ? 2 : 3;
        EXPECT_EQ(conversionCount(record.text), expectedArguments) << "key " << key;
        EXPECT_GE(record.severity, 1u) << key;
        EXPECT_LE(record.severity, 3u) << key;
        EXPECT_GE(record.messageId, 0x10000000u) << key;
        EXPECT_LE(record.messageId, 0x10000047u) << key;
        ++idUses[record.messageId];
    }
    EXPECT_EQ(rows, 72);
    // Asked with count, because operator[] would insert the id with 0 uses and raise the size
    // checked at the end.
    for (std::uint32_t unused : {0x10000007u, 0x10000029u, 0x1000002Fu}) {
        EXPECT_EQ(idUses.count(unused), 0u) << std::hex << unused;
    }
    for (std::uint32_t shared : {0x10000003u, 0x10000004u, 0x10000005u}) {
        EXPECT_EQ(idUses[shared], 2) << std::hex << shared;
    }
    // 72 rows with three ids used twice leave 69 different ids. The id range agrees: 0x10000000 to
    // 0x10000047 are 72 values, less the three unused ones.
    EXPECT_EQ(idUses.size(), 69u);
}

TEST(MessageDictionary, EnumeratorsAreTheKeys)
{
    // The pairs 11 and 12, 42 and 43, 61 and 62 are the borders where the argument count changes;
    // 63 and 65 enclose the missing key 64.
    EXPECT_EQ(MessageDictionary::SercosPhaseNrtActive, 0u);
    EXPECT_EQ(MessageDictionary::SwitchToPhase2FailedSafetyIoFirmware, 11u);
    EXPECT_EQ(MessageDictionary::NumberOfDetectedSlaves, 12u);
    EXPECT_EQ(MessageDictionary::FreeText, 23u);
    EXPECT_EQ(MessageDictionary::RtmpTimeExceedsSercosCycle, 34u);
    EXPECT_EQ(MessageDictionary::Vt64sFirmwareBundleInvalid, 42u);
    EXPECT_EQ(MessageDictionary::ConflictWithTopologicalAndSercosAddress, 43u);
    EXPECT_EQ(MessageDictionary::DevicesUsed, 54u);
    EXPECT_EQ(MessageDictionary::SwitchToPhase2FailedForDevice, 61u);
    EXPECT_EQ(MessageDictionary::SercosAddressChanged, 62u);
    EXPECT_EQ(MessageDictionary::LoggerSelfTest, 63u);
    EXPECT_EQ(MessageDictionary::WritingIdnFailed, 65u);
    EXPECT_EQ(MessageDictionary::SafetyIoFirmwareBelowMinimum, 72u);
}

} // namespace
