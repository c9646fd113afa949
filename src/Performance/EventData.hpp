#pragma once

#include <cstdint>

namespace Performance {

// One record of the time-stamp buffer, and the shape of a start or stop condition.
struct EventData {
    static constexpr unsigned int NumberOfArguments = 5;

    // A TimestampEvent::Type; kept as a plain number so that a condition can be checked
    // before it is used.
    std::uint32_t eventType = 0;
    // The Sercos cycle counter when recorded; in a condition 0 matches every cycle.
    std::uint32_t cycleCounter = 0;
    // The raw value of the time source, or the value the caller gave.
    std::uint32_t timeStamp = 0;
    std::uint32_t reserved = 0;
    unsigned long long args[NumberOfArguments] = {};
};

static_assert(sizeof(EventData) == 56, "a record is 4 words and 5 double words");

} // namespace Performance
