#pragma once

// The records of one recording, written from any task without a lock: each writer claims
// its record by one atomic increment of the write index and then fills it. The buffer
// either keeps the oldest records (further events are dropped once it is full) or the
// newest (it runs as a ring). Records are not guarded against a reader: they are read
// only after recording has stopped. A writer held up for a whole lap of the ring (or
// across a reset) shares its record with another; each word is still written whole.

#include "Performance/EventData.hpp"
#include "Performance/TimestampEvent.hpp"

#include "Os/Atomic.hpp"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Performance {

class TimeStampBuffer {
public:
    explicit TimeStampBuffer(unsigned int maxEntries);
    virtual ~TimeStampBuffer();
    TimeStampBuffer(const TimeStampBuffer&) = delete;
    TimeStampBuffer& operator=(const TimeStampBuffer&) = delete;

    // true: keep the newest records (ring); false: keep the oldest.
    virtual void allowOverwrite(bool allowed);
    // Empties the buffer and clears the overrun mark.
    virtual void reset();
    // args: the five arguments; null stands for five zeros.
    virtual void writeThreadSave(TimestampEvent::Type type, const unsigned long long* args, unsigned int timeStamp,
                                 unsigned int cycleCounter);
    // Set once a write found the buffer full.
    virtual bool isOverrun() const;
    virtual bool isOverwriteAllowed() const;
    virtual unsigned int maxEntries() const;
    // The number of records that can be read.
    virtual unsigned int length() const;
    // Index 0 is the oldest record. Throws PerformanceMonitorException_IllegalBufferEntry
    // for an index at or past length().
    virtual const EventData* read(unsigned int index) const;

private:
    std::atomic<bool> overrun_{false};
    const std::uint32_t maxEntries_;
    Os::Atomic writeIndex_{0};
    std::atomic<bool> overwriteAllowed_{false};
    // One record more than the capacity (two for a capacity of 0).
    std::unique_ptr<EventData[]> entries_;
};

} // namespace Performance
