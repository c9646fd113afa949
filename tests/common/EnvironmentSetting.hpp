#pragma once

// A count or a seed a randomized test takes from its environment, so that a failing draw can
// be run again alone and more draws can be run than CI has time for.

#include <cstdlib>

namespace TestCommon {

// The whole number in the variable (decimal, or hexadecimal after 0x), as the fallback's type;
// the fallback where the variable is unset, empty or not wholly a number.
template <typename Number>
Number settingFromEnvironment(const char* name, Number fallback)
{
    const char* const text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    char* end = nullptr;
    const bool hexadecimal = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const unsigned long long value = std::strtoull(text, &end, hexadecimal ? 16 : 10);
    return end != nullptr && *end == '\0' ? static_cast<Number>(value) : fallback;
}

} // namespace TestCommon
