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

// What a component's code means where the names of the code say too little or too much:
// the text replaces the meanings read from the code. `covers` are those meanings, each
// exactly as read: build() fails when one of them is no longer read or another one is, so
// that the text cannot silently fall behind the code.
struct ResultExplanation {
    std::string component;
    std::int64_t code = 0;
    std::vector<std::string> covers;
    std::string text;
};

const std::vector<ResultExplanation>& resultExplanations();

// Where a component's result codes are fixed, relative to the source root.
struct ResultSource {
    enum Kind {
        // `constexpr std::int32_t Name = N;` lines (static, inline or unsigned as well).
        Constants,
        // `Name = N,` lines of an enumeration.
        Enumerators,
        // Every source file below the folder: the classes of the motion kernel's exception
        // families (ZV_DECLARE_AXIS_EXCEPTION, ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION); the
        // kernel's other codes are the enumerators of its table.
        KernelResults,
        // `{N, "meaning"}` rows of a table of meanings, the text taken as it stands.
        Meanings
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
    // The sources, relative to the source root, whose codes can reach its externals: a path
    // names a file or, ending in '/', a folder, or is the start of the names of files.
    std::vector<std::string> codeSources = {};
    // The externals that pass on the error of an axis or a job, which may be one the PLC
    // triggered itself with any code from 0 to `highestTriggeredError`, named or not.
    std::vector<std::string> passOnTriggeredErrors = {};
    std::int64_t highestTriggeredError = 0;
};

// One value of an enumeration a field takes.
struct Enumerator {
    std::int64_t value = 0;
    std::string name;
    // The comment the code gives the value; empty when it gives none.
    std::string note;
};

// Where an enumeration a field takes is declared, relative to the source root.
struct EnumerationSource {
    // As a field's comment names it: the class and an enumeration inside it
    // ("RefValueChain::Axis::BufferMode::Type"), the class alone for all its `static
    // constexpr` constants ("RefValueChain::InterpolationParameter"), or the class and the
    // common prefix of some of them ("RefValueChain::CamPoint::Law").
    std::string type;
    std::string path;
    // The name the reference gives it; empty: the class's name and the prefix after it.
    std::string name = {};
    // What the reference says of it; empty: the comment above the class.
    std::string description = {};
};

struct Enumeration {
    std::string type;
    // As the reference names it: the source's name, else the class's name and the prefix
    // after it when there is one ("BufferMode", "CamPointLaw").
    std::string name;
    // The source's description, else the comment above the class.
    std::string description;
    std::vector<Enumerator> values;
};

// Every enumeration a record's field takes. A field's comment that names another `::Type`
// is an error of build(), so that no field refers to values the reference does not list.
const std::vector<EnumerationSource>& enumerationSources();

// The values of one enumeration as its header declares them (each with its number).
// Throws std::runtime_error when the header lacks the class or its values.
Enumeration readEnumeration(const std::string& sourceRoot, const EnumerationSource& source);

// The description the reference gives a field of this name when its record gives none;
// empty when the name is not among the common ones.
std::string commonFieldDescription(const std::string& name);

// The records of the headers (every `struct Name { ... };`), by name.
std::vector<Record> readRecords(const std::string& text);

// The codes of one source; several names of one code become one meaning each, in order. An
// entry may be written over several lines.
std::vector<ResultCode> readResultCodes(const std::string& sourceRoot, const ResultSource& source);

// "InvalidAxisHandle" -> "invalid axis handle".
std::string wordsOf(const std::string& identifier);

// The meaning a code's name gives: its words, and for a family's generic code "any other
// failure" ("ProcedureGeneric" -> "any other failure (procedure generic)").
std::string meaningOfName(const std::string& identifier);

struct Reference {
    // In the order given; their externals in alphabetical order.
    std::vector<Component> components;
    // Each field's description complete: its record's comment, else the common one, with
    // the enumerations it names spelled out.
    std::vector<Record> records;
    std::vector<Enumeration> enumerations;
    // One list per component, in the order of components: each code once, its meanings
    // joined, sorted by code.
    std::vector<std::vector<ResultCode>> results;
    // Per component as `results`: the meaning the reference shows, an explanation where
    // one is given.
    std::vector<std::vector<ResultCode>> explainedResults;
};

// Reads the records below src/GeneratedSources/Cds/Components, the enumerations and each
// component's result codes. Throws std::runtime_error naming a file it cannot read, an
// enumeration it cannot find or an explanation that no longer fits its code.
Reference build(const std::string& sourceRoot, std::vector<Component> components,
                const std::vector<EnumerationSource>& enumerations = enumerationSources(),
                const std::vector<ResultExplanation>& explanations = resultExplanations());

// The reference as Markdown (docs/externals.md).
void writeMarkdown(const Reference& reference, std::ostream& out);

// A C++ source with the result meanings for the host: per external, the meaning of a code
// as its component defines it (see host/ExternalResultMeanings.hpp).
void writeMeaningsSource(const Reference& reference, std::ostream& out);

} // namespace ExternalsReference
