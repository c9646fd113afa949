#pragma once

#include <cstddef>

// Bounded copies. None of them writes past the destination size it is given; each
// returns 0 on success and a non-zero value when it had to refuse or cut.

// Copies count bytes; refuses (copies nothing, returns EINVAL/ERANGE) when dest or
// src is null or count exceeds destSize. Overlapping ranges are allowed.
int memCopySecure(void* dest, std::size_t destSize, const void* src, std::size_t count) noexcept;

// Sets count bytes to value; refuses when dest is null or count exceeds destSize.
int memSetSecure(void* dest, std::size_t destSize, int value, std::size_t count) noexcept;

// Zeroes destSize bytes in a way the optimizer may not drop.
int memZeroSecure(void* dest, std::size_t destSize) noexcept;

// Length of text, at most maxLength; 0 for a null text.
std::size_t strnlenSecure(const char* text, std::size_t maxLength) noexcept;

// Copies text into dest of destSize bytes, cutting it to destSize - 1 characters, and
// always terminates dest (when destSize > 0). Returns 0 when the whole text fit,
// ERANGE when it was cut, EINVAL for a null argument or destSize 0 (dest is then
// emptied when it can be).
int stringCopySecure(char* dest, const char* text, std::size_t destSize) noexcept;
