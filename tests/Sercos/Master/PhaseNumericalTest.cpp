/*
 * Pins down which integers become a phase and which raise the conversion exception with its fixed
 * text.
 */
#include "Sercos/Master/PhaseNumerical.hpp"

#include <gtest/gtest.h>

#include "common/TestFileScope.hpp"

namespace ZV_TEST_FILE_NAMESPACE {

using Sercos::Master::PhaseNumerical;

TEST(PhaseNumerical, ConvertsThePhasesAndRefusesEverythingElse)
{
    for (const int phase : {-5, -2, -1, 0, 1, 2, 3, 4}) {
        EXPECT_EQ(static_cast<int>(PhaseNumerical::fromInt(phase)), phase);
    }
    // 0x100000000 has its low 32 bits clear, so narrowing it before the check would let it pass as
    // phase 0.
    for (const long long other : {-6LL, -4LL, -3LL, 5LL, 0x100000000LL}) {
        try {
            PhaseNumerical::fromInt(other);
            ADD_FAILURE() << other << " was taken";
        } catch (const Util::EnumException_BadIntToEnumConversion& e) {
            EXPECT_STREQ(e.what(), "PhaseNumerical type could not be converted");
        }
    }
}

} // namespace
