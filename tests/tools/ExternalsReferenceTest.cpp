// The reference of the externals: read from a small source tree of its own, it lists each
// external's record with the fields' directions and descriptions, the enumerations the
// fields take and the component's result codes, and any change of an external, a field or
// a code changes it (which the freshness test then sees). Read from the module's own tree,
// it describes every field and numbers every enumeration as the compiler does.

#include "ExternalsReference.hpp"
#include "ModuleComponents.hpp"

#include "ExternalResultMeanings.hpp"

#include "Boot/FWBuildInfo.hpp"
#include "Cds/DeviceApiWrapperSupport.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "Sercos/Master/SercosShellFunctions.hpp"
#include "DeviceAPI/WorkingMode.hpp"
#include "RefValueChain/Axis/Axes.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/Cam/CamInParameters.hpp"
#include "RefValueChain/Cam/CamPoint.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/JobState.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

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

// A record whose fields take a common description, an enumeration and their own words.
const char* const MoveRecords = R"(
struct tagfc_movething_struct {
    std::uint32_t axisHandle;
    // How the move starts: Things::StartMode::Type.
    std::uint16_t startMode;
    double velocity;
    // Turns of the thing.
    double turns;
    std::int32_t result;
};
)";

const char* const StartMode = R"(
namespace Things {

// When a thing starts.
class StartMode {
public:
    enum Type : std::uint32_t {
        Now = 0,  // at once
        Later = 2
    };
};

} // namespace Things
)";

const EnumerationSource StartModeSource{"Things::StartMode::Type", "src/Things/StartMode.hpp"};
const std::string NoSuchThing = "no such thing (the handle names no thing)";

class ExternalsReferenceOfATree : public ::testing::Test {
protected:
    ExternalsReferenceOfATree()
    {
        fs::create_directories(root / "src/GeneratedSources/Cds/Components/Thing");
        fs::create_directories(root / "src/Things");
        write("src/GeneratedSources/Cds/Components/Thing/ThingDep.hpp", Records);
        write("src/GeneratedSources/Cds/Components/Thing/MoveDep.hpp", MoveRecords);
        write("src/Things/StartMode.hpp", StartMode);
        write("src/Codes.cpp", Codes);
    }
    ~ExternalsReferenceOfATree() override { fs::remove_all(root); }

    void write(const std::string& path, const std::string& text) { std::ofstream(root / path) << text; }

    static Component thing(std::vector<External> externals)
    {
        return {"Thing", "Things", std::move(externals), {{ResultSource::Constants, "src/Codes.cpp"}}, ""};
    }

    Reference reference(std::vector<ResultExplanation> explanations = {},
                        std::vector<EnumerationSource> enumerations = {StartModeSource})
    {
        return build(root.string(), {thing({{"fc_readthing", 0x12345678}, {"fc_countthings", 1}})}, enumerations,
                     explanations);
    }

    std::string markdown(std::vector<External> externals = {{"fc_readthing", 0x12345678}, {"fc_countthings", 1}})
    {
        std::ostringstream text;
        writeMarkdown(build(root.string(), {thing(std::move(externals))}, {StartModeSource}, {}), text);
        return text.str();
    }

    static std::string markdownOf(const Reference& of)
    {
        std::ostringstream text;
        writeMarkdown(of, text);
        return text.str();
    }

    static const Field& fieldOf(const Reference& of, const std::string& record, const std::string& name)
    {
        for (const Record& r : of.records) {
            for (const Field& f : r.fields) {
                if (r.name == record && f.name == name) {
                    return f;
                }
            }
        }
        throw std::logic_error("no field " + record + "." + name);
    }

    // One tree a process: ctest runs the shards of this program side by side.
    fs::path root = fs::path(::testing::TempDir()) / ("zv-externals-reference-tree-" + std::to_string(::getpid()));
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

// A formatter breaks a long entry where a blank may stand; each is still one code with its
// meaning and note, and the entries around it are read as before.
TEST_F(ExternalsReferenceOfATree, ACodeWrittenOverSeveralLinesIsReadWithItsMeaning)
{
    using Codes = std::vector<std::pair<std::int64_t, std::string>>;
    struct Case {
        const char* what;
        ResultSource::Kind kind;
        // Below the root; a folder for the kernel's exceptions.
        const char* path;
        const char* file;
        const char* text;
        Codes codes;
    };
    const Case cases[] = {
        {"an enumerator whose value stands on the next line", ResultSource::Enumerators, "src/Entries.hpp",
         "src/Entries.hpp",
         "enum Type : std::uint32_t {\n    Stopped = 76, // it stands\n    ThingGroupDestroyed =\n"
         "        76, // its group is gone\n    Next = 77\n};\n",
         {{76, "stopped (it stands)"}, {76, "thing group destroyed (its group is gone)"}, {77, "next"}}},
        {"a constant broken after its type and after its name", ResultSource::Constants, "src/Entries.hpp",
         "src/Entries.hpp",
         "inline constexpr std::int32_t\n    ThingLostOnTheWayBack =\n        -5; // gone\n"
         "constexpr std::int32_t Ok = 0;\n",
         {{-5, "thing lost on the way back (gone)"}, {0, "ok"}}},
        {"a row of meanings whose text stands on the next line in two literals", ResultSource::Meanings,
         "src/Entries.cpp", "src/Entries.cpp",
         "const Meaning meanings[] = {\n    {-302,\n     \"the handshake \"\n     \"timed out\"},\n"
         "    {-303, \"busy\"}};\n",
         {{-302, "the handshake timed out"}, {-303, "busy"}}},
        {"the kernel's exceptions declared over several lines", ResultSource::KernelResults, "src/Kernel",
         "src/Kernel/Entries.hpp",
         "ZV_DECLARE_AXIS_EXCEPTION(\n    AxisException_ThingGone, AxisException,\n    76, ErrorSource)\n"
         "ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(RefPosGeneratorException_ThingLost,\n"
         "                                       48)\n",
         {{76, "thing gone"}, {48, "thing lost"}}},
    };
    fs::create_directories(root / "src/Kernel");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.file, c.text);
        Codes read;
        for (const ResultCode& code : readResultCodes(root.string(), {c.kind, c.path})) {
            read.emplace_back(code.code, code.meaning);
        }
        EXPECT_EQ(read, c.codes);
        fs::remove(root / c.file);
    }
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

TEST_F(ExternalsReferenceOfATree, AFieldWithoutItsOwnWordsTakesTheCommonOnesAndAnEnumerationItsValues)
{
    const Reference read = reference();
    EXPECT_EQ(fieldOf(read, "tagfc_movething_struct", "axisHandle").description, commonFieldDescription("axisHandle"));
    EXPECT_EQ(fieldOf(read, "tagfc_movething_struct", "velocity").description, "Velocity, u/s.");
    EXPECT_EQ(fieldOf(read, "tagfc_movething_struct", "turns").description, "Turns of the thing.")
        << "a record's own words take the place of the common ones";
    EXPECT_EQ(fieldOf(read, "tagfc_movething_struct", "startMode").description,
              "How the move starts: [StartMode](#enum-StartMode) (0 Now, 2 Later).");

    const std::string text = markdownOf(read);
    EXPECT_NE(text.find("#### StartMode\n\nWhen a thing starts.\n\n| value | name | note |\n|---|---|---|\n"
                        "| 0 | Now | at once |\n| 2 | Later |  |\n"),
              std::string::npos)
        << text;
}

TEST_F(ExternalsReferenceOfATree, AnEnumerationTheReferenceCannotListIsRefusedRatherThanLeftUnexplained)
{
    try {
        reference({}, {});
        ADD_FAILURE() << "a field names an enumeration the reference does not list";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("tagfc_movething_struct.startMode names Things::StartMode::Type"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_THROW(reference({}, {StartModeSource, {"Things::StopMode::Type", "src/Things/StartMode.hpp"}}),
                 std::runtime_error)
        << "a header without the class";
    write("src/Things/StartMode.hpp", "namespace Things {\nclass StartMode {\npublic:\n    enum Type { };\n};\n}\n");
    EXPECT_THROW(reference(), std::runtime_error) << "a class without values";
}

TEST_F(ExternalsReferenceOfATree, AnExplanationReplacesTheMeaningsItCoversAndFailsOnceTheCodeNamesAnother)
{
    const std::vector<ResultExplanation> explanations{{"Thing", -3, {NoSuchThing}, "The handle names no thing."}};
    const Reference explained = reference(explanations);
    EXPECT_NE(markdownOf(explained).find("| -3 | The handle names no thing. |"), std::string::npos);
    std::ostringstream meanings;
    writeMeaningsSource(explained, meanings);
    EXPECT_NE(meanings.str().find("{-3, \"the handle names no thing\"}"), std::string::npos)
        << "the host names a code the reference explains by the gist of its explanation";

    write("src/Codes.cpp", std::string(Codes) + "constexpr std::int32_t ThingGone = -3;\n");
    try {
        reference(explanations);
        ADD_FAILURE() << "a second name of code -3 is not covered by its explanation";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("code -3 of Thing"), std::string::npos) << e.what();
    }
    write("src/Codes.cpp", "constexpr std::int32_t Ok = 0;\n");
    EXPECT_THROW(reference(explanations), std::runtime_error) << "the code no longer has the name it covers";
}

TEST_F(ExternalsReferenceOfATree, ExternalsAreListedInAlphabeticalOrder)
{
    const std::string text = markdown({{"fc_readthing", 1}, {"fc_movething", 2}, {"fc_countthings", 3}});
    const auto count = text.find("#### fc_countthings");
    const auto move = text.find("#### fc_movething");
    const auto read = text.find("#### fc_readthing");
    ASSERT_NE(read, std::string::npos);
    EXPECT_LT(count, move);
    EXPECT_LT(move, read);
}

// The module's own tree, as docs/externals.md is made from it.

Reference moduleReference(std::vector<External> kernelExternals = {})
{
    // Without its result sources: the explanations of its codes are the freshness test's to check.
    return build(ZV_SOURCE_ROOT, {{"Kernel", "The motion kernel", std::move(kernelExternals), {}, ""}});
}

TEST(ExternalsReferenceOfTheModule, DescribesEveryFieldThatIsNoResult)
{
    const Reference read = moduleReference();
    ASSERT_FALSE(read.records.empty());
    for (const Record& record : read.records) {
        for (const Field& field : record.fields) {
            if (field.direction != "result") {
                EXPECT_FALSE(field.description.empty()) << record.name << "." << field.name;
            }
        }
    }
}

TEST(ExternalsReferenceOfTheModule, ListsTheBufferModesWithTheNumbersTheCompilerGivesThem)
{
    using BufferMode = RefValueChain::Axis::BufferMode;
    const std::pair<const char*, BufferMode::Type> modes[] = {
        {"Aborting", BufferMode::Aborting},
        {"Buffered", BufferMode::Buffered},
        {"BlendingLow", BufferMode::BlendingLow},
        {"BlendingPrevious", BufferMode::BlendingPrevious},
        {"BlendingNext", BufferMode::BlendingNext},
        {"BlendingHigh", BufferMode::BlendingHigh},
        {"StartAtMasterPosition", BufferMode::StartAtMasterPosition},
        {"AbortingWithoutTerminating", BufferMode::AbortingWithoutTerminating}};
    std::ostringstream text;
    writeMarkdown(moduleReference({{"fc_startjob", 0x35604043}}), text);
    const std::string reference = text.str();
    const auto rowAt = reference.find("\n| bufferMode | UINT | in | ");
    ASSERT_NE(rowAt, std::string::npos) << reference;
    const std::string row = reference.substr(rowAt + 1, reference.find('\n', rowAt + 1) - rowAt - 1);
    const auto tableAt = reference.find("#### BufferMode\n");
    ASSERT_NE(tableAt, std::string::npos);
    for (const auto& [name, value] : modes) {
        SCOPED_TRACE(name);
        EXPECT_NE(row.find(std::to_string(value) + " " + name), std::string::npos) << row;
        EXPECT_NE(reference.find("| " + std::to_string(value) + " | " + name + " |", tableAt), std::string::npos);
    }
}

TEST(ExternalsReferenceOfTheModule, ReadsEachKindOfEnumerationWithTheNumbersTheCompilerGivesIt)
{
    using Values = std::vector<std::pair<std::string, std::int64_t>>;
    using RefValueChain::CamPoint;
    using RefValueChain::InterpolationParameter;
    namespace PlcOpen = RefValueChain::Axis::PlcOpen;
    namespace Vc = RefValueChain;
    struct Case {
        const char* type;
        Values values;
    };
    const Case cases[] = {
        // One enumerator to a line, with notes.
        {"RefValueChain::Axis::BufferMode::Type",
         {{"Aborting", Vc::Axis::BufferMode::Aborting},
          {"Buffered", Vc::Axis::BufferMode::Buffered},
          {"BlendingLow", Vc::Axis::BufferMode::BlendingLow},
          {"BlendingPrevious", Vc::Axis::BufferMode::BlendingPrevious},
          {"BlendingNext", Vc::Axis::BufferMode::BlendingNext},
          {"BlendingHigh", Vc::Axis::BufferMode::BlendingHigh},
          {"StartAtMasterPosition", Vc::Axis::BufferMode::StartAtMasterPosition},
          {"AbortingWithoutTerminating", Vc::Axis::BufferMode::AbortingWithoutTerminating}}},
        {"RefValueChain::Axis::PlcOpen::State::Type",
         {{"ErrorStop", PlcOpen::State::ErrorStop},
          {"Disabled", PlcOpen::State::Disabled},
          {"Standstill", PlcOpen::State::Standstill},
          {"Stopping", PlcOpen::State::Stopping},
          {"Homing", PlcOpen::State::Homing},
          {"DiscreteMotion", PlcOpen::State::DiscreteMotion},
          {"ContinuousMotion", PlcOpen::State::ContinuousMotion},
          {"SynchronizedMotion", PlcOpen::State::SynchronizedMotion}}},
        {"RefValueChain::JobState::Type",
         {{"idle", Vc::JobState::idle},
          {"scheduledToBeExecuted", Vc::JobState::scheduledToBeExecuted},
          {"executing", Vc::JobState::executing},
          {"steady", Vc::JobState::steady},
          {"done", Vc::JobState::done},
          {"aborted", Vc::JobState::aborted},
          {"error", Vc::JobState::error},
          {"scheduledToBeAborted", Vc::JobState::scheduledToBeAborted},
          {"scheduledToBeDone", Vc::JobState::scheduledToBeDone}}},
        // All on one line.
        {"RefValueChain::Axes::Type",
         {{"FeedbackAxis", Vc::Axes::FeedbackAxis},
          {"CoordinateAxis", Vc::Axes::CoordinateAxis},
          {"LogicalEncoder", Vc::Axes::LogicalEncoder}}},
        // Enumerations of other names.
        {"DeviceAPI::WorkingMode::type",
         {{"Simulated", DeviceAPI::WorkingMode::Simulated}, {"Activated", DeviceAPI::WorkingMode::Activated}}},
        {"Boot::FWBuildInfo::BuildType",
         {{"Master", Boot::FWBuildInfo::Master},
          {"Feature", Boot::FWBuildInfo::Feature},
          {"Developer", Boot::FWBuildInfo::Developer}}},
        // Constants of a prefix; NoLaw is none of them.
        {"RefValueChain::CamPoint::Law",
         {{"Straight", CamPoint::LawStraight},
          {"GeneralPoly5", CamPoint::LawGeneralPoly5},
          {"SimpleSine", CamPoint::LawSimpleSine},
          {"Poly5", CamPoint::LawPoly5}}},
        // All the constants of a class.
        {"RefValueChain::InterpolationParameter",
         {{"LinearEquidistant", InterpolationParameter::LinearEquidistant},
          {"Poly5", InterpolationParameter::Poly5},
          {"LinearNonEquidistant", InterpolationParameter::LinearNonEquidistant},
          {"Cubic", InterpolationParameter::Cubic}}},
    };
    const std::vector<EnumerationSource>& sources = enumerationSources();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const auto source = std::find_if(sources.begin(), sources.end(),
                                         [&c](const EnumerationSource& s) { return s.type == c.type; });
        ASSERT_NE(source, sources.end());
        Values read;
        for (const Enumerator& value : readEnumeration(ZV_SOURCE_ROOT, *source).values) {
            read.emplace_back(value.name, value.value);
        }
        EXPECT_EQ(read, c.values);
    }
}

// What a function execution (a procedure command of the slave) answers the PLC comes from its
// translation tables: every code they give, and the -8000 of everything else, is among the
// device layer's codes the reference lists for the device and the Sercos components.
TEST(ExternalsReferenceOfTheModule, ListsEveryCodeAFunctionExecutionGivesThePlc)
{
    std::set<std::int64_t> listed;
    for (const char* path : {"src/Cds/DeviceApiWrapperSupport.hpp", "src/DeviceAPI/DeviceApiResult.hpp"}) {
        const ResultSource::Kind kind = std::string(path).ends_with("DeviceApiResult.hpp") ? ResultSource::Enumerators
                                                                                          : ResultSource::Constants;
        for (const ResultCode& code : readResultCodes(ZV_SOURCE_ROOT, {kind, path})) {
            listed.insert(code.code);
        }
    }
    std::set<std::int64_t> given{Cds::DeviceWrapping::Generic};
    for (const auto& row : Cds::DeviceWrapping::BlockingTranslation) {
        given.insert(row.plcResult);
    }
    for (const auto& row : Cds::DeviceWrapping::NonBlockingTranslation) {
        given.insert(row.plcResult);
    }
    for (const std::int64_t code : given) {
        EXPECT_EQ(listed.count(code), 1u) << code;
    }
}

// A device external passes on what the service channel answered, and so every code the
// device layer translates a hardware-manager error to (-7004 for a slave's read-only
// operation data). The rows of the translation table are read from its source, each checked
// against the translation itself, and every code they give must be listed with a meaning
// for both components that register device externals.
TEST(ExternalsReferenceOfTheModule, ListsEveryCodeTheHardwareManagersErrorsAreTranslatedTo)
{
    std::ifstream in(fs::path(ZV_SOURCE_ROOT) / "src/DeviceAPI/DeviceApiResult.cpp");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const std::regex row(R"(\{[ \t]*(-?(?:0x[0-9A-Fa-f]+|\d+))[ \t]*,[ \t]*(-?\d+)[ \t]*\})");
    std::set<std::int64_t> translated;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator(); ++it) {
        const int error = static_cast<int>(std::stol((*it)[1].str(), nullptr, 0));
        const std::int64_t code = std::stoll((*it)[2].str());
        EXPECT_EQ(DeviceAPI::DeviceApiResult::translateCoSeMaErrorToErrorCode(error), code) << (*it)[1].str();
        translated.insert(code);
    }
    ASSERT_TRUE(translated.count(-7004) == 1 && translated.count(-7020) == 1) << "the table's rows were not read";
    const std::vector<Component> components = moduleComponents();
    const Reference reference = build(ZV_SOURCE_ROOT, components);
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (components[i].name != "MotionDeviceInterface" && components[i].name != "ZavudeVivuruSercosHardMaster") {
            continue;
        }
        SCOPED_TRACE(components[i].name);
        for (const std::int64_t code : translated) {
            const auto listed = std::find_if(reference.results[i].begin(), reference.results[i].end(),
                                             [code](const ResultCode& c) { return c.code == code; });
            EXPECT_TRUE(listed != reference.results[i].end() && !listed->meaning.empty()) << code << " is not listed";
        }
        const auto readOnly = std::find_if(reference.results[i].begin(), reference.results[i].end(),
                                           [](const ResultCode& c) { return c.code == -7004; });
        ASSERT_NE(readOnly, reference.results[i].end());
        EXPECT_EQ(readOnly->meaning, "the operation data is read-only");
    }
}

// The PLC may trigger an axis error with any code from 0 to 182, named in the kernel's table
// or not (47 is not), and fc_setmovementvaluesonslavechannel answers the error of the slave
// channel's job: the meanings the drivers check by list every such code for that external,
// and for no other (183 stays unlisted, and so does 47 for fc_axiscreate).
TEST(ExternalsReferenceOfTheModule, ListsTheErrorsThePlcTriggersForTheExternalsThatPassThemOn)
{
    for (std::int64_t code = 0; code <= 182; ++code) {
        EXPECT_NE(nullptr, Host::externalResultMeaning("fc_setmovementvaluesonslavechannel", code)) << code;
    }
    EXPECT_EQ(nullptr, Host::externalResultMeaning("fc_setmovementvaluesonslavechannel", 183));
    EXPECT_EQ(nullptr, Host::externalResultMeaning("fc_setmovementvaluesonslavechannel", -1));
    EXPECT_EQ(nullptr, Host::externalResultMeaning("fc_axiscreate", 47));
    // A named code keeps its own meaning.
    const char* const refused = Host::externalResultMeaning("fc_setmovementvaluesonslavechannel", 107);
    ASSERT_NE(nullptr, refused);
    EXPECT_TRUE(std::string(refused).starts_with("slave channel values refused")) << refused;

    std::vector<Component> components = moduleComponents();
    std::ostringstream markdown;
    writeMarkdown(build(ZV_SOURCE_ROOT, components), markdown);
    EXPECT_NE(markdown.str().find("fc_setmovementvaluesonslavechannel passes on the error of an axis or a job"),
              std::string::npos);

    components.front().passOnTriggeredErrors = {"fc_nosuchexternal"};
    EXPECT_THROW(build(ZV_SOURCE_ROOT, components), std::runtime_error);
}

// The sources below the given paths (a file, a folder ending in '/', or the start of the
// names of files), relative to the source root.
std::vector<fs::path> sourcesBelow(const std::vector<std::string>& paths)
{
    const fs::path root = ZV_SOURCE_ROOT;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root / "src")) {
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        const bool source = relative.ends_with(".hpp") || relative.ends_with(".cpp");
        if (entry.is_regular_file() && source &&
            std::any_of(paths.begin(), paths.end(), [&](const std::string& p) { return relative.starts_with(p); })) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A source's text as the compiler reads it: its comments gone, string and character literals
// kept as they are.
std::string withoutComments(const std::string& text)
{
    std::string code;
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "//") == 0) {
            i = std::min(text.find('\n', i), text.size());
        } else if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
            code += ' ';
        } else if (text[i] == '"' || text[i] == '\'') {
            const char quote = text[i];
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != quote) {
                end += text[end] == '\\' ? 2 : 1;
            }
            end = std::min(end + 1, text.size());
            code += text.substr(i, end - i);
            i = end;
        } else {
            code += text[i++];
        }
    }
    return code;
}

// The words of a declaration, whatever its line breaks; '=' is a word of its own.
std::vector<std::string> wordsOfDeclaration(const std::string& piece)
{
    std::vector<std::string> words;
    std::string word;
    for (const char c : piece + " ") {
        if (std::isspace(static_cast<unsigned char>(c)) != 0 || c == '=') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
            if (c == '=') {
                words.emplace_back("=");
            }
        } else {
            word += c;
        }
    }
    return words;
}

bool isCodeNumber(const std::string& word)
{
    const std::size_t digits = word.starts_with('-') ? 1 : 0;
    return word.size() > digits &&
           std::all_of(word.begin() + static_cast<std::ptrdiff_t>(digits), word.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

std::vector<std::pair<std::string, std::int64_t>> namedCodesOfKernelFamilies(const std::string& code)
{
    std::vector<std::pair<std::string, std::int64_t>> named;
    // The macro's name, then where its class name and its code stand among its arguments.
    const std::tuple<const char*, std::size_t, std::size_t> families[] = {
        {"ZV_DECLARE_AXIS_EXCEPTION(", 0, 2}, {"ZV_DECLARE_REF_POS_GENERATOR_EXCEPTION(", 0, 1}};
    for (const auto& [macro, nameAt, codeAt] : families) {
        for (std::size_t at = code.find(macro); at != std::string::npos; at = code.find(macro, at + 1)) {
            const std::size_t open = at + std::string(macro).size();
            std::vector<std::string> arguments;
            std::stringstream list(code.substr(open, code.find(')', open) - open));
            for (std::string argument; std::getline(list, argument, ',');) {
                const std::vector<std::string> words = wordsOfDeclaration(argument);
                arguments.push_back(words.size() == 1 ? words[0] : "");
            }
            if (arguments.size() > std::max(nameAt, codeAt) && isCodeNumber(arguments[codeAt])) {
                std::string name = arguments[nameAt];
                // The family's prefix, which the reference leaves out.
                for (const char* prefix : {"AxisException_", "RefPosGeneratorException_", "RefPosGenerator"}) {
                    if (name.starts_with(prefix) && name.size() > std::string(prefix).size()) {
                        name = name.substr(std::string(prefix).size());
                        break;
                    }
                }
                named.emplace_back(meaningOfName(name), std::stoll(arguments[codeAt]));
            }
        }
    }
    return named;
}

// Every meaning a source gives a code: the words of each name it gives one (an enumerator, a
// 32-bit constant, an exception of the kernel's families) or the text of each row of a table
// of meanings. Read as the compiler reads it, declaration by declaration, not line by line.
std::vector<std::pair<std::string, std::int64_t>> meaningsGivenBy(const ResultSource& source)
{
    const fs::path root = ZV_SOURCE_ROOT;
    std::vector<fs::path> files{root / source.path};
    if (source.kind == ResultSource::KernelResults) {
        files = sourcesBelow({source.path + "/"});
    }
    std::vector<std::pair<std::string, std::int64_t>> meanings;
    for (const fs::path& file : files) {
        std::ifstream in(file);
        const std::string code = withoutComments(std::string(std::istreambuf_iterator<char>(in), {}));
        if (source.kind == ResultSource::KernelResults) {
            const auto named = namedCodesOfKernelFamilies(code);
            meanings.insert(meanings.end(), named.begin(), named.end());
            continue;
        }
        if (source.kind == ResultSource::Meanings) {
            // {code, "text" "more text"}
            static const std::regex row(R"re(\{\s*(-?\d+)\s*,\s*((?:"[^"]*"\s*)+)\})re");
            for (auto it = std::sregex_iterator(code.begin(), code.end(), row); it != std::sregex_iterator(); ++it) {
                std::string text = (*it)[2];
                text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
                meanings.emplace_back(text, std::stoll((*it)[1]));
            }
            continue;
        }
        std::string piece;
        for (const char c : code) {
            if (c != ',' && c != ';' && c != '{' && c != '}') {
                piece += c;
                continue;
            }
            const std::vector<std::string> words = wordsOfDeclaration(piece);
            piece.clear();
            const std::size_t n = words.size();
            if (n < 3 || words[n - 2] != "=" || !isCodeNumber(words[n - 1])) {
                continue;
            }
            const bool enumerator = n == 3;
            const bool constant = n >= 5 && (words[n - 4] == "std::int32_t" || words[n - 4] == "std::uint32_t") &&
                                  std::find(words.begin(), words.end(), "constexpr") != words.end();
            if ((source.kind == ResultSource::Enumerators && enumerator) ||
                (source.kind == ResultSource::Constants && constant)) {
                meanings.emplace_back(meaningOfName(words[n - 3]), std::stoll(words[n - 1]));
            }
        }
    }
    return meanings;
}

// The list of meanings the reference gives a code ("a (note); b") holds this one.
bool holdsMeaning(const std::string& meanings, const std::string& meaning)
{
    for (std::size_t at = meanings.find(meaning); at != std::string::npos; at = meanings.find(meaning, at + 1)) {
        const std::string after = meanings.substr(at + meaning.size(), 2);
        if ((at == 0 || meanings.compare(at - 2, 2, "; ") == 0) && (after.empty() || after == "; " || after == " (")) {
            return true;
        }
    }
    return false;
}

// What the shell and the controller's log show beside a code of the device layer: every code
// the device layer names has its words there (a new name without them fails here).
TEST(ExternalsReferenceOfTheModule, EveryCodeOfTheDeviceLayerHasTheWordsTheShellShowsBesideIt)
{
    const std::vector<ResultCode> codes =
        readResultCodes(ZV_SOURCE_ROOT, {ResultSource::Enumerators, "src/DeviceAPI/DeviceApiResult.hpp"});
    ASSERT_GT(codes.size(), 50u);
    for (const ResultCode& code : codes) {
        if (code.code == DeviceAPI::DeviceApiResult::Success) {
            continue;
        }
        const char* const meaning = DeviceAPI::DeviceApiResult::meaning(static_cast<std::int32_t>(code.code));
        ASSERT_NE(meaning, nullptr) << code.code << " " << code.meaning;
        // A procedure command's or a service channel's result reads the same in the shell.
        EXPECT_STREQ(Sercos::Master::SercosShell::serviceChannelResultMeaning(static_cast<std::int32_t>(code.code)),
                     meaning);
    }
}

// A code raised for more than one cause has a meaning for each: 76 is the error of an axis in
// a state its cycle cannot go on in, and that of the slaves of a multi-axis group deleted or
// reset under them; 25 ends what follows a master axis that is deleted and what follows one
// whose drive or encoder went (or that stopped with an axis it follows), and refuses a
// phasing whose master is not its cam's. Every name a component's sources give a code stands
// in its reference, however the declaration is broken over lines.
TEST(ExternalsReferenceOfTheModule, ListsEveryMeaningTheSourcesOfAComponentGiveACode)
{
    const std::vector<Component> components = moduleComponents();
    const Reference reference = build(ZV_SOURCE_ROOT, components);
    const auto meaningsOf = [&](const std::string& component, std::int64_t code) {
        for (std::size_t i = 0; i < components.size(); ++i) {
            for (const ResultCode& listed : reference.results[i]) {
                if (components[i].name == component && listed.code == code) {
                    return listed.meaning;
                }
            }
        }
        return std::string();
    };
    const std::pair<std::int64_t, std::vector<std::string>> causes[] = {
        {76, {"state not possible", "multi axis group destroyed"}},
        {25, {"master axis deleted", "master axis stopped at once", "invalid master address"}},
    };
    for (const auto& [code, meanings] : causes) {
        const std::string listed = meaningsOf("ZavudeVivuru", code);
        for (const std::string& meaning : meanings) {
            EXPECT_TRUE(holdsMeaning(listed, meaning)) << code << ": " << listed;
        }
    }

    // Causes told beside a code rather than by a name of their own: the words the reference
    // shows for each. 34 is the power error read after its cause (bus, drive error, lost
    // enable) had passed with the drive enabled, and the error of an axis in Standstill or
    // moving in the first operational cycle; -306 a request the slave's service channel did
    // not take (no bus went down: a read at NRT) and one it dropped when the bus went down a
    // phase; a procedure command either way reaches the PLC as -2.
    const auto shownFor = [&](const std::string& component, std::int64_t code) {
        for (std::size_t i = 0; i < components.size(); ++i) {
            for (const ResultCode& shown : reference.explainedResults[i]) {
                if (components[i].name == component && shown.code == code) {
                    return shown.meaning;
                }
            }
        }
        return std::string();
    };
    struct Told {
        const char* component;
        std::int64_t code;
        std::vector<std::string> words;
    };
    const std::vector<std::string> notTakenOrDropped = {"below CP2 or between phases", "went down a phase"};
    const Told told[] = {
        {"ZavudeVivuru", 34, {"cause (bus, drive error, lost enable) passed, the drive enabled", "first operational cycle"}},
        {"MotionDeviceInterface", -306, notTakenOrDropped},
        {"ZavudeVivuruSercosHardMaster", -306, notTakenOrDropped},
        {"MotionDeviceInterface", -2, {"no physical slave connected", "below CP2 or between phases", "went down a phase"}},
        {"ZavudeVivuruSercosHardMaster", -2, {"no physical slave connected", "below CP2 or between phases", "went down a phase"}},
    };
    for (const Told& cause : told) {
        const std::string shown = shownFor(cause.component, cause.code);
        for (const std::string& words : cause.words) {
            EXPECT_NE(shown.find(words), std::string::npos)
                << cause.component << " " << cause.code << " does not tell '" << words << "': " << shown;
        }
    }
    // The shell names a service channel's -306 beside it with both causes too.
    const std::string shell = Sercos::Master::SercosShell::serviceChannelResultMeaning(-306);
    for (const char* const words : {"takes no requests", "went down a phase"}) {
        EXPECT_NE(shell.find(words), std::string::npos) << shell;
    }

    for (const Component& component : components) {
        SCOPED_TRACE(component.name);
        std::string missing;
        std::size_t read = 0;
        for (const ResultSource& source : component.results) {
            for (const auto& [meaning, code] : meaningsGivenBy(source)) {
                ++read;
                if (!holdsMeaning(meaningsOf(component.name, code), meaning)) {
                    missing += "\n  " + std::to_string(code) + " " + meaning + " (" + source.path + ")";
                }
            }
        }
        EXPECT_TRUE(component.results.empty() || read > 0) << "no code of its sources was read";
        EXPECT_TRUE(missing.empty()) << "meanings its sources give that the reference does not list:" << missing;
    }
}


// Where the sources of a component write a code the PLC can get, with the code: a wrapper's
// own constants and the codes its catch tables fix, and every code the motion kernel writes
// as a number (MotionInterfaceResults::Type{N}, Result{N}, a cast, a named constant of the
// type). Read more widely than the reference reads its sources: in every file below the
// component's code sources and in every way a code is written there.
std::vector<std::pair<std::string, std::int64_t>> codesWrittenIn(const std::vector<std::string>& sources)
{
    struct Pattern {
        // Lines without it are not searched: the scan stays quick under the sanitizers.
        const char* mark;
        std::regex regex;
        // A wrapper's numbers; elsewhere a 32-bit constant is as often a count or a size.
        bool wrapperOnly;
    };
    static const Pattern patterns[] = {
        {"Result",
         std::regex(R"((?:MotionInterfaceResults::Type|\bResult)(?:[ \t]+\w+)?\{(\d+)\}|)"
                    R"((?:MotionInterfaceResults::Type|\bResult)>\((\d+)\))"),
         false},
        {"int32_t",
         std::regex(R"(^[ \t]*(?:(?:static|inline)[ \t]+)*constexpr[ \t]+(?:(?:static|inline)[ \t]+)*)"
                    R"(std::u?int32_t[ \t]+\w+[ \t]*=[ \t]*(-?\d+)[ \t]*;)"),
         true},
        {"fixed(", std::regex(R"(\bfixed\((-?\d+)\))"), true},
    };
    std::vector<std::pair<std::string, std::int64_t>> written;
    const fs::path root = ZV_SOURCE_ROOT;
    for (const fs::path& file : sourcesBelow(sources)) {
        const std::string relative = fs::relative(file, root).generic_string();
        const bool wrapper = relative.starts_with("src/Cds/");
        std::ifstream in(file);
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            for (const Pattern& pattern : patterns) {
                if ((pattern.wrapperOnly && !wrapper) || line.find(pattern.mark) == std::string::npos) {
                    continue;
                }
                for (auto it = std::sregex_iterator(line.begin(), line.end(), pattern.regex);
                     it != std::sregex_iterator(); ++it) {
                    const std::smatch& match = *it;
                    const std::string code = match[1].matched ? match[1].str() : match[2].str();
                    written.emplace_back(relative + ":" + std::to_string(number), std::stoll(code));
                }
            }
        }
    }
    return written;
}

// A code an external can give the PLC that its component's reference does not list leaves
// the PLC programmer without its meaning: every code the component's sources write is listed
// for it, whichever file it is in.
TEST(ExternalsReferenceOfTheModule, ListsEveryCodeTheSourcesOfAComponentCanGiveItsExternals)
{
    const std::vector<Component> components = moduleComponents();
    const Reference reference = build(ZV_SOURCE_ROOT, components);
    ASSERT_EQ(reference.results.size(), components.size());
    for (std::size_t i = 0; i < components.size(); ++i) {
        SCOPED_TRACE(components[i].name);
        std::set<std::int64_t> listed;
        for (const ResultCode& code : reference.results[i]) {
            listed.insert(code.code);
        }
        for (const std::string& source : components[i].codeSources) {
            EXPECT_FALSE(sourcesBelow({source}).empty()) << source << " names no source: one that is gone";
        }
        std::string missing;
        for (const auto& [where, code] : codesWrittenIn(components[i].codeSources)) {
            if (listed.count(code) == 0) {
                missing += "\n  " + std::to_string(code) + " at " + where;
            }
        }
        EXPECT_TRUE(missing.empty()) << "codes its sources give that the reference does not list:" << missing;
    }
}

} // namespace ZV_TEST_FILE_NAMESPACE
