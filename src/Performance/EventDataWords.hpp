#pragma once

// Records and conditions are written by one task while others may write or read them: a
// ring that laps a writer held up, a buffer reset under running writers, a condition
// changed from the shell during recording. Each word is read and written whole, so no word
// is ever torn, though a record caught in such a moment may mix the words of two events.

#include "Performance/EventData.hpp"

#include <atomic>
#include <cstdint>

namespace Performance::EventDataWords {

template <typename T>
T load(T& word)
{
    return std::atomic_ref<T>(word).load(std::memory_order_relaxed);
}

template <typename T>
void store(T& word, T value)
{
    std::atomic_ref<T>(word).store(value, std::memory_order_relaxed);
}

// args: five arguments, null for five zeros.
inline void store(EventData& target, std::uint32_t eventType, std::uint32_t cycleCounter, std::uint32_t timeStamp,
                  std::uint32_t reserved, const unsigned long long* args)
{
    store(target.eventType, eventType);
    store(target.cycleCounter, cycleCounter);
    store(target.timeStamp, timeStamp);
    store(target.reserved, reserved);
    for (unsigned int i = 0; i < EventData::NumberOfArguments; ++i) {
        store(target.args[i], args != nullptr ? args[i] : 0ull);
    }
}

inline void store(EventData& target, const EventData& source)
{
    store(target, source.eventType, source.cycleCounter, source.timeStamp, source.reserved, source.args);
}

} // namespace Performance::EventDataWords
