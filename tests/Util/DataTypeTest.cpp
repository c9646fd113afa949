/*
 * Checks the value types with a fixed range, whose constructors throw for a value outside it, and
 * the exceptions they throw. build() turns success and each kind of exception into an Outcome, so
 * one table can probe the limits of several types. Further tests cover comparison by value, the
 * exception family with its error numbers, and the time-out type that refuses zero.
 */
#include "Sercos/SercosDataTypes.hpp"
#include "Util/DataType.hpp"
#include "Util/Exceptions.hpp"
#include "Util/Timeout.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

// Builds a value and reports what happened: "ok" or the exception's type tag, text and code.
struct Outcome {
    std::string kind;
    std::string text;
    int code = 0;
};

// Tries to construct a D and translates the result. The cast to ValueType comes before the range
// check, so a table value has to fit that type: eight bits, for instance, would turn 256 into 0.
// An exception of another kind is not caught here and fails the test.
template <typename D>
Outcome build(unsigned long long value)
{
    try {
        const D made(static_cast<typename D::ValueType>(value));
        EXPECT_EQ(made.getValue(), value);
        return {"ok", "", 0};
    } catch (const Util::DataTypeException_OutOfBounds_Min& e) {
        return {"min", e.what(), e.getErrorNumber()};
    } catch (const Util::DataTypeException_OutOfBounds_Max& e) {
        return {"max", e.what(), e.getErrorNumber()};
    } catch (const Sercos::DataTypeExceptionWithError& e) {
        return {"sercos", e.what(), e.getErrorNumber()};
    }
}

// One row of the limits table. make is a std::function with one signature for every type, which
// lets rows for different types share a vector.
struct BoundCase {
    const char* name;
    std::function<Outcome(unsigned long long)> make;
    unsigned long long value;
    const char* kind;
    const char* text;
    int code;
};

TEST(DataType, BoundsOfEveryInstance)
{
    const auto topo = build<Sercos::TopologicalAddress>;
    const auto sercos = build<Sercos::SercosAddress>;
    const auto safety = build<Sercos::SafetyAddress>;
    const auto module = build<Sercos::SafeModuleIndex>;
    const auto domain = build<Sercos::SafetyDomainNumber>;
    const char* under = "DataTypeException: OutOfBounds under Minimum";
    const char* over = "DataTypeException: OutOfBounds over Maximum";

    // Each range is probed at both limits and just outside. Topological addresses run from 1 to
    // 256, so 0 and 257 throw, with separate exceptions for the two sides and code 0. The other
    // types throw one exception with its own code for either side. Sercos addresses start at 0, so
    // only 512 is refused.
    const std::vector<BoundCase> cases = {
        {"topological 0", topo, 0, "min", under, 0},
        {"topological 1", topo, 1, "ok", "", 0},
        {"topological 256", topo, 256, "ok", "", 0},
        {"topological 257", topo, 257, "max", over, 0},
        {"sercos 0", sercos, 0, "ok", "", 0},
        {"sercos 511", sercos, 511, "ok", "", 0},
        {"sercos 512", sercos, 512, "sercos", "Sercos address out of bounds", -26},
        {"safety address 1", safety, 1, "sercos", "Safety address out of bounds", -21},
        {"safety address 2", safety, 2, "ok", "", 0},
        {"safety address 1024", safety, 1024, "ok", "", 0},
        {"safety address 1025", safety, 1025, "sercos", "Safety address out of bounds", -21},
        {"safe module index 0", module, 0, "sercos", "Safe module index out of bounds", -19},
        {"safe module index 1", module, 1, "ok", "", 0},
        {"safe module index 255", module, 255, "ok", "", 0},
        {"safe module index 256", module, 256, "sercos", "Safe module index out of bounds", -19},
        {"safety domain 0", domain, 0, "sercos", "Safety domain number out of bounds", -23},
        {"safety domain 1", domain, 1, "ok", "", 0},
        {"safety domain 1024", domain, 1024, "ok", "", 0},
        {"safety domain 1025", domain, 1025, "sercos", "Safety domain number out of bounds", -23},
    };
    for (const auto& c : cases) {
        // Puts the row's name into each failure message; without it the three checks would not
        // tell which row failed.
        SCOPED_TRACE(c.name);
        const Outcome outcome = c.make(c.value);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.text, c.text);
        EXPECT_EQ(outcome.code, c.code);
    }
}

// The two exception parameters come in the order minimum, maximum. They are given different types
// here, so a mix-up would be noticed: 9 must throw the first and 21 the second. Both limits, 10
// and 20, belong to the range.
TEST(DataType, TheMinimumExceptionIsTheOneBelowAndTheMaximumOneAbove)
{
    using Tagged = Util::DataType<std::uint16_t, 10u, 20u, Sercos::SafeModuleIndexException,
                                  Sercos::SafetyDomainNumberException>;
    EXPECT_THROW(Tagged(9), Sercos::SafeModuleIndexException);
    EXPECT_THROW(Tagged(21), Sercos::SafetyDomainNumberException);
    EXPECT_EQ(Tagged(10).getValue(), 10u);
    EXPECT_EQ(Tagged(20).getValue(), 20u);
}

TEST(DataType, AModuleIndexTakesEveryEightBitValue)
{
    // The counter is wider than eight bits on purpose. A std::uint8_t would wrap from 255 to 0,
    // and the loop would never end.
    for (unsigned value = 0; value <= 255; ++value) {
        EXPECT_EQ(Sercos::ModuleIndex(static_cast<std::uint8_t>(value)).getValue(), value);
    }
}

TEST(DataType, IsOrderedAndComparedByValue)
{
    // Inserted as 700, 2, 35 and read back as 2, 35, 700, which shows that the set sorts by the
    // value held.
    std::set<Sercos::SafetyAddress> addresses{Sercos::SafetyAddress(700), Sercos::SafetyAddress(2),
                                              Sercos::SafetyAddress(35)};
    std::vector<unsigned> order;
    for (const auto& address : addresses) {
        order.push_back(address.getValue());
    }
    EXPECT_EQ(order, (std::vector<unsigned>{2, 35, 700}));
    EXPECT_EQ(Sercos::SercosAddress(7), Sercos::SercosAddress(7));
    EXPECT_NE(Sercos::SercosAddress(7), Sercos::SercosAddress(8));
    EXPECT_EQ(static_cast<std::uint16_t>(Sercos::SercosAddress(300)), 300u);

    // Two keys built separately from 3 count as the same key, so the second assignment replaces
    // the 1 by 2 and the map keeps one entry.
    std::map<Sercos::TopologicalAddress, int> bySlave;
    bySlave[Sercos::TopologicalAddress(3)] = 1;
    bySlave[Sercos::TopologicalAddress(3)] = 2;
    EXPECT_EQ(bySlave.size(), 1u);
    EXPECT_EQ(bySlave.at(Sercos::TopologicalAddress(3)), 2);
}

// Throws each exception by its own type and catches it through the common base, as a caller would
// who does not care which value was wrong. Text and code must survive that, and the casts check
// the other two bases.
TEST(SercosDataTypeExceptions, CarryTheirCodesAndBelongToTheFamily)
{
    struct Row {
        std::function<void()> raise;
        const char* text;
        int code;
    };
    const std::vector<Row> rows = {
        {[] { throw Sercos::SercosAddressException("Sercos address out of bounds"); }, "Sercos address out of bounds", -26},
        {[] { throw Sercos::SafetyAddressException("Safety address out of bounds"); }, "Safety address out of bounds", -21},
        {[] { throw Sercos::SafeModuleIndexException("Safe module index out of bounds"); },
         "Safe module index out of bounds", -19},
        {[] { throw Sercos::SafetyDomainNumberException("Safety domain number out of bounds"); },
         "Safety domain number out of bounds", -23},
        {[] { throw Sercos::ConnectionInputLengthException("Connection input length out of bounds"); },
         "Connection input length out of bounds", -24},
        {[] { throw Sercos::ConnectionOutputLengthException("Connection output length out of bounds"); },
         "Connection output length out of bounds", -25},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        try {
            row.raise();
            // Reached only when raise() returns; without it a row that throws nothing would pass
            // unnoticed.
            ADD_FAILURE() << "nothing thrown";
        } catch (const Sercos::SercosDataTypeException& e) {
            EXPECT_STREQ(e.what(), row.text);
            EXPECT_EQ(e.getErrorNumber(), row.code);
            EXPECT_NE(dynamic_cast<const Sercos::DataTypeExceptionWithError*>(&e), nullptr);
            EXPECT_NE(dynamic_cast<const Util::Exception*>(&e), nullptr);
        }
    }
}

TEST(UtilExceptions, PrintTheirMessageAndSetNoErrorNumber)
{
    const Util::DataTypeException_OutOfBounds_Max max;
    EXPECT_STREQ(max.what(), "DataTypeException: OutOfBounds over Maximum");
    EXPECT_EQ(max.getErrorNumber(), 0);
    // Calls show() through the base class, so the message has to come from the object's real type.
    // Only the presence of the message is checked, which leaves room for other text around it.
    const Util::DataTypeException& family = max;
    std::ostringstream shown;
    family.show(shown);
    EXPECT_NE(shown.str().find("DataTypeException: OutOfBounds over Maximum"), std::string::npos);

    // This exception takes its text from whoever throws it, while the one above brings its own.
    // The error number stays 0 in both.
    const Util::EnumException_BadGroupStateToJobstateConversion conversion(
        "GrouptState type could not be converted to jobtState type");
    EXPECT_STREQ(conversion.what(), "GrouptState type could not be converted to jobtState type");
    EXPECT_EQ(conversion.getErrorNumber(), 0);
}

TEST(Timeout, ZeroIsRefusedAndAnyOtherValueKept)
{
    // A try block instead of EXPECT_THROW, because the concrete type and the text are both checked
    // on the caught base reference.
    try {
        Util::Timeout<Util::TimeInMilliSeconds> refused(0);
        ADD_FAILURE() << "a zero time-out was accepted";
    } catch (const Util::TimeoutException& e) {
        EXPECT_NE(dynamic_cast<const Util::TimeoutException_InvalidTimeoutValue*>(&e), nullptr);
        EXPECT_STREQ(e.what(), "Timout value invalid");
    }
    EXPECT_EQ(Util::Timeout<unsigned int>(1).getValue(), 1u);
    // The largest 32-bit value is an ordinary time-out: it survives copying and the conversion
    // back to a number unchanged.
    const Util::Timeout<unsigned int> longest(0xFFFFFFFFu);
    const Util::Timeout<unsigned int> copy = longest;
    EXPECT_EQ(static_cast<unsigned int>(copy), 0xFFFFFFFFu);
}

} // namespace
