#include "Performance/TimeStampBuffer.hpp"

#include "Performance/EventDataWords.hpp"
#include "Performance/PerformanceMonitorException.hpp"

#include <cstddef>

namespace Performance {

namespace {

std::size_t recordsToAllocate(std::uint32_t maxEntries)
{
    return maxEntries == 0 ? 2u : static_cast<std::size_t>(maxEntries) + 1u;
}

} // namespace

TimeStampBuffer::TimeStampBuffer(unsigned int maxEntries)
    : maxEntries_(maxEntries), entries_(new EventData[recordsToAllocate(maxEntries)]())
{
}

TimeStampBuffer::~TimeStampBuffer() = default;

void TimeStampBuffer::allowOverwrite(bool allowed) { overwriteAllowed_.store(allowed, std::memory_order_relaxed); }

void TimeStampBuffer::reset()
{
    overrun_.store(false, std::memory_order_relaxed);
    writeIndex_.set(0);
}

void TimeStampBuffer::writeThreadSave(TimestampEvent::Type type, const unsigned long long* args,
                                      unsigned int timeStamp, unsigned int cycleCounter)
{
    const std::uint32_t old = writeIndex_++;
    std::uint32_t position = old;
    if (old >= maxEntries_) {
        // Written once only: a ring that has run over would otherwise make every writer
        // claim the cache line of the mark again.
        if (!overrun_.load(std::memory_order_relaxed)) {
            overrun_.store(true, std::memory_order_relaxed);
        }
        if (overwriteAllowed_.load(std::memory_order_relaxed) && maxEntries_ != 0) {
            // The writer that reaches the end wraps the index; those that come after it
            // before the wrap write just behind the start. A writer held up between its
            // increment and its wrap can be overtaken by a whole lap of others, so every
            // writer that reaches a multiple of the capacity takes one lap off: the index
            // keeps its place in the ring and stays bounded, and recording goes on.
            position = old % maxEntries_;
            if (position == 0) {
                writeIndex_.subtract(maxEntries_);
            }
        } else {
            writeIndex_.set(maxEntries_);
        }
    }
    if (position >= maxEntries_) {
        return;
    }
    EventDataWords::store(entries_[position], type, cycleCounter, timeStamp, 0, args);
}

bool TimeStampBuffer::isOverrun() const { return overrun_.load(std::memory_order_relaxed); }

bool TimeStampBuffer::isOverwriteAllowed() const { return overwriteAllowed_.load(std::memory_order_relaxed); }

unsigned int TimeStampBuffer::maxEntries() const { return maxEntries_; }

unsigned int TimeStampBuffer::length() const
{
    if (isOverrun()) {
        return maxEntries_;
    }
    // A writer that found the buffer full moves the index past the end for a moment.
    const std::uint32_t written = writeIndex_;
    return written < maxEntries_ ? written : maxEntries_;
}

const EventData* TimeStampBuffer::read(unsigned int index) const
{
    if (index >= length()) {
        throw PerformanceMonitorException_IllegalBufferEntry("Requested entry number does not exist");
    }
    if (isOverrun() && isOverwriteAllowed()) {
        const std::uint32_t oldest = writeIndex_;
        return &entries_[(static_cast<std::uint64_t>(oldest) + index) % maxEntries_];
    }
    return &entries_[index];
}

} // namespace Performance
