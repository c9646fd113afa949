#pragma once

// Messages for the PLC's user, written into the runtime log. A caller names a dictionary
// key and up to three arguments; the logger packs them into one fixed queue entry and
// sends it without waiting to the task "AsyncCdsLoggerTask", which formats the text and
// hands it to the runtime log. Queuing never blocks and never touches the heap, so it
// may be used inside the motion cycle.
//
//   Cds::CdsLogger::getInst()->logFromDictionary(Cds::DiagnosticMessageUsage::Diagnostic,
//       Cds::MessageDictionary::RtmpTimeExceedsSercosCycle, overrunUs);

#include "Cds/DiagnosticMessageUsage.hpp"
#include "Cds/MessageDictionary.hpp"

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

class ICmpLog;

namespace Cds {

class AsyncCdsLoggerTask;

class CdsLogger {
public:
    static constexpr std::size_t ArgumentDataSize = 100;
    static constexpr std::size_t ArgumentCount = 3;

    // One argument of a queued message. A text is copied into data (at most 99
    // characters, always terminated); a number keeps its value bytes in data.
    struct QueueEntryArgument {
        std::uint8_t isText;
        std::uint8_t padding[3];
        std::uint32_t size; // a number: its value bytes (0 to 8); a text: 4
        char data[ArgumentDataSize];
    };

    // The unit of the message queue, copied whole into and out of it. Carries no
    // address, so its 332 bytes mean the same on every word size.
    struct QueueEntry {
        std::uint8_t usageFlag; // 1 for DiagnosticMessageUsage::Diagnostic
        std::uint8_t padding[3];
        std::uint32_t key;
        QueueEntryArgument arguments[ArgumentCount];
    };

    static constexpr std::size_t QueueEntrySize = 332;

    // Builds the dictionary, creates the logger task and starts it.
    CdsLogger();
    // Stops the task, waits until it has left its loop and only then deletes it and its
    // queue. No other thread may log through this logger any more.
    virtual ~CdsLogger();
    CdsLogger(const CdsLogger&) = delete;
    CdsLogger& operator=(const CdsLogger&) = delete;

    // The process-wide logger, created on first use (by exactly one of the threads that
    // might get here at the same moment).
    static CdsLogger* getInst();
    // Deletes the process-wide logger at module unload, once nothing logs any more.
    static void deleteInst();

    // Hands the runtime log to the task; entries that arrive before are dropped.
    void setLogger(ICmpLog* log);

    // Throws Util::EnumException_BadEnumToBool for a usage other than the two values;
    // nothing is queued then. The key's type names the number of arguments; the one- and
    // two-argument forms accept further arguments, which stand in for the missing ones
    // (a missing one is the number 0).
    void logFromDictionary(DiagnosticMessageUsage::Type usage, MessageDictionary::TypeForArgs0 key);

    template <typename A1, typename A2 = int, typename A3 = int>
    void logFromDictionary(DiagnosticMessageUsage::Type usage, MessageDictionary::TypeForArgs1 key, const A1& a1,
                           const A2& a2 = 0, const A3& a3 = 0)
    {
        logWithArguments(usage, key, a1, a2, a3);
    }

    template <typename A1, typename A2, typename A3 = int>
    void logFromDictionary(DiagnosticMessageUsage::Type usage, MessageDictionary::TypeForArgs2 key, const A1& a1,
                           const A2& a2, const A3& a3 = 0)
    {
        logWithArguments(usage, key, a1, a2, a3);
    }

    template <typename A1, typename A2, typename A3>
    void logFromDictionary(DiagnosticMessageUsage::Type usage, MessageDictionary::TypeForArgs3 key, const A1& a1,
                           const A2& a2, const A3& a3)
    {
        logWithArguments(usage, key, a1, a2, a3);
    }

    // Fills the three argument records of an entry.
    template <typename A1, typename A2, typename A3>
    static void copyArgsIntoQueueEntry(QueueEntry& entry, const A1& a1, const A2& a2, const A3& a3)
    {
        storeArgument(entry.arguments[0], a1);
        storeArgument(entry.arguments[1], a2);
        storeArgument(entry.arguments[2], a3);
    }

    // Queues a ready entry without waiting; a full queue loses it (counted).
    void logAsync(const QueueEntry& entry);

    // Formats an entry into its log record (run by the logger task). May terminate
    // argument data in place, hence the non-const entry.
    Record buildCdsLogRecordFromQueueEntry(QueueEntry& entry) const;

    // Messages lost since the task last reported them.
    std::uint32_t getLostMessageCount() const;
    // Waits until what was queued so far is in the runtime log, at most the time-out (ms);
    // false when it is not by then.
    bool waitUntilWritten(unsigned int timeoutMs) const;

private:
    template <typename Key, typename A1, typename A2, typename A3>
    void logWithArguments(DiagnosticMessageUsage::Type usage, Key key, const A1& a1, const A2& a2, const A3& a3)
    {
        QueueEntry entry{};
        prepareQueueEntry(entry, usage, static_cast<std::uint32_t>(key));
        copyArgsIntoQueueEntry(entry, a1, a2, a3);
        logAsync(entry);
    }

    static void prepareQueueEntry(QueueEntry& entry, DiagnosticMessageUsage::Type usage, std::uint32_t key);

    // Texts: at most ArgumentDataSize bytes are taken and the last data byte is zeroed.
    static void storeText(QueueEntryArgument& argument, const char* text, std::size_t length) noexcept;
    static void storeNumber(QueueEntryArgument& argument, const void* value, std::uint32_t size) noexcept;

    static void storeArgument(QueueEntryArgument& argument, const char* text) noexcept;
    static void storeArgument(QueueEntryArgument& argument, const std::string& text) noexcept
    {
        storeText(argument, text.data(), std::min(text.size(), ArgumentDataSize));
    }
    template <typename T>
        requires(std::is_integral_v<T> || std::is_enum_v<T>) && (sizeof(T) <= 8)
    static void storeArgument(QueueEntryArgument& argument, const T& value) noexcept
    {
        storeNumber(argument, &value, sizeof(T));
    }
    // A device-layer address: its 32-bit value.
    template <typename T>
        requires requires(const T& t) {
            { t.getAsUint32() } -> std::convertible_to<std::uint32_t>;
        }
    static void storeArgument(QueueEntryArgument& argument, const T& value) noexcept
    {
        const std::uint32_t number = value.getAsUint32();
        storeNumber(argument, &number, sizeof(number));
    }
    // A range-limited value: its value bytes.
    template <typename T>
        requires requires(const T& t) {
            { t.getValue() } -> std::integral;
        }
    static void storeArgument(QueueEntryArgument& argument, const T& value) noexcept
    {
        const auto number = value.getValue();
        storeNumber(argument, &number, sizeof(number));
    }

    static std::atomic<CdsLogger*> instance;

    MessageDictionary dictionary_;
    AsyncCdsLoggerTask* task_ = nullptr;
};

static_assert(sizeof(CdsLogger::QueueEntryArgument) == 108);
static_assert(sizeof(CdsLogger::QueueEntry) == CdsLogger::QueueEntrySize);
static_assert(offsetof(CdsLogger::QueueEntry, key) == 4);
static_assert(offsetof(CdsLogger::QueueEntry, arguments) == 8);
static_assert(std::is_trivially_copyable_v<CdsLogger::QueueEntry>);
static_assert(std::has_unique_object_representations_v<CdsLogger::QueueEntry>, "no hidden padding");

} // namespace Cds
