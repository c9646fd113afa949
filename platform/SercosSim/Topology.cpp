/*
 * Turns the text that describes a simulated ring into a Topology, one line at a time.
 * Topology::parse cuts a line with splitLine, picks parseRing, parseSlave or parseParam by its
 * first word, and these convert the values with the small parsers above them. Order in the text
 * matters: the ring line sets the cycle time against which slaves are checked, and a param line
 * belongs to the slave last read. The value parsers report failure by returning false, some with a
 * reason; their callers turn that into a TopologyError through refuse, so a bad line ends the
 * parse and no partial topology is returned.
 */
#include "SercosSim/Topology.hpp"

#include "SercosSim/Attribute.hpp"
#include "SercosSim/WireTime.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

namespace SercosSim {

namespace {

// Does not return, so callers may go on using a parsed value after the check without an else
// branch. The line number counts from 1, as parse passes it in.
[[noreturn]] void refuse(std::size_t line, const std::string& reason)
{
    const std::string text = "topology line " + std::to_string(line) + ": " + reason;
    throw TopologyError(text.c_str());
}

// One line cut into its first word and its key=value pairs (values may be quoted).
struct Line {
    // Stays empty when the line is blank, is only a comment or starts with a key=value pair; parse
    // tells these cases apart by looking at pairs.
    std::string word;
    std::vector<std::string> bareWords;
    std::vector<std::pair<std::string, std::string>> pairs;
};

// Walks the text once with one index; each turn of the loop takes one token and then skips blanks.
// For 'drive address=1 name="My axis"' it gives the word drive and the pairs address/1 and name/My
// axis. On false, line may be partly filled and only reason counts.
bool splitLine(const std::string& text, Line& line, std::string& reason)
{
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) {
            ++i;
        }
    };
    bool first = true;
    for (skipBlanks(); i < text.size(); skipBlanks()) {
        // Tested only where a token starts, so a '#' inside a value, as in name=a#b, stays part of
        // the value.
        if (text[i] == '#') {
            break;
        }
        std::string key;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '=' && text[i] != '\r') {
            key += text[i++];
        }
        // Only the first token can become the keyword, and only if no '=' follows it. Later tokens
        // without '=' go to bareWords, where a param line keeps its IDN.
        if (first && !(i < text.size() && text[i] == '=')) {
            line.word = key;
            first = false;
            continue;
        }
        first = false;
        if (i >= text.size() || text[i] != '=') {
            line.bareWords.push_back(key);
            continue;
        }
        ++i;
        std::string value;
        if (i < text.size() && text[i] == '"') {
            // There is no escape for a quote inside a quoted value: the next '"' ends it. Blanks,
            // '#' and '=' in between are kept as they are.
            const std::size_t close = text.find('"', i + 1);
            if (close == std::string::npos) {
                reason = "unterminated quote after " + key + "=";
                return false;
            }
            value = text.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') {
                value += text[i++];
            }
        }
        if (key.empty()) {
            reason = "a value without a key";
            return false;
        }
        // Refusing duplicates here lets the line parsers handle each key once, without asking
        // whether an earlier pair already set the same field.
        for (const auto& pair : line.pairs) {
            if (pair.first == key) {
                reason = "key '" + key + "' given twice";
                return false;
            }
        }
        line.pairs.emplace_back(std::move(key), std::move(value));
    }
    return true;
}

// Takes an optional '-', then decimal digits or 0x and hex digits, and must use up the whole text:
// "12a", "+5" and a bare "0x" fail. The magnitude is read unsigned and the sign applied
// afterwards, so negative hex such as -0x10 gives -16. value is untouched on failure.
bool parseInteger(const std::string& text, std::int64_t& value)
{
    if (text.empty()) {
        return false;
    }
    bool negative = false;
    std::size_t start = 0;
    if (text[0] == '-') {
        negative = true;
        start = 1;
    }
    int base = 10;
    if (text.size() > start + 2 && text[start] == '0' && (text[start + 1] == 'x' || text[start + 1] == 'X')) {
        base = 16;
        start += 2;
    }
    std::uint64_t magnitude = 0;
    const char* begin = text.data() + start;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(begin, end, magnitude, base);
    if (result.ec != std::errc() || result.ptr != end || begin == end) {
        return false;
    }
    if (negative) {
        // The negative range reaches one further than the positive one, so a magnitude of 2^63 is
        // still allowed here.
        if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1u) {
            return false;
        }
        // Negating while still unsigned avoids the signed overflow that negating 2^63 as an int64
        // would cause.
        value = static_cast<std::int64_t>(0 - magnitude);
    } else {
        // A magnitude of 2^63 or more comes out negative with its bits kept: 0xFFFFFFFFFFFFFFFF
        // gives -1. encodeValue relies on the bits for 8-byte elements, while parseUnsigned
        // refuses such a value as negative.
        value = static_cast<std::int64_t>(magnitude);
    }
    return true;
}

// Inclusive upper bound. Going through parseInteger limits the usable range to 2^63 - 1 even if
// max is larger.
bool parseUnsigned(const std::string& text, std::uint64_t max, std::uint64_t& value)
{
    std::int64_t parsed = 0;
    if (!parseInteger(text, parsed) || parsed < 0 || static_cast<std::uint64_t>(parsed) > max) {
        return false;
    }
    value = static_cast<std::uint64_t>(parsed);
    return true;
}

// Accepts finite numbers only, and value changes only on success.
bool parseDouble(const std::string& text, double& value)
{
    if (text.empty()) {
        return false;
    }
    std::istringstream in(text);
    // Fixes the decimal point to '.', so a topology reads the same whatever the global locale of
    // the process is.
    in.imbue(std::locale::classic());
    double parsed = 0.0;
    in >> parsed;
    // Reaching the end of the stream proves that nothing follows the number; without that test
    // "1.5x" would pass as 1.5.
    if (in.fail() || !in.eof() || !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}

// "1ms", "250us", "31.25us", "500000ns" or a bare number of nanoseconds.
bool parseDuration(const std::string& text, std::uint32_t& nanoseconds)
{
    struct Unit {
        const char* suffix;
        double factor;
    };
    // The plain "s" has to come last: the other suffixes end in 's' too, so testing it first would
    // take "1ms" as the number "1m" and fail.
    const Unit units[] = {{"ns", 1.0}, {"us", 1e3}, {"ms", 1e6}, {"s", 1e9}};
    for (const Unit& unit : units) {
        const std::size_t length = std::strlen(unit.suffix);
        if (text.size() > length && text.compare(text.size() - length, length, unit.suffix) == 0) {
            double number = 0.0;
            if (!parseDouble(text.substr(0, text.size() - length), number) || number < 0.0) {
                return false;
            }
            const double ns = number * unit.factor;
            // The result must be a whole number of nanoseconds that fits 32 bits, with a small
            // tolerance for floating-point rounding. 31.25us becomes 31250, while 0.5ns and 5s are
            // refused.
            if (ns > 4294967295.0 || std::fabs(ns - std::round(ns)) > 1e-6) {
                return false;
            }
            nanoseconds = static_cast<std::uint32_t>(std::round(ns));
            return true;
        }
    }
    std::uint64_t plain = 0;
    if (!parseUnsigned(text, 0xFFFFFFFFu, plain)) {
        return false;
    }
    nanoseconds = static_cast<std::uint32_t>(plain);
    return true;
}

// "4:47285:322,5:7615:332:HW 2": index, vendor device id, firmware and an optional
// hardware version per module.
bool parseSafeModules(const std::string& text, std::vector<SafeModuleDescription>& modules, std::string& reason)
{
    // Collected in a local list, so that modules keeps its old content if a later item is refused.
    std::vector<SafeModuleDescription> parsed;
    std::size_t start = 0;
    // The <= makes an empty text or a trailing comma yield one more, empty item, which the field
    // check then refuses instead of passing over it silently.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        const std::string item = text.substr(start, comma - start);
        std::vector<std::string> fields;
        std::size_t from = 0;
        while (true) {
            const std::size_t colon = item.find(':', from);
            fields.push_back(item.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
            if (colon == std::string::npos) {
                break;
            }
            from = colon + 1;
        }
        std::uint64_t index = 0;
        // The field count is tested first because the later operands read fields 0 to 2. Index 0
        // is refused apart, as parseUnsigned only sets the upper bound.
        if (fields.size() < 3 || fields.size() > 4 || !parseUnsigned(fields[0], 255, index) || index == 0 ||
            fields[1].empty() || fields[2].empty()) {
            reason = "safe module '" + item + "' is not index:deviceid:firmware[:hardware] with index 1..255";
            return false;
        }
        for (const SafeModuleDescription& module : parsed) {
            if (module.index == index) {
                reason = "safe module index " + fields[0] + " given twice";
                return false;
            }
        }
        for (const std::string& field : fields) {
            if (field.size() > 80) {
                reason = "safe module text longer than 80 characters";
                return false;
            }
        }
        SafeModuleDescription module;
        module.index = static_cast<std::uint8_t>(index);
        module.vendorDeviceId = fields[1];
        module.firmwareVersion = fields[2];
        // A fourth field that is present but empty is kept as an empty text; the default applies
        // only when the field is left out.
        module.hardwareVersion = fields.size() == 4 ? fields[3] : "HW 1";
        parsed.push_back(std::move(module));
        start = comma + 1;
    }
    // The list is kept in rising index order whatever order the text used; the duplicate check
    // above makes that order unambiguous.
    std::sort(parsed.begin(), parsed.end(),
              [](const SafeModuleDescription& a, const SafeModuleDescription& b) { return a.index < b.index; });
    modules = std::move(parsed);
    return true;
}

// Builds 16-bit codes with the class in the high byte and its version in the low byte, in the
// order of the text. FixCfg alone gives 0x0101, FixCfg:2 gives 0x0102. classes is replaced only
// when the whole list is good, and an empty item is refused.
bool parseScp(const std::string& text, std::vector<std::uint16_t>& classes, std::string& reason)
{
    const std::map<std::string, std::uint16_t> names = {{"FixCfg", 0x01}, {"NRT", 0x0A}, {"NRTPC", 0x18}};
    std::vector<std::uint16_t> parsed;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        const std::string item = text.substr(start, comma - start);
        const std::size_t colon = item.find(':');
        const std::string name = item.substr(0, colon);
        std::uint64_t version = 1;
        if (colon != std::string::npos && !parseUnsigned(item.substr(colon + 1), 0xFF, version)) {
            reason = "bad class version in '" + item + "'";
            return false;
        }
        if (const auto it = names.find(name); it != names.end()) {
            parsed.push_back(static_cast<std::uint16_t>((it->second << 8) | version));
        } else {
            std::uint64_t code = 0;
            // Without a known name the item must be the complete code, version included, such as
            // 0x1801. A ":version" behind a number is refused, since the number already holds its
            // version.
            if (colon != std::string::npos || !parseUnsigned(name, 0xFFFF, code) || code == 0) {
                reason = "unknown communication class '" + item + "'";
                return false;
            }
            parsed.push_back(static_cast<std::uint16_t>(code));
        }
        start = comma + 1;
    }
    // The slave's communication class list is read as entries 0 to 63, so a longer one would have
    // classes that cannot be seen.
    if (parsed.size() > 64) {
        reason = "more than 64 communication classes";
        return false;
    }
    classes = std::move(parsed);
    return true;
}

// Encodes a param value by its attribute: a number for a fixed value, a quoted text or a
// comma list of numbers for a list.
bool encodeValue(const std::string& text, std::uint32_t attribute, std::vector<std::uint8_t>& bytes,
                 std::string& reason)
{
    // The attribute decides everything here: the bytes per element, the sign and whether the text
    // is one number or a list. That is why parseParam calls this only after it has read all keys
    // of the line.
    const std::uint32_t size = Attribute::elementSize(attribute);
    if (size == 0) {
        reason = "attr has no data length";
        return false;
    }
    const bool isSigned = Attribute::isSigned(attribute);
    const auto appendNumber = [&](const std::string& item) {
        std::int64_t value = 0;
        if (!parseInteger(item, value)) {
            reason = "'" + item + "' is no number";
            return false;
        }
        // Below 8 bytes the value must fit the element: two signed bytes take -32768 to 32767, two
        // unsigned ones 0 to 65535. Eight bytes need no check, as parseInteger already delivers 64
        // bits, and the shift by 64 would be undefined.
        if (size < 8) {
            const std::int64_t bits = static_cast<std::int64_t>(size) * 8;
            const std::int64_t low = isSigned ? -(std::int64_t{1} << (bits - 1)) : 0;
            const std::int64_t high = isSigned ? (std::int64_t{1} << (bits - 1)) - 1 : (std::int64_t{1} << bits) - 1;
            if (value < low || value > high) {
                reason = "value " + item + " does not fit " + std::to_string(size) + " bytes";
                return false;
            }
        }
        // Lowest byte first, independent of the host: 0x1234 in two bytes is stored as 34 12. The
        // cast to unsigned keeps the shift of a negative value a plain move of bits.
        for (std::uint32_t i = 0; i < size; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i)));
        }
        return true;
    };
    bytes.clear();
    if (!Attribute::isList(attribute)) {
        return appendNumber(text);
    }
    // A text list takes the characters as they stand, without a terminator or a length in front,
    // so an empty text is a valid empty list.
    if (size == 1 && ((attribute >> 20) & 0x7u) == Attribute::Text) {
        bytes.assign(text.begin(), text.end());
        return true;
    }
    // Unlike the loops for modules and classes, this one stops at the end of the text: an empty
    // text gives an empty list and "1,2," gives two elements, but "1,,2" is refused.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        if (!appendNumber(text.substr(start, comma - start))) {
            return false;
        }
        start = comma + 1;
    }
    return true;
}

// Picks the largest unit that divides the time without remainder, so nothing is rounded: 1000000
// gives 1ms, 250000 gives 250us and 31250 gives 31250ns. parseDuration reads each of these forms
// back.
std::string formatDuration(std::uint32_t ns)
{
    if (ns % 1000000u == 0) {
        return std::to_string(ns / 1000000u) + "ms";
    }
    if (ns % 1000u == 0) {
        return std::to_string(ns / 1000u) + "us";
    }
    return std::to_string(ns) + "ns";
}

// Keys left out keep what the topology already holds; for the clock that is the default given to
// parse.
void parseRing(const Line& line, std::size_t number, Topology& topology)
{
    for (const auto& [key, value] : line.pairs) {
        if (key == "cycle") {
            std::uint32_t ns = 0;
            if (!parseDuration(value, ns) || !isValidCycleTime(ns)) {
                refuse(number, "cycle '" + value + "' is no Sercos cycle time");
            }
            topology.cycleTimeNs = ns;
        } else if (key == "clock") {
            if (value == "free") {
                topology.clock = ClockMode::freeRunning;
            } else if (value == "master") {
                topology.clock = ClockMode::masterDriven;
            } else if (value == "manual") {
                topology.clock = ClockMode::manual;
            } else {
                refuse(number, "clock must be free, master or manual, not '" + value + "'");
            }
        } else if (key == "txram") {
            std::uint64_t bytes = 0;
            if (!parseUnsigned(value, 0xFFFFFFFFu, bytes) || bytes == 0) {
                refuse(number, "txram must be a number of bytes above 0");
            }
            topology.txRamBytes = static_cast<std::uint32_t>(bytes);
        } else {
            refuse(number, "unknown key '" + key + "' for ring");
        }
    }
}

// Needs the final cycle time in topology, because each added slave is checked against it at the
// end.
void parseSlave(const Line& line, std::size_t number, SlaveKind kind, Topology& topology)
{
    if (topology.slaves.size() >= Topology::MaxSlaves) {
        refuse(number, "more than " + std::to_string(Topology::MaxSlaves) + " slaves: the bus master takes at most " +
                           std::to_string(Topology::MaxSlaves));
    }
    // The address is looked up before the other keys, wherever it stands in the line, because
    // SlaveDescription::make derives default texts from it that the remaining keys may then
    // override.
    const std::pair<std::string, std::string>* address = nullptr;
    for (const auto& pair : line.pairs) {
        if (pair.first == "address") {
            address = &pair;
        }
    }
    if (address == nullptr) {
        refuse(number, std::string(slaveKindName(kind)) + " without address");
    }
    std::uint64_t sercosAddress = 0;
    if (!parseUnsigned(address->second, 511, sercosAddress)) {
        refuse(number, "address '" + address->second + "' is not in 0..511");
    }
    SlaveDescription slave = SlaveDescription::make(kind, static_cast<std::uint16_t>(sercosAddress));
    TypePlateTexts& plate = slave.typePlate;
    // Both maps point into the local slave. They are used only in the loop below, before slave is
    // moved into the topology.
    const std::map<std::string, std::string*> texts = {
        {"deviceid", &plate.vendorDeviceId}, {"name", &plate.deviceName},        {"hardware", &plate.hardwareRevision},
        {"firmware", &plate.softwareRevision}, {"serial", &plate.serialNumber}, {"order", &plate.orderNumber},
        {"loader", &plate.firmwareLoaderRevision}, {"application", &plate.applicationType}};
    const std::map<std::string, double*> plantNumbers = {{"stalltorque", &slave.plant.stallTorqueNm},
                                                         {"inertia", &slave.plant.inertiaKgm2},
                                                         {"halt", &slave.plant.haltDecelerationRpmPerSecond},
                                                         {"kv", &slave.plant.positionGainPerSecond}};
    for (const auto& [key, value] : line.pairs) {
        std::string reason;
        if (key == "address") {
            continue;
        }
        if (const auto text = texts.find(key); text != texts.end()) {
            // Counts bytes, not characters, so a UTF-8 text with multi-byte characters reaches the
            // limit sooner.
            if (value.size() > 80) {
                refuse(number, key + " longer than 80 characters");
            }
            *text->second = value;
        } else if (key == "vendor") {
            std::uint64_t code = 0;
            if (!parseUnsigned(value, 0xFFFF, code)) {
                refuse(number, "vendor '" + value + "' is no 16-bit code");
            }
            plate.vendorCode = static_cast<std::uint16_t>(code);
        } else if (key == "scp") {
            if (!parseScp(value, slave.scpClasses, reason)) {
                refuse(number, reason);
            }
        } else if (key == "safemodules" && kind != SlaveKind::slc) {
            // Not reached for an slc: there the key falls through to the last branch and is
            // refused as unknown, as the plant keys are for anything but a drive.
            if (!parseSafeModules(value, slave.safeModules, reason)) {
                refuse(number, reason);
            }
        } else if (key == "svc") {
            std::uint64_t bytes = 0;
            if (!parseUnsigned(value, 64, bytes) || bytes == 0) {
                refuse(number, "svc must be 1 to 64 bytes per cycle");
            }
            slave.serviceChannelBytesPerCycle = static_cast<std::uint32_t>(bytes);
        } else if (key == "svcopen") {
            std::uint64_t cycles = 0;
            if (!parseUnsigned(value, 16, cycles)) {
                refuse(number, "svcopen must be 0 to 16 cycles");
            }
            slave.serviceChannelOpeningCycles = static_cast<std::uint32_t>(cycles);
        } else if (key == "mincycle") {
            std::uint32_t ns = 0;
            if (!parseDuration(value, ns) || !isValidCycleTime(ns)) {
                refuse(number, "mincycle '" + value + "' is no Sercos cycle time");
            }
            slave.minimumCycleTimeNs = ns;
        } else if (kind == SlaveKind::drive && key == "resolution") {
            std::uint64_t increments = 0;
            if (!parseUnsigned(value, 0x7FFFFFFF, increments) || increments == 0) {
                refuse(number, "resolution must be a positive number of increments");
            }
            slave.plant.incrementsPerRevolution = static_cast<std::uint32_t>(increments);
        } else if (kind == SlaveKind::drive && key == "enabledelay") {
            std::uint64_t cycles = 0;
            if (!parseUnsigned(value, 100000, cycles)) {
                refuse(number, "enabledelay must be a number of cycles");
            }
            slave.plant.enableDelayCycles = static_cast<std::uint32_t>(cycles);
        } else if (const auto plantNumber = plantNumbers.find(key);
                   kind == SlaveKind::drive && plantNumber != plantNumbers.end()) {
            double parsed = 0.0;
            // Zero is refused along with negative numbers, so the plant values read here are
            // strictly positive.
            if (!parseDouble(value, parsed) || parsed <= 0.0) {
                refuse(number, key + " must be a positive number");
            }
            if (key == "stalltorque" && parsed > 655.35) {
                refuse(number, "stalltorque above 655.35 Nm");
            }
            *plantNumber->second = parsed;
        } else {
            refuse(number, "unknown key '" + key + "' for " + slaveKindName(kind));
        }
    }
    topology.slaves.push_back(std::move(slave));
    // Checked after each slave rather than once at the end, so the error names the line of the
    // first slave that no longer fits the cycle. Both telegram kinds are counted with the same
    // fixed number of bytes per slave.
    const auto count = static_cast<std::uint32_t>(topology.slaves.size());
    if (!Wire::fits(count, count * Wire::BytesPerSlaveAndTelegramKind, count * Wire::BytesPerSlaveAndTelegramKind,
                    topology.cycleTimeNs)) {
        // Rounds up to whole microseconds, so the message does not understate the need: 31001 ns
        // is reported as 32us.
        const std::uint64_t neededUs = (Wire::bareCycleNs(count) + 999) / 1000;
        refuse(number, std::to_string(count) + " slaves need " + std::to_string(neededUs) +
                           "us on the wire, more than the cycle of " + formatDuration(topology.cycleTimeNs));
    }
}

// Adds one parameter to the slave on the nearest slave line above. The keys may come in any order;
// what depends on several of them is worked out after the loop.
void parseParam(const Line& line, std::size_t number, Topology& topology)
{
    if (topology.slaves.empty()) {
        refuse(number, "param without a slave above it");
    }
    if (line.bareWords.size() != 1) {
        refuse(number, line.bareWords.empty() ? "param without IDN" : "param takes one IDN");
    }
    ParameterSpec definition;
    if (!Sercos::IDN::tryParse(line.bareWords.front(), definition.idn)) {
        refuse(number, "'" + line.bareWords.front() + "' is no IDN");
    }
    bool hasAttribute = false;
    // Only remembered in the loop, since the attribute needed to encode it may stand further right
    // in the line.
    const std::pair<std::string, std::string>* value = nullptr;
    for (const auto& pair : line.pairs) {
        const std::string& key = pair.first;
        const std::string& text = pair.second;
        if (key == "attr") {
            std::uint64_t attribute = 0;
            if (!parseUnsigned(text, 0xFFFFFFFFu, attribute)) {
                refuse(number, "attr '" + text + "' is no 32-bit number");
            }
            definition.attribute = static_cast<std::uint32_t>(attribute);
            hasAttribute = true;
        } else if (key == "value") {
            value = &pair;
        } else if (key == "name") {
            definition.name = text;
        } else if (key == "unit") {
            definition.unit = text;
        } else if (key == "min" || key == "max") {
            std::int64_t limit = 0;
            if (!parseInteger(text, limit)) {
                refuse(number, key + " '" + text + "' is no number");
            }
            (key == "min" ? definition.minimum : definition.maximum) = limit;
        } else if (key == "cyclic") {
            if (text != "mdt" && text != "at" && text != "both" && text != "none") {
                refuse(number, "cyclic must be mdt, at, both or none");
            }
            // "none" matches neither comparison and so clears both flags; leaving the key out
            // keeps the defaults of ParameterSpec.
            definition.mdtConfigurable = text == "mdt" || text == "both";
            definition.atConfigurable = text == "at" || text == "both";
        } else if (key == "readonly") {
            if (text != "yes" && text != "no") {
                refuse(number, "readonly must be yes or no");
            }
            definition.readOnly = text == "yes";
        } else if (key == "command") {
            if (text == "execute") {
                definition.commandOutcome = CommandOutcome::execute;
            } else if (text == "fail") {
                definition.commandOutcome = CommandOutcome::fail;
            } else if (text == "interrupt") {
                // Searching backwards from position 0 can match only at the start, which makes
                // this a prefix test; the 7 below is the length of "status:". So status:0x10 ends
                // the command with 16.
                definition.commandOutcome = CommandOutcome::interrupt;
            } else if (text.rfind("status:", 0) == 0) {
                std::uint64_t status = 0;
                if (!parseUnsigned(text.substr(7), 0xFFFFFFFFu, status)) {
                    refuse(number, "command status must be a number");
                }
                definition.commandOutcome = CommandOutcome::status;
                definition.commandEndStatus = static_cast<std::uint32_t>(status);
            } else {
                refuse(number, "command must be execute, fail, interrupt or status:N");
            }
        } else if (key == "cycles") {
            std::uint64_t cycles = 0;
            if (!parseUnsigned(text, 1000000, cycles) || cycles == 0) {
                refuse(number, "cycles must be a positive number");
            }
            definition.commandCycles = static_cast<std::uint32_t>(cycles);
        } else {
            refuse(number, "unknown key '" + key + "' for param");
        }
    }
    if (!hasAttribute) {
        refuse(number, "param " + definition.idn.asString() + " without attr");
    }
    // Tested before the default value is built, which would otherwise be an empty fixed value.
    if (Attribute::elementSize(definition.attribute) == 0) {
        refuse(number, "attr of " + definition.idn.asString() + " has no data length");
    }
    if (value != nullptr) {
        std::string reason;
        if (!encodeValue(value->second, definition.attribute, definition.value, reason)) {
            refuse(number, reason);
        }
    } else if (!Attribute::isList(definition.attribute)) {
        // A fixed value without value= becomes zeros in its full length, while a list without it
        // stays empty.
        definition.value.assign(Attribute::elementSize(definition.attribute), 0);
    }
    if (Attribute::isList(definition.attribute)) {
        // Keeps the size within the 16 bits of maxListBytes, so the cast below cannot cut it off.
        if (definition.value.size() > 0xFFFC) {
            refuse(number, "list value longer than 65532 bytes");
        }
        // The room for a list is its initial size, but at least 64 bytes, so a short or empty list
        // can grow: 10 bytes get 64, 200 bytes get 200.
        definition.maxListBytes = static_cast<std::uint16_t>(std::max<std::size_t>(definition.value.size(), 64));
    }
    topology.slaves.back().parameters.push_back(std::move(definition));
}

} // namespace

// Gives the same words that parse takes as line keywords. The order number in make is built from
// them too, so a change here shows in the type plate.
const char* slaveKindName(SlaveKind kind)
{
    switch (kind) {
    case SlaveKind::drive:
        return "drive";
    case SlaveKind::io:
        return "io";
    case SlaveKind::slc:
        return "slc";
    }
    return "?";
}

// Allows 31.25, 62.5 and 125 us and multiples of 250 us up to 65 ms. Zero needs its own test
// because it divides evenly too. 187500 is refused, 500000 is accepted.
bool isValidCycleTime(std::uint32_t ns)
{
    return ns == 31250 || ns == 62500 || ns == 125000 || (ns != 0 && ns % 250000 == 0 && ns <= 65000000);
}

// Fills in a complete identification, so that a slave line with nothing but an address already
// describes a usable slave. The serial number carries the address and differs between addresses:
// address 7 gives SN-7.
SlaveDescription SlaveDescription::make(SlaveKind kind, std::uint16_t sercosAddress)
{
    SlaveDescription slave;
    slave.kind = kind;
    slave.sercosAddress = sercosAddress;
    // The same codes parseScp gives for FixCfg and NRTPC in version 1. An scp key replaces this
    // list, it does not add to it.
    slave.scpClasses = {0x0101, 0x1801};
    TypePlateTexts& plate = slave.typePlate;
    const std::string number = std::to_string(sercosAddress);
    switch (kind) {
    case SlaveKind::drive:
        plate.vendorDeviceId = "ZV-SIMDRIVE";
        plate.deviceName = "Simulated servo drive";
        plate.applicationType = "Servo drive";
        break;
    case SlaveKind::io:
        plate.vendorDeviceId = "ZV-SIMIO";
        plate.deviceName = "Simulated I/O module";
        plate.applicationType = "I/O";
        break;
    case SlaveKind::slc:
        plate.vendorDeviceId = DefaultSafetyLogicControllerModel;
        plate.deviceName = "Simulated safety logic controller";
        plate.applicationType = "Safety logic controller";
        break;
    }
    plate.hardwareRevision = "HW 1.0";
    plate.softwareRevision = "FW 1.0";
    plate.serialNumber = "SN-" + number;
    plate.orderNumber = "ZV-" + std::string(slaveKindName(kind)) + "-1";
    plate.firmwareLoaderRevision = "BL 1.0";
    return slave;
}

// Two drives at addresses 1 and 2, with the ring settings left at the defaults of Topology.
Topology Topology::defaultTopology()
{
    Topology topology;
    topology.slaves.push_back(SlaveDescription::make(SlaveKind::drive, 1));
    topology.slaves.push_back(SlaveDescription::make(SlaveKind::drive, 2));
    return topology;
}

// Reads to the end of the stream and throws TopologyError at the first bad line. The ring line is
// optional, and a text without any slave line is not refused here.
Topology Topology::parse(std::istream& text, ClockMode defaultClock)
{
    Topology topology;
    topology.clock = defaultClock;
    bool ringSeen = false;
    std::string raw;
    std::size_t number = 0;
    while (std::getline(text, raw)) {
        ++number;
        // Drops a UTF-8 byte order mark, which would otherwise stick to the first word and make it
        // an unknown line. A '\r' from Windows line ends needs no such step, as splitLine treats
        // it as a blank.
        if (number == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0) {
            raw.erase(0, 3);
        }
        Line line;
        std::string reason;
        if (!splitLine(raw, line, reason)) {
            refuse(number, reason);
        }
        // Blank and comment lines have neither word nor pairs and are skipped, though they still
        // count for the line numbers in messages.
        if (line.word.empty()) {
            if (!line.pairs.empty()) {
                refuse(number, "line without a keyword");
            }
            continue;
        }
        if (line.word != "param" && !line.bareWords.empty()) {
            refuse(number, "'" + line.bareWords.front() + "' is no key=value");
        }
        if (line.word == "ring") {
            if (ringSeen) {
                refuse(number, "second ring line");
            }
            // Slaves above the ring line would have been checked against the default cycle time
            // instead of the one set here.
            if (!topology.slaves.empty()) {
                refuse(number, "the ring line must come before the slaves");
            }
            ringSeen = true;
            parseRing(line, number, topology);
        } else if (line.word == "drive") {
            parseSlave(line, number, SlaveKind::drive, topology);
        } else if (line.word == "io") {
            parseSlave(line, number, SlaveKind::io, topology);
        } else if (line.word == "slc") {
            parseSlave(line, number, SlaveKind::slc, topology);
        } else if (line.word == "param") {
            parseParam(line, number, topology);
        } else {
            refuse(number, "unknown line '" + line.word + "'");
        }
    }
    return topology;
}

Topology Topology::parseFile(const std::string& path, ClockMode defaultClock)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // Asked before opening, because on some platforms a directory opens as a stream and then
    // yields no lines, which would pass for an empty topology. A path that does not exist falls
    // through to the open below and gets its message there.
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        const std::string text = "topology file '" + path + "' is " +
                                 (std::filesystem::is_directory(status) ? "a directory" : "not a regular file");
        throw TopologyError(text.c_str());
    }
    std::ifstream file(path);
    if (!file) {
        const std::string text = "topology file '" + path + "' cannot be read";
        throw TopologyError(text.c_str());
    }
    return parse(file, defaultClock);
}

// Writes the ring settings with the keys parseRing knows, all three each time, even where they
// equal the defaults.
std::string Topology::ringLine() const
{
    return "ring cycle=" + formatDuration(cycleTimeNs) + " clock=" + clockModeName(clock) +
           " txram=" + std::to_string(txRamBytes);
}

} // namespace SercosSim
