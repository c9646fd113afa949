/*
 * Checks how typed message arguments become 64-bit parameter words plus a flag word, and how these
 * reach the platform. The conversion tests call the static msgArgConvert directly. The fixture
 * tests send messages through the logger and its publisher, then read the finished publications
 * back from the shared diagnostics record. That record is emptied before every test, so sequence
 * numbers start at 1 and publications can be compared as a whole.
 */
#include "Diagnostic/DiagnosticLogger.hpp"
#include "common/TestFileScope.hpp"

#include "DiagnosticsRecordFixture.hpp"
#include "Util/Exceptions.hpp"

#include <bit>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using Diagnostic::DiagnosticLogger;
using Support::Diagnostics::Publication;

// Minus one, sign-extended to 64 bits. Other small negatives are written relative to it: AllOnes -
// 1 is -2, AllOnes - 4 is -5.
constexpr unsigned long long AllOnes = 0xFFFFFFFFFFFFFFFFull;
// The IEEE 754 bits of 1.5: sign 0, biased exponent 0x3FF for 2^0, and the top fraction bit for
// the added one half.
constexpr unsigned long long DoubleOnePointFive = 0x3FF8000000000000ull;

// Shapes of the neighbours' result enumerations: signed 32-bit codes.
namespace ResultLike {
enum class Scoped : std::int32_t { Unmapped = -8000, Running = 298 };
enum Unscoped { Failed = -1, Done = 0 };
// Read as a signed 32-bit int, this value is -1, which makes a signed and an unsigned conversion
// give different words.
enum UnsignedBased : unsigned int { Big = 0xFFFFFFFFu };
} // namespace ResultLike

using SercosAddress = Util::DataType<unsigned short, 0, 511, Util::DataTypeException_OutOfBounds_Min,
                                     Util::DataTypeException_OutOfBounds_Max>;
using TopologicalAddress = Util::DataType<unsigned int, 1, 256, Util::DataTypeException_OutOfBounds_Min,
                                          Util::DataTypeException_OutOfBounds_Max>;

// The std::function hides the argument's type, so that values of many types fit into one table.
struct ConversionCase {
    std::string argument;
    std::function<unsigned long long(unsigned int, unsigned int&)> convert;
    unsigned long long parameter;
    bool setsFlag;
};

template <typename T>
ConversionCase row(std::string argument, T value, unsigned long long parameter, bool setsFlag)
{
    // The value is captured by copy and keeps its exact type T, which selects the conversion under
    // test. This is why the table casts its literals: a bare 255 would be tested as int.
    return {std::move(argument),
            [value](unsigned int flagBit, unsigned int& flags) { return DiagnosticLogger::msgArgConvert(flagBit, flags, value); },
            parameter, setsFlag};
}

TEST(DiagnosticLoggerConversion, EachArgumentTypeGivesItsParameterAndFlag)
{
    static const char text[] = "rule";
    // Unsigned values are zero-extended and signed ones sign-extended, so INT_MIN, 0x80000000,
    // becomes 0xFFFFFFFF80000000. Floating-point values are widened to double and passed as their
    // bit pattern. The flag goes up for long long, float and double, but not for pointers,
    // although an address may fill the whole word as well. Text rows expect the address of the
    // array, not its characters.
    const std::vector<ConversionCase> table = {
        row("unsigned char 255", static_cast<unsigned char>(255), 255ull, false),
        row("unsigned short 65535", static_cast<unsigned short>(65535), 65535ull, false),
        row("unsigned int 0xFFFFFFFF", 0xFFFFFFFFu, 0xFFFFFFFFull, false),
        row("unsigned long long", 0xFEDCBA9876543210ull, 0xFEDCBA9876543210ull, true),
        row("signed char -1", static_cast<signed char>(-1), AllOnes, false),
        row("signed char 127", static_cast<signed char>(127), 127ull, false),
        row("short -2", static_cast<short>(-2), AllOnes - 1, false),
        row("int -1", -1, AllOnes, false),
        row("int min", INT_MIN, 0xFFFFFFFF80000000ull, false),
        row("int 1500", 1500, 1500ull, false),
        row("long long -5", -5ll, AllOnes - 4, true),
        row("bool true", true, 1ull, false),
        row("bool false", false, 0ull, false),
        row("float 1.5", 1.5f, DoubleOnePointFive, true),
        row("float 0.1 widened, not re-rounded", 0.1f, std::bit_cast<unsigned long long>(static_cast<double>(0.1f)),
            true),
        row("double 1.5", 1.5, DoubleOnePointFive, true),
        row("double -0.0", -0.0, 0x8000000000000000ull, true),
        row("null pointer", static_cast<void const*>(nullptr), 0ull, false),
        row("char const* text", static_cast<char const*>(text), reinterpret_cast<std::uintptr_t>(text), false),
        row("char* text", const_cast<char*>(text), reinterpret_cast<std::uintptr_t>(text), false),
        row("scoped signed result -8000", ResultLike::Scoped::Unmapped, static_cast<unsigned long long>(-8000ll), false),
        row("scoped signed result 298", ResultLike::Scoped::Running, 298ull, false),
        row("unscoped result -1", ResultLike::Failed, AllOnes, false),
        row("Sercos address 511", SercosAddress{511}, 511ull, false),
        row("topological address 256", TopologicalAddress{256}, 256ull, false),
    };

    for (const ConversionCase& c : table) {
        // The bits that stand for the first, second and third argument of a message.
        for (unsigned int flagBit : {1u, 2u, 4u}) {
            SCOPED_TRACE(c.argument + ", flag bit " + std::to_string(flagBit));
            // Bits already in the word belong to other parameters and must survive.
            unsigned int flags = 0x10u;
            EXPECT_EQ(c.convert(flagBit, flags), c.parameter);
            // Starting from 0x10, a flagged argument gives 0x11, 0x12 or 0x14; any other leaves
            // 0x10 untouched.
            EXPECT_EQ(flags, c.setsFlag ? (0x10u | flagBit) : 0x10u);
        }
    }
}

TEST(DiagnosticLoggerConversion, ResultEnumerationsTravelAsSignedInt)
{
    // Even an enumeration declared over an unsigned type goes the way of int.
    unsigned int flags = 0;
    // 0xFFFFFFFF becomes int -1 and is then sign-extended to all ones. Going by the unsigned base
    // type would give 0x00000000FFFFFFFF.
    EXPECT_EQ(DiagnosticLogger::msgArgConvert(1u, flags, ResultLike::Big), AllOnes);
    EXPECT_EQ(flags, 0u);
}

TEST(DiagnosticLoggerConversion, PointerKeepsItsWholeAddress)
{
    // An address above 4 GiB must not lose its upper half.
    const auto high = reinterpret_cast<void const*>(std::uintptr_t{0x123456789ABCDEF0ull});
    unsigned int flags = 0;
    // The made-up address is only converted and never dereferenced. Cut to 32 bits it would come
    // out as 0x9ABCDEF0.
    EXPECT_EQ(DiagnosticLogger::msgArgConvert(1u, flags, high), 0x123456789ABCDEF0ull);
    EXPECT_EQ(flags, 0u);

    // A real text read back through its parameter.
    const std::string rule = "-A PREROUTING -p tcp --dport 50000";
    // The parameter is the address itself and not a copy of the text, so rule has to stay alive
    // and unchanged until the text is read back through it.
    const unsigned long long parameter = DiagnosticLogger::msgArgConvert(1u, flags, rule.c_str());
    EXPECT_EQ(reinterpret_cast<char const*>(static_cast<std::uintptr_t>(parameter)), rule.c_str());
    EXPECT_STREQ(reinterpret_cast<char const*>(static_cast<std::uintptr_t>(parameter)), rule.c_str());
}

// Puts a real publisher behind the logger. The publisher is declared first because the logger is
// given its address; it is therefore also destroyed last.
class DiagnosticLoggerTest : public DiagnosticsRecordFixture {
protected:
    Diagnostic::DiagnosticPublisher publisher;
    DiagnosticLogger logger{&publisher};

    void SetUp() override
    {
        // GoogleTest calls only the most derived SetUp, so without this line the record would keep
        // the publications of an earlier test.
        DiagnosticsRecordFixture::SetUp();
        // Dictionary 1, with index 0 as the message that resetMsg publishes.
        logger.setDictionaryId(1, 0);
        logger.setExternalSourceComponentId(0x0A0Bu);
    }

    static Publication withParameters(std::uint64_t sequence, unsigned int index, std::array<std::uint64_t, 4> parameters,
                                      unsigned int flags)
    {
        // The order is sequence, with-parameters mark, component, source component, dictionary,
        // index, parameters, flags. The one id set in SetUp fills both component fields.
        return {sequence, true, 0x0A0Bu, 0x0A0Bu, 1, index, parameters, flags};
    }
};

TEST_F(DiagnosticLoggerTest, ConfigurationReachesThePublisher)
{
    EXPECT_EQ(publisher.getDiagnosticComponentID(), 0x0A0Bu);
    // Without arguments the message takes the parameterless path, hence the false mark and the
    // empty parameters expected below.
    logger.publishMsg(33u);
    logger.resetMsg();

    const auto all = Support::Diagnostics::published();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], (Publication{1, false, 0x0A0Bu, 0x0A0Bu, 1, 33, {}, 0}));
    EXPECT_EQ(all[1], (Publication{2, false, 0x0A0Bu, 0x0A0Bu, 1, 0, {}, 0})) << "reset message is index 0";
}

TEST_F(DiagnosticLoggerTest, RawParametersAreForwardedUnchanged)
{
    // The index comes first, then the four words, then the flag word. Nothing is derived from the
    // values: the flags arrive as given, with bits set beyond the four parameters.
    logger.publishMsgWithParam(217u, 2, 4, AllOnes, 0x8000000000000001ull, 0xFFFFFFFFu);
    EXPECT_EQ(onlyPublication(), withParameters(1, 217, {2, 4, AllOnes, 0x8000000000000001ull}, 0xFFFFFFFFu));
}

TEST_F(DiagnosticLoggerTest, FlagWordOfEachForm)
{
    logger.publishMsg(1u, 1.5);                  // one 64-bit argument
    logger.publishMsg(2u, 1.5, -5ll);            // both 64-bit
    logger.publishMsg(3u, -1, static_cast<unsigned short>(65535)); // neither
    // 1.5f sets bit 1 and 9ull sets bit 4, while 7u between them sets nothing: 1 + 4 = 5.
    logger.publishMsg(4u, 1.5f, 7u, 9ull);       // first and third
    logger.publishMsg(5u, 1ull, 2.0, -3ll);      // all three
    logger.publishMsg(6u, 7u, 1.5, true);        // only the second

    const auto all = Support::Diagnostics::published();
    ASSERT_EQ(all.size(), 6u);
    // Words without an argument are published as 0.
    EXPECT_EQ(all[0], withParameters(1, 1, {DoubleOnePointFive, 0, 0, 0}, 1u));
    EXPECT_EQ(all[1], withParameters(2, 2, {DoubleOnePointFive, AllOnes - 4, 0, 0}, 3u));
    EXPECT_EQ(all[2], withParameters(3, 3, {AllOnes, 65535, 0, 0}, 0u));
    EXPECT_EQ(all[3], withParameters(4, 4, {DoubleOnePointFive, 7, 9, 0}, 5u));
    // The last argument, -3, arrives as AllOnes - 2; all three arguments are flagged, 1 + 2 + 4 =
    // 7.
    EXPECT_EQ(all[4], withParameters(5, 5, {1, std::bit_cast<std::uint64_t>(2.0), AllOnes - 2, 0}, 7u));
    EXPECT_EQ(all[5], withParameters(6, 6, {7, DoubleOnePointFive, 1, 0}, 2u));
}

TEST_F(DiagnosticLoggerTest, ArgumentTypesTheModulePublishes)
{
    char rule[] = "-p udp --dport 35021";
    char const* where = "CP2";
    const unsigned long long ruleAddress = reinterpret_cast<std::uintptr_t>(rule);
    const unsigned long long whereAddress = reinterpret_cast<std::uintptr_t>(where);

    // The template argument is spelled out here, while the calls below let the compiler deduce it;
    // both forms have to work.
    logger.publishMsg<char*>(195u, rule);
    logger.publishMsg(194u, where);
    logger.publishMsg(100u, where, -306);
    logger.publishMsg(101u, where, ResultLike::Scoped::Unmapped);
    // 4000000000 does not fit a signed 32-bit int. As unsigned it must arrive zero-extended, next
    // to a result of -1 that is sign-extended.
    logger.publishMsg(102u, rule, ResultLike::Failed, 4000000000u);
    logger.publishMsg(103u, 1u, 2u, 3u);
    // The range-checked types travel as the plain number they hold, without a flag.
    logger.publishMsg(201u, TopologicalAddress{7}, SercosAddress{511});
    logger.publishMsg(192u, 12u);

    const auto all = Support::Diagnostics::published();
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all[0], withParameters(1, 195, {ruleAddress, 0, 0, 0}, 0u));
    EXPECT_EQ(all[1], withParameters(2, 194, {whereAddress, 0, 0, 0}, 0u));
    // The negative result is sign-extended to the full word, yet its flag stays clear because the
    // argument was an int.
    EXPECT_EQ(all[2], withParameters(3, 100, {whereAddress, static_cast<std::uint64_t>(-306ll), 0, 0}, 0u));
    EXPECT_EQ(all[3], withParameters(4, 101, {whereAddress, static_cast<std::uint64_t>(-8000ll), 0, 0}, 0u));
    EXPECT_EQ(all[4], withParameters(5, 102, {ruleAddress, AllOnes, 4000000000ull, 0}, 0u));
    EXPECT_EQ(all[5], withParameters(6, 103, {1, 2, 3, 0}, 0u));
    EXPECT_EQ(all[6], withParameters(7, 201, {7, 511, 0, 0}, 0u));
    EXPECT_EQ(all[7], withParameters(8, 192, {12, 0, 0, 0}, 0u));
}

TEST_F(DiagnosticLoggerTest, CallerPackedParametersMatchTheTemplateForms)
{
    // Callers may pack the words themselves and publish them raw.
    unsigned int flags = 0;
    // Both conversions get the same flags variable, since each only adds its own bit. The bit has
    // to match the argument's position, 1 for the first and 2 for the second.
    const unsigned long long p1 = DiagnosticLogger::msgArgConvert(1u, flags, 7u);
    const unsigned long long p2 = DiagnosticLogger::msgArgConvert(2u, flags, static_cast<unsigned short>(511));
    logger.publishMsgWithParam(201u, p1, p2, 0, 0, flags);
    logger.publishMsg(201u, 7u, static_cast<unsigned short>(511));

    const auto all = Support::Diagnostics::published();
    ASSERT_EQ(all.size(), 2u);
    // Only parameters and flags are compared; the sequence numbers of two publications differ
    // anyway.
    EXPECT_EQ(all[0].parameters, all[1].parameters);
    EXPECT_EQ(all[0].typeFlags, all[1].typeFlags);
}

TEST_F(DiagnosticLoggerTest, LoggerWithoutPublisherPublishesNothing)
{
    // With a null publisher, setters and publishing calls alike must return without effect. The
    // fixture's own logger has only been configured, which publishes nothing, so the record has to
    // stay empty.
    DiagnosticLogger orphan(nullptr);
    orphan.setDictionaryId(1, 0);
    orphan.setExternalSourceComponentId(5);
    orphan.publishMsg(1u);
    orphan.publishMsg(2u, 3u, 4u, 5u);
    orphan.publishMsgWithParam(3u, 1, 2, 3, 4, 0);
    orphan.resetMsg();
    EXPECT_TRUE(Support::Diagnostics::published().empty());
}

} // namespace
