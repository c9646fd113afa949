/*
 * Pins down the contract of the bounded string and memory functions: 0 for success, EINVAL for
 * null pointers or a zero string bound, ERANGE for what does not fit. They differ on overflow: a
 * string is cut and terminated, while a memory copy or fill leaves the destination as it was.
 * Known bytes are placed in the buffers beforehand to show where writing stopped.
 */
#include "Support/SecureMemory.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace ZV_TEST_FILE_NAMESPACE {

TEST(SecureMemory, StringCopyCutsAtTheBoundAndAlwaysTerminates)
{
    struct Case {
        const char* text;
        std::size_t destSize;
        const char* expected;
        int result;
    };
    // The bound counts the terminator: "abcdefg" needs all 8 bytes and fits, while "abcdefgh"
    // would need 9, so seven characters stay and ERANGE reports the cut.
    const Case cases[] = {
        {"abc", 8, "abc", 0},
        {"abcdefg", 8, "abcdefg", 0},
        {"abcdefgh", 8, "abcdefg", ERANGE},
        {"abcdefghijk", 4, "abc", ERANGE},
        {"", 1, "", 0},
        {"x", 1, "", ERANGE},
    };
    for (const Case& c : cases) {
        std::array<char, 16> buffer;
        buffer.fill('#');
        EXPECT_EQ(stringCopySecure(buffer.data(), c.text, c.destSize), c.result) << c.text;
        EXPECT_STREQ(buffer.data(), c.expected);
        for (std::size_t i = c.destSize; i < buffer.size(); ++i) {
            EXPECT_EQ(buffer[i], '#') << "wrote past the bound at " << i << " for " << c.text;
        }
    }
}

TEST(SecureMemory, StringCopyRefusesNullArguments)
{
    char buffer[4] = "abc";
    EXPECT_EQ(stringCopySecure(buffer, nullptr, sizeof buffer), EINVAL);
    // A null source empties the destination, so a caller that ignores the error does not go on
    // with the old text.
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(stringCopySecure(nullptr, "abc", 4), EINVAL);
    EXPECT_EQ(stringCopySecure(buffer, "abc", 0), EINVAL);
}

TEST(SecureMemory, MemCopyRefusesWhatDoesNotFitAndLeavesTheDestination)
{
    std::array<unsigned char, 4> dest{1, 2, 3, 4};
    const unsigned char source[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(memCopySecure(dest.data(), dest.size(), source, 5), ERANGE);
    EXPECT_EQ(dest, (std::array<unsigned char, 4>{1, 2, 3, 4}));
    EXPECT_EQ(memCopySecure(dest.data(), dest.size(), source, 4), 0);
    EXPECT_EQ(dest, (std::array<unsigned char, 4>{9, 9, 9, 9}));
    EXPECT_EQ(memCopySecure(nullptr, 4, source, 4), EINVAL);
    EXPECT_EQ(memCopySecure(dest.data(), 4, nullptr, 4), EINVAL);
    // Copying zero bytes succeeds even with null pointers.
    EXPECT_EQ(memCopySecure(nullptr, 0, nullptr, 0), 0);

    // Overlapping ranges copy like memmove.
    char text[] = "abcdef";
    // Four bytes move up by one place; a plain forward byte loop would read its own output and
    // give "aaaaaf".
    EXPECT_EQ(memCopySecure(text + 1, 5, text, 4), 0);
    EXPECT_STREQ(text, "aabcdf");
}

TEST(SecureMemory, SetAndZeroStayInsideTheDestination)
{
    std::array<unsigned char, 6> dest{};
    dest.fill(7);
    // The stated size is 4 although the array has 6 bytes, so the last two must keep their 7
    // throughout.
    EXPECT_EQ(memSetSecure(dest.data(), 4, 0xAB, 5), ERANGE);
    EXPECT_EQ(dest[0], 7);
    EXPECT_EQ(memSetSecure(dest.data(), 4, 0xAB, 4), 0);
    EXPECT_EQ(dest, (std::array<unsigned char, 6>{0xAB, 0xAB, 0xAB, 0xAB, 7, 7}));
    EXPECT_EQ(memZeroSecure(dest.data(), 3), 0);
    EXPECT_EQ(dest, (std::array<unsigned char, 6>{0, 0, 0, 0xAB, 7, 7}));
    EXPECT_EQ(memZeroSecure(nullptr, 3), EINVAL);
}

TEST(SecureMemory, BoundedLength)
{
    EXPECT_EQ(strnlenSecure("abcdef", 3), 3u);
    EXPECT_EQ(strnlenSecure("ab", 10), 2u);
    EXPECT_EQ(strnlenSecure(nullptr, 10), 0u);
}

} // namespace
