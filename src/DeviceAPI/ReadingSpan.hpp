#pragma once

#include <cstdint>

namespace DeviceAPI {

// What one reading of a device's feedback spans since the reading before: the ring cycles its
// feedback moved in and their time. The motion cycle counts them (the hardware numbers the
// cycles of the telegrams it hands over); a device fed by the PLC is written once a motion
// cycle, which spans one ring cycle, two in economic mode. 0 cycles in no time: the same
// telegrams read again.
//
// The feedback filter's window is counted in these cycles: a reading that spans several
// stands for each of them.
struct ReadingSpan {
    std::uint32_t cycles = 0;
    double seconds = 0.0;

    // `cycles` ring cycles of `cycleTime` seconds each.
    static constexpr ReadingSpan ofCycles(std::uint32_t cycles, double cycleTime) noexcept
    {
        return ReadingSpan{cycles, static_cast<double>(cycles) * cycleTime};
    }

    bool operator==(const ReadingSpan&) const = default;
};

} // namespace DeviceAPI
