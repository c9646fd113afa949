#pragma once

// What the master's hardware counts about a simulated ring.

#include <array>
#include <cstdint>

namespace SercosSim {

struct ReadErrorCounters {
    // Consecutive cycles without a link at the master's port, with the ring open, and
    // with an AT missing on both ports.
    std::uint32_t noLinkAttached = 0;
    std::uint32_t lineBreak = 0;
    std::uint32_t doubleAtFail = 0;
    // All ATs missed so far.
    std::uint32_t missingTelegrams = 0;
};

// The communication error counters of one port in the Sercos list layout: current
// length, maximum length, then error-free received frames, transmitted frames, frames
// with FCS error, frames with alignment error, discarded received frames, discarded
// forwarded frames, frames violating the UC window, FCS or alignment errors (resettable).
using PortErrorCounters = std::array<std::uint16_t, 10>;

} // namespace SercosSim
