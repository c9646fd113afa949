/*
 * Keeps log entries in memory and prints them on request. A variadic call is turned into a va_list
 * call, which formats the text and appends it to a bounded queue that drops from its front. The
 * queue, the drop counter and the pending refusals share one mutex. Readers get copies or printed
 * lines, and the hooks at the end inject refusals or wait on the condition variable that an append
 * signals.
 */
#include "Runtime/CmpLog.hpp"

#include "Runtime/CmpLogTestHooks.hpp"

#include <chrono>
#include <cstdio>
#include <ios>
#include <iomanip>

std::uint32_t ICmpLog::LogAdd(std::uintptr_t logHandle, std::uint32_t componentId, std::int32_t logClass,
                              std::uint32_t errorId, std::int32_t infoId, const char* format, ...)
{
    // The variadic part is packed once here, so implementations of the interface need only the
    // va_list form. The result is held until va_end has run, which must happen before returning.
    va_list arguments;
    va_start(arguments, format);
    const std::uint32_t result = LogAddArg(logHandle, componentId, logClass, errorId, infoId, format, arguments);
    va_end(arguments);
    return result;
}

namespace Runtime {

namespace {

std::string formatText(const char* format, va_list arguments)
{
    if (format == nullptr) {
        return {};
    }
    // Formatting uses up a va_list, so the measuring pass works on a copy and leaves the original
    // for the second pass.
    va_list measure;
    va_copy(measure, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A negative length is a formatting error and zero is an empty text; both give an empty
    // string, so the entry is still stored.
    if (length <= 0) {
        return {};
    }
    // vsnprintf also writes a terminating zero, hence the extra byte that is cut off afterwards.
    // "%d ms" with 25 measures 5, gets a 6-byte buffer and ends as a 5-character string.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

} // namespace

CmpLog& CmpLog::instance()
{
    // Never destroyed: components may still log while static objects are torn down.
    static auto* log = new CmpLog;
    return *log;
}

std::uint32_t CmpLog::LogAddArg(std::uintptr_t logHandle, std::uint32_t componentId, std::int32_t logClass,
                                std::uint32_t errorId, std::int32_t infoId, const char* format, va_list arguments)
{
    {
        std::lock_guard lock(mutex_);
        // A pending refusal is used up before any formatting, so a refused call costs no
        // allocation and leaves the queue as it was.
        if (refusals_ > 0) {
            --refusals_;
            return LogResultRefused;
        }
    }
    // Formatted outside the lock; the arguments belong to the caller.
    Entry entry{logHandle, componentId, logClass, errorId, infoId, formatText(format, arguments)};
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    // One entry is added per call, so dropping one is enough to hold the limit: the 10001st entry
    // pushes out the first and dropped_ becomes 1.
    if (entries_.size() > Capacity) {
        entries_.pop_front();
        ++dropped_;
    }
    // Under the lock: a waiter may destroy the log as soon as it sees the entry.
    added_.notify_all();
    return LogResultOk;
}

std::vector<CmpLog::Entry> CmpLog::entries() const
{
    std::lock_guard lock(mutex_);
    // The caller gets a snapshot, which stays valid while other threads go on logging.
    return {entries_.begin(), entries_.end()};
}

std::size_t CmpLog::size() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void CmpLog::clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
    // The drop count restarts with the empty queue, while refusals still pending stay in force.
    dropped_ = 0;
}

const char* CmpLog::className(std::int32_t logClass) noexcept
{
    // Matches single class values; a combination such as 3 falls through to the default.
    switch (logClass) {
    case LogClass::Info:
        return "Info";
    case LogClass::Warning:
        return "Warning";
    case LogClass::Error:
        return "Error";
    case LogClass::Exception:
        return "Exception";
    case LogClass::Debug:
        return "Debug";
    default:
        return "Class?";
    }
}

void CmpLog::show(std::ostream& os) const
{
    std::lock_guard lock(mutex_);
    if (dropped_ > 0) {
        os << "(" << dropped_ << " older log entries dropped)\n";
    }
    // Hex, uppercase and the fill character stay set on a stream, so the caller's settings are
    // kept here and put back after the loop.
    const std::ios_base::fmtflags flags = os.flags();
    const char fill = os.fill();
    for (const Entry& entry : entries_) {
        // Fill and alignment are set anew per entry because the hex fields leave '0' as fill.
        // Class 2, component 0x1A and info -1 give "Warning   cmp 0x0000001A info 0xFFFFFFFF"; the
        // cast makes a negative info id print as its 32-bit pattern.
        os << std::setfill(' ') << std::left << std::setw(9) << className(entry.logClass) << std::right
           << " cmp 0x" << std::hex << std::uppercase << std::setfill('0') << std::setw(8) << entry.componentId
           << " info 0x" << std::setw(8) << static_cast<std::uint32_t>(entry.infoId);
        if (entry.errorId != 0) {
            os << " error 0x" << std::setw(8) << entry.errorId;
        }
        os << std::dec << std::nouppercase << ": " << entry.text << "\n";
    }
    os.flags(flags);
    os.fill(fill);
}

struct CmpLogTestAccess {
    static void refuse(CmpLog& log, unsigned int count)
    {
        std::lock_guard lock(log.mutex_);
        log.refusals_ += count;
    }

    static bool waitFor(const CmpLog& log, std::size_t count, unsigned int timeoutMs)
    {
        // The wait releases the mutex, so writers can append meanwhile. The condition looks at
        // entries held now, not at all ever added: clear() lowers it, and a count above Capacity
        // can only time out.
        std::unique_lock lock(log.mutex_);
        return log.added_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return log.entries_.size() >= count; });
    }
};

namespace testing {

void refuseLogEntries(CmpLog& log, unsigned int count) { CmpLogTestAccess::refuse(log, count); }

bool waitForLogEntries(const CmpLog& log, std::size_t count, unsigned int timeoutMs)
{
    return CmpLogTestAccess::waitFor(log, count, timeoutMs);
}

} // namespace testing

} // namespace Runtime
