#include "ExternalsReference.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace ExternalsReference {

namespace {

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    if (!file) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string trimmed(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return {};
    }
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The PLC's name of a C++ field type of the records.
std::string iecType(const std::string& type)
{
    static const std::map<std::string, std::string> names{
        {"std::uint32_t", "UDINT"}, {"std::int32_t", "DINT"},  {"std::uint16_t", "UINT"}, {"std::int16_t", "INT"},
        {"std::uint8_t", "USINT"},  {"std::int8_t", "SINT"},   {"double", "LREAL"},       {"float", "REAL"},
        {"ZvIecBool", "BOOL"},      {"char", "CHAR"},          {"void", "BYTE"}};
    const auto found = names.find(type);
    return found != names.end() ? found->second : type;
}

// "const std::uint16_t*" and its array bounds (numbers, or constants of the header) as the
// PLC declares the field.
std::string plcType(std::string type, const std::vector<std::string>& bounds,
                    const std::map<std::string, unsigned long>& constants)
{
    if (startsWith(type, "const ")) {
        type = trimmed(type.substr(6));
    }
    std::string pointers;
    while (!type.empty() && type.back() == '*') {
        type = trimmed(type.substr(0, type.size() - 1));
        pointers += "POINTER TO ";
    }
    std::vector<unsigned long> dimensions;
    for (const std::string& bound : bounds) {
        const auto constant = constants.find(bound);
        dimensions.push_back(constant != constants.end() ? constant->second : std::stoul(bound));
    }
    std::string element = iecType(type);
    if (type == "char" && !dimensions.empty()) {
        // The last dimension of a text is its capacity with the terminator.
        element = "STRING(" + std::to_string(dimensions.back() - 1) + ")";
        dimensions.pop_back();
    }
    std::string result;
    for (const unsigned long bound : dimensions) {
        result += "ARRAY [0.." + std::to_string(bound - 1) + "] OF ";
    }
    return result + pointers + element;
}

// A field comment that starts with its direction sets it; the rest describes the field.
bool takeDirection(std::string& description, std::string& direction)
{
    for (const char* marker : {"in and out:", "in:", "out:"}) {
        if (startsWith(description, marker)) {
            direction = std::string(marker, std::string(marker).size() - 1);
            description = trimmed(description.substr(std::string(marker).size()));
            return true;
        }
    }
    return false;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += (text.empty() ? "" : " ") + line;
    }
    return text;
}

} // namespace

std::string wordsOf(const std::string& identifier)
{
    std::string words;
    for (std::size_t i = 0; i < identifier.size(); ++i) {
        const char c = identifier[i];
        if (c == '_') {
            words += ' ';
            continue;
        }
        const bool upper = std::isupper(static_cast<unsigned char>(c)) != 0;
        const bool afterLower = i > 0 && std::islower(static_cast<unsigned char>(identifier[i - 1])) != 0;
        const bool digitAfterLetter = std::isdigit(static_cast<unsigned char>(c)) != 0 && i > 0 &&
                                      std::isalpha(static_cast<unsigned char>(identifier[i - 1])) != 0 &&
                                      std::isupper(static_cast<unsigned char>(identifier[0])) == 0;
        const bool acronymEnd = upper && i + 1 < identifier.size() && i > 0 &&
                                std::isupper(static_cast<unsigned char>(identifier[i - 1])) != 0 &&
                                std::islower(static_cast<unsigned char>(identifier[i + 1])) != 0;
        if ((upper && afterLower) || acronymEnd || digitAfterLetter) {
            if (!words.empty() && words.back() != ' ') {
                words += ' ';
            }
        }
        words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return words;
}

const std::vector<EnumerationSource>& enumerationSources()
{
    static const std::vector<EnumerationSource> sources{
        {"RefValueChain::Axes::Type", "src/RefValueChain/Axis/Axes.hpp"},
        {"RefValueChain::Axis::BufferMode::Type", "src/RefValueChain/Jobs/BufferMode.hpp"},
        {"RefValueChain::Axis::PlcOpen::State::Type", "src/RefValueChain/Axis/PlcOpenState.hpp", "PlcOpenState"},
        {"RefValueChain::Axis::PlcLibDefined::ResetState::Type", "src/RefValueChain/Axis/PlcLibDefinedResetState.hpp"},
        {"RefValueChain::MovementDirection::Type", "src/RefValueChain/Axis/MovementDirection.hpp"},
        {"RefValueChain::OperationMode::Type", "src/RefValueChain/Jobs/OperationMode.hpp"},
        {"RefValueChain::OperationModeStatus::Type", "src/RefValueChain/Jobs/OperationModeStatus.hpp"},
        {"RefValueChain::JobState::Type", "src/RefValueChain/Jobs/JobState.hpp"},
        {"RefValueChain::HomingMode::Type", "src/RefValueChain/Algorithms/HomingMode.hpp"},
        {"RefValueChain::SlaveStartMode::Type", "src/RefValueChain/Algorithms/SlaveStartMode.hpp"},
        {"RefValueChain::CamPoint::Law", "src/RefValueChain/Cam/CamPoint.hpp", "CamLaw",
         "The curve of a segment of a segmented cam, from its point to the next."},
        {"RefValueChain::InterpolationParameter", "src/RefValueChain/Cam/CamInParameters.hpp", "InterpolationMode",
         "How a cam's point table is interpolated; the table's entries follow the mode: plain slave positions "
         "(LREAL), equidistant in x from minimumMasterPosition to maximumMasterPosition, for LinearEquidistant; "
         "ZvInterpolationPointXYVA for Poly5; ZvInterpolationPointXY for LinearNonEquidistant and Cubic."},
        {"Cds::MotionInterfaceErrorSource::Type", "src/Cds/MotionInterfaceErrorSource.hpp"},
        {"Boot::FWBuildInfo::BuildType", "src/Boot/FWBuildInfo.hpp", "BuildType", "The kind of the module's build."},
        {"DeviceAPI::WorkingMode::type", "src/DeviceAPI/WorkingMode.hpp"},
        {"DeviceAPI::AddressIdentification::Type", "src/DeviceAPI/AddressIdentification.hpp"},
        {"DeviceAPI::IpConfigMode::Type", "src/DeviceAPI/IpConfigMode.hpp"},
        {"DeviceAPI::MasterCommunicationType::Type", "src/DeviceAPI/MasterCommunicationType.hpp"},
        {"DeviceAPI::BusParameterElement::Type", "src/DeviceAPI/BusParameterElement.hpp"},
    };
    return sources;
}

namespace {

std::vector<std::string> partsOf(const std::string& qualified)
{
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = qualified.find("::", begin);
        parts.push_back(qualified.substr(begin, end - begin));
        if (end == std::string::npos) {
            return parts;
        }
        begin = end + 2;
    }
}

// The `//` lines directly above `at`, joined.
std::string commentAbove(const std::string& text, std::size_t at)
{
    std::vector<std::string> lines;
    std::size_t lineStart = text.rfind('\n', at == 0 ? 0 : at - 1);
    while (lineStart != std::string::npos && lineStart > 0) {
        const std::size_t previous = text.rfind('\n', lineStart - 1);
        const std::size_t from = previous == std::string::npos ? 0 : previous + 1;
        const std::string line = trimmed(text.substr(from, lineStart - from));
        if (!startsWith(line, "//")) {
            break;
        }
        lines.insert(lines.begin(), trimmed(line.substr(2)));
        if (previous == std::string::npos) {
            break;
        }
        lineStart = previous;
    }
    return joined(lines);
}

std::int64_t numberOf(const std::string& text) { return std::stoll(text, nullptr, 0); }

} // namespace

Enumeration readEnumeration(const std::string& sourceRoot, const EnumerationSource& source)
{
    const std::string text = readFile(std::filesystem::path(sourceRoot) / source.path);
    const std::vector<std::string> parts = partsOf(source.type);
    const auto classAt = [&](const std::string& name) {
        std::smatch match;
        const std::regex start("(^|\\n)[ \\t]*class[ \\t]+" + name + "\\b[^;{]*\\{");
        return std::regex_search(text, match, start) ? static_cast<std::size_t>(match.position(0) + match[1].length())
                                                      : std::string::npos;
    };
    const auto bodyAt = [&text](std::size_t at) {
        const std::size_t end = text.find("\n};", at);
        return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    };
    // "Class::Enum" names an enumeration of the class; "Class" all the class's constants;
    // "Class::Prefix" the constants whose names begin with the prefix.
    const std::regex enumStart("enum[ \\t]+" + parts.back() + "\\b[^{;]*\\{");
    std::string className = parts.back();
    std::string prefix;
    std::size_t at = std::string::npos;
    std::smatch match;
    std::string body;
    bool enumeration = false;
    if (parts.size() > 1 && (at = classAt(parts[parts.size() - 2])) != std::string::npos) {
        body = bodyAt(at);
        enumeration = std::regex_search(body, match, enumStart);
        className = parts[parts.size() - 2];
        if (!enumeration && classAt(parts.back()) == std::string::npos) {
            prefix = parts.back();
        }
    }
    if (!enumeration && prefix.empty()) {
        className = parts.back();
        at = classAt(className);
        if (at != std::string::npos) {
            body = bodyAt(at);
        }
    }
    if (at == std::string::npos) {
        throw std::runtime_error(source.path + " declares no class for " + source.type);
    }
    Enumeration read{source.type, source.name.empty() ? className + prefix : source.name,
                     source.description.empty() ? commentAbove(text, at) : source.description, {}};
    if (enumeration) {
        const std::size_t open = static_cast<std::size_t>(match.position(0) + match.length(0));
        const std::string values = body.substr(open, body.find('}', open) - open);
        static const std::regex enumerator(
            R"((\w+)\s*=\s*(-?(?:0[xX][0-9a-fA-F]+|\d+))[uU]?[ \t]*,?[ \t]*(?://[ \t]*([^\n]*))?)");
        for (auto it = std::sregex_iterator(values.begin(), values.end(), enumerator); it != std::sregex_iterator();
             ++it) {
            read.values.push_back({numberOf((*it)[2]), (*it)[1], trimmed((*it)[3])});
        }
    } else {
        static const std::regex constant(
            R"(static\s+constexpr\s+[\w:]+\s+(\w+)\s*=\s*(0[xX][0-9a-fA-F]+|\d+)[uU]?\s*;)"
            R"([ \t]*(?://[ \t]*([^\n]*))?)");
        for (auto it = std::sregex_iterator(body.begin(), body.end(), constant); it != std::sregex_iterator(); ++it) {
            const std::string name = (*it)[1];
            if (startsWith(name, prefix) && name.size() > prefix.size()) {
                read.values.push_back({numberOf((*it)[2]), name.substr(prefix.size()), trimmed((*it)[3])});
            }
        }
    }
    if (read.values.empty()) {
        throw std::runtime_error(source.path + " gives no values of " + source.type);
    }
    return read;
}

std::string commonFieldDescription(const std::string& name)
{
    // The fields that many records share, by name. A record's own comment takes the place
    // of these where the field means something narrower there.
    static const std::map<std::string, std::string> common{
        // Handles.
        {"axisHandle", "Handle of the axis, as fc_axiscreate gives it."},
        {"masterAxisHandle", "Handle of the master axis (an axis of fc_axiscreate) the slave follows."},
        {"slaveAxisHandle", "Handle of the slave axis (an axis of fc_axiscreate)."},
        {"jobHandle", "Handle of the motion job, as the fc_create...job externals give it."},
        {"groupHandle", "Handle of the multi-axis group, as fc_createmultiaxisgroup gives it."},
        {"channelHandle",
         "Handle of the master or slave channel of a multi-axis group, as fc_createmasterchannel or "
         "fc_createslavechannel gives it."},
        {"monitorHandle", "Handle of the axis movement monitor, as fc_axismovementmonitorcreate gives it."},
        {"deviceHandle",
         "Handle of the device: a bus device (fc_createbusdeviceandreturnhandle), a bus drive "
         "(fc_createbusdriveandreturnhandle, fc_createstaticbusdriveandreturnhandle) or an encoder "
         "(fc_createencoderfedby...andreturnhandle)."},
        {"driveHandle",
         "Handle of the bus drive, as fc_createbusdriveandreturnhandle or fc_createstaticbusdriveandreturnhandle "
         "gives it."},
        {"encoderHandle",
         "Handle of the encoder, as fc_createencoderfedbybusdeviceandreturnhandle or "
         "fc_createencoderfedbyeventandreturnhandle gives it."},
        {"safeLogicHandle", "Handle of the safety logic controller, as fc_safelogicsercosslavecreate gives it."},
        {"eventHandle", "Runtime handle of the callback event, as fc_createcallbackeventandid gives it."},
        {"requestHandle",
         "Handle of the asynchronous service channel request, as its fc_execute...async call gives it."},
        {"requestId", "Id of the asynchronous bus request, as its ...noblock call gives it."},
        // The movement of an axis, in the axis's user units (u).
        {"position", "Position, u."},
        {"velocity", "Velocity, u/s."},
        {"acceleration", "Acceleration, u/s²."},
        {"deceleration", "Deceleration, u/s² (a positive number)."},
        {"jerk", "Jerk, u/s³; 0: without a jerk limit."},
        {"distance", "Distance, u."},
        {"direction", "Direction of the movement: RefValueChain::MovementDirection::Type."},
        {"bufferMode", "How the job joins the axis's job chain: RefValueChain::Axis::BufferMode::Type."},
        {"operationMode", "Cyclic operation mode the job commands of its drive: RefValueChain::OperationMode::Type."},
        {"homePosition", "Position the axis takes at the home point, u."},
        {"endWithPositioning", "TRUE: after homing the axis moves to position 0; FALSE: it stops."},
        {"maxTravelDistance", "Above 0: the search fails beyond this distance (code 166); below 0: not watched, u."},
        // Cams.
        {"masterScaling", "Factor the cam's master (x) positions are multiplied with; not negative."},
        {"slaveScaling", "Factor the cam's slave (y) positions are multiplied with."},
        {"masterOffset", "Shift of the cam's master positions, master u."},
        {"slaveOffset", "Shift of the cam's slave positions, slave u."},
        {"periodic", "TRUE: the cam repeats after its last point; FALSE: it runs once."},
        {"numberOfCamPoints", "Number of points of camPoints the cam uses, at most 33."},
        {"camPoints", "The cam's points (ZvCamPoint), ascending in x; the first numberOfCamPoints are used."},
        {"pointTable",
         "Address of the PLC's point table, read in place while the job exists; its entries follow "
         "interpolationMode (ZvInterpolationPointXY, ZvInterpolationPointXYVA or plain slave positions)."},
        {"numberOfPoints", "Number of entries of the point table."},
        {"interpolationMode", "How the point table is interpolated: RefValueChain::InterpolationParameter."},
        {"minimumMasterPosition",
         "Master position of the table's first entry (equidistant linear tables only), master u."},
        {"maximumMasterPosition",
         "Master position of the table's last entry (equidistant linear tables only), master u."},
        {"masterStartMode", "How the master is coupled when the cam starts: 0 absolute, 1 relative."},
        {"slaveStartMode", "How the slave joins the cam when it starts: RefValueChain::SlaveStartMode::Type."},
        {"slavePosition", "Slave position the cam gives, slave u."},
        {"slaveVelocity", "Slave velocity the cam gives, slave u/s."},
        {"slaveAcceleration", "Slave acceleration the cam gives, slave u/s²."},
        {"unused", "Not read; keeps the IEC library's layout."},
        {"unused0", "Not read; keeps the IEC library's layout."},
        {"unused1", "Not read; keeps the IEC library's layout."},
        {"notRead", "Not read; keeps the IEC library's layout."},
        {"x", "Master position, master u."},
        {"y", "Slave position, slave u."},
        // Bus devices and the Sercos ring.
        {"topologicalAddress", "Topological address of the slave: its position on the ring, 1 for the first."},
        {"idn",
         "Sercos IDN: bits 0-11 the data block number, bit 15 P (1) or S (0), bits 12-14 the parameter set, "
         "bits 16-23 the structure element, bits 24-31 the structure instance."},
        {"parameterId", "Bus-specific parameter id: on Sercos the IDN, coded as for idn."},
        {"element", "Element of the parameter to access: DeviceAPI::BusParameterElement::Type."},
        {"length",
         "Size of the data buffer, bytes; 0: the buffer holds a Sercos list, two 16-bit words of its current and "
         "its maximum length in bytes, then the list's data."},
        {"data", "Address of the PLC's buffer the data is read into."},
        {"buffer", "Address of the PLC's buffer the data is read into."},
        {"timeout", "Time the call waits for the answer, ms."},
        {"communicationType", "Direction of the cyclic connection: DeviceAPI::MasterCommunicationType::Type."},
        {"controlWord", "The slave's control word as the master sends it."},
        {"statusWord", "The slave's status word as it last answered."},
        {"workingMode", "Whether the device works over its bus: DeviceAPI::WorkingMode::type."},
        {"identificationMode",
         "By which address the device is matched to its slave: DeviceAPI::AddressIdentification::Type."},
        {"ipConfigMode", "Where the device's IP settings come from: DeviceAPI::IpConfigMode::Type."},
        {"componentId", "Id of the PLC component the diagnostic messages are reported under."},
        {"vendorCode", "Vendor code of the device's type plate."},
        {"vendorDeviceId", "Device id of the device's type plate, as the vendor names it."},
        {"firmwareVersion", "Firmware version of the type plate."},
        {"hardwareVersion", "Hardware version of the type plate."},
        {"deviceSerialNumber", "Serial number of the type plate."},
        {"applicationType", "Application type of the type plate."},
        {"safetyAddress", "Safety address of the safety node."},
        {"on", "TRUE switches the slave's identification LED on, FALSE off."},
        {"homed", "TRUE: the axis is homed."},
        {"incrementResolution",
         "Increments per revolution; increments = u × incrementResolution / positionResolution × gearOut / gearIn."},
        {"gearIn",
         "Input side of the gear factor: increments = u × incrementResolution / positionResolution × gearOut / "
         "gearIn."},
        {"gearOut",
         "Output side of the gear factor: increments = u × incrementResolution / positionResolution × gearOut / "
         "gearIn."},
        {"invertDirection", "TRUE: the device's positive direction is the axis's negative one."},
        {"averageDuration",
         "Length of the feedback filter's moving average, Sercos cycles; 0 filters nothing. The filter averages the "
         "device's position at each of the last averageDuration + 1 Sercos cycles, however its readings fall: a "
         "reading that spans several cycles (one read late, or one of economic mode, which processes every second "
         "cycle) stands for each of them, the cycles before it on the straight line from the reading before, so a "
         "constant speed reads as itself. An encoder the PLC writes counts each write as the cycles of one motion "
         "cycle: one, two in economic mode."},
        {"delayInMs",
         "Dead time the feedback is compensated for, ms, -100 to 100: a positive delay looks ahead, a negative one "
         "back."},
        {"slaveCount", "Number of slaves on the ring."},
        {"phase", "Communication phase of the ring as the PLC numbers it: -1 NRT, 0 to 4 CP0 to CP4."},
        {"state", "State of the ring as the PLC numbers it: 11 error, 10 init, -1 NRT, 0 to 4 CP0 to CP4."},
        {"cycleTimeUs", "Sercos cycle time, µs."},
        {"secondWord", "Nanoseconds within the second firstWord gives."},
        // The debug component.
        {"words", "Event type of the condition, then three more words of it."},
        {"arguments", "The five arguments of the event the condition waits for."},
        {"reserved", "Not read; keeps the IEC library's layout."},
    };
    const auto found = common.find(name);
    return found != common.end() ? found->second : std::string();
}

std::vector<Record> readRecords(const std::string& text)
{
    std::vector<Record> records;
    std::map<std::string, unsigned long> constants;
    static const std::regex constant(R"(constexpr [\w:]+ (\w+) = (\d+);)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), constant); it != std::sregex_iterator(); ++it) {
        constants[(*it)[1]] = std::stoul((*it)[2]);
    }
    std::istringstream lines(text);
    std::vector<std::string> comment;
    Record* open = nullptr;
    bool hasResult = false;
    for (std::string line; std::getline(lines, line);) {
        const std::string body = trimmed(line);
        static const std::regex structStart(R"(^struct (\w+) \{$)");
        static const std::regex field(R"(^((?:const )?[\w:]+(?:\s*\*)*)\s+(\w+)((?:\[\w+\])*);(?:\s*//\s*(.*))?$)");
        std::smatch match;
        if (open == nullptr) {
            if (std::regex_match(body, match, structStart)) {
                records.push_back(Record{match[1], joined(comment), {}});
                open = &records.back();
                hasResult = false;
            }
            if (startsWith(body, "//")) {
                comment.push_back(trimmed(body.substr(2)));
            } else {
                comment.clear();
            }
            continue;
        }
        if (body == "};") {
            // Without a result the record's last field is the function's value.
            if (!hasResult && !open->fields.empty() && open->fields.back().direction == "in") {
                open->fields.back().direction = "out";
            }
            open = nullptr;
            comment.clear();
            continue;
        }
        if (startsWith(body, "//")) {
            comment.push_back(trimmed(body.substr(2)));
            continue;
        }
        if (std::regex_match(body, match, field)) {
            std::vector<std::string> bounds;
            const std::string boundsText = match[3];
            static const std::regex bound(R"(\[(\w+)\])");
            for (auto it = std::sregex_iterator(boundsText.begin(), boundsText.end(), bound);
                 it != std::sregex_iterator(); ++it) {
                bounds.push_back((*it)[1]);
            }
            std::string type = match[1];
            type.erase(std::remove(type.begin(), type.end(), ' '), type.end());
            if (startsWith(type, "const")) {
                type = "const " + type.substr(5);
            }
            Field f{match[2], "", "in", joined(comment)};
            if (match[4].matched) {
                f.description += (f.description.empty() ? "" : " ") + trimmed(match[4]);
            }
            try {
                f.type = plcType(type, bounds, constants);
            } catch (const std::exception&) {
                // A bound the header does not give: the type as the header writes it.
                f.type = type + boundsText;
            }
            const bool pointer = type.find('*') != std::string::npos;
            if (!takeDirection(f.description, f.direction)) {
                if (f.name == "result") {
                    f.direction = "result";
                    hasResult = true;
                } else if (hasResult) {
                    f.direction = "out";
                } else if (pointer) {
                    f.direction = startsWith(type, "const ") ? "in" : "out";
                }
            } else if (f.name == "result") {
                hasResult = true;
            }
            if (pointer) {
                f.direction += " (through the pointer)";
            }
            open->fields.push_back(std::move(f));
        }
        comment.clear();
    }
    return records;
}

std::string meaningOfName(const std::string& identifier)
{
    const std::string words = wordsOf(identifier);
    // A family's generic code is what a failure without a code of its own answers.
    if (words == "generic" || words.ends_with(" generic")) {
        return "any other failure" + (words == "generic" ? std::string() : " (" + words + ")");
    }
    return words;
}

std::vector<ResultCode> readResultCodes(const std::string& sourceRoot, const ResultSource& source)
{
    std::vector<ResultCode> codes;
    const auto add = [&codes](const std::string& code, const std::string& name, const std::string& note) {
        std::string meaning = meaningOfName(name);
        if (!note.empty()) {
            meaning += " (" + note + ")";
        }
        codes.push_back(ResultCode{std::stoll(code), meaning});
    };
    const auto scan = [&](const std::string& text, const std::regex& pattern, int codeGroup, int nameGroup,
                          int noteGroup) {
        for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
            const std::smatch& m = *it;
            add(m[codeGroup], m[nameGroup], noteGroup > 0 && m[noteGroup].matched ? trimmed(m[noteGroup]) : "");
        }
    };
    const std::filesystem::path path = std::filesystem::path(sourceRoot) / source.path;
    // An entry may be broken over several lines wherever a blank may stand (a long name puts
    // its value on the next line); its note is the comment behind its value.
    switch (source.kind) {
    case ResultSource::Constants: {
        static const std::regex constant(
            R"((?:^|\n)[ \t]*(?:static\s+)?(?:inline\s+)?constexpr\s+std::u?int32_t\s+(\w+)\s*=\s*(-?\d+)\s*;)"
            R"([ \t]*(?://[ \t]*([^\n]*))?)");
        scan(readFile(path), constant, 2, 1, 3);
        break;
    }
    case ResultSource::Enumerators: {
        static const std::regex enumerator(
            R"((?:^|\n)[ \t]*(\w+)\s*=\s*(-?\d+)[ \t]*,?[ \t]*(?://[ \t]*([^\n]*))?)");
        scan(readFile(path), enumerator, 2, 1, 3);
        break;
    }
    case ResultSource::Meanings: {
        // The text may be split into literals that the compiler joins.
        static const std::regex row(R"re(\{\s*(-?\d+)\s*,\s*((?:"[^"\n]*"\s*)+)\})re");
        static const std::regex literal(R"re("([^"\n]*)")re");
        const std::string text = readFile(path);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator(); ++it) {
            const std::string literals = (*it)[2];
            std::string meaning;
            for (auto part = std::sregex_iterator(literals.begin(), literals.end(), literal);
                 part != std::sregex_iterator(); ++part) {
                meaning += (*part)[1];
            }
            codes.push_back(ResultCode{std::stoll((*it)[1]), meaning});
        }
        break;
    }
    case ResultSource::KernelResults: {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
            const std::string extension = entry.path().extension().string();
            if (entry.is_regular_file() && (extension == ".hpp" || extension == ".cpp")) {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        // A declaration's note is the comment behind it.
        static const std::regex axis(R"(ZV_DECLARE_AXIS_EXCEPTION\(\s*(\w+)\s*,\s*\w+\s*,\s*(\d+)\s*,\s*\w+\s*\))"
                                     R"([ \t]*;?[ \t]*(?://[ \t]*([^\n]*))?)");
        static const std::regex refPos(R"(ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION\(\s*(\w+)\s*,\s*(\d+)\s*\))"
                                       R"([ \t]*;?[ \t]*(?://[ \t]*([^\n]*))?)");
        for (const auto& file : files) {
            const std::string text = readFile(file);
            for (const std::regex* pattern : {&axis, &refPos}) {
                for (auto it = std::sregex_iterator(text.begin(), text.end(), *pattern); it != std::sregex_iterator();
                     ++it) {
                    std::string name = (*it)[1];
                    // The family's prefix says nothing to the PLC programmer.
                    for (const char* prefix : {"AxisException_", "RefPosGeneratorException_", "RefPosGenerator"}) {
                        if (startsWith(name, prefix) && name.size() > std::string(prefix).size()) {
                            name = name.substr(std::string(prefix).size());
                            break;
                        }
                    }
                    add((*it)[2], name, (*it)[3].matched ? trimmed((*it)[3]) : "");
                }
            }
        }
        break;
    }
    }
    return codes;
}

namespace {

// Each code once, its distinct meanings in the order found, sorted by code.
std::vector<ResultCode> merged(const std::vector<ResultCode>& codes)
{
    std::vector<std::int64_t> order;
    std::map<std::int64_t, std::vector<std::string>> meanings;
    for (const ResultCode& code : codes) {
        std::vector<std::string>& list = meanings[code.code];
        if (std::find(list.begin(), list.end(), code.meaning) == list.end()) {
            list.push_back(code.meaning);
        }
    }
    std::vector<ResultCode> result;
    for (const auto& [code, list] : meanings) {
        std::string text;
        for (const std::string& meaning : list) {
            text += (text.empty() ? "" : "; ") + meaning;
        }
        result.push_back(ResultCode{code, text});
    }
    return result;
}

std::string hex(std::uint32_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << std::setw(8) << std::setfill('0') << value;
    return text.str();
}

std::string recordNameOf(const std::string& external) { return "tag" + external + "_struct"; }

std::string cell(std::string text)
{
    std::string escaped;
    for (const char c : text) {
        if (c == '|') {
            escaped += "\\|";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

} // namespace

const std::vector<ResultExplanation>& resultExplanations()
{
    static const std::vector<ResultExplanation> explanations{
        {"ZavudeVivuru",
         1,
         {"failed", "could not determine axis type", "logical encoder has no master connected",
          "multiple absolute followers of logical encoder", "not supported with logical encoder",
          "axis reset in executing state", "result capture not in progress", "not enough velocity thresholds provided",
          "path calculator not initialized", "general positioning", "invalid function call", "invalid job",
          "invalid number of acceleration phases", "invalid number of jerk phases", "invalide parameter type",
          "method not callable", "no target position defined", "positioning invalid acceleration",
          "positioning invalid error threshold", "positioning invalid jerk", "positioning invalid velocity",
          "positioning no root for remaining cruising distance", "positioning unable to create motion profiles"},
         "A failure without a code of its own. *Any failure the call has no code for* (failed). *The axis's "
         "kind*: fc_axiscreate with a kind it cannot build (could not determine axis type); a logical encoder "
         "asked for what it does not have or do: values without its master connected, a second absolute "
         "follower, a stop ramp, jobs (logical encoder has no master connected, multiple absolute followers of "
         "logical encoder, not supported with logical encoder); a reset while the axis executes (axis reset in "
         "executing state). *Planning a move*: a positioning's limits not positive (positioning invalid "
         "velocity, acceleration, jerk, error threshold); a plan the planner finds no solution for (general "
         "positioning, positioning no root for remaining cruising distance, not enough velocity thresholds "
         "provided, path calculator not initialized, invalid number of acceleration or jerk phases); a cam of no "
         "or more than 32 segments, or whose profile cannot be computed (positioning unable to create motion "
         "profiles). *Homing on a touch probe*: a capture reported while none is in progress (result capture not "
         "in progress). *A call that does not fit its object*: a parameter record that does not fit its job or "
         "algorithm (invalide parameter type), a job that cannot be made or does not plan that way (invalid job, "
         "method not callable, no target position defined), a call made twice, out of order or with a mode it "
         "does not serve, such as fc_evaluateinterpolatedcamviaalgorithm for another mode than the cubic spline "
         "(invalid function call)."},
        {"ZavudeVivuru",
         2,
         {"coordinate axis lock", "memory manager mutex exeption",
          "modifyjobs marked for deletion list mutex lock exeption",
          "modifyjobs marked for deletion list mutex unlock exeption"},
         "A lock could not be taken or given back: a coordinate axis's lock of its drive connection (coordinate axis "
         "lock), the memory manager's or that of the list of jobs marked for deletion (their mutex exceptions)."},
        {"ZavudeVivuru",
         10,
         {"motion job without algorithm", "could not determine generator type", "motion job invalid algorithm",
          "out of memory"},
         "The job cannot be run: it has no motion algorithm or one of another kind (motion job without algorithm, "
         "motion job invalid algorithm), its job type has no generator (could not determine generator type), or "
         "there is no memory left for it (out of memory)."},
        {"MotionDeviceInterface",
         -8000,
         {"any other failure", "unknown hardware manager error"},
         "A failure without a code of its own (any other failure). From "
         "fc_busdeviceexecuteasyncfunctionblockwithbusspecificparamid also a procedure command the slave did not carry out: it ended the command with its command status 0 (not "
         "set), 15 (error), 5 (interrupted or not executable) or none of the defined ones, or refused one of its "
         "steps on its service channel (the shell's sercosExecuteProcedureCommandEXT names these -221, -222, -223, "
         "-202 or the step's own error). An error of the Sercos hardware manager without a code of its own "
         "(unknown hardware manager error)."},
        {"ZavudeVivuruSercosHardMaster",
         -8000,
         {"any other failure (procedure generic)", "any other failure", "unknown hardware manager error"},
         "A failure without a code of its own (any other failure; procedure generic for the procedure command "
         "externals). From fc_executeprocedurecommand and fc_busdeviceexecuteasyncfunctionblockwithbusspecificparamid also a "
         "procedure command the slave did not carry out: it ended the command with its command status 0 (not set), "
         "15 (error), 5 (interrupted or not executable) or none of the defined ones, or refused one of its steps on "
         "its service channel (the shell's sercosExecuteProcedureCommandEXT names these -221, -222, -223, -202 or "
         "the step's own error). An error of the Sercos hardware manager without a code of its own (unknown "
         "hardware manager error)."},
        {"ZavudeVivuru",
         48,
         {"invalid floating value"},
         "Invalid floating value: a value that is no finite number (a target, a velocity, a start, a cam "
         "point, a cam's scaling or offset, a custom job's values), or a move that cannot be planned in "
         "floating-point numbers: it would last longer than the cycles can count (2^52 motion cycles), its "
         "distance, speeds, accelerations, limits or jerk reach beyond 1e75 (limits the move cannot reach are "
         "lowered first), or its plan would miss its target or end at a position, velocity or acceleration that "
         "is no finite number."},
    };
    return explanations;
}

namespace {

// "[BufferMode](#enum-BufferMode) (0 Aborting, 1 Buffered, ...)": the values inline while
// they are few enough to read in a table's cell.
std::string enumerationReference(const Enumeration& enumeration)
{
    std::string text = "[" + enumeration.name + "](#enum-" + enumeration.name + ")";
    if (enumeration.values.size() <= 12) {
        std::string values;
        for (const Enumerator& value : enumeration.values) {
            values += (values.empty() ? "" : ", ") + std::to_string(value.value) + " " + value.name;
        }
        text += " (" + values + ")";
    }
    return text;
}

// The description with each enumeration it names spelled out. Naming a `::Type` that is
// not among the enumerations is an error: its values would be missing.
std::string withEnumerations(const std::string& description, const std::map<std::string, const Enumeration*>& known,
                             const std::string& where)
{
    static const std::regex qualified(R"(\b[A-Za-z]\w*(?:::\w+)+\b)");
    std::string text;
    std::size_t last = 0;
    for (auto it = std::sregex_iterator(description.begin(), description.end(), qualified);
         it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[0];
        const auto found = known.find(name);
        if (found == known.end()) {
            if (name.ends_with("::Type") || name.ends_with("::type")) {
                throw std::runtime_error(where + " names " + name + ", which is not among the enumerations");
            }
            continue;
        }
        text += description.substr(last, static_cast<std::size_t>(it->position(0)) - last);
        text += enumerationReference(*found->second);
        last = static_cast<std::size_t>(it->position(0) + it->length(0));
    }
    return text + description.substr(last);
}

} // namespace

Reference build(const std::string& sourceRoot, std::vector<Component> components,
                const std::vector<EnumerationSource>& enumerations, const std::vector<ResultExplanation>& explanations)
{
    Reference reference;
    const std::filesystem::path folder = std::filesystem::path(sourceRoot) / "src/GeneratedSources/Cds/Components";
    std::vector<std::filesystem::path> headers;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename().string().ends_with("Dep.hpp")) {
            headers.push_back(entry.path());
        }
    }
    std::sort(headers.begin(), headers.end());
    for (const auto& header : headers) {
        std::vector<Record> records = readRecords(readFile(header));
        reference.records.insert(reference.records.end(), records.begin(), records.end());
    }
    for (const EnumerationSource& source : enumerations) {
        reference.enumerations.push_back(readEnumeration(sourceRoot, source));
    }
    std::map<std::string, const Enumeration*> enumerationOf;
    for (const Enumeration& enumeration : reference.enumerations) {
        enumerationOf[enumeration.type] = &enumeration;
    }
    for (Record& record : reference.records) {
        record.description = withEnumerations(record.description, enumerationOf, record.name);
        for (Field& field : record.fields) {
            if (field.description.empty()) {
                field.description = commonFieldDescription(field.name);
            }
            field.description = withEnumerations(field.description, enumerationOf, record.name + "." + field.name);
        }
    }
    for (Component& component : components) {
        std::sort(component.externals.begin(), component.externals.end(),
                  [](const External& a, const External& b) { return a.name < b.name; });
    }
    for (const Component& component : components) {
        for (const std::string& name : component.passOnTriggeredErrors) {
            if (std::none_of(component.externals.begin(), component.externals.end(),
                             [&name](const External& external) { return external.name == name; })) {
                throw std::runtime_error(component.name + " has no external " + name + " that passes on errors");
            }
        }
        std::vector<ResultCode> codes;
        for (const ResultSource& source : component.results) {
            std::vector<ResultCode> read = readResultCodes(sourceRoot, source);
            codes.insert(codes.end(), read.begin(), read.end());
        }
        reference.results.push_back(merged(codes));
        std::vector<ResultCode> explained = reference.results.back();
        for (const ResultExplanation& explanation : explanations) {
            if (explanation.component != component.name) {
                continue;
            }
            std::vector<std::string> read;
            for (const ResultCode& code : codes) {
                if (code.code == explanation.code && std::find(read.begin(), read.end(), code.meaning) == read.end()) {
                    read.push_back(code.meaning);
                }
            }
            std::vector<std::string> covered = explanation.covers;
            std::sort(read.begin(), read.end());
            std::sort(covered.begin(), covered.end());
            if (read != covered) {
                std::string names;
                for (const std::string& meaning : read) {
                    names += (names.empty() ? "" : "; ") + meaning;
                }
                throw std::runtime_error("the explanation of code " + std::to_string(explanation.code) + " of " +
                                         component.name + " no longer fits the code, which now reads: " + names);
            }
            for (ResultCode& code : explained) {
                if (code.code == explanation.code) {
                    code.meaning = explanation.text;
                }
            }
        }
        reference.explainedResults.push_back(std::move(explained));
    }
    // A component that shares another's codes lists them as its own.
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (components[i].resultsOf.empty()) {
            continue;
        }
        for (std::size_t j = 0; j < components.size(); ++j) {
            if (components[j].name == components[i].resultsOf) {
                reference.results[i] = reference.results[j];
                reference.explainedResults[i] = reference.explainedResults[j];
            }
        }
    }
    reference.components = std::move(components);
    return reference;
}

void writeMarkdown(const Reference& reference, std::ostream& out)
{
    std::map<std::string, const Record*> records;
    for (const Record& record : reference.records) {
        records[record.name] = &record;
    }
    out << "# The externals for PLC programmers\n\n"
           "<!-- Generated by zv-externals-reference from the components' externals tables, their\n"
           "     parameter records and the module's result codes; do not edit. After a change run\n"
           "     `cmake --build --preset default --target externals-reference`. -->\n\n"
           "A PLC program reaches the module only through these externals: each is looked up in the\n"
           "runtime by its name and signature hash and called with a pointer to its parameter record.\n"
           "The fields are listed in the record's order, with the type the IEC library declares\n"
           "(a native pointer on this 64-bit host) and their direction: *in* is read from the\n"
           "record, *out* is written into it, *through the pointer* reads or writes the PLC\n"
           "variable the field points to, *result* is the call's result code. 0 is success; the\n"
           "other codes are listed per component, with the meanings their names in the code give;\n"
           "where one code stands for many failures, they are grouped by what went wrong, each with\n"
           "its name in the code. A failed call never answers 0.\n\n"
           "Units: *u* is the axis's user unit, the unit its scaling turns drive increments into;\n"
           "positions and distances are in u, velocities in u/s, accelerations and decelerations in\n"
           "u/s², jerks in u/s³. Where a cam relates a master axis and a slave axis, *master u* and\n"
           "*slave u* are the units of each. A field that takes an enumeration names it, with its\n"
           "values where they are few; every enumeration is listed in full under\n"
           "[Enumerations](#enumerations).\n\n"
           "## Components\n\n";
    for (const Component& component : reference.components) {
        out << "- [" << component.name << "](#" << component.name << "): " << component.title << " ("
            << component.externals.size() << " externals)\n";
    }
    for (std::size_t i = 0; i < reference.components.size(); ++i) {
        const Component& component = reference.components[i];
        out << "\n<a id=\"" << component.name << "\"></a>\n\n## " << component.name << "\n\n"
            << component.title << ".\n\n### Externals\n";
        for (const External& external : component.externals) {
            out << "\n#### " << external.name << "\n\nSignature hash " << hex(external.signatureHash) << ". ";
            const auto found = records.find(recordNameOf(external.name));
            if (found == records.end()) {
                out << "No record is declared for it.\n";
                continue;
            }
            const Record& record = *found->second;
            out << "Record `" << record.name << "`.";
            if (!record.description.empty()) {
                out << " " << record.description;
            }
            out << "\n\n| field | type | direction | description |\n|---|---|---|---|\n";
            for (const Field& field : record.fields) {
                out << "| " << field.name << " | " << cell(field.type) << " | " << field.direction << " | "
                    << cell(field.description) << " |\n";
            }
        }
        out << "\n### Result codes\n\n";
        if (!component.resultsOf.empty()) {
            out << "Its externals answer the codes of " << component.resultsOf << ".\n\n";
        }
        out << "| code | meaning |\n|---|---|\n";
        for (const ResultCode& code : reference.explainedResults[i]) {
            out << "| " << code.code << " | " << cell(code.meaning) << " |\n";
        }
        for (const std::string& name : component.passOnTriggeredErrors) {
            out << "\n" << name << " passes on the error of an axis or a job, which may be one the PLC triggered "
                << "with fc_axistriggerexternalerror: besides the codes above it may answer any code from 0 to "
                << component.highestTriggeredError << ".\n";
        }
    }
    out << "\n<a id=\"enumerations\"></a>\n\n## Enumerations\n";
    for (const Enumeration& enumeration : reference.enumerations) {
        out << "\n<a id=\"enum-" << enumeration.name << "\"></a>\n\n#### " << enumeration.name << "\n\n";
        if (!enumeration.description.empty()) {
            out << enumeration.description << "\n\n";
        }
        out << "| value | name | note |\n|---|---|---|\n";
        for (const Enumerator& value : enumeration.values) {
            out << "| " << value.value << " | " << value.name << " | " << cell(value.note) << " |\n";
        }
    }
    // The records the externals' records hold.
    out << "\n## Types inside the records\n";
    for (const Record& record : reference.records) {
        if (startsWith(record.name, "tag")) {
            continue;
        }
        out << "\n#### " << record.name << "\n\n";
        if (!record.description.empty()) {
            out << record.description << "\n\n";
        }
        out << "| field | type | description |\n|---|---|---|\n";
        for (const Field& field : record.fields) {
            out << "| " << field.name << " | " << cell(field.type) << " | " << cell(field.description) << " |\n";
        }
    }
}

namespace {

// What a code means in one line, as the host prints it beside a result.
std::string oneLineMeaning(const ResultCode& listed, const ResultCode& explained)
{
    // 0 has one meaning whatever its names.
    if (listed.code == 0) {
        return listed.meaning.substr(0, listed.meaning.find("; "));
    }
    if (explained.meaning == listed.meaning) {
        return listed.meaning;
    }
    // An explanation's lead, before its details: "A lock could not be taken or given back".
    std::string lead = explained.meaning.substr(0, explained.meaning.find_first_of(":."));
    if (!lead.empty() && lead[0] >= 'A' && lead[0] <= 'Z' && (lead.size() < 2 || lead[1] < 'A' || lead[1] > 'Z')) {
        lead[0] = static_cast<char>(lead[0] - 'A' + 'a');
    }
    return lead;
}

} // namespace

void writeMeaningsSource(const Reference& reference, std::ostream& out)
{
    out << "// Generated by zv-externals-reference from the module's result codes; do not edit.\n\n"
           "#include \"ExternalResultMeanings.hpp\"\n\n"
           "#include <cstdint>\n\n"
           "namespace Host {\n\nnamespace {\n\n"
           "struct Meaning {\n    std::int64_t code;\n    const char* text;\n};\n\n"
           "struct Codes {\n    const Meaning* first;\n    const Meaning* last;\n};\n\n"
           "struct ExternalOf {\n    const char* name;\n    int component;\n"
           "    // The highest code of an error the PLC triggered that it may pass on; -1: none.\n"
           "    std::int64_t highestTriggeredError;\n};\n\n";
    for (std::size_t i = 0; i < reference.results.size(); ++i) {
        out << "const Meaning codes" << i << "[] = {\n";
        for (std::size_t k = 0; k < reference.results[i].size(); ++k) {
            // Every meaning of a code raised for more than one cause: the one line cannot
            // tell which it was.
            const ResultCode& code = reference.results[i][k];
            out << "    {" << code.code << ", " << quoted(oneLineMeaning(code, reference.explainedResults[i][k]))
                << "},\n";
        }
        out << "    {0, nullptr}};\n";
    }
    out << "\nconst Codes components[] = {\n";
    for (std::size_t i = 0; i < reference.results.size(); ++i) {
        out << "    {codes" << i << ", codes" << i << " + " << reference.results[i].size() << "},\n";
    }
    out << "};\n\nconst ExternalOf externals[] = {\n";
    for (std::size_t i = 0; i < reference.components.size(); ++i) {
        for (const External& external : reference.components[i].externals) {
            const std::vector<std::string>& passing = reference.components[i].passOnTriggeredErrors;
            const bool passesOn = std::find(passing.begin(), passing.end(), external.name) != passing.end();
            out << "    {" << quoted(external.name) << ", " << i << ", "
                << (passesOn ? reference.components[i].highestTriggeredError : -1) << "},\n";
        }
    }
    out << "};\n\n} // namespace\n\n"
           "const char* externalResultMeaning(std::string_view external, std::int64_t code) noexcept\n{\n"
           "    for (const ExternalOf& of : externals) {\n"
           "        if (external != of.name) {\n            continue;\n        }\n"
           "        for (const Meaning* m = components[of.component].first; m != components[of.component].last; ++m) {\n"
           "            if (m->code == code) {\n                return m->text;\n            }\n        }\n"
           "        if (code >= 0 && code <= of.highestTriggeredError) {\n"
           "            return \"an error the PLC triggered with fc_axistriggerexternalerror, passed on\";\n"
           "        }\n"
           "        return nullptr;\n    }\n    return nullptr;\n}\n\n"
           "const char* componentResultMeaning(std::string_view component, std::int64_t code) noexcept\n{\n";
    for (std::size_t i = 0; i < reference.components.size(); ++i) {
        out << "    if (component == " << quoted(reference.components[i].name) << ") {\n"
            << "        for (const Meaning* m = components[" << i << "].first; m != components[" << i
            << "].last; ++m) {\n"
            << "            if (m->code == code) {\n                return m->text;\n            }\n        }\n"
            << "        return nullptr;\n    }\n";
    }
    out << "    return nullptr;\n}\n\n} // namespace Host\n";
}

} // namespace ExternalsReference
