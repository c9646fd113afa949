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

std::vector<ResultCode> readResultCodes(const std::string& sourceRoot, const ResultSource& source)
{
    std::vector<ResultCode> codes;
    const auto add = [&codes](const std::string& code, const std::string& name, const std::string& note) {
        std::string meaning = wordsOf(name);
        // A family's generic code is what a failure without a code of its own answers.
        if (meaning == "generic" || meaning.ends_with(" generic")) {
            meaning = "any other failure" + (meaning == "generic" ? std::string() : " (" + meaning + ")");
        }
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
    switch (source.kind) {
    case ResultSource::Constants: {
        static const std::regex constant(
            R"((?:^|\n)[ \t]*(?:static[ \t]+)?(?:inline[ \t]+)?constexpr[ \t]+std::u?int32_t[ \t]+(\w+)[ \t]*=[ \t]*(-?\d+);[ \t]*(?://[ \t]*([^\n]*))?)");
        scan(readFile(path), constant, 2, 1, 3);
        break;
    }
    case ResultSource::Enumerators: {
        static const std::regex enumerator(R"((?:^|\n)[ \t]*(\w+)[ \t]*=[ \t]*(-?\d+),?[ \t]*(?://[ \t]*([^\n]*))?)");
        scan(readFile(path), enumerator, 2, 1, 3);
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
        static const std::regex axis(R"(ZV_DECLARE_AXIS_EXCEPTION\((\w+),\s*\w+,\s*(\d+),\s*\w+\))");
        static const std::regex refPos(R"(ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION\((\w+),\s*(\d+)\))");
        static const std::regex named(R"(constexpr auto (\w+) = Cds::MotionInterfaceResults::Type\{(\d+)\};)");
        for (const auto& file : files) {
            const std::string text = readFile(file);
            for (const std::regex* pattern : {&axis, &refPos, &named}) {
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
                    add((*it)[2], name, "");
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

Reference build(const std::string& sourceRoot, std::vector<Component> components)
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
    for (const Component& component : components) {
        std::vector<ResultCode> codes;
        for (const ResultSource& source : component.results) {
            std::vector<ResultCode> read = readResultCodes(sourceRoot, source);
            codes.insert(codes.end(), read.begin(), read.end());
        }
        reference.results.push_back(merged(codes));
    }
    // A component that shares another's codes lists them as its own.
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (components[i].resultsOf.empty()) {
            continue;
        }
        for (std::size_t j = 0; j < components.size(); ++j) {
            if (components[j].name == components[i].resultsOf) {
                reference.results[i] = reference.results[j];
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
           "other codes are listed per component, with the meanings their names in the code give.\n"
           "A failed call never answers 0.\n\n"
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
        for (const ResultCode& code : reference.results[i]) {
            out << "| " << code.code << " | " << cell(code.meaning) << " |\n";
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

void writeMeaningsSource(const Reference& reference, std::ostream& out)
{
    out << "// Generated by zv-externals-reference from the module's result codes; do not edit.\n\n"
           "#include \"ExternalResultMeanings.hpp\"\n\n"
           "#include <cstdint>\n\n"
           "namespace Host {\n\nnamespace {\n\n"
           "struct Meaning {\n    std::int64_t code;\n    const char* text;\n};\n\n"
           "struct Codes {\n    const Meaning* first;\n    const Meaning* last;\n};\n\n"
           "struct ExternalOf {\n    const char* name;\n    int component;\n};\n\n";
    for (std::size_t i = 0; i < reference.results.size(); ++i) {
        out << "const Meaning codes" << i << "[] = {\n";
        for (const ResultCode& code : reference.results[i]) {
            // The first meaning: the component's own name of the code comes first.
            const std::string first = code.meaning.substr(0, code.meaning.find("; "));
            out << "    {" << code.code << ", " << quoted(first) << "},\n";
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
            out << "    {" << quoted(external.name) << ", " << i << "},\n";
        }
    }
    out << "};\n\n} // namespace\n\n"
           "const char* externalResultMeaning(std::string_view external, std::int64_t code) noexcept\n{\n"
           "    for (const ExternalOf& of : externals) {\n"
           "        if (external != of.name) {\n            continue;\n        }\n"
           "        for (const Meaning* m = components[of.component].first; m != components[of.component].last; ++m) {\n"
           "            if (m->code == code) {\n                return m->text;\n            }\n        }\n"
           "        return nullptr;\n    }\n    return nullptr;\n}\n\n} // namespace Host\n";
}

} // namespace ExternalsReference
