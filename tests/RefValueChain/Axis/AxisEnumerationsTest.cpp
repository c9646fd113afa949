/*
 * Puts the integer conversions of several enumerations through one table and checks for each that
 * zero and the last value convert while the neighbours just outside the range are refused.
 */
#include "RefValueChain/Axis/Axes.hpp"
#include "RefValueChain/Axis/MovementDirection.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace ZV_TEST_FILE_NAMESPACE {

// The guarded conversions from the PLC's integers: the last value converts, the next
// one is refused with the enumeration's own text.
TEST(AxisEnumerations, ConversionsFromIntegersAreGuarded)
{
    using namespace RefValueChain;
    // The lambdas turn the differing enumeration types into unsigned, so that one loop can serve
    // them all.
    struct Case {
        std::function<unsigned(long long)> convert;
        long long last;
        const char* text;
    };
    const Case cases[] = {
        {[](long long v) { return unsigned(Axis::PlcOpen::State::fromInt(v)); }, 7,
         "Axis::PlcOpen::State type could not be converted"},
        {[](long long v) { return unsigned(Axes::fromInt(v)); }, 2, "Axes type could not be converted"},
        {[](long long v) { return unsigned(MovementDirection::fromInt(v)); }, 2,
         "MovementDirection type could not be converted"},
        {[](long long v) { return unsigned(Axis::BufferMode::fromInt(v)); }, 7,
         "BufferMode type could not be converted"},
        {[](long long v) { return unsigned(OperationMode::fromInt(v)); }, 2,
         "OperationMode type could not be converted"},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the rows share the same checks.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.convert(0), 0u);
        EXPECT_EQ(c.convert(c.last), static_cast<unsigned>(c.last));
        // For a last value of 7 this tries 8 and -1; the negative value stays negative because the
        // argument is a signed long long.
        for (long long refused : {c.last + 1, -1LL}) {
            try {
                c.convert(refused);
                // Records the failure without leaving the test, so the remaining values and rows
                // still run.
                ADD_FAILURE() << "converted " << refused;
            } catch (const Util::EnumException_BadIntToEnumConversion& e) {
                EXPECT_STREQ(e.what(), c.text);
            }
        }
    }
}

} // namespace
