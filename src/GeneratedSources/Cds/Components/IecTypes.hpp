#pragma once

#include <cstdint>

// BOOL: one byte, 0 false, any other value true.
using ZvIecBool = std::uint8_t;
