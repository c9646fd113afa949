#include "Cds/CdsLogger.hpp"

#include "Cds/AsyncCdsLoggerTask.hpp"
#include "Cds/Severity.hpp"
#include "Support/SecureMemory.hpp"
#include "Util/Trace.hpp"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace Cds {

namespace {

constexpr int TraceInstance = 1;
constexpr std::size_t OutputSize = 300;
constexpr const char* NotGeneratedText = "Logger message could not be generated";

// Guards only the creation and deletion of the process-wide logger.
std::mutex instanceMutex;

// One printf conversion of a dictionary text, kept apart so that it can be formatted
// with an argument of exactly the type it expects.
struct Conversion {
    static constexpr std::size_t MaxLength = 15;

    char text[MaxLength + 1] = {}; // e.g. "%08lx"
    char conversion = 0;           // s d i c u x X o %
    int longs = 0;                 // 0, 1 for l, 2 for ll
    bool hasLengthModifier = false;
};

bool isOneOf(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the conversion that starts with the '%' at `start`. Returns its length, or 0
// for a conversion the logger does not format (a '*' width, wide or floating-point
// conversions, %n, %p, a cut-off one).
std::size_t parseConversion(const char* start, Conversion& conversion)
{
    std::size_t i = 1;
    while (isOneOf(start[i], "-+ #0")) {
        ++i;
    }
    while (isDigit(start[i])) {
        ++i;
    }
    if (start[i] == '.') {
        ++i;
        while (isDigit(start[i])) {
            ++i;
        }
    }
    if (start[i] == 'h') {
        ++i;
        conversion.hasLengthModifier = true;
        if (start[i] == 'h') {
            ++i;
        }
    } else if (start[i] == 'l') {
        ++i;
        conversion.longs = 1;
        conversion.hasLengthModifier = true;
        if (start[i] == 'l') {
            ++i;
            conversion.longs = 2;
        }
    }
    const char c = start[i];
    if (!isOneOf(c, "sdicuxXo%")) {
        return 0;
    }
    ++i;
    // Wide characters and strings are not the logger's business.
    const bool wide = (c == 's' || c == 'c') && conversion.hasLengthModifier;
    if (i > Conversion::MaxLength || (c == '%' && i != 2) || wide) {
        return 0;
    }
    std::memcpy(conversion.text, start, i);
    conversion.text[i] = '\0';
    conversion.conversion = c;
    return i;
}

// The argument's data as a terminated string: a number is cut at its last value byte.
const char* textOf(CdsLogger::QueueEntryArgument& argument)
{
    if (argument.isText == 0 && argument.size > 0) {
        argument.data[std::min<std::size_t>(argument.size, CdsLogger::ArgumentDataSize) - 1] = '\0';
    }
    // An entry queued by hand may not have terminated its text.
    argument.data[CdsLogger::ArgumentDataSize - 1] = '\0';
    return argument.data;
}

// The argument as the 32-bit controller passes it, widened by the signedness of the
// conversion that reads it: up to 4 value bytes are a 32-bit number, which a signed
// conversion sign-extends and an unsigned one zero-extends; more bytes are taken as they
// are. A text passes its address.
std::uint64_t numberOf(const CdsLogger::QueueEntryArgument& argument, bool isSigned)
{
    if (argument.isText != 0) {
        return reinterpret_cast<std::uintptr_t>(argument.data);
    }
    const std::size_t size = std::min<std::size_t>(argument.size, sizeof(std::uint64_t));
    std::uint64_t raw = 0;
    memCopySecure(&raw, sizeof(raw), argument.data, size); // little-endian, upper bytes 0
    if (size > sizeof(std::uint32_t)) {
        return raw;
    }
    const auto value32 = static_cast<std::uint32_t>(raw);
    return isSigned ? static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value32)))
                    : static_cast<std::uint64_t>(value32);
}

// snprintf of one conversion with an argument of the type it names.
int formatConversion(char* piece, std::size_t size, const Conversion& conversion,
                     CdsLogger::QueueEntryArgument& argument)
{
    switch (conversion.conversion) {
    case 's':
        return std::snprintf(piece, size, conversion.text, textOf(argument));
    case 'd':
    case 'i':
    case 'c': {
        const auto value = static_cast<std::int64_t>(numberOf(argument, true));
        if (conversion.longs == 2) {
            return std::snprintf(piece, size, conversion.text, static_cast<long long>(value));
        }
        if (conversion.longs == 1) {
            return std::snprintf(piece, size, conversion.text, static_cast<long>(value));
        }
        return std::snprintf(piece, size, conversion.text, static_cast<int>(value));
    }
    default: {
        const std::uint64_t value = numberOf(argument, false);
        if (conversion.longs == 2) {
            return std::snprintf(piece, size, conversion.text, static_cast<unsigned long long>(value));
        }
        if (conversion.longs == 1) {
            return std::snprintf(piece, size, conversion.text, static_cast<unsigned long>(value));
        }
        return std::snprintf(piece, size, conversion.text, static_cast<unsigned int>(value));
    }
    }
}

// Collects formatted output the way snprintf(buffer, 300, ...) does: cut at 299
// characters, while counting the length the whole text would have had.
class Output {
public:
    void append(const char* text, std::size_t length)
    {
        const std::size_t room = OutputSize - 1 - used_;
        const std::size_t taken = std::min(length, room);
        std::memcpy(buffer_ + used_, text, taken);
        used_ += taken;
        total_ += length;
    }
    const char* text() const { return buffer_; }
    std::size_t total() const { return total_; }

private:
    char buffer_[OutputSize] = {};
    std::size_t used_ = 0;
    std::size_t total_ = 0;
};

// Formats the text with the entry's arguments, conversion i taking argument i. False
// when the text asks for more than three arguments or a conversion the logger cannot
// give a matching argument for.
bool formatText(const char* text, CdsLogger::QueueEntry& entry, Output& output)
{
    std::size_t argumentIndex = 0;
    const char* literal = text;
    const char* position = text;
    while (*position != '\0') {
        if (*position != '%') {
            ++position;
            continue;
        }
        output.append(literal, static_cast<std::size_t>(position - literal));
        Conversion conversion;
        const std::size_t length = parseConversion(position, conversion);
        if (length == 0) {
            return false;
        }
        position += length;
        literal = position;
        if (conversion.conversion == '%') {
            output.append("%", 1);
            continue;
        }
        if (argumentIndex >= CdsLogger::ArgumentCount) {
            return false;
        }
        char piece[OutputSize];
        const int written = formatConversion(piece, sizeof(piece), conversion, entry.arguments[argumentIndex++]);
        if (written < 0) {
            return false;
        }
        output.append(piece, std::min(static_cast<std::size_t>(written), sizeof(piece) - 1));
    }
    output.append(literal, static_cast<std::size_t>(position - literal));
    return true;
}

} // namespace

std::atomic<CdsLogger*> CdsLogger::instance{nullptr};

CdsLogger::CdsLogger() : task_(new AsyncCdsLoggerTask(*this)) { task_->start(); }

CdsLogger::~CdsLogger()
{
    if (task_->shutDown()) {
        delete task_;
    } else {
        // The task still runs inside the runtime log; deleting it or its queue now
        // would pull them from under it. Leave both to the end of the process.
        ZV_TRACE_ERROR(TraceInstance) << "Cds logger task left running at shut-down";
    }
}

CdsLogger* CdsLogger::getInst()
{
    CdsLogger* logger = instance.load(std::memory_order_acquire);
    if (logger == nullptr) {
        std::lock_guard lock(instanceMutex);
        logger = instance.load(std::memory_order_relaxed);
        if (logger == nullptr) {
            logger = new CdsLogger;
            instance.store(logger, std::memory_order_release);
        }
    }
    return logger;
}

void CdsLogger::deleteInst()
{
    std::lock_guard lock(instanceMutex);
    delete instance.exchange(nullptr);
}

void CdsLogger::setLogger(ICmpLog* log) { task_->setLogger(log); }

void CdsLogger::logFromDictionary(DiagnosticMessageUsage::Type usage, MessageDictionary::TypeForArgs0 key)
{
    QueueEntry entry{};
    prepareQueueEntry(entry, usage, static_cast<std::uint32_t>(key));
    logAsync(entry);
}

void CdsLogger::logAsync(const QueueEntry& entry) { task_->logAsync(entry); }

std::uint32_t CdsLogger::getLostMessageCount() const { return task_->getLostMessageCount(); }

bool CdsLogger::waitUntilWritten(unsigned int timeoutMs) const { return task_->waitUntilWritten(timeoutMs); }

void CdsLogger::prepareQueueEntry(QueueEntry& entry, DiagnosticMessageUsage::Type usage, std::uint32_t key)
{
    entry.usageFlag = DiagnosticMessageUsage::convertEnumToBool(usage) ? 1 : 0;
    entry.key = key;
}

void CdsLogger::storeText(QueueEntryArgument& argument, const char* text, std::size_t length) noexcept
{
    argument.isText = 1;
    argument.size = 4;
    memCopySecure(argument.data, sizeof(argument.data), text, std::min(length, sizeof(argument.data)));
    argument.data[sizeof(argument.data) - 1] = '\0';
}

void CdsLogger::storeNumber(QueueEntryArgument& argument, const void* value, std::uint32_t size) noexcept
{
    argument.isText = 0;
    argument.size = size;
    memCopySecure(argument.data, sizeof(argument.data), value, size);
}

void CdsLogger::storeArgument(QueueEntryArgument& argument, const char* text) noexcept
{
    storeText(argument, text, strnlenSecure(text, ArgumentDataSize));
}

Record CdsLogger::buildCdsLogRecordFromQueueEntry(QueueEntry& entry) const
{
    const Record record = dictionary_.getRecordFromDictionary(entry.key);
    Output output;
    if (!formatText(record.text.c_str(), entry, output) || output.total() == 0) {
        return Record{Severity::Error, record.messageId, NotGeneratedText};
    }
    return Record{record.severity, record.messageId, output.text()};
}

} // namespace Cds
