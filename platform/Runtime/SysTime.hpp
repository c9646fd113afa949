#pragma once

// The runtime's clock as components see it.

#include <cstdint>

class ISysTime {
public:
    virtual ~ISysTime() = default;

    // Milliseconds of a monotonic clock; wraps at 2^32.
    virtual std::uint32_t SysTimeGetMs() = 0;
};
