/*
 * Follows messages from the caller's arguments through the fixed-size queue entry and the logger's
 * own task into the runtime log. Because that task writes in the background, the tests wait with a
 * time limit for entries to appear before they read them. Losses show up in two ways, as a count
 * on the logger and as a trace report on instance 1, which a capture must create first or the
 * report is dropped. Sinks that run on the logger's task serve to observe it or to stop it at a
 * known point.
 */
#include "Cds/CdsLogger.hpp"
#include "Cds/Severity.hpp"
#include "CdsLoggerTestSupport.hpp"
#include "Sercos/SercosDataTypes.hpp"
#include "Util/TraceCapture.hpp"
#include "common/TestFileScope.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_NAMESPACE {

using namespace CdsTest;
using Cds::CdsLogger;
using Cds::MessageDictionary;
using Usage = Cds::DiagnosticMessageUsage;

// The number of lost messages follows this prefix, so tests append it to look for one particular
// report, as in the prefix followed by 1.
constexpr const char* LostReport = "Cds logger message could not be sent: ";

// A device-layer address, as the logger sees one: it only asks for the 32-bit value.
struct DeviceTopologicalAddress {
    std::uint32_t value;
    std::uint32_t getAsUint32() const { return value; }
};

// A result enumeration of the device layer: 4 value bytes, signed.
enum DeviceResult : int { DeviceResultFailed = -3 };

class CdsLoggerTest : public ::testing::Test {
protected:
    CdsLoggerTest() { logger.setLogger(&log); }

    // A timeout is recorded but does not end the test, and the entries present so far are
    // returned; callers therefore assert the size before they index.
    std::vector<Runtime::CmpLog::Entry> waitForEntries(std::size_t count)
    {
        EXPECT_TRUE(Runtime::testing::waitForLogEntries(log, count, WaitMs)) << "only " << log.size();
        return log.entries();
    }

    Runtime::CmpLog log; // outlives the logger
    CdsLogger logger;
};

TEST_F(CdsLoggerTest, RtmpOverrunReachesTheRuntimeLog)
{
    logger.logFromDictionary(Usage::NoDiagnostic, MessageDictionary::RtmpTimeExceedsSercosCycle, 1500);
    const auto entries = waitForEntries(1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "RTMP time exceeds the Sercos Cycle for 1500 us");
    EXPECT_EQ(entries[0].logClass, 4);
    EXPECT_EQ(entries[0].infoId, 0x1000002D);
    EXPECT_EQ(entries[0].componentId, 0x101A2500u);
    EXPECT_EQ(entries[0].errorId, 0u);
    EXPECT_EQ(entries[0].logHandle, 0u);
}

TEST(CdsSeverity, MapsToTheRuntimeLogClasses)
{
    using Cds::Severity;
    EXPECT_EQ(Severity::convertEnumToInt(Severity::Exception), 8);
    EXPECT_EQ(Severity::convertEnumToInt(Severity::Error), 4);
    EXPECT_EQ(Severity::convertEnumToInt(Severity::Warning), 2);
    EXPECT_EQ(Severity::convertEnumToInt(Severity::Info), 1);
    EXPECT_EQ(Severity::convertEnumToInt(Severity::Debug), 16);
    // Numbers outside the enumeration, one small and one with all bits set, map to 0, which is
    // none of the five classes above.
    EXPECT_EQ(Severity::convertEnumToInt(static_cast<Severity::Type>(5)), 0);
    EXPECT_EQ(Severity::convertEnumToInt(static_cast<Severity::Type>(0xFFFFFFFFu)), 0);
}

// Each case logs one message; all are written in order by the one task.
struct FormatCase {
    const char* name;
    std::function<void(CdsLogger&)> logIt;
    std::string text;
    std::int32_t logClass;
    std::int32_t infoId;
};

// Queues a hand-made entry, the way a caller with a ready entry does.
void logRawEntry(CdsLogger& logger, std::uint32_t key, int argument)
{
    // The entry is built by hand so that the key can be a number without a message, such as 73 or
    // 64. The unused second and third arguments are given as 0, the same as a missing argument.
    CdsLogger::QueueEntry entry{};
    entry.key = key;
    CdsLogger::copyArgsIntoQueueEntry(entry, argument, 0, 0);
    logger.logAsync(entry);
}

// Runs the cases through one logger and one log, so case i must become entry i. Each row gives the
// text, log class and info id that its call has to produce.
TEST_F(CdsLoggerTest, FormatsEachArgumentKindAsTheControllerPrintsIt)
{
    const std::string long150(150, 'x');
    const std::string a99(99, 'a'), b99(99, 'b'), c99(99, 'c');
    // The text is 25 + 99 + 37 + 99 + 42 + 99 + 1 = 402 characters long. Cut to 254 it ends inside
    // the second argument: 161 characters come before that argument, so 93 of its 99 characters
    // remain.
    const std::string full71 = "Safety I/O module [Type: " + a99 + "] has incompatible firmware version: " + b99 +
                               ". Maximum required version of firmware is " + c99 + ".";
    const std::vector<FormatCase> cases = {
        {"number", [](CdsLogger& l) { l.logFromDictionary(Usage::Diagnostic, MessageDictionary::NumberOfDetectedSlaves, 7); },
         "Number of detected Sercos slaves is 7", 1, 0x10000006},
        {"negative int into %ld",
         [](CdsLogger& l) { l.logFromDictionary(Usage::Diagnostic, MessageDictionary::RtmpTimeExceedsSercosCycle, -5); },
         "RTMP time exceeds the Sercos Cycle for -5 us", 4, 0x1000002D},
        {"32-bit unsigned into %ld reads as the controller's 32-bit long",
         [](CdsLogger& l) {
             // The entry carries four bare bytes and the format decides how they are read, so the
             // unsigned value 0xFFFFFFFF prints as -1.
             l.logFromDictionary(Usage::Diagnostic, MessageDictionary::RtmpTimeExceedsSercosCycle, 0xFFFFFFFFu);
         },
         "RTMP time exceeds the Sercos Cycle for -1 us", 4, 0x1000002D},
        {"%ld and 0x%08lx",
         [](CdsLogger& l) { l.logFromDictionary(Usage::Diagnostic, MessageDictionary::C1dDiagnostic, 3, 0xDEADBEEFu); },
         "C1D from Sercos slave at Topological Address 3: diagnostic number 0xdeadbeef", 4, 0x10000024},
        {"negative int into 0x%08lx stays 32 bits wide",
         [](CdsLogger& l) { l.logFromDictionary(Usage::Diagnostic, MessageDictionary::C2dDiagnostic, 4, -1); },
         "C2D from Sercos slave at Topological Address 4: diagnostic number 0xffffffff", 2, 0x10000025},
        {"two texts",
         [](CdsLogger& l) {
             l.logFromDictionary(Usage::Diagnostic, MessageDictionary::DeviceUsesMasterIp, std::string("Drive1"),
                                 std::string("172.20.0.1"));
         },
         "Drive1 is configured to use Sercos Master IP 172.20.0.1", 2, 0x1000001A},
        {"text and Sercos topological address",
         [](CdsLogger& l) {
             l.logFromDictionary(Usage::Diagnostic, MessageDictionary::SlaveNotConnected, "topological",
                                 Sercos::TopologicalAddress(5));
         },
         "Not able to connect slave at topological Address 5", 4, 0x10000039},
        {"topological and Sercos address",
         [](CdsLogger& l) {
             l.logFromDictionary(Usage::NoDiagnostic, MessageDictionary::ConflictWithTopologicalAndSercosAddress,
                                 Sercos::TopologicalAddress(3), Sercos::SercosAddress(511));
         },
         "Two logical devices tried to connect to one Physical slave: conflict with topological address 3 and Sercos "
         "address 511",
         4, 0x10000016},
        {"text, device result, device address",
         [](CdsLogger& l) {
             // The result is an enumeration with a negative value and the address is a class of
             // its own; the first travels as its four signed bytes, the second as the number
             // getAsUint32 returns.
             l.logFromDictionary(Usage::NoDiagnostic, MessageDictionary::WritingIdnFailed, std::string("S-0-0032.0.0"),
                                 DeviceResultFailed, DeviceTopologicalAddress{7});
         },
         "Writing data on IDN S-0-0032.0.0 was not successful with result -3 on device with Topological Address 7", 4,
         0x10000038},
        {"%d",
         [](CdsLogger& l) { l.logFromDictionary(Usage::Diagnostic, MessageDictionary::WrongVendorCode, 0x1234, 5, 34); },
         "Wrong VendorCode 4660 on Topological Address 5. Required: 34", 4, 0x10000042},
        {"three unsigned",
         [](CdsLogger& l) {
             l.logFromDictionary(Usage::Diagnostic, MessageDictionary::SercosAddressChanged, 1u, 2u, 3u);
         },
         "Changed Sercos Address of Slave at topological address 1 from 2 to 3", 1, 0x1000001F},
        {"text, text, number",
         [](CdsLogger& l) {
             // A literal and a std::string are mixed on purpose, since both must arrive as the
             // same kind of text argument.
             l.logFromDictionary(Usage::Diagnostic, MessageDictionary::LoggerSelfTest, "a", std::string("b"), 42u);
         },
         "Test - String:<a>  String:<b> to uint32_t:<42>", 1, 0x10000020},
        {"text, number, text",
         [](CdsLogger& l) {
             l.logFromDictionary(Usage::NoDiagnostic, MessageDictionary::TaskTerminatedByInternalException,
                                 "MotionTask", 17, "boom");
         },
         "Task terminated as internal exception undeterminable in MotionTask: (17, boom)", 4, 0x1000003C},
        {"no-break space kept",
         [](CdsLogger& l) { l.logFromDictionary(Usage::Diagnostic, MessageDictionary::SettingNatRuleTcpFailed, "rule"); },
         "Setting NAT rule TCP unsuccessful:\xC2\xA0 rule", 4, 0x10000010},
        {"one-argument form with the spare arguments given",
         [](CdsLogger& l) { l.logFromDictionary(Usage::Diagnostic, MessageDictionary::ConnectionControlErrors, 4, 0, 0); },
         "Connection Control Error detected. 4 in total.", 2, 0x1000000E},
        {"no arguments", [](CdsLogger& l) { l.logFromDictionary(Usage::Diagnostic, MessageDictionary::SercosPhase2Active); },
         "Sercos Phase 2 active", 1, 0x10000003},
        {"number against %s is read as its bytes, cut at the last one",
         [](CdsLogger& l) { l.logFromDictionary(Usage::Diagnostic, MessageDictionary::FreeText, 0x44434241); },
         "ABC", 4, 0x10000012},
        {"2-byte number against %s",
         [](CdsLogger& l) {
             // The two value bytes of 0x141 are 0x41 and 0x01, low byte first. The last one is
             // cut, which leaves the single letter A; in the case before, the four bytes of ABCD
             // lose the D in the same way.
             l.logFromDictionary(Usage::Diagnostic, MessageDictionary::FreeText, Sercos::SercosAddress(0x141));
         },
         "A", 4, 0x10000012},
        {"empty result", [](CdsLogger& l) { l.logFromDictionary(Usage::Diagnostic, MessageDictionary::FreeText, ""); },
         "Logger message could not be generated", 4, 0x10000012},
        {"a text is never a format",
         [](CdsLogger& l) { l.logFromDictionary(Usage::Diagnostic, MessageDictionary::FreeText, "%s%s%n%x %ld"); },
         "%s%s%n%x %ld", 4, 0x10000012},
        {"a device name with conversions",
         [](CdsLogger& l) {
             // Both arguments contain conversions. They must come out unchanged, so an inserted
             // text may not be scanned as a format again.
             l.logFromDictionary(Usage::Diagnostic, MessageDictionary::DeviceUsesForeignIp, std::string("Drive%n%s"),
                                 "10.0.0.%d");
         },
         "Drive%n%s is configured to use another device's IP 10.0.0.%d", 2, 0x1000001B},
        {"150 characters of char const* keep 99",
         [long150](CdsLogger& l) {
             // The pointer belongs to the lambda's own copy of the string. The characters are
             // copied into the queue entry during the call, so the task does not depend on the
             // pointer later.
             l.logFromDictionary(Usage::Diagnostic, MessageDictionary::FreeText, long150.c_str());
         },
         std::string(99, 'x'), 4, 0x10000012},
        {"150 characters of std::string keep 99",
         [long150](CdsLogger& l) { l.logFromDictionary(Usage::Diagnostic, MessageDictionary::FreeText, long150); },
         std::string(99, 'x'), 4, 0x10000012},
        {"longer than the message buffer",
         [a99, b99, c99](CdsLogger& l) {
             l.logFromDictionary(Usage::Diagnostic, MessageDictionary::SafetyIoFirmwareAboveMaximum, a99, b99, c99);
         },
         full71.substr(0, 254), 2, 0x10000045},
        {"unknown key", [](CdsLogger& l) { logRawEntry(l, 73, 1); }, "Unknown Error: Logger message could not be found",
         4, 0},
        {"key without row", [](CdsLogger& l) { logRawEntry(l, 64, 1); },
         "Unknown Error: Logger message could not be found", 4, 0},
        {"an argument for a text without conversions", [](CdsLogger& l) { logRawEntry(l, 0, 99); },
         "Sercos Phase NRT active", 1, 0x10000000},
    };
    // The loop variable is a reference into the vector, so its address minus the start gives the
    // index: after case 0 the log must hold 1 entry, after case 1 it must hold 2. Waiting here
    // also names the case that produced nothing.
    for (const FormatCase& c : cases) {
        c.logIt(logger);
        // Never more than the queue holds at once.
        ASSERT_TRUE(Runtime::testing::waitForLogEntries(log, static_cast<std::size_t>(&c - cases.data()) + 1, WaitMs))
            << c.name;
    }
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(entries[i].text, cases[i].text) << cases[i].name;
        EXPECT_EQ(entries[i].logClass, cases[i].logClass) << cases[i].name;
        EXPECT_EQ(entries[i].infoId, cases[i].infoId) << cases[i].name;
    }
    EXPECT_EQ(logger.getLostMessageCount(), 0u);
}

// The usage value is converted before anything is queued, so a value that is neither of the two
// throws in the caller, for messages with and without arguments alike.
TEST_F(CdsLoggerTest, UsageOutOfRangeThrowsAndQueuesNothing)
{
    const auto bad = static_cast<Usage::Type>(2);
    try {
        logger.logFromDictionary(bad, MessageDictionary::RtmpTimeExceedsSercosCycle, 1500);
        FAIL() << "no exception";
    } catch (const Util::EnumException_BadEnumToBool& e) {
        EXPECT_STREQ(e.what(), "DiagnosticComponents type could not be converted");
    }
    EXPECT_THROW(logger.logFromDictionary(bad, MessageDictionary::SercosPhase0Active), Util::EnumException_BadEnumToBool);
    EXPECT_THROW(logger.logFromDictionary(static_cast<Usage::Type>(0xFFFFFFFFu), MessageDictionary::SercosAddressChanged,
                                          1u, 2u, 3u),
                 Util::EnumException_BadEnumToBool);
    EXPECT_TRUE(Usage::convertEnumToBool(Usage::Diagnostic));
    EXPECT_FALSE(Usage::convertEnumToBool(Usage::NoDiagnostic));

    // A valid message goes last. Entries are written in queue order, so finding it as the first
    // and only entry shows that the three refused calls queued nothing.
    logger.logFromDictionary(Usage::Diagnostic, MessageDictionary::SercosPhaseNrtActive);
    const auto entries = waitForEntries(1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "Sercos Phase NRT active");
}

// Pins the layout of the entry. Each argument record takes 108 bytes, which puts the three at 8,
// 116 and 224; within a record the text mark is at 0, the size at 4 and the data at 8.
TEST(CdsLoggerQueueEntry, ArgumentRecordsAreFilledByteForByte)
{
    CdsLogger::QueueEntry entry{};
    const std::string long150(150, 'y');
    CdsLogger::copyArgsIntoQueueEntry(entry, "abc", -2, Sercos::SercosAddress(300));

    std::array<unsigned char, CdsLogger::QueueEntrySize> bytes{};
    // The whole entry is compared, so bytes not set in the expected array, such as the key and the
    // unused data of each record, must have stayed zero.
    std::memcpy(bytes.data(), &entry, bytes.size());
    std::array<unsigned char, CdsLogger::QueueEntrySize> expected{};
    // argument 1 at 8: a text
    expected[8] = 1;
    // The size of a text is 4 whatever its length: the text of 150 characters further down has 4
    // as well. It must not be used as a character count.
    expected[12] = 4;
    expected[16] = 'a';
    expected[17] = 'b';
    expected[18] = 'c';
    // argument 2 at 116: 4 value bytes of -2
    expected[120] = 4;
    // -2 is 0xFFFFFFFE in 32 bits, and the lowest byte comes first. The text mark at 116 stays 0
    // for a number.
    expected[124] = 0xFE;
    expected[125] = 0xFF;
    expected[126] = 0xFF;
    expected[127] = 0xFF;
    // argument 3 at 224: 2 value bytes of 300
    expected[228] = 2;
    // 300 is 0x012C, so 0x2C comes before 0x01.
    expected[232] = 0x2C;
    expected[233] = 0x01;
    EXPECT_EQ(bytes, expected);

    CdsLogger::QueueEntry other{};
    CdsLogger::copyArgsIntoQueueEntry(other, long150, DeviceTopologicalAddress{0x01020304}, 0);
    EXPECT_EQ(other.arguments[0].isText, 1);
    EXPECT_EQ(other.arguments[0].size, 4u);
    // Building a string from the data stops at the terminating zero, so this proves both the cut
    // to 99 characters and that the cut text is still terminated.
    EXPECT_EQ(std::string(other.arguments[0].data), std::string(99, 'y'));
    EXPECT_EQ(other.arguments[1].isText, 0);
    EXPECT_EQ(other.arguments[1].size, 4u);
    std::uint32_t address = 0;
    std::memcpy(&address, other.arguments[1].data, sizeof(address));
    EXPECT_EQ(address, 0x01020304u);
    // A missing argument: the number 0 in 4 bytes.
    EXPECT_EQ(other.arguments[2].isText, 0);
    EXPECT_EQ(other.arguments[2].size, 4u);
}

TEST_F(CdsLoggerTest, RefusedEntryIsCountedAndReported)
{
    Util::Trace::Capture capture(1);
    // The log turns down one entry, which hits Phase 0; Phase 1 is then stored as the first entry.
    // The refused one is not tried again.
    Runtime::testing::refuseLogEntries(log, 1);
    logger.logFromDictionary(Usage::Diagnostic, MessageDictionary::SercosPhase0Active);
    logger.logFromDictionary(Usage::Diagnostic, MessageDictionary::SercosPhase1Active);
    const auto entries = waitForEntries(1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "Sercos Phase 1 active");
    // The report is traced on the logger's task, so the test polls for it instead of looking once.
    EXPECT_TRUE(waitUntil([&] { return capture.contains(std::string(LostReport) + "1"); }));
}

// Records how many entries the runtime log held whenever the task reported lost
// messages.
class ReportWatcher final : public Util::Trace::SinkIf {
public:
    // Registering is the last step of construction, because a record may arrive from the logger's
    // task as soon as the sink is added, and it needs the members ready. Removal in the destructor
    // keeps the trace from calling a dead object.
    explicit ReportWatcher(const Runtime::CmpLog& log) : log_(log) { Util::Trace::addSink(*this); }
    ~ReportWatcher() override { Util::Trace::removeSink(*this); }

    void write(int instance, Util::Trace::Severity, std::string_view text) override
    {
        if (instance == 1 && text.find(LostReport) != std::string_view::npos) {
            std::lock_guard lock(mutex_);
            // This runs on the task that also writes the log, so the size tells exactly how many
            // entries were written before the report. The lock is for the test thread, which reads
            // the vector.
            entriesAtReport_.push_back(log_.size());
        }
    }
    std::vector<std::size_t> entriesAtReport() const
    {
        std::lock_guard lock(mutex_);
        return entriesAtReport_;
    }

private:
    const Runtime::CmpLog& log_;
    mutable std::mutex mutex_;
    std::vector<std::size_t> entriesAtReport_;
};

TEST_F(CdsLoggerTest, FullQueueLosesWithoutBlockingAndIsReportedAfterTheNextEntry)
{
    // Without the capture, trace instance 1 would not exist and the watcher would receive no
    // report either.
    Util::Trace::Capture capture(1);
    Runtime::CmpLog written;
    HeldLog held(written);
    ReportWatcher watcher(written);
    logger.setLogger(&held);

    logger.logFromDictionary(Usage::Diagnostic, MessageDictionary::SercosPhaseNrtActive);
    ASSERT_TRUE(held.waitUntilHeld()); // the task sits in the runtime log; the queue is empty

    // 50 fill the queue, the 51st is lost; none of the calls may wait for the task.
    auto producer = std::async(std::launch::async, [&] {
        // The number in each message makes a loss identifiable: if 51 is the one dropped, the log
        // ends with 50.
        for (int i = 1; i <= 51; ++i) {
            logger.logFromDictionary(Usage::Diagnostic, MessageDictionary::NumberOfDetectedSlaves, i);
        }
    });
    ASSERT_EQ(producer.wait_for(std::chrono::milliseconds(WaitMs)), std::future_status::ready)
        << "a caller was blocked by the full queue";
    EXPECT_EQ(logger.getLostMessageCount(), 1u);
    // The loss is counted at once but not reported yet, because the task that reports it is still
    // held inside the first entry.
    EXPECT_FALSE(capture.contains(LostReport));

    held.release();
    // 51 entries are the held one plus the 50 that were queued. The report is due right after the
    // first, so it must be in the capture by the time the last is written.
    ASSERT_TRUE(Runtime::testing::waitForLogEntries(written, 51, WaitMs)) << written.size();
    EXPECT_TRUE(capture.contains(std::string(LostReport) + "1"));
    EXPECT_EQ(capture.count(LostReport), 1u);
    // Reported right after the entry the task was handling, before the next one.
    EXPECT_EQ(watcher.entriesAtReport(), std::vector<std::size_t>{1});
    // Reporting takes the count back to zero, so a later report would cover new losses alone.
    EXPECT_EQ(logger.getLostMessageCount(), 0u);

    const auto entries = written.entries();
    ASSERT_EQ(entries.size(), 51u);
    EXPECT_EQ(entries[0].text, "Sercos Phase NRT active");
    for (int i = 1; i <= 50; ++i) {
        EXPECT_EQ(entries[static_cast<std::size_t>(i)].text,
                  "Number of detected Sercos slaves is " + std::to_string(i));
    }
    // Both local logs end with this test while the fixture's logger lives a little longer, so the
    // logger is pointed back at the fixture's log first.
    logger.setLogger(&log);
}

// Parks the logger task inside its first lost-message report until released, and hands
// it a runtime log at its second report: both happen on the task, between two entries.
class ParkingSink final : public Util::Trace::SinkIf {
public:
    ParkingSink(CdsLogger& logger, ICmpLog& logAtSecondReport) : logger_(logger), log_(logAtSecondReport)
    {
        Util::Trace::addSink(*this);
    }
    ~ParkingSink() override
    {
        // A test that fails early may leave the task parked. It has to be let go before the sink
        // is removed and the mutex and condition it waits on are destroyed.
        release();
        Util::Trace::removeSink(*this);
    }

    void write(int instance, Util::Trace::Severity, std::string_view text) override
    {
        if (instance != 1 || text.find(LostReport) == std::string_view::npos) {
            return;
        }
        std::unique_lock lock(mutex_);
        // Counting under the lock is what waitUntilParked looks at: the count is raised first,
        // then the waiter is woken.
        ++reports_;
        if (reports_ == 1) {
            changed_.notify_all();
            // Waiting gives up the mutex, so the test thread can enter waitUntilParked and release
            // while the task is parked. If release came first, the flag is already set and the
            // task passes straight through.
            changed_.wait(lock, [this] { return released_; });
        } else if (reports_ == 2) {
            // Called from the logger's own task between two entries, so the switch takes effect
            // exactly with the next entry and needs no timing in the test.
            logger_.setLogger(&log_);
        }
    }
    bool waitUntilParked()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(WaitMs), [this] { return reports_ >= 1; });
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    CdsLogger& logger_;
    ICmpLog& log_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int reports_ = 0;
    bool released_ = false;
};

TEST_F(CdsLoggerTest, EntriesWithoutRuntimeLogAreDroppedWithoutBeingCounted)
{
    Util::Trace::Capture capture(1);
    Runtime::CmpLog later;
    ParkingSink sink(logger, later);

    // The refusal exists to provoke a report, since that is where the sink can park the task. At
    // that point the queue is empty again, with room for the full 50.
    Runtime::testing::refuseLogEntries(log, 1);
    logger.logFromDictionary(Usage::Diagnostic, MessageDictionary::SercosPhaseNrtActive); // refused: report 1
    ASSERT_TRUE(sink.waitUntilParked());

    // Safe to predict because the task is parked: none of the entries queued next can reach the
    // old log before it is taken away.
    logger.setLogger(nullptr);
    for (int i = 1; i <= 50; ++i) {
        logger.logFromDictionary(Usage::Diagnostic, MessageDictionary::NumberOfDetectedSlaves, i);
    }
    logger.logFromDictionary(Usage::Diagnostic, MessageDictionary::NumberOfDetectedSlaves, 999); // queue full
    // The refused first message is no longer part of the count, as it was taken back for the
    // report in progress; this 1 is the message with 999.
    EXPECT_EQ(logger.getLostMessageCount(), 1u);
    sink.release();

    // Entry 1 finds no runtime log; its report (of the one lost send) hands over `later`.
    ASSERT_TRUE(Runtime::testing::waitForLogEntries(later, 49, WaitMs)) << later.size();
    const auto entries = later.entries();
    // Of the 50 queued entries, number 1 is dropped for want of a log, and 2 to 50 reach the new
    // one, which makes 49.
    ASSERT_EQ(entries.size(), 49u);
    EXPECT_EQ(entries.front().text, "Number of detected Sercos slaves is 2");
    EXPECT_EQ(entries.back().text, "Number of detected Sercos slaves is 50");
    EXPECT_EQ(log.size(), 0u);
    // One report is for the refused entry and one for the send that met a full queue. Had the
    // dropped entry been counted too, the second report would say 2.
    EXPECT_EQ(capture.count(std::string(LostReport) + "1"), 2u);
    EXPECT_FALSE(capture.contains(std::string(LostReport) + "2"));
}

TEST(CdsLoggerInstance, IsCreatedOnceWhenManyThreadsAskFirst)
{
    for (int round = 0; round < 5; ++round) {
        constexpr int Threads = 8;
        std::atomic<int> ready{0};
        std::array<CdsLogger*, Threads> seen{};
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t) {
            threads.emplace_back([&, t] {
                // Each thread announces itself and spins until all 8 have done so, which brings
                // the first calls to getInst as close together as possible.
                ready.fetch_add(1);
                while (ready.load() < Threads) {
                    std::this_thread::yield();
                }
                // Each thread writes a slot of its own, so no lock is needed, and the test reads
                // the slots after joining the threads.
                seen[static_cast<std::size_t>(t)] = CdsLogger::getInst();
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        for (CdsLogger* logger : seen) {
            EXPECT_EQ(logger, seen[0]);
        }
        ASSERT_NE(seen[0], nullptr);

        // The log belongs to this round, so the instance must be deleted before the round ends and
        // the log with it.
        Runtime::CmpLog log;
        CdsLogger::getInst()->setLogger(&log);
        CdsLogger::getInst()->logFromDictionary(Usage::Diagnostic, MessageDictionary::SercosCycleTime, 1000000);
        ASSERT_TRUE(Runtime::testing::waitForLogEntries(log, 1, WaitMs));
        EXPECT_EQ(log.entries()[0].text, "Sercos Cycle Time is 1000000 ns");
        // Deleting the instance makes the next round start without one again, so each of the 5
        // rounds tests a first creation.
        CdsLogger::deleteInst();
    }
    CdsLogger::deleteInst(); // nothing to delete: harmless
}

// Ends the logger in three different states, each ten times over 30 rounds. The log is declared
// before the logger, and the logger is destroyed explicitly while the log still exists.
TEST(CdsLoggerLifecycle, TaskStartsAndStopsRepeatedly)
{
    Util::Trace::Capture capture(1);
    for (int round = 0; round < 30; ++round) {
        Runtime::CmpLog log;
        auto logger = std::make_unique<CdsLogger>();
        switch (round % 3) {
        case 0: // stopped while waiting for entries
            break;
        case 1: // stopped after writing
            logger->setLogger(&log);
            logger->logFromDictionary(Usage::Diagnostic, MessageDictionary::SercosPhase3Active);
            ASSERT_TRUE(Runtime::testing::waitForLogEntries(log, 1, WaitMs));
            break;
        case 2: // stopped with a full queue and more entries coming in
            logger->setLogger(&log);
            // 80 messages exceed the 50 the queue holds, so the logger is likely to be destroyed
            // with entries still waiting; nothing here waits for them to be written.
            for (int i = 0; i < 80; ++i) {
                logger->logFromDictionary(Usage::Diagnostic, MessageDictionary::LineBreak, i);
            }
            break;
        }
        logger.reset();
    }
    // One capture spans the 30 rounds, so either text from a single round is enough to fail the
    // test.
    EXPECT_FALSE(capture.contains("left running"));
    EXPECT_FALSE(capture.contains("did not end"));
}

} // namespace
