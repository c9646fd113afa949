#pragma once

// The reference of the externals for PLC programmers, made from the module's own tables:
// the components' externals tables (name and signature hash, in registration order), the
// parameter records as the components' headers declare them, and the result codes as the
// wrappers, the device layer and the exception families fix them. Everything here reads
// text or the tables handed in; nothing runs the module.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace ExternalsReference {

struct External {
    std::string name;
    std::uint32_t signatureHash = 0;
};

struct Field {
    std::string name;
    // As the PLC declares it (UDINT, LREAL, STRING(80), POINTER TO UINT, ...).
    std::string type;
    // in, out, in and out, or result; "through the pointer" added for a pointer.
    std::string direction;
    // The comment the record gives the field; empty when it gives none.
    std::string description;
};

struct Record {
    std::string name;
    std::string description;
    std::vector<Field> fields;
};

struct ResultCode {
    std::int64_t code = 0;
    std::string meaning;
};

// Where a component's result codes are fixed, relative to the source root.
struct ResultSource {
    enum Kind {
        // `constexpr std::int32_t Name = N;` lines (static, inline or unsigned as well).
        Constants,
        // `Name = N,` lines of an enumeration.
        Enumerators,
        // Every source file below the folder: the motion kernel's exception families
        // (ZV_DECLARE_AXIS_EXCEPTION, ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION) and its named
        // codes (`constexpr auto Name = Cds::MotionInterfaceResults::Type{N};`).
        KernelResults
    } kind;
    std::string path;
};

struct Component {
    // As the runtime loads it.
    std::string name;
    // What it gives the PLC, one line.
    std::string title;
    std::vector<External> externals;
    std::vector<ResultSource> results;
    // The component whose result codes its externals share; empty: its own.
    std::string resultsOf;
};

// The records of the headers (every `struct Name { ... };`), by name.
std::vector<Record> readRecords(const std::string& text);

// The codes of one source; several names of one code become one meaning each, in order.
std::vector<ResultCode> readResultCodes(const std::string& sourceRoot, const ResultSource& source);

// "InvalidAxisHandle" -> "invalid axis handle".
std::string wordsOf(const std::string& identifier);

struct Reference {
    std::vector<Component> components;
    std::vector<Record> records;
    // One list per component, in the order of components: each code once, its meanings
    // joined, sorted by code.
    std::vector<std::vector<ResultCode>> results;
};

// Reads the records below src/GeneratedSources/Cds/Components and each component's
// result codes. Throws std::runtime_error naming a file it cannot read.
Reference build(const std::string& sourceRoot, std::vector<Component> components);

// The reference as Markdown (docs/externals.md).
void writeMarkdown(const Reference& reference, std::ostream& out);

// A C++ source with the result meanings for the host: per external, the meaning of a code
// as its component defines it (see host/ExternalResultMeanings.hpp).
void writeMeaningsSource(const Reference& reference, std::ostream& out);

} // namespace ExternalsReference
