/*
 * Turns a finished recording into text tables and into figures for the PLC. takeRecording copies
 * the buffer and orders the records by cycle; a Table then names the columns and the arguments
 * that a record must carry. forEachGatheredCycle picks the fitting records of each cycle,
 * getTimingForLine turns them into times between neighbouring columns, and evaluate or
 * printTimingDetaild consumes the lines. The axes and devices found in a recording are kept in
 * axes_ and devices_, so they must be searched for before an axis or device table is built.
 */
#include "Performance/TimeStampEvaluator.hpp"

#include "Performance/CountSources.hpp"
#include "Performance/TimeStampBuffer.hpp"
#include "Performance/TimeStampCollector.hpp"
#include "Performance/TimestampEvent.hpp"

#include "Util/Exceptions.hpp"
#include "Util/WrappingCount.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Performance {

namespace {

using Nanoseconds = TimeStampEvaluator::Nanoseconds;

// A column's value in one cycle: the start of the line, no value, or a time in ns. No time
// between two 32-bit tick counts reaches the start mark.
constexpr Nanoseconds StartOfLine = std::numeric_limits<Nanoseconds>::min();
// Since 0 is the mark for a missing value, a step that comes to exactly 0 ns is treated as missing
// as well.
constexpr Nanoseconds NoValue = 0;
// One separator and a label of LabelWidth characters: 1 + 11 = 12. The header and the value lines
// rely on this sum to stay aligned.
constexpr int ColumnWidth = 12;
constexpr int LabelWidth = 11;
// Checked before an entry is added, so a line may run past this length by the entry that crosses
// it.
constexpr int TraceLineLength = 80;

// Separates the two marks from real times, so that marks are never added up or compared as times.
enum class Role { startOfLine, noValue, value };

// A time longer than the debug record's 32 bits hold reads as the largest they hold: its
// lower bits alone would tell of a shorter step. A negative time (and the start mark) reads
// as the two's complement of its 32-bit value, as it always did.
std::uint32_t toRecordFigure(Nanoseconds value)
{
    // For example, 5,000,000,000 ns becomes 4,294,967,295.
    if (value >= 0) {
        return static_cast<std::uint32_t>(
            std::min<Nanoseconds>(value, std::numeric_limits<std::uint32_t>::max()));
    }
    // For example, -5 becomes 0xFFFFFFFB, while the start mark and anything below -2^31 become
    // 0x80000000.
    return static_cast<std::uint32_t>(
        static_cast<std::int32_t>(std::max<Nanoseconds>(value, std::numeric_limits<std::int32_t>::min())));
}

Role roleOf(Nanoseconds value)
{
    if (value == StartOfLine) {
        return Role::startOfLine;
    }
    return value == NoValue ? Role::noValue : Role::value;
}

// In this and the following name tables the position is the recorded number, so entries may not be
// reordered or dropped. Here the number 2 reads as "standstill".
const char* const plcOpenStateNames[] = {"errorStop", "disabled",       "standstill",       "stopping",
                                         "homing",    "discreteMotion", "continuousMotion", "synchronizedMotion"};

// "Unknown" stands at 14 and again at 18. Both places are needed, as they keep the later names at
// their numbers, such as "Idle" at 20.
const char* const jobTypeNames[] = {"MoveVel",
                                    "Halt",
                                    "Positioning",
                                    "Relative",
                                    "Absolute",
                                    "Phasing",
                                    "Superimpose",
                                    "Stop",
                                    "ErrorStop",
                                    "HoldOn",
                                    "Additive",
                                    "Gear",
                                    "Cam",
                                    "Custom",
                                    "Unknown",
                                    "ControllerBasedHomingDigitalInput",
                                    "ControllerBasedHomingTouchProbe",
                                    "TorqueHoming",
                                    "Unknown",
                                    "MultiAxisGroupSlaveChannel",
                                    "Idle"};

const char* const jobStateNames[] = {"idle", "scheduledToBeExecuted", "executing",
                                     "steady", "done", "aborted",
                                     "error", "scheduledToBeAborted", "scheduledToBeDone"};

const char* const errorSourceNames[] = {"NoErrorSource",
                                        "UndefinedErrorSource",
                                        "McCamIn",
                                        "McGearIn",
                                        "McPhasingAbsolute",
                                        "McAbortTrigger",
                                        "McCustomJob",
                                        "McHalt",
                                        "McHome",
                                        "McMoveAbsolute",
                                        "McMoveAdditive",
                                        "McMoveRelative",
                                        "McMoveVelocity",
                                        "McPower",
                                        "McReset",
                                        "McSetPosition",
                                        "McStop",
                                        "McTouchProbe",
                                        "AxisLimits",
                                        "AxisModulo",
                                        "ErrorStopRamp",
                                        "AbsolutePositioning",
                                        "InternalFirmware",
                                        "RealTimeTask",
                                        "PlcApplication",
                                        "McMoveSuperimposed",
                                        "AxisPositioningJob",
                                        "MotionJobNotClassified",
                                        "ErrorStop",
                                        "StoppingJob",
                                        "Encoder",
                                        "FbMultiAxisGroup",
                                        "McTorqueControl",
                                        "DrivePosControl",
                                        "FbHomingDigitalInput",
                                        "CommonChangeVelocityCalculation",
                                        "FbHomingTouchProbe",
                                        "FbHomingTorque",
                                        "Drive"};

// The array's length is deduced from the table, so the bound follows when a name is added. A
// number at or past it throws instead of reading beyond the table; for the eight PLCopen states, 7
// is the last one accepted. The exception ends the print in progress.
template <std::size_t N>
const char* nameOf(const char* const (&names)[N], unsigned long long index, const char* failureText)
{
    if (index >= N) {
        throw Util::EnumException_BadIntToEnumConversion(failureText);
    }
    return names[index];
}

const char* plcOpenStateName(unsigned long long state)
{
    return nameOf(plcOpenStateNames, state, "Axis::PlcOpen::State type could not be converted");
}

const char* jobTypeName(unsigned long long type)
{
    return nameOf(jobTypeNames, type, "MotionJobType type could not be converted");
}

const char* jobStateName(unsigned long long state)
{
    return nameOf(jobStateNames, state, "JobState::Type type could not be converted");
}

const char* errorSourceName(unsigned long long source)
{
    return nameOf(errorSourceNames, source, "Return value could not be converted");
}

// How the 32-bit target prints the lower half of an argument with "%li".
long lowerHalfAsLong(unsigned long long value)
{
    // The step through 32 signed bits gives the same result where long has 64 bits:
    // 0x00000005FFFFFFFF yields -1 on either.
    return static_cast<long>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
}

// The other part of the same word: 0x00000005FFFFFFFF yields 5.
unsigned long long upperHalf(unsigned long long value) { return value >> 32; }

// Device identity: argument 1 the device kind, 2 the bus, 3 the address (and, for an
// encoder on Sercos, the IDN in the upper half).
enum : unsigned long long { SafetyLogicController = 1, Drive = 2, Encoder = 3 };
enum : unsigned long long { SercosBus = 1, EventTriggered = 2 };

// Unlike nameOf, the device texts do not throw for a number they do not know, so a list or table
// with an unfamiliar device is still printed to its end.
const char* deviceKindName(unsigned long long kind)
{
    switch (kind) {
    case SafetyLogicController:
        return "SLC";
    case Drive:
        return "Drive";
    case Encoder:
        return "Encoder";
    default:
        return "Unknown";
    }
}

const char* busName(unsigned long long bus)
{
    switch (bus) {
    case SercosBus:
        return "Sercos";
    case EventTriggered:
        return "Event triggered";
    default:
        return "Unknown";
    }
}

const char* addressName(unsigned long long bus)
{
    switch (bus) {
    case SercosBus:
        return "TopoAddress";
    case EventTriggered:
        return "EventId";
    default:
        return "";
    }
}

// Text that does not fit is cut, and the label is terminated in any case.
void setLabel(char (&label)[TimeStampEvaluator::LabelSize], const char* text)
{
    std::snprintf(label, sizeof(label), "%s", text);
}

// The texts are copied into the node, so callers may pass buffers that live only for the call, as
// deviceTable does with its address.
TimeStampEvaluator::TimingShowNode node(std::uint32_t type, const char* line1, const char* line2, const char* line3)
{
    TimeStampEvaluator::TimingShowNode result{type, {}};
    setLabel(result.label[0], line1);
    setLabel(result.label[1], line2);
    setLabel(result.label[2], line3);
    return result;
}

// Relies on the three user events having consecutive numbers.
bool isUserEvent(std::uint32_t type)
{
    return type >= TimestampEvent::UserEvent1 && type <= TimestampEvent::UserEvent3;
}

// Relies on the axis events lying together in the enumeration. A kind inserted between these two
// ends would enter the axis trace as well, where the switch prints what it does not name as an
// exception.
bool isAxisEvent(std::uint32_t type)
{
    return type >= TimestampEvent::AxisState && type <= TimestampEvent::Exception;
}

// Calls visit(cycle, indices, count) for every cycle of the range, in the order the
// counter ran through them, with the records of that cycle (at most MaxRecordsPerCycle, in
// buffer order) whose arguments equal one of the table's argument sets; cycles without
// such records are skipped.
template <typename Recording, typename Table, typename Range, typename Visit>
void forEachGatheredCycle(const Recording& recording, const Table& table, const Range& range, Visit visit)
{
    // Without an argument set no record could match, so the walk is spared.
    if (table.argumentSets.empty()) {
        return;
    }
    std::uint32_t gathered[TimeStampEvaluator::MaxRecordsPerCycle];
    const std::vector<std::uint32_t>& order = recording.byCycle;
    std::size_t begin = 0;
    while (begin < order.size()) {
        const std::uint32_t cycle = recording.records[order[begin]].cycleCounter;
        std::size_t end = begin;
        // Records of one cycle are neighbours in byCycle, so a single pass finds each group as
        // begin .. end, with end excluded.
        while (end < order.size() && recording.records[order[end]].cycleCounter == cycle) {
            ++end;
        }
        if (range.contains(cycle)) {
            std::size_t count = 0;
            // Once the array is full, the remaining records of the cycle are left out; the array
            // is never overrun.
            for (std::size_t i = begin; i < end && count < TimeStampEvaluator::MaxRecordsPerCycle; ++i) {
                const EventData& record = recording.records[order[i]];
                for (const TimeStampEvaluator::ArgumentSet& set : table.argumentSets) {
                    if (std::equal(set.begin(), set.end(), record.args)) {
                        gathered[count++] = order[i];
                        // One matching set is enough. Without leaving here, a record that equals
                        // two sets would be gathered twice and could fill two columns.
                        break;
                    }
                }
            }
            if (count > 0) {
                visit(cycle, gathered, count);
            }
        }
        begin = end;
    }
}

} // namespace

// The order of the nodes is the order of the columns, and a time is measured from the nearest
// filled column to the left. Moving a node therefore changes what its neighbours measure, and also
// which step calculateMotionTimings reports.
const TimeStampEvaluator::TimingShowNode TimeStampEvaluator::timingNodeListMotion[7] = {
    {TimestampEvent::MotionCycleReadCyclicData, {"read", "cyclic", "data"}},
    {TimestampEvent::MotionCycleUpdateDeviceStatus, {"update", "device", "status"}},
    {TimestampEvent::MotionCycleCalculateValues, {"calculate", "values", ""}},
    {TimestampEvent::MotionCycleControlDeviceStatus, {"control", "device", "status"}},
    {TimestampEvent::MotionCycleWriteCyclicData, {"write", "cyclic", "data"}},
    {TimestampEvent::MotionCycleWriteAcyclicData, {"write", "acyclic", "data"}},
    {TimestampEvent::MotionCycleFinished, {"motion", "cycle", "finished"}}};

// The longest words here, "calculation" and "coordinator", have 11 characters and just fill a
// column. A longer one would push the rest of its header row to the right.
const TimeStampEvaluator::TimingShowNode TimeStampEvaluator::timingNodeListAxis[8] = {
    {TimestampEvent::AxisStartDeviceHandling, {"start", "device", "handling"}},
    {TimestampEvent::AxisStartHoming, {"", "start", "homing"}},
    {TimestampEvent::AxisStartPositionCalculation, {"start", "position", "calculation"}},
    {TimestampEvent::AxisEnterMotionCoordinator, {"enter", "motion", "coordinator"}},
    {TimestampEvent::AxisEnterMovementDeliverer, {"enter", "movement", "deliverer"}},
    {TimestampEvent::AxisLeaveMovementDeliverer, {"leave", "movement", "deliverer"}},
    {TimestampEvent::AxisStartDriveControl, {"start", "drive", "control"}},
    {TimestampEvent::AxisCyclicPartFinished, {"axis", "cyclic", "finished"}}};

const TimeStampEvaluator::TimingShowNode TimeStampEvaluator::timingNodeListUser[3] = {
    {TimestampEvent::UserEvent1, {"user", "event", "1"}},
    {TimestampEvent::UserEvent2, {"user", "event", "2"}},
    {TimestampEvent::UserEvent3, {"user", "event", "3"}}};

// Only user events whose five arguments are all 0 enter the user table.
const TimeStampEvaluator::ArgumentSet TimeStampEvaluator::argumentMatchListUser[1] = {{0, 0, 0, 0, 0}};

// The cycles from .. to as the counter ran through them: a range whose end lies below its
// start runs across the counter's wrap.
struct TimeStampEvaluator::CycleRange {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    // Needed because two ends cannot express an empty range. With all records in cycle 10 the
    // inner range would be 11 .. 9, which reads as nearly the whole counter across its wrap.
    bool empty = false;

    bool contains(std::uint32_t cycle) const { return !empty && Util::isCountWithin(cycle, from, to); }
};

// The records of a stopped recording, oldest first, and their order by cycle.
struct TimeStampEvaluator::Recording {
    // Copies of the buffer's records, so every section printed from one Recording is based on the
    // same data.
    std::vector<EventData> records;
    // Indices into records in the order the counter ran through their cycles, across its
    // wrap; in buffer order within a cycle.
    std::vector<std::uint32_t> byCycle;
    // The cycles of the short evaluation: all but the first and the last.
    CycleRange inner{0, 0, true};
};

// The two lists are not paired by position. The argument sets decide which records of a cycle are
// gathered, and the nodes then pick among them by event kind alone.
struct TimeStampEvaluator::Table {
    std::vector<TimingShowNode> nodes;
    std::vector<ArgumentSet> argumentSets;
};

struct TimeStampEvaluator::Evaluation {
    explicit Evaluation(std::size_t columns) : arrays(columns), roles(columns, Role::noValue) {}

    ArraysForPrintTimingAvg arrays;
    // Each column's role in the first cycle; a sum of times before and after their
    // reference could come to 0 and so cannot tell it.
    std::vector<Role> roles;
    // Counts only cycles in which at least one record fitted the table. At 0 the arrays hold
    // nothing but zeros.
    unsigned int cycles = 0;
    // The role of the last column compared in the last cycle differed from its role in
    // the first cycle: the table cannot be read as min, max and average.
    bool unusable = false;
};

TimeStampEvaluator::ArraysForPrintTimingAvg::ArraysForPrintTimingAvg(std::size_t columns)
    : current(columns), min(columns), max(columns), sum(columns), count(columns), average(columns)
{
}

TimeStampEvaluator::TimeStampEvaluator(TimeStampBuffer& buffer, TimeStampCollector& collector)
    : buffer_(buffer), collector_(collector)
{
}

TimeStampEvaluator::~TimeStampEvaluator() = default;

// Takes the length once and copies that many records, oldest first. An empty buffer gives an empty
// Recording whose inner range is marked empty.
TimeStampEvaluator::Recording TimeStampEvaluator::takeRecording() const
{
    Recording recording;
    const unsigned int length = buffer_.length();
    recording.records.reserve(length);
    recording.byCycle.reserve(length);
    // How far the counter had run at each record since the first, carried from record to
    // record across its wrap; a record that a task stamped just before the one written
    // ahead of it lies before that one.
    std::vector<std::int64_t> ran;
    // 64 bits wide, as the distances of a long recording may add up to more than 32 bits hold.
    ran.reserve(length);
    for (unsigned int i = 0; i < length; ++i) {
        recording.records.push_back(*buffer_.read(i));
        recording.byCycle.push_back(i);
        // Cycles 0xFFFFFFFE, 0xFFFFFFFF and 1 give 0, 1 and 3, so they keep their order, where
        // sorting by the counter itself would put 1 first. Cycles 100, 101 and 100 give 0, 1 and
        // 0, which moves the late third record back beside the first.
        ran.push_back(i == 0 ? 0
                             : ran.back() + Util::countDistance(recording.records[i - 1].cycleCounter,
                                                                recording.records[i].cycleCounter));
    }
    // Must be stable: equal distances mean the same cycle, and there the buffer order decides
    // which record a column gets.
    std::stable_sort(recording.byCycle.begin(), recording.byCycle.end(),
                     [&ran](std::uint32_t a, std::uint32_t b) { return ran[a] < ran[b]; });
    if (length > 0) {
        // Recording may have begun or ended in the middle of a cycle, so the outermost two are
        // left out of the statistics. Records from cycle 100 to 200 give 101 .. 199.
        recording.inner.from = recording.records.front().cycleCounter + 1u;
        recording.inner.to = recording.records.back().cycleCounter - 1u;
        // Fewer than two counts between the first and the last record leave no cycle in between.
        // At exactly two, as with 10 and 12, cycle 11 remains.
        recording.inner.empty = ran.back() < 2;
    }
    return recording;
}

// Answers true after telling the user to stop first; callers then return without printing a table.
bool TimeStampEvaluator::checkIfCollectorIsRunning()
{
    if (!collector_.isCollecting()) {
        return false;
    }
    std::printf("Function is not available while performance monitor is running.\n");
    std::printf("Please call \"pmStop()\" and try again.\n");
    return true;
}

void TimeStampEvaluator::printRaw(unsigned int count)
{
    std::printf("Raw data stored in buffer:\n");
    std::printf("  SercosCycle- Event : TimeStamp  :    Argument1     -    Argument2     -    Argument3     -    "
                "Argument4     -    Argument5\n");
    // Limits the count to what can be read, because read throws for an index past the last record.
    const unsigned int n = std::min(count, buffer_.length());
    for (unsigned int i = 0; i < n; ++i) {
        const EventData& record = *buffer_.read(i);
        std::printf("  %10lu - %5lu : %10lu : %16llu - %16llu - %16llu - %16llu - %16llu\n",
                    static_cast<unsigned long>(record.cycleCounter), static_cast<unsigned long>(record.eventType),
                    static_cast<unsigned long>(collector_.convertTimestampsInNanoSec(record.timeStamp)),
                    record.args[0], record.args[1], record.args[2], record.args[3], record.args[4]);
    }
}

void TimeStampEvaluator::printBufferStatus()
{
    std::printf("  Buffer level: %u of %u entries used\n", buffer_.length(), buffer_.maxEntries());
    if (buffer_.isOverwriteAllowed()) {
        std::printf("  Buffer mode is \"keep newest\" (ring buffer)\n");
    } else {
        std::printf("  Buffer mode is \"keep oldest\" (recording ends when buffer is full)\n");
    }
    if (buffer_.isOverrun()) {
        std::printf("  Buffer overrun has occurred\n");
    }
}

void TimeStampEvaluator::printShort()
{
    if (checkIfCollectorIsRunning()) {
        return;
    }
    const Recording recording = takeRecording();
    // An empty recording has no cycles to name, so the headings with a range are left out. The
    // counts are still printed and report that nothing was found.
    const bool recorded = !recording.records.empty();
    printUserTimingAvg(recording);
    if (recorded) {
        std::printf("Timing for Motion Cycle from Sercos cycle %u to Sercos cycle %u\n", recording.inner.from,
                    recording.inner.to);
        printTimingAvg(recording, motionTable(), recording.inner);
    }
    // Must precede the device timing, since it fills devices_, from which the device tables take
    // their columns.
    printDeviceCount(recording);
    if (recorded) {
        std::printf("Timing for devices from Sercos cycle %u to Sercos cycle %u\n", recording.inner.from,
                    recording.inner.to);
        printDeviceTimingAvg(recording);
    }
    // Fills axes_, over which the loop below runs.
    printAxisCount(recording);
    for (unsigned int axis = 0; axis < axes_.size(); ++axis) {
        printAxisHeading(axis, recording.inner.from, recording.inner.to);
        printTimingAvg(recording, axisTable(axis), recording.inner);
        printAxisEventTrace(recording, axis);
    }
}

void TimeStampEvaluator::printMotionTimingAvg()
{
    const Recording recording = takeRecording();
    printTimingAvg(recording, motionTable(), recording.inner);
}

void TimeStampEvaluator::printUserTimingAvg() { printUserTimingAvg(takeRecording()); }

void TimeStampEvaluator::printUserTimingAvg(const Recording& recording)
{
    // Looks at the whole recording and at any arguments, whereas the table takes only the inner
    // cycles and zero arguments. A header without lines below it is therefore possible.
    const bool userEventRecorded = std::any_of(recording.records.begin(), recording.records.end(),
                                               [](const EventData& record) { return isUserEvent(record.eventType); });
    if (!userEventRecorded) {
        std::printf("  No time stamps added by the user available - skip it\n\n");
        return;
    }
    std::printf("User Timing from Sercos cycle %u to Sercos cycle %u:\n", recording.inner.from, recording.inner.to);
    printTimingAvg(recording, userTable(), recording.inner);
}

void TimeStampEvaluator::printDeviceCount() { printDeviceCount(takeRecording()); }

// Searches for the devices itself and leaves them in devices_ for a device table built afterwards.
void TimeStampEvaluator::printDeviceCount(const Recording& recording)
{
    findAllDevices(recording);
    std::printf("Following devices found in log:\n");
    if (devices_.empty()) {
        std::printf("  No devices found\n");
        return;
    }
    for (const ArgumentSet& device : devices_) {
        // Stays empty for an unknown bus. The longest text has 34 characters, because the upper
        // half of an argument never needs more than 8 hex digits.
        char with[48] = "";
        if (device[1] == SercosBus && device[0] == Encoder) {
            std::snprintf(with, sizeof(with), "with IDN 0x%08llx at Device with", upperHalf(device[2]));
        } else if (device[1] == SercosBus || device[1] == EventTriggered) {
            std::snprintf(with, sizeof(with), "with");
        }
        // An encoder on Sercos with the third argument 0x0000000500000007 reads "Encoder Sercos
        // with IDN 0x00000005 at Device with TopoAddress 7".
        std::printf("  %s %s %s %s %li\n", deviceKindName(device[0]), busName(device[1]), with,
                    addressName(device[1]), lowerHalfAsLong(device[2]));
    }
}

void TimeStampEvaluator::printDeviceTimingAvg()
{
    const Recording recording = takeRecording();
    findAllDevices(recording);
    printDeviceTimingAvg(recording);
}

// Expects devices_ to have been filled from the same recording. Both tables have the same device
// columns and differ in the event that opens a device's part and in the closing column.
void TimeStampEvaluator::printDeviceTimingAvg(const Recording& recording)
{
    std::printf("Timing for Device update status\n");
    printTimingAvg(recording,
                   deviceTable(TimestampEvent::DeviceUpdateStatusBegin,
                               node(TimestampEvent::DeviceUpdateStatusFinished, "Device", "Update", "Finished")),
                   recording.inner);
    std::printf("Timing for Control Device\n");
    printTimingAvg(recording,
                   deviceTable(TimestampEvent::DeviceControlBegin,
                               node(TimestampEvent::DeviceControlFinished, "Control", "Device", "Finished")),
                   recording.inner);
}

void TimeStampEvaluator::printAxisCount() { printAxisCount(takeRecording()); }

void TimeStampEvaluator::printAxisCount(const Recording& recording)
{
    findAllAxis(recording);
    std::printf("Following axis found in log:\n");
    if (axes_.empty()) {
        std::printf("  No axis found\n");
        return;
    }
    // The mapped number is the position in axes_, so it is valid for this recording only; another
    // recording may meet the axes in a different order.
    for (unsigned int axis = 0; axis < axes_.size(); ++axis) {
        std::printf("  IEC axis handle: 0x%08llx - mapped axis num: %u\n", axes_[axis], axis);
    }
}

void TimeStampEvaluator::printAxisHeading(unsigned int axis, unsigned int from, unsigned int to) const
{
    std::printf("Timing for axis with IEC handle: 0x%08llx - mapped axis num: %u\n", axes_[axis], axis);
    std::printf("From Sercos cycle %u to Sercos cycle %u\n", from, to);
}

void TimeStampEvaluator::printAxisTimingAvg(int axis)
{
    const Recording recording = takeRecording();
    findAllAxis(recording);
    // A number that no axis of this recording has ends the call without output, unlike the
    // detailed print, which lists the axes that can be asked for.
    if (axis < 0 || static_cast<unsigned int>(axis) >= axes_.size()) {
        return;
    }
    printTimingAvg(recording, axisTable(static_cast<unsigned int>(axis)), recording.inner);
}

void TimeStampEvaluator::printAxisEventTrace(int axis)
{
    const Recording recording = takeRecording();
    findAllAxis(recording);
    if (axis < 0 || static_cast<unsigned int>(axis) >= axes_.size()) {
        return;
    }
    printAxisEventTrace(recording, static_cast<unsigned int>(axis));
}

// Goes through all cycles, including the first and the last that the averages leave out, as single
// events are of interest even where a cycle is incomplete.
void TimeStampEvaluator::printAxisEventTrace(const Recording& recording, unsigned int axis)
{
    const std::vector<std::uint32_t>& order = recording.byCycle;
    std::size_t begin = 0;
    while (begin < order.size()) {
        const std::uint32_t cycle = recording.records[order[begin]].cycleCounter;
        std::size_t end = begin;
        while (end < order.size() && recording.records[order[end]].cycleCounter == cycle) {
            ++end;
        }
        printEventTraceForCycle(recording, begin, end, axes_[axis]);
        begin = end;
    }
}

void TimeStampEvaluator::printEventTraceForCycle(const Recording& recording, std::size_t begin, std::size_t end,
                                                 unsigned long long axisHandle)
{
    bool lineStarted = false;
    int printed = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const EventData& record = recording.records[recording.byCycle[i]];
        // The first argument of an axis event is the handle of the axis it belongs to.
        if (!isAxisEvent(record.eventType) || record.args[0] != axisHandle) {
            continue;
        }
        // The cycle heads the line only once a fitting event turns up, so cycles without one leave
        // no trace.
        if (!lineStarted) {
            // The counter's value as it stands, unsigned: a long run takes it past 2^31.
            printed = std::printf("  SercosCycle:%u", static_cast<unsigned int>(record.cycleCounter));
            lineStarted = true;
        } else if (printed > TraceLineLength) {
            std::printf("\n    ");
            // The length of the indent just written, from which the new line's length is counted
            // on.
            printed = 4;
        }
        // Read as signed, so an Id whose 64 bits are all set prints as -1.
        const auto id = static_cast<long long>(record.args[1]);
        // Names are looked up before printf runs. For a number without a name the exception leaves
        // the line as far as it got, and nothing of the failing entry appears.
        switch (record.eventType) {
        case TimestampEvent::AxisState:
            printed += std::printf(" > AxisState(%s)", plcOpenStateName(record.args[1]));
            break;
        case TimestampEvent::ErrorOnAxis:
            printed += std::printf(" > ErrorOnAxis(Id:%lli,Source:%s)", id, errorSourceName(record.args[2]));
            break;
        case TimestampEvent::UserStartedJob:
            printed += std::printf(" > UserStartJob(%s)", jobTypeName(record.args[1]));
            break;
        case TimestampEvent::Job: {
            // Looked up in a statement of its own so that the type is checked before the state;
            // the order in which arguments of one call are evaluated is not fixed.
            const char* const type = jobTypeName(record.args[1]);
            printed += std::printf(" > Job:%s(%s)", type, jobStateName(record.args[2]));
            break;
        }
        default:
            printed += std::printf(" > Exception(Id:%lli,Source:%s)", id, errorSourceName(record.args[2]));
            break;
        }
    }
    if (lineStarted) {
        std::printf("\n");
    }
}

void TimeStampEvaluator::printMotionTimingDetailed(unsigned int from, unsigned int to)
{
    if (checkIfCollectorIsRunning()) {
        return;
    }
    const Recording recording = takeRecording();
    std::printf("Timing for motion cycle from Sercos cycle %u to Sercos cycle %u\n", from, to);
    // The limits are taken as given. A range of 4294967290 .. 5 runs across the wrap and covers
    // twelve cycles.
    printTimingDetaild(recording, motionTable(), CycleRange{from, to, false});
}

void TimeStampEvaluator::printDeviceTimingDetailed(unsigned int from, unsigned int to)
{
    if (checkIfCollectorIsRunning()) {
        return;
    }
    const Recording recording = takeRecording();
    // Searches the whole recording and not just the range, so the columns stay the same whichever
    // cycles are asked for.
    findAllDevices(recording);
    std::printf("Timing for Device update status\n");
    printTimingDetaild(recording,
                       deviceTable(TimestampEvent::DeviceUpdateStatusBegin,
                                   node(TimestampEvent::DeviceUpdateStatusFinished, "Device", "Update", "Finished")),
                       CycleRange{from, to, false});
    std::printf("Timing for Control Device\n");
    printTimingDetaild(recording,
                       deviceTable(TimestampEvent::DeviceControlBegin,
                                   node(TimestampEvent::DeviceControlFinished, "Control", "Device", "Finished")),
                       CycleRange{from, to, false});
}

void TimeStampEvaluator::printAxisTimingDetailed(int axis, unsigned int from, unsigned int to)
{
    if (checkIfCollectorIsRunning()) {
        return;
    }
    const Recording recording = takeRecording();
    findAllAxis(recording);
    // Must be asked before the check below, which refuses negative numbers. It is the value that
    // pmPrintTimingAxis passes for every axis.
    if (axis == -1) {
        for (unsigned int each = 0; each < axes_.size(); ++each) {
            printAxisHeading(each, from, to);
            printTimingDetaild(recording, axisTable(each), CycleRange{from, to, false});
        }
        return;
    }
    if (axis < 0 || static_cast<unsigned int>(axis) >= axes_.size()) {
        std::printf("Requested axis: %u is not available\n", static_cast<unsigned int>(axis));
        printAxisCount(recording);
        return;
    }
    printAxisHeading(static_cast<unsigned int>(axis), from, to);
    printTimingDetaild(recording, axisTable(static_cast<unsigned int>(axis)), CycleRange{from, to, false});
}

void TimeStampEvaluator::printUserTimingDetaild(unsigned int from, unsigned int to)
{
    if (checkIfCollectorIsRunning()) {
        return;
    }
    const Recording recording = takeRecording();
    std::printf("User Timing:\n");
    printTimingDetaild(recording, userTable(), CycleRange{from, to, false});
}

// Gives the same figures as the averaged motion table, but as numbers. An empty recording or an
// unusable evaluation returns the timings as they were constructed; if no inner cycle has motion
// records, the figures are 0.
MotionTimings TimeStampEvaluator::calculateMotionTimings()
{
    MotionTimings timings;
    const Recording recording = takeRecording();
    if (recording.records.empty()) {
        return timings;
    }
    const Evaluation evaluation = evaluate(recording, motionTable(), recording.inner);
    if (evaluation.unusable) {
        return timings;
    }
    // The first column opens the line and has no time of its own.
    for (unsigned int step = 0; step < MotionTimings::NumberOfSteps; ++step) {
        // Step 0 is thus the time up to "update device status", counted from "read cyclic data"
        // when both were recorded.
        const std::size_t column = step + 1;
        timings.steps[step].average = toRecordFigure(evaluation.arrays.average[column]);
        timings.steps[step].minimum = toRecordFigure(evaluation.arrays.min[column]);
        timings.steps[step].maximum = toRecordFigure(evaluation.arrays.max[column]);
    }
    return timings;
}

void TimeStampEvaluator::findAllAxis() { findAllAxis(takeRecording()); }

// Collects distinct handles in the order in which they first appear, and stops when as many are
// found as CountSources reports axes. Only the four kinds named below introduce an axis; an axis
// known solely from other events is not listed.
void TimeStampEvaluator::findAllAxis(const Recording& recording)
{
    axes_.clear();
    const std::uint32_t room = CountSources::numberOfAxes();
    for (const EventData& record : recording.records) {
        if (axes_.size() >= room) {
            break;
        }
        switch (record.eventType) {
        case TimestampEvent::AxisStartDeviceHandling:
        case TimestampEvent::AxisState:
        case TimestampEvent::Job:
        case TimestampEvent::Exception:
            if (std::find(axes_.begin(), axes_.end(), record.args[0]) == axes_.end()) {
                axes_.push_back(record.args[0]);
            }
            // Leaves only the switch; the loop goes on with the next record.
            break;
        default:
            break;
        }
    }
}

void TimeStampEvaluator::findAllDevices() { findAllDevices(takeRecording()); }

// Compares all five arguments, so two encoders at one address with different IDNs count as two
// devices. Only the begin of a status update introduces a device, and its columns then serve the
// control table too.
void TimeStampEvaluator::findAllDevices(const Recording& recording)
{
    devices_.clear();
    const std::uint32_t room = CountSources::numberOfDevices();
    for (const EventData& record : recording.records) {
        if (devices_.size() >= room) {
            break;
        }
        if (record.eventType != TimestampEvent::DeviceUpdateStatusBegin) {
            continue;
        }
        ArgumentSet identity;
        std::copy(std::begin(record.args), std::end(record.args), identity.begin());
        if (std::find(devices_.begin(), devices_.end(), identity) == devices_.end()) {
            devices_.push_back(identity);
        }
    }
}

// The single argument set of zeros admits only motion events recorded without arguments.
TimeStampEvaluator::Table TimeStampEvaluator::motionTable() const
{
    return Table{std::vector<TimingShowNode>(std::begin(timingNodeListMotion), std::end(timingNodeListMotion)),
                 std::vector<ArgumentSet>(1, ArgumentSet{})};
}

TimeStampEvaluator::Table TimeStampEvaluator::userTable() const
{
    return Table{std::vector<TimingShowNode>(std::begin(timingNodeListUser), std::end(timingNodeListUser)),
                 std::vector<ArgumentSet>(std::begin(argumentMatchListUser), std::end(argumentMatchListUser))};
}

// The index must lie below axes_.size(); callers check it or take it from a loop over axes_. The
// set demands the axis handle followed by four zeros, which keeps the events of other axes out of
// the table.
TimeStampEvaluator::Table TimeStampEvaluator::axisTable(unsigned int axis) const
{
    return Table{std::vector<TimingShowNode>(std::begin(timingNodeListAxis), std::end(timingNodeListAxis)),
                 std::vector<ArgumentSet>(1, ArgumentSet{axes_[axis], 0, 0, 0, 0})};
}

// Builds one column per device, all with the same begin event, and a closing column. Two devices
// give three nodes and three argument sets. The closing column is the last one, so it is the first
// to go when there are more columns than MaxColumns.
TimeStampEvaluator::Table TimeStampEvaluator::deviceTable(std::uint32_t beginType,
                                                          const TimingShowNode& closingNode) const
{
    Table table;
    table.nodes.reserve(devices_.size() + 1);
    table.argumentSets.reserve(devices_.size() + 1);
    for (const ArgumentSet& device : devices_) {
        char address[LabelSize];
        std::snprintf(address, sizeof(address), "%li", lowerHalfAsLong(device[2]));
        table.nodes.push_back(node(beginType, deviceKindName(device[0]), addressName(device[1]), address));
        table.argumentSets.push_back(device);
    }
    // The closing point carries no arguments.
    table.nodes.push_back(closingNode);
    table.argumentSets.push_back(ArgumentSet{});
    return table;
}

TimeStampEvaluator::Evaluation TimeStampEvaluator::evaluate(const Recording& recording, const Table& table,
                                                            const CycleRange& range) const
{
    // At least one column, so that the first element exists for the error line, and at most
    // MaxColumns, which the header observes too.
    const std::size_t columns = std::clamp<std::size_t>(table.nodes.size(), 1, MaxColumns);
    Evaluation evaluation(columns);
    ArraysForPrintTimingAvg& a = evaluation.arrays;
    forEachGatheredCycle(recording, table, range,
                         [&](std::uint32_t, const std::uint32_t* indices, std::size_t gathered) {
                             getTimingForLine(recording, table, indices, gathered, a.current);
                             const bool first = evaluation.cycles == 0;
                             ++evaluation.cycles;
                             for (std::size_t j = 0; j < columns; ++j) {
                                 const Nanoseconds value = a.current[j];
                                 const bool isValue = roleOf(value) == Role::value;
                                 // The first cycle sets the starting values, marks included,
                                 // because the zeros in the arrays would distort a minimum. Only a
                                 // real time counts as 1, so a column holding a mark keeps the
                                 // count 0.
                                 if (first) {
                                     a.min[j] = value;
                                     a.max[j] = value;
                                     a.sum[j] = value;
                                     a.count[j] = isValue ? 1u : 0u;
                                     evaluation.roles[j] = roleOf(value);
                                     continue;
                                 }
                                 // A column takes part only in cycles in which it plays the
                                 // role it played in the first.
                                 evaluation.unusable = roleOf(value) != evaluation.roles[j];
                                 if (evaluation.unusable || !isValue) {
                                     continue;
                                 }
                                 // Times of 100, 140 and 120 ns leave the sum 360 and the count 3,
                                 // hence the average 120, with 100 and 140 as the extremes.
                                 a.sum[j] += value;
                                 ++a.count[j];
                                 a.min[j] = std::min(a.min[j], value);
                                 a.max[j] = std::max(a.max[j], value);
                             }
                         });
    for (std::size_t j = 0; j < columns; ++j) {
        // Without a count the sum holds the column's mark, which the average keeps.
        a.average[j] = a.count[j] != 0 ? a.sum[j] / a.count[j] : a.sum[j];
    }
    return evaluation;
}

// The distance is signed and crosses the wrap of the tick counter: from 0xFFFFFFF0 to 0x10 are 32
// ticks. A record stamped before its reference gives a negative time. The conversion takes
// unsigned ticks, so the magnitude is converted and the sign put back afterwards.
TimeStampEvaluator::Nanoseconds TimeStampEvaluator::timeBetween(std::uint32_t from, std::uint32_t to) const
{
    const std::int32_t ticks = Util::countDistance(from, to);
    // The magnitude in ticks fits 32 bits unsigned even for the most negative distance.
    const std::uint32_t magnitude = ticks < 0 ? 0u - static_cast<std::uint32_t>(ticks) : static_cast<std::uint32_t>(ticks);
    const auto time = static_cast<Nanoseconds>(collector_.convertTimestampsInNanoSec(magnitude));
    return ticks < 0 ? -time : time;
}

// Gives each column the first unused record of its event kind and measures it against the last
// column filled. Ticks 100, 130 and 190 become the start mark, the time of 30 ticks and that of
// 60. If the middle record is missing, the third column gets the time of 90 ticks, spanning the
// gap. The caller must pass no more than MaxRecordsPerCycle indices, the size of used.
void TimeStampEvaluator::getTimingForLine(const Recording& recording, const Table& table,
                                          const std::uint32_t* indices, std::size_t gathered,
                                          std::vector<Nanoseconds>& values) const
{
    bool used[MaxRecordsPerCycle] = {};
    bool referenceFound = false;
    std::uint32_t reference = 0;
    for (std::size_t j = 0; j < values.size(); ++j) {
        values[j] = NoValue;
        for (std::size_t k = 0; k < gathered; ++k) {
            const EventData& record = recording.records[indices[k]];
            // Columns may share an event kind, as the device columns do. Marking records as used
            // makes such columns take successive records instead of all taking the first.
            if (used[k] || record.eventType != table.nodes[j].eventType) {
                continue;
            }
            used[k] = true;
            values[j] = referenceFound ? timeBetween(reference, record.timeStamp) : StartOfLine;
            referenceFound = true;
            // The reference moves along with every filled column, so times are steps from column
            // to column and not offsets from the start of the cycle.
            reference = record.timeStamp;
            break;
        }
    }
}

void TimeStampEvaluator::printTimingAvg(const Recording& recording, const Table& table,
                                        const CycleRange& range) const
{
    static const char* const noTitles[3] = {"", "", ""};
    printTimingHeader(noTitles, table);
    const Evaluation evaluation = evaluate(recording, table, range);
    // With no fitting cycle in the range, the header stands alone.
    if (evaluation.cycles > 0) {
        const ArraysForPrintTimingAvg& a = evaluation.arrays;
        if (evaluation.unusable) {
            // A line with nothing but the start mark prints as the title and a single bar, without
            // figures.
            std::vector<Nanoseconds> startMark(a.current.size(), NoValue);
            startMark[0] = StartOfLine;
            printTimingLine("Error", startMark);
        } else {
            printTimingLine("Min", a.min);
            printTimingLine("Max", a.max);
            printTimingLine("Avg", a.average);
        }
    }
    std::printf("\n\n");
}

void TimeStampEvaluator::printTimingDetaild(const Recording& recording, const Table& table,
                                            const CycleRange& range) const
{
    static const char* const cycleTitles[3] = {"Sercos", "Cycle", ""};
    printTimingHeader(cycleTitles, table);
    // One vector serves all lines, since getTimingForLine overwrites each element for every cycle.
    std::vector<Nanoseconds> values(std::clamp<std::size_t>(table.nodes.size(), 1, MaxColumns));
    forEachGatheredCycle(recording, table, range,
                         [&](std::uint32_t cycle, const std::uint32_t* indices, std::size_t gathered) {
                             getTimingForLine(recording, table, indices, gathered, values);
                             char title[16];
                             // Unsigned, in the title's 10 characters: the counter's top values take all ten.
                             std::snprintf(title, sizeof(title), "%-10u", static_cast<unsigned int>(cycle));
                             printTimingLine(title, values);
                         });
    std::printf("\n\n");
}

void TimeStampEvaluator::printTimingHeader(const char* const titles[3], const Table& table)
{
    const std::size_t columns = std::min(table.nodes.size(), MaxColumns);
    for (int row = 0; row < 3; ++row) {
        // The precision cuts a title after 9 characters. Indent, title and bar make 12 characters,
        // the width of one column.
        std::printf(row == 0 ? "  %-*.*s|" : "\n  %-*.*s|", 9, 9, titles[row]);
        for (std::size_t j = 0; j < columns; ++j) {
            std::printf("|");
            middlePrint(table.nodes[j].label[row], LabelWidth);
        }
    }
}

void TimeStampEvaluator::printTimingLine(const char* title, const std::vector<Nanoseconds>& values)
{
    std::size_t first = 0;
    // The first filled column holds the start mark and appears as a bare bar. Columns before it
    // are bridged with blanks, and a line without any value is not printed at all.
    while (first < values.size() && values[first] == NoValue) {
        ++first;
    }
    if (first == values.size()) {
        return;
    }
    // Puts the first bar 18 characters in, 6 past the start of the first header column. The bars
    // thus stand under the middle of the labels, and each time is printed between the two points
    // it separates.
    std::printf("\n  %-*.*s      ", 10, 10, title);
    for (std::size_t j = 0; j < first; ++j) {
        std::printf("            ");
    }
    std::printf("|");
    std::size_t previous = first;
    for (std::size_t j = first + 1; j < values.size(); ++j) {
        if (values[j] == NoValue) {
            continue;
        }
        // Whole: a step of 2^31 ns and more is as long as it took.
        char text[24];
        std::snprintf(text, sizeof(text), "%lldns", static_cast<long long>(values[j]));
        // The field reaches back to the last bar. Neighbouring columns leave 12 - 1 = 11
        // characters; with one empty column between them it is 24 - 1 = 23, so the following bar
        // still stands under its label.
        middlePrint(text, ColumnWidth * static_cast<int>(j - previous) - 1);
        std::printf("|");
        previous = j;
    }
}

void TimeStampEvaluator::middlePrint(const char* text, int width)
{
    const int length = static_cast<int>(std::strlen(text));
    // Text that is too long is printed whole, since a cut figure would mislead; the rest of the
    // line then shifts to the right.
    if (length > width) {
        std::printf("%s", text);
        return;
    }
    // An odd rest goes to the left: "read" in 11 characters gets 4 blanks before and 3 after. Text
    // that fits exactly gets none.
    const int before = (width - length + 1) / 2;
    std::printf("%*s%s%*s", before, "", text, width - length - before, "");
}

} // namespace Performance
