#pragma once

// Stamps the events of the measuring points with the Sercos cycle counter (and, for time
// stamps, the raw value of a free-running time source) and writes them into the buffer
// while recording. Recording is switched on and off by hand or by a start and a stop
// condition: an event of a given kind with given arguments, in a given cycle or in any.
//
// The recording side never blocks and never allocates. The flags and conditions are set
// from the shell while a task may be recording; each word of them is read and written
// whole, so a condition that is changed during recording may for a moment match with a
// mixture of its old and new arguments.

#include "Performance/EventData.hpp"
#include "Performance/TimestampEvent.hpp"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Os {
class OsFacadeIf;
class SystemTimeIf;
} // namespace Os

namespace Sercos::Master {
class SercosMasterFacadeIf;
} // namespace Sercos::Master

namespace Performance {

class TimeStampBuffer;

class TimeStampCollector {
public:
    // Throws PerformanceMonitorException when the OS gives no time source.
    TimeStampCollector(Os::OsFacadeIf& os, Sercos::Master::SercosMasterFacadeIf& master, TimeStampBuffer& buffer);
    virtual ~TimeStampCollector();
    TimeStampCollector(const TimeStampCollector&) = delete;
    TimeStampCollector& operator=(const TimeStampCollector&) = delete;

    // The measuring points. args: five arguments, null for five zeros. A time stamp is
    // recorded only while time stamps are collected; an event takes the given value in
    // place of the time stamp.
    void collectTimeStampWithPlainArgs(TimestampEvent::Type type, const unsigned long long* args);
    void collectEventWithPlainArgs(TimestampEvent::Type type, const unsigned long long* args, unsigned int value);

    // Starting clears the buffer (not when already recording); stopping keeps it.
    void startCollecting();
    void stopCollecting();
    // The kind of a condition is checked first: 28 or more is refused with
    // EnumException_BadIntToEnumConversion and nothing changes.
    void setStartCondition(const EventData& data);
    void setStopCondition(const EventData& data);

    void allowOverwrite(bool allowed);
    bool isOverwriteAllowed() const;
    bool isOverrun() const;
    unsigned int numberOfEntriesInBuffer() const;

    std::uint64_t convertTimestampsInNanoSec(unsigned int rawValue) const;

    bool isCollecting() const { return collecting_.load(std::memory_order_relaxed); }
    void setCollectTimeStamps(bool collect) { collectTimeStamps_.store(collect, std::memory_order_relaxed); }
    bool isCollectingTimeStamps() const { return collectTimeStamps_.load(std::memory_order_relaxed); }
    // Whether the shell may start, stop and arm; the collector itself does not look at it.
    void setEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }
    bool isEnabled() const { return enabled_.load(std::memory_order_relaxed); }
    // The kind whose events are tested against the pending condition.
    std::uint32_t getWatchedType() const { return watchedType_.load(std::memory_order_relaxed); }

    // One argument word from a typed value: unsigned values are zero-extended, signed ones
    // sign-extended, a float gives its 32 bits and a double its 64, a pointer its address.
    static unsigned long long msgArgConvert(unsigned char value) { return value; }
    static unsigned long long msgArgConvert(unsigned short value) { return value; }
    static unsigned long long msgArgConvert(unsigned int value) { return value; }
    static unsigned long long msgArgConvert(unsigned long value) { return value; }
    static unsigned long long msgArgConvert(unsigned long long value) { return value; }
    static unsigned long long msgArgConvert(bool value) { return value ? 1u : 0u; }
    static unsigned long long msgArgConvert(signed char value) { return signExtended(value); }
    static unsigned long long msgArgConvert(short value) { return signExtended(value); }
    static unsigned long long msgArgConvert(int value) { return signExtended(value); }
    static unsigned long long msgArgConvert(long value) { return signExtended(value); }
    static unsigned long long msgArgConvert(long long value) { return signExtended(value); }
    static unsigned long long msgArgConvert(float value);
    static unsigned long long msgArgConvert(double value);
    static unsigned long long msgArgConvert(const void* value);

private:
    static unsigned long long signExtended(long long value) { return static_cast<unsigned long long>(value); }

    void collect(TimestampEvent::Type type, const unsigned long long* args, unsigned int timeStamp);
    void handleCondition(TimestampEvent::Type type, const unsigned long long* args, unsigned int timeStamp,
                         std::uint32_t cycleCounter);
    bool matches(EventData& condition, const unsigned long long* args, std::uint32_t cycleCounter);
    std::uint32_t kindOf(EventData& condition);
    void setWatchedType(std::uint32_t type);

    TimeStampBuffer& buffer_;
    std::atomic<bool> collecting_{false};
    Sercos::Master::SercosMasterFacadeIf& master_;
    std::atomic<std::uint32_t> watchedType_{0};
    std::atomic<bool> collectTimeStamps_{false};
    std::unique_ptr<Os::SystemTimeIf> timeSource_;
    EventData startCondition_{};
    EventData stopCondition_{};
    std::atomic<bool> enabled_{false};
};

} // namespace Performance
