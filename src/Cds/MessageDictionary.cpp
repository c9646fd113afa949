/*
 * Turns a numeric message key into the severity, runtime log id and printf text that a log entry
 * is made of. The content is a constant table, which the constructor copies into an ordered map; a
 * lookup then reads that map and hands out a copy of the row. A key without a row is no error: it
 * yields a fixed replacement record, so a caller gets a printable text either way. After
 * construction nothing here changes the map, so lookups share no changing state.
 */
#include "Cds/MessageDictionary.hpp"

#include <cstdint>

namespace Cds {

namespace {

// The same value as the rows for failed transitions carry, so an unknown key is logged at their
// level.
constexpr std::uint32_t NotFoundSeverity = 1;
// No row uses id 0, so this id tells a failed lookup apart from a real message. Key 0 is something
// else: it is a valid key, and its row has the id 0x10000000.
constexpr std::uint32_t NotFoundMessageId = 0;
// Contains no conversion, so it prints unchanged whatever arguments came with the unknown key;
// printf ignores surplus ones.
constexpr const char* NotFoundText = "Unknown Error: Logger message could not be found";

// Holds a plain pointer where Record has a std::string, which lets the whole table be a
// compile-time constant that exists before any constructor runs.
struct Row {
    // Must equal an enumerator in the header, whose group fixes how many conversions the text has:
    // none for keys 0 to 11, one for 12 to 42, two for 43 to 61, three from 62 on. Key 64 has no
    // row.
    unsigned int key;
    std::uint32_t severity;
    // Not unique and not in key order: keys 3 and 4 both carry 0x10000003, and key 9 carries
    // 0x10000021. An id therefore can't be turned back into a key.
    std::uint32_t messageId;
    // Must not be null, since the constructor builds a std::string from it. Order and type of the
    // conversions are a contract with the logging call: swapping %s and %ld here needs the same
    // swap in the arguments there.
    const char* text;
};

// The texts go to the runtime log byte for byte: the no-break spaces (C2 A0) of keys 21
// and 22 and the double blanks of keys 41 and 63 belong to them.
constexpr Row Rows[] = {
    {0, 3, 0x10000000, "Sercos Phase NRT active"},
    {1, 3, 0x10000001, "Sercos Phase 0 active"},
    {2, 3, 0x10000002, "Sercos Phase 1 active"},
    {3, 3, 0x10000003, "Sercos Phase 2 active"},
    {4, 3, 0x10000003, "Simulated Sercos Phase 2 active"},
    {5, 3, 0x10000004, "Sercos Phase 3 active"},
    {6, 3, 0x10000004, "Simulated Sercos Phase 3 active"},
    {7, 3, 0x10000005, "Sercos Phase 4 active"},
    {8, 3, 0x10000005, "Simulated Sercos Phase 4 active"},
    {9, 3, 0x10000021, "New sercos phase up triggered due to sercos address reassignment"},
    {10, 1, 0x1000002E, "Message 'RTMP time exceeds the Sercos Cycle ...' is blocked until next Sercos phase up"},
    {11, 1, 0x10000044, "Switch to Sercos Phase 2 was unsuccessful due to incompatible firmware version of safety I/O module."},
    {12, 3, 0x10000006, "Number of detected Sercos slaves is %ld"},
    {13, 1, 0x10000008, "Transition to Sercos Phase 0 unsuccessful with error %s"},
    {14, 1, 0x10000009, "Transition to Sercos Phase 1 unsuccessful with error %s"},
    {15, 1, 0x1000000A, "Transition to Sercos Phase 2 unsuccessful with error %s"},
    {16, 1, 0x1000000B, "Transition to Sercos Phase 3 unsuccessful with error %s"},
    {17, 1, 0x1000000C, "Transition to Sercos Phase 4 unsuccessful with error %s"},
    {18, 1, 0x1000000D, "AxisRef %ld was not stopped properly before stopping the PLC application"},
    {19, 2, 0x1000000E, "Connection Control Error detected. %ld in total."},
    {20, 1, 0x1000000F, "Removing existing NAT rule unsuccessful: %s"},
    {21, 1, 0x10000010, "Setting NAT rule TCP unsuccessful:\xC2\xA0 %s"},
    {22, 1, 0x10000011, "Setting NAT rule UDP unsuccessful:\xC2\xA0 %s"},
    {23, 1, 0x10000012, "%s"},
    {24, 2, 0x10000013, "Sercos master netmask is not equal 255.255.255.0 but instead %s"},
    {25, 1, 0x10000014, "Two logical devices tried to connect to one Physical slave: conflict with Sercos address %ld"},
    {26, 1, 0x10000015, "Two logical devices tried to connect to one Physical slave: conflict with topological address %ld"},
    {27, 1, 0x10000023, "No data received from Sercos slave at Topological Address %ld"},
    {28, 1, 0x10000022, "No communication with Sercos slave at Topological Address %ld"},
    {29, 1, 0x10000026, "C1D from Sercos slave at Topological Address %ld: diagnostic number not mapped"},
    {30, 2, 0x10000027, "C2D from Sercos slave at Topological Address %ld: diagnostic number not mapped"},
    {31, 1, 0x1000002A, "Sercos cable disconnected from Master: NoLinkAttached error reported by Sercos master for %ld consecutively cycles"},
    {32, 1, 0x1000002B, "LineBreak error raised by Sercos master for %ld consecutively cycles"},
    {33, 1, 0x1000002C, "DoubleAtFail error raised by Sercos master for %ld consecutively cycles"},
    {34, 1, 0x1000002D, "RTMP time exceeds the Sercos Cycle for %ld us"},
    {35, 3, 0x10000030, "Sercos Cycle Time is %ld ns"},
    {36, 1, 0x10000031, "Device with Sercos Address %ld not found"},
    {37, 1, 0x10000032, "Device with Topological Address %ld not found"},
    {38, 1, 0x1000003B, "Mismatch of VornaCommunicationModule software revision of VT64S with Topological Address %d"},
    {39, 1, 0x1000003A, "Mismatch of Software Revision of VT64S with Topological Address %d"},
    {40, 1, 0x1000003D, "Task terminated as external exception undeterminable in %s"},
    {41, 1, 0x10000040, "Undeterminable  external exception in %s"},
    {42, 1, 0x10000047, "Not valid firmware bundle of VT64S with Topological Address %d."},
    {43, 1, 0x10000016, "Two logical devices tried to connect to one Physical slave: conflict with topological address %ld and Sercos address %ld"},
    {44, 1, 0x10000017, "Sercos slave at topological address %ld reports error, Sercos phase change to Phase 2 with duplicate Sercos address: %ld"},
    {45, 3, 0x10000018, "Slave at topological address %ld with sercos address %ld could not be assigned a new one"},
    {46, 1, 0x10000019, "Slave at topological address %ld with sercos address %ld could not be assigned a new one"},
    {47, 2, 0x1000001A, "%s is configured to use Sercos Master IP %s"},
    {48, 2, 0x1000001B, "%s is configured to use another device's IP %s"},
    {49, 1, 0x1000001C, "Sercos slave at topological address %ld reports error: Sercos phase change to Phase 2 with CoSeMa Error code: 0x%08lx"},
    {50, 1, 0x1000001D, "Sercos slave at topological address %ld reports error: Sercos phase change to Phase 3 with CoSeMa Error: 0x%08lx"},
    {51, 1, 0x1000001E, "Sercos slave at topological address %ld reports error: Sercos phase change to Phase 4 with CoSeMa Error: 0x%08lx"},
    {52, 1, 0x10000024, "C1D from Sercos slave at Topological Address %ld: diagnostic number 0x%08lx"},
    {53, 2, 0x10000025, "C2D from Sercos slave at Topological Address %ld: diagnostic number 0x%08lx"},
    {54, 3, 0x10000028, "Devices used: Axis: %ld - Total Devices: %ld"},
    {55, 1, 0x10000033, "Switch to Sercos Phase 0 was unsuccessful with %s 0x%08lx"},
    {56, 1, 0x10000034, "Switch to Sercos Phase 1 was unsuccessful with %s 0x%08lx"},
    {57, 1, 0x10000035, "Switch to Sercos Phase 2 was unsuccessful with %s 0x%08lx"},
    {58, 1, 0x10000036, "Switch to Sercos Phase 3 was unsuccessful with %s 0x%08lx"},
    {59, 1, 0x10000037, "Switch to Sercos Phase 4 was unsuccessful with %s 0x%08lx"},
    {60, 1, 0x10000039, "Not able to connect slave at %s Address %ld"},
    {61, 1, 0x10000043, "Switch to Sercos Phase 2 was unsuccessful with error %s for device with Topological Address %ld"},
    {62, 3, 0x1000001F, "Changed Sercos Address of Slave at topological address %ld from %ld to %ld"},
    {63, 3, 0x10000020, "Test - String:<%s>  String:<%s> to uint32_t:<%ld>"},
    {65, 1, 0x10000038, "Writing data on IDN %s was not successful with result %ld on device with Topological Address %ld"},
    {66, 2, 0x1000003F, "Procedure command IDN %s was not successful with result %ld on device with Topological Address %ld"},
    {67, 1, 0x1000003C, "Task terminated as internal exception undeterminable in %s: (%ld, %s)"},
    {68, 1, 0x1000003E, "Undeterminable internal exception in %s: (%ld, %s)"},
    {69, 1, 0x10000041, "Wrong DeviceID %s on Topological Address %d. Required: %s"},
    {70, 1, 0x10000042, "Wrong VendorCode %d on Topological Address %d. Required: %d"},
    {71, 2, 0x10000045, "Safety I/O module [Type: %s] has incompatible firmware version: %s. Maximum required version of firmware is %s."},
    {72, 2, 0x10000046, "Safety I/O module [Type: %s] has incompatible firmware version: %s. Minimum required version of firmware is %s."},
};

} // namespace

// Made from the same three constants as the fallback in the lookup, so a change to a constant
// reaches both.
const Record MessageDictionary::messageNoFoundRecord{NotFoundSeverity, NotFoundMessageId, NotFoundText};

MessageDictionary::MessageDictionary()
{
    for (const Row& row : Rows) {
        // emplace leaves an existing entry alone, so if two rows had the same key, the first would
        // win without any notice. The text is copied into the Record's own string here.
        messages_.emplace(row.key, Record{row.severity, row.messageId, row.text});
    }
}

Record MessageDictionary::getRecordFromDictionary(unsigned int key) const
{
    // Built from the constants rather than copied from messageNoFoundRecord: a lookup
    // may run while another translation unit's static initialisers are still running.
    Record record{NotFoundSeverity, NotFoundMessageId, NotFoundText};
    // Finds the first key not less than the one asked for, which may be a later one: for key 64 it
    // stops at 65.
    const auto row = messages_.lower_bound(key);
    // The end test has to come first, because for a key above 72 there is no element to read. The
    // comparison then rejects a mere neighbour, so 64 keeps the fallback instead of getting the
    // text of 65.
    if (row != messages_.end() && row->first == key) {
        // Replaces all three fields together, so a result never mixes a row with the fallback.
        record = row->second;
    }
    // The caller gets its own copy and may change it, for instance to put the formatted text in
    // place, without touching the dictionary.
    return record;
}

} // namespace Cds
