// The reference of the externals: read from a small source tree of its own, it lists each
// external's record with the fields' directions and the component's result codes, and any
// change of an external, a field or a code changes it (which the freshness test then sees).

#include "ExternalsReference.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

namespace fs = std::filesystem;
using namespace ExternalsReference;

const char* const Records = R"(
// Holds an address: field order only.
struct tagfc_readthing_struct {
    std::uint32_t handle;
    // in: the words to send.
    std::uint16_t* data;
    std::uint32_t* thingHandle;
    const void* table;
    char name[81];
    std::int32_t result;
    double value;
};

struct tagfc_countthings_struct {
    std::uint32_t filter;
    std::uint16_t count;
};
)";

const char* const Codes = R"(
constexpr std::int32_t Ok = 0;
constexpr std::int32_t NoSuchThing = -3; // the handle names no thing
inline constexpr std::int32_t Generic = -8000;
constexpr int TraceInstance = 5;
)";

class ExternalsReferenceOfATree : public ::testing::Test {
protected:
    ExternalsReferenceOfATree()
    {
        fs::create_directories(root / "src/GeneratedSources/Cds/Components/Thing");
        write("src/GeneratedSources/Cds/Components/Thing/ThingDep.hpp", Records);
        write("src/Codes.cpp", Codes);
    }
    ~ExternalsReferenceOfATree() override { fs::remove_all(root); }

    void write(const std::string& path, const std::string& text) { std::ofstream(root / path) << text; }

    std::string markdown(std::vector<External> externals = {{"fc_readthing", 0x12345678}, {"fc_countthings", 1}})
    {
        const Component thing{"Thing", "Things", std::move(externals), {{ResultSource::Constants, "src/Codes.cpp"}}, ""};
        std::ostringstream text;
        writeMarkdown(build(root.string(), {thing}), text);
        return text.str();
    }

    fs::path root = fs::path(::testing::TempDir()) / "zv-externals-reference-tree";
};

TEST_F(ExternalsReferenceOfATree, FieldsTakeTheirDirectionFromTheResultPointersAndTheirComments)
{
    const std::vector<Record> records = readRecords(Records);
    ASSERT_EQ(records.size(), 2u);
    const Record& read = records[0];
    EXPECT_EQ(read.description, "Holds an address: field order only.");
    struct Expected {
        const char* name;
        const char* type;
        const char* direction;
    };
    const Expected expected[] = {{"handle", "UDINT", "in"},
                                 {"data", "POINTER TO UINT", "in (through the pointer)"},
                                 {"thingHandle", "POINTER TO UDINT", "out (through the pointer)"},
                                 {"table", "POINTER TO BYTE", "in (through the pointer)"},
                                 {"name", "STRING(80)", "in"},
                                 {"result", "DINT", "result"},
                                 {"value", "LREAL", "out"}};
    ASSERT_EQ(read.fields.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(read.fields[i].name, expected[i].name);
        EXPECT_EQ(read.fields[i].type, expected[i].type);
        EXPECT_EQ(read.fields[i].direction, expected[i].direction);
    }
    EXPECT_EQ(read.fields[1].description, "the words to send.");
    // Without a result the last field is the function's value.
    EXPECT_EQ(records[1].fields[0].direction, "in");
    EXPECT_EQ(records[1].fields[1].direction, "out");
}

TEST_F(ExternalsReferenceOfATree, ResultCodesTakeTheirMeaningFromTheirNamesAndComments)
{
    const std::vector<ResultCode> codes = readResultCodes(root.string(), {ResultSource::Constants, "src/Codes.cpp"});
    ASSERT_EQ(codes.size(), 3u) << "an int that is no result type is no code";
    EXPECT_EQ(codes[1].code, -3);
    EXPECT_EQ(codes[1].meaning, "no such thing (the handle names no thing)");
    EXPECT_EQ(wordsOf("NoAxisValuesBelowCp2"), "no axis values below cp2");
    EXPECT_EQ(wordsOf("IdnAlreadyMapped"), "idn already mapped");
}

TEST_F(ExternalsReferenceOfATree, AChangedExternalFieldOrCodeChangesTheReference)
{
    const std::string before = markdown();
    EXPECT_NE(before.find("#### fc_readthing\n\nSignature hash 0x12345678."), std::string::npos) << before;
    EXPECT_NE(before.find("| -3 | no such thing (the handle names no thing) |"), std::string::npos) << before;
    EXPECT_EQ(markdown(), before) << "the same tables give the same reference";

    EXPECT_NE(markdown({{"fc_readthing", 0x12345679}, {"fc_countthings", 1}}), before) << "a signature hash";
    EXPECT_NE(markdown({{"fc_readthing", 0x12345678}}), before) << "an external less";

    write("src/Codes.cpp", std::string(Codes) + "constexpr std::int32_t ThingBusy = -4;\n");
    EXPECT_NE(markdown(), before) << "a code more";
    write("src/Codes.cpp", Codes);

    std::string renamed = Records;
    renamed.replace(renamed.find("double value;"), 13, "double amount;");
    write("src/GeneratedSources/Cds/Components/Thing/ThingDep.hpp", renamed);
    EXPECT_NE(markdown(), before) << "a renamed field";
}

} // namespace ZV_TEST_FILE_NAMESPACE
