#pragma once

// The cycle column of the host's traces: the module's motion cycle counter, which is 32 bits
// wide, carried on past its wrap (after 4294967295 cycles, 50 days at 1 ms) so that the
// column keeps counting up where the counter starts again from 0. Its low 32 bits are the
// module's count. Plain arithmetic: usable on the motion task.

#include "Util/WrappingCount.hpp"

#include <cstdint>

namespace Host {

class TraceCycle {
public:
    // The column's value for the counter read in this cycle.
    std::uint64_t of(std::uint32_t counter) noexcept
    {
        if (!started_) {
            started_ = true;
            value_ = counter;
        } else {
            value_ += static_cast<std::uint64_t>(std::int64_t{Util::countDistance(last_, counter)});
        }
        last_ = counter;
        return value_;
    }

    // The next counter read starts the column afresh (another module's).
    void restart() noexcept { started_ = false; }

private:
    bool started_ = false;
    std::uint32_t last_ = 0;
    std::uint64_t value_ = 0;
};

} // namespace Host
