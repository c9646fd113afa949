/*
 * Checks the error source enumeration in three directions: from an integer, to its trace name, and
 * from a motion job type. The integer conversion is strict and throws outside 0 to 38, whereas the
 * other two accept unknown values and answer with a fallback. Callers thus need to handle an
 * exception only when they convert a raw number.
 */
#include "Cds/MotionInterfaceErrorSource.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace ZV_TEST_FILE_NAMESPACE {

using Cds::MotionInterfaceErrorSource;
using RefValueChain::MotionJobType;

TEST(MotionInterfaceErrorSource, Converts0To38AndRefuses39)
{
    EXPECT_EQ(MotionInterfaceErrorSource::fromInt(0), MotionInterfaceErrorSource::NoErrorSource);
    EXPECT_EQ(MotionInterfaceErrorSource::fromInt(38), MotionInterfaceErrorSource::Drive);
    // 39 is the first value past Drive, and -1 shows that a negative number is refused too instead
    // of being wrapped into the range.
    for (std::int64_t value : {39LL, 1000LL, -1LL}) {
        SCOPED_TRACE(value);
        try {
            (void)MotionInterfaceErrorSource::fromInt(value);
            // Reached only if nothing was thrown; without it a conversion that wrongly succeeds
            // would pass unnoticed.
            ADD_FAILURE() << "converted";
        } catch (const Util::EnumException_BadIntToEnumConversion& e) {
            EXPECT_STREQ(e.what(), "Return value could not be converted");
        }
    }
}

TEST(MotionInterfaceErrorSource, NamesAreThoseOfTheTrace)
{
    EXPECT_STREQ(MotionInterfaceErrorSource::toString(MotionInterfaceErrorSource::NoErrorSource), "NoErrorSource");
    EXPECT_STREQ(MotionInterfaceErrorSource::toString(MotionInterfaceErrorSource::McTouchProbe), "McTouchProbe");
    EXPECT_STREQ(MotionInterfaceErrorSource::toString(MotionInterfaceErrorSource::MotionJobNotClassified),
                 "MotionJobNotClassified");
    EXPECT_STREQ(MotionInterfaceErrorSource::toString(MotionInterfaceErrorSource::CommonChangeVelocityCalculation),
                 "CommonChangeVelocityCalculation");
    EXPECT_STREQ(MotionInterfaceErrorSource::toString(MotionInterfaceErrorSource::Drive), "Drive");
    // A value past the last source gets a fixed name here, not an exception, so tracing it cannot
    // fail.
    EXPECT_STREQ(MotionInterfaceErrorSource::toString(MotionInterfaceErrorSource::Type{39}), "Unknown");
}

TEST(MotionInterfaceErrorSource, JobTypeToErrorSourceTable)
{
    // Job type 0 to 20 in order.
    const std::uint32_t expected[] = {12, 7, 26, 11, 9, 4, 25, 16, 28, 29, 10, 3, 2, 6, 32, 34, 36, 37, 27, 27, 27};
    // The job type is the index into the list: type 0 gives 12 and type 5 gives 4, while types 18
    // to 20 all share 27.
    for (std::uint32_t jobType = 0; jobType <= 20; ++jobType) {
        SCOPED_TRACE(jobType);
        EXPECT_EQ(MotionInterfaceErrorSource::convertMotionJobToErrorSourceEnum(MotionJobType::fromInt(jobType)),
                  expected[jobType]);
    }
    // A value beyond the job kinds is not classified either.
    EXPECT_EQ(MotionInterfaceErrorSource::convertMotionJobToErrorSourceEnum(MotionJobType::Type{1000}),
              MotionInterfaceErrorSource::MotionJobNotClassified);
}

} // namespace
