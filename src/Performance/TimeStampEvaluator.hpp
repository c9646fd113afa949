#pragma once

// Turns a stopped recording into text on standard output: the raw records, the state of
// the buffer, and timing tables that show, cycle by cycle, how long the motion cycle,
// each device and each axis spent between consecutive measuring points, as minimum,
// maximum and average over a range of cycles or line by line for each cycle, and a trace
// of each axis's state changes, errors and jobs.
//
// A table has one column per measuring point. In each cycle the first point found opens
// the line; every further point found shows the time since the one found before it.
// Durations sit between the marks "|" under the middle of the columns they join.

#include "Performance/EventData.hpp"
#include "Performance/MotionTimings.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Performance {

class TimeStampBuffer;
class TimeStampCollector;

class TimeStampEvaluator {
public:
    static constexpr std::size_t LabelSize = 12;
    static constexpr unsigned int MaxRecordsPerCycle = 100;
    static constexpr std::size_t MaxColumns = 50000;

    // One column of a timing table: the event kind it measures and its three label lines.
    struct TimingShowNode {
        std::uint32_t eventType;
        char label[3][LabelSize];
    };

    using ArgumentSet = std::array<unsigned long long, EventData::NumberOfArguments>;

    // A time in nanoseconds between two records of a cycle: negative where the later record
    // was stamped earlier (another task's), and in 64 bits, as the time source's 32-bit
    // ticks span more nanoseconds than 32 bits hold: a step that took seconds must not
    // show as a short or a negative one.
    using Nanoseconds = std::int64_t;

    // The working arrays of one table, one entry per column, all zero at first.
    struct ArraysForPrintTimingAvg {
        explicit ArraysForPrintTimingAvg(std::size_t columns);

        std::vector<Nanoseconds> current;
        std::vector<Nanoseconds> min;
        std::vector<Nanoseconds> max;
        std::vector<Nanoseconds> sum;
        std::vector<std::uint32_t> count;
        std::vector<Nanoseconds> average;
    };

    static const TimingShowNode timingNodeListMotion[7];
    static const TimingShowNode timingNodeListAxis[8];
    static const TimingShowNode timingNodeListUser[3];
    // User events are evaluated when they carry no arguments.
    static const ArgumentSet argumentMatchListUser[1];

    TimeStampEvaluator(TimeStampBuffer& buffer, TimeStampCollector& collector);
    virtual ~TimeStampEvaluator();
    TimeStampEvaluator(const TimeStampEvaluator&) = delete;
    TimeStampEvaluator& operator=(const TimeStampEvaluator&) = delete;

    // The first count records, oldest first.
    void printRaw(unsigned int count);
    // Everything below over the cycles of the recording less its first and last, which
    // were recorded only in part.
    void printShort();
    void printBufferStatus();

    void printMotionTimingAvg();
    // The devices found in the recording.
    void printDeviceCount();
    void printDeviceTimingAvg();
    // The axes found in the recording.
    void printAxisCount();
    // axis: the mapped axis number, the index in the list of axes found.
    void printAxisTimingAvg(int axis);
    void printAxisEventTrace(int axis);
    void printUserTimingAvg();

    // One line for each cycle from .. to in which the table's points were recorded. The
    // cycle counter wraps: a range whose end lies below its start runs across the wrap.
    void printMotionTimingDetailed(unsigned int from, unsigned int to);
    void printDeviceTimingDetailed(unsigned int from, unsigned int to);
    // axis -1: every axis.
    void printAxisTimingDetailed(int axis, unsigned int from, unsigned int to);
    void printUserTimingDetaild(unsigned int from, unsigned int to);

    // The motion table of printShort as figures; all 0 for an empty recording or one that
    // could not be evaluated. A time too long for the record's 32 bits reads as 0xFFFFFFFF ns,
    // the longest it can say; a negative one as its 32-bit two's complement.
    MotionTimings calculateMotionTimings();

    void findAllAxis();
    void findAllDevices();
    unsigned int getAxisCount() const { return static_cast<unsigned int>(axes_.size()); }
    unsigned int getDeviceCount() const { return static_cast<unsigned int>(devices_.size()); }

    // Prints why nothing else is printed while recording runs.
    bool checkIfCollectorIsRunning();

private:
    struct CycleRange;
    struct Recording;
    struct Table;
    struct Evaluation;

    Recording takeRecording() const;
    void findAllAxis(const Recording& recording);
    void findAllDevices(const Recording& recording);
    void printDeviceCount(const Recording& recording);
    void printAxisCount(const Recording& recording);
    void printUserTimingAvg(const Recording& recording);
    void printDeviceTimingAvg(const Recording& recording);
    void printAxisHeading(unsigned int axis, unsigned int from, unsigned int to) const;
    void printAxisEventTrace(const Recording& recording, unsigned int axis);
    void printEventTraceForCycle(const Recording& recording, std::size_t begin, std::size_t end,
                                 unsigned long long axisHandle);

    Table motionTable() const;
    Table userTable() const;
    Table axisTable(unsigned int axis) const;
    Table deviceTable(std::uint32_t beginType, const TimingShowNode& closingNode) const;

    Evaluation evaluate(const Recording& recording, const Table& table, const CycleRange& range) const;
    // From the record stamped `from` to the one stamped `to`, as the time source ran: its
    // 32-bit ticks wrap.
    Nanoseconds timeBetween(std::uint32_t from, std::uint32_t to) const;
    void getTimingForLine(const Recording& recording, const Table& table, const std::uint32_t* indices,
                          std::size_t gathered, std::vector<Nanoseconds>& values) const;
    void printTimingAvg(const Recording& recording, const Table& table, const CycleRange& range) const;
    void printTimingDetaild(const Recording& recording, const Table& table, const CycleRange& range) const;
    static void printTimingHeader(const char* const titles[3], const Table& table);
    static void printTimingLine(const char* title, const std::vector<Nanoseconds>& values);
    static void middlePrint(const char* text, int width);

    TimeStampBuffer& buffer_;
    TimeStampCollector& collector_;
    // The IEC handles of the axes found, in the order found.
    std::vector<unsigned long long> axes_;
    // The five arguments that name each device found, in the order found.
    std::vector<ArgumentSet> devices_;
};

} // namespace Performance
