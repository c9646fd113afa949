#pragma once

#include <cstdint>

namespace Sercos::Master::CoSeMa {

// The communication error counters of one Sercos port, as a Sercos list of ten 16-bit
// words: current and maximum length in bytes, then the eight counters.
struct CommErrorCounterList {
    std::uint16_t currentLength = 0;
    std::uint16_t maximumLength = 0;
    std::uint16_t errorFreeFrames = 0;
    std::uint16_t transmittedFrames = 0;
    std::uint16_t fcsErrors = 0;
    std::uint16_t alignmentErrors = 0;
    std::uint16_t discardedReceiveFrames = 0;
    std::uint16_t discardedForwardFrames = 0;
    std::uint16_t ucWindowViolations = 0;
    std::uint16_t fcsOrAlignmentErrorsResettable = 0;
};

static_assert(sizeof(CommErrorCounterList) == 20, "ten 16-bit words");

} // namespace Sercos::Master::CoSeMa
