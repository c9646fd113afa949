#pragma once

#include <cstdint>

namespace Performance {

// The motion cycle's figures over a recording, in nanoseconds: for each step after reading
// the cyclic data (update device status, calculate values, control device status, write
// cyclic data, write acyclic data, motion cycle finished), the time since the step before,
// as average, minimum and maximum.
struct MotionTimings {
    static constexpr unsigned int NumberOfSteps = 6;

    struct Figures {
        std::uint32_t average = 0;
        std::uint32_t minimum = 0;
        std::uint32_t maximum = 0;
    };

    Figures steps[NumberOfSteps];
};

static_assert(sizeof(MotionTimings) == 18 * sizeof(std::uint32_t), "18 words in a row");

} // namespace Performance
