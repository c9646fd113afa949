#pragma once

// A time-out handed by value to a blocking operation. Zero is refused: a wait of no time
// at all is never what a caller of a blocking operation means.

#include "Util/Exceptions.hpp"

#include <cstdint>

namespace Util {

using TimeInMilliSeconds = std::uint32_t;

template <typename TimeType>
class Timeout {
public:
    explicit Timeout(TimeType value) : value_(value)
    {
        if (value_ == 0) {
            throw TimeoutException_InvalidTimeoutValue("Timout value invalid");
        }
    }
    Timeout(const Timeout&) = default;
    Timeout& operator=(const Timeout&) = default;
    virtual ~Timeout() = default;

    TimeType getValue() const noexcept { return value_; }
    explicit operator TimeType() const noexcept { return value_; }

private:
    TimeType value_;
};

} // namespace Util
