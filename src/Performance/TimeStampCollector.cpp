/*
 * Decides for each event whether it is recorded, and lets the events themselves start and stop the
 * recording. Both kinds of measuring point meet in collect, which reads the cycle counter, tests
 * the pending condition and then writes to the buffer. One watched kind serves both conditions: it
 * is that of the start condition while idle and that of the stop condition while recording.
 * Whatever changes the recording state must therefore change the watched kind with it.
 */
#include "Performance/TimeStampCollector.hpp"

#include "Performance/EventDataWords.hpp"
#include "Performance/PerformanceMonitorException.hpp"
#include "Performance/TimeStampBuffer.hpp"

#include "Os/OsFacadeIf.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"

#include <bit>
#include <cstdint>
#include <cstdio>

namespace Performance {

TimeStampCollector::TimeStampCollector(Os::OsFacadeIf& os, Sercos::Master::SercosMasterFacadeIf& master,
                                       TimeStampBuffer& buffer)
    : buffer_(buffer), master_(master), timeSource_(os.createTimeSource())
{
    if (!timeSource_) {
        throw PerformanceMonitorException("Cannot initialize performance monitor!");
    }
}

TimeStampCollector::~TimeStampCollector() = default;

void TimeStampCollector::collectTimeStampWithPlainArgs(TimestampEvent::Type type, const unsigned long long* args)
{
    // Leaves before collect, so while time stamps are off these events neither cost a tick reading
    // nor trigger a start or stop condition.
    if (!collectTimeStamps_.load(std::memory_order_relaxed)) {
        return;
    }
    collect(type, args, timeSource_->getTicks());
}

void TimeStampCollector::collectEventWithPlainArgs(TimestampEvent::Type type, const unsigned long long* args,
                                                   unsigned int value)
{
    collect(type, args, value);
}

void TimeStampCollector::collect(TimestampEvent::Type type, const unsigned long long* args, unsigned int timeStamp)
{
    // Read once, so the condition is tested against the same cycle that is recorded.
    const std::uint32_t cycleCounter = master_.getCycleCounter();
    // The condition comes before the write. An event that starts the recording is thereby its
    // first record, and one that ends it finds collecting_ cleared below and is not written twice.
    if (type == watchedType_.load(std::memory_order_relaxed)) {
        handleCondition(type, args, timeStamp, cycleCounter);
    }
    if (collecting_.load(std::memory_order_relaxed)) {
        buffer_.writeThreadSave(type, args, timeStamp, cycleCounter);
    }
}

void TimeStampCollector::handleCondition(TimestampEvent::Type type, const unsigned long long* args,
                                         unsigned int timeStamp, std::uint32_t cycleCounter)
{
    if (!collecting_.load(std::memory_order_relaxed)) {
        if (matches(startCondition_, args, cycleCounter)) {
            startCollecting();
        }
        return;
    }
    if (matches(stopCondition_, args, cycleCounter)) {
        // The event that ends the recording is its last record.
        buffer_.writeThreadSave(type, args, timeStamp, cycleCounter);
        // Arms the start condition again, so a later matching event begins a new recording and
        // empties the buffer.
        setWatchedType(kindOf(startCondition_));
        collecting_.store(false, std::memory_order_relaxed);
    }
}

// A condition cycle of 0 stands for any cycle. Missing arguments count as zeros, so a null args
// matches a condition whose five arguments are 0.
bool TimeStampCollector::matches(EventData& condition, const unsigned long long* args, std::uint32_t cycleCounter)
{
    const std::uint32_t cycle = EventDataWords::load(condition.cycleCounter);
    if (cycle != 0 && cycle != cycleCounter) {
        return false;
    }
    for (unsigned int i = 0; i < EventData::NumberOfArguments; ++i) {
        const unsigned long long given = args != nullptr ? args[i] : 0u;
        if (EventDataWords::load(condition.args[i]) != given) {
            return false;
        }
    }
    return true;
}

std::uint32_t TimeStampCollector::kindOf(EventData& condition) { return EventDataWords::load(condition.eventType); }

void TimeStampCollector::setWatchedType(std::uint32_t type)
{
    watchedType_.store(TimestampEvent::fromInt(type), std::memory_order_relaxed);
}

void TimeStampCollector::startCollecting()
{
    if (collecting_.load(std::memory_order_relaxed)) {
        return;
    }
    if (!timeSource_->isRunning()) {
        timeSource_->start();
    }
    // The flag is raised last: a writer that saw it earlier would claim a record that the reset
    // then discards.
    setWatchedType(kindOf(stopCondition_));
    buffer_.reset();
    collecting_.store(true, std::memory_order_relaxed);
}

// Stopping by hand also arms the start condition again, so a matching event can restart the
// recording.
void TimeStampCollector::stopCollecting()
{
    setWatchedType(kindOf(startCondition_));
    collecting_.store(false, std::memory_order_relaxed);
}

void TimeStampCollector::setStartCondition(const EventData& data)
{
    // Checked before it is kept: a kind that is refused only when it is used would
    // surface in the task whose event starts or stops the recording.
    const TimestampEvent::Type kind = TimestampEvent::fromInt(data.eventType);
    EventDataWords::store(startCondition_, data);
    // During a recording the watched kind belongs to the stop condition, so the new start
    // condition is only stored; the end of the recording arms it.
    if (!collecting_.load(std::memory_order_relaxed)) {
        std::printf("setStartCondition(%u,%llu,%llu)", static_cast<unsigned int>(kind), data.args[0], data.args[1]);
        setWatchedType(kind);
    }
}

void TimeStampCollector::setStopCondition(const EventData& data)
{
    const TimestampEvent::Type kind = TimestampEvent::fromInt(data.eventType);
    EventDataWords::store(stopCondition_, data);
    // While idle the condition is only stored, and startCollecting arms it.
    if (collecting_.load(std::memory_order_relaxed)) {
        setWatchedType(kind);
    }
}

void TimeStampCollector::allowOverwrite(bool allowed) { buffer_.allowOverwrite(allowed); }

bool TimeStampCollector::isOverwriteAllowed() const { return buffer_.isOverwriteAllowed(); }

bool TimeStampCollector::isOverrun() const { return buffer_.isOverrun(); }

unsigned int TimeStampCollector::numberOfEntriesInBuffer() const { return buffer_.length(); }

std::uint64_t TimeStampCollector::convertTimestampsInNanoSec(unsigned int rawValue) const
{
    return timeSource_->ticksToNanoseconds(rawValue);
}

// Keeps the bit pattern, not the number: 1.0f becomes 0x3F800000.
unsigned long long TimeStampCollector::msgArgConvert(float value) { return std::bit_cast<std::uint32_t>(value); }

unsigned long long TimeStampCollector::msgArgConvert(double value) { return std::bit_cast<std::uint64_t>(value); }

unsigned long long TimeStampCollector::msgArgConvert(const void* value)
{
    return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(value));
}

} // namespace Performance
