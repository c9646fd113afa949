/*
 * Bounded memory and string helpers that report bad arguments as errno values instead of writing
 * past the destination.
 */
#include "Support/SecureMemory.hpp"

#include <cerrno>
#include <cstring>

int memCopySecure(void* dest, std::size_t destSize, const void* src, std::size_t count) noexcept
{
    // A zero count succeeds even with null pointers, so this test comes first.
    if (count == 0) {
        return 0;
    }
    if (dest == nullptr || src == nullptr) {
        return EINVAL;
    }
    if (count > destSize) {
        return ERANGE;
    }
    // memmove allows source and destination to overlap.
    std::memmove(dest, src, count);
    return 0;
}

int memSetSecure(void* dest, std::size_t destSize, int value, std::size_t count) noexcept
{
    if (count == 0) {
        return 0;
    }
    if (dest == nullptr) {
        return EINVAL;
    }
    if (count > destSize) {
        return ERANGE;
    }
    std::memset(dest, value, count);
    return 0;
}

int memZeroSecure(void* dest, std::size_t destSize) noexcept
{
    if (dest == nullptr) {
        return destSize == 0 ? 0 : EINVAL;
    }
    // Writing through volatile keeps the compiler from dropping the clearing of a buffer that is
    // not read again.
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(dest);
    for (std::size_t i = 0; i < destSize; ++i) {
        bytes[i] = 0;
    }
    return 0;
}

std::size_t strnlenSecure(const char* text, std::size_t maxLength) noexcept
{
    return text == nullptr ? 0 : ::strnlen(text, maxLength);
}

int stringCopySecure(char* dest, const char* text, std::size_t destSize) noexcept
{
    if (dest == nullptr || destSize == 0) {
        return EINVAL;
    }
    if (text == nullptr) {
        dest[0] = '\0';
        return EINVAL;
    }
    // Reads at most destSize characters. With destSize 4, "abc" fits and returns 0, while "abcd"
    // gives length 4, is stored as "abc" and returns ERANGE.
    const std::size_t length = ::strnlen(text, destSize);
    const bool fits = length < destSize;
    const std::size_t copied = fits ? length : destSize - 1;
    std::memmove(dest, text, copied);
    dest[copied] = '\0';
    return fits ? 0 : ERANGE;
}
