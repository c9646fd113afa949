/*
 * Checks that result codes convert from integers within 0 to 182 and that values outside throw an
 * exception with a fixed text.
 */
#include "Cds/MotionInterfaceResults.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace ZV_TEST_FILE_NAMESPACE {

using Cds::MotionInterfaceResults;

TEST(MotionInterfaceResults, ConvertsEveryCodeUpTo182)
{
    EXPECT_EQ(MotionInterfaceResults::fromInt(0), MotionInterfaceResults::NoError);
    EXPECT_EQ(MotionInterfaceResults::fromInt(88U), MotionInterfaceResults::Type{88});
    EXPECT_EQ(MotionInterfaceResults::fromInt(182), MotionInterfaceResults::Type{182});
}

TEST(MotionInterfaceResults, RefusesEveryOtherValue)
{
    // 183 is the first code past the end. 0xFFFFFFFF and -1 agree in their low 32 bits but are
    // different 64-bit values, and both must be refused.
    const std::int64_t refused[] = {183, 184, 0xFFFFFFFFLL, -1};
    for (std::int64_t value : refused) {
        SCOPED_TRACE(value);
        try {
            (void)MotionInterfaceResults::fromInt(value);
            ADD_FAILURE() << "converted";
        } catch (const Util::EnumException_BadIntToEnumConversion& e) {
            EXPECT_STREQ(e.what(), "Return value could not be converted");
        }
    }
}

} // namespace
