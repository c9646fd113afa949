#pragma once

// The runtime's log as components see it: each entry carries a log handle, the id of the
// writing component, a log class, an error id, an info id and a text. Like the
// runtime's own, the add call takes the text as a printf format for the arguments after
// it, so a text that is not the caller's own literal goes in as the argument of "%s".

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

class ICmpLog {
public:
    virtual ~ICmpLog() = default;

    // 0 when the entry was taken, non-zero when the log refused it.
    std::uint32_t LogAdd(std::uintptr_t logHandle, std::uint32_t componentId, std::int32_t logClass,
                         std::uint32_t errorId, std::int32_t infoId, const char* format, ...)
        __attribute__((format(printf, 7, 8)));

    virtual std::uint32_t LogAddArg(std::uintptr_t logHandle, std::uint32_t componentId, std::int32_t logClass,
                                    std::uint32_t errorId, std::int32_t infoId, const char* format,
                                    va_list arguments) = 0;
};

namespace Runtime {

// The runtime's log classes.
namespace LogClass {
constexpr std::int32_t Info = 1;
constexpr std::int32_t Warning = 2;
constexpr std::int32_t Error = 4;
constexpr std::int32_t Exception = 8;
constexpr std::int32_t Debug = 16;
} // namespace LogClass

constexpr std::uint32_t LogResultOk = 0;
constexpr std::uint32_t LogResultRefused = 1;

// The stand-in: entries are kept in memory, in the order they came, for the host to
// print. The oldest are dropped beyond Capacity.
class CmpLog final : public ICmpLog {
public:
    static constexpr std::size_t Capacity = 10000;

    struct Entry {
        std::uintptr_t logHandle = 0;
        std::uint32_t componentId = 0;
        std::int32_t logClass = 0;
        std::uint32_t errorId = 0;
        std::int32_t infoId = 0;
        std::string text;
    };

    // The log of the process, which the runtime hands to its components.
    static CmpLog& instance();

    CmpLog() = default;
    CmpLog(const CmpLog&) = delete;
    CmpLog& operator=(const CmpLog&) = delete;

    std::uint32_t LogAddArg(std::uintptr_t logHandle, std::uint32_t componentId, std::int32_t logClass,
                            std::uint32_t errorId, std::int32_t infoId, const char* format,
                            va_list arguments) override;

    std::vector<Entry> entries() const;
    std::size_t size() const;
    void clear();
    // One line per entry: class, component id, info id (error id when set), text.
    void show(std::ostream& os) const;

    static const char* className(std::int32_t logClass) noexcept;

private:
    friend struct CmpLogTestAccess;

    mutable std::mutex mutex_;
    mutable std::condition_variable added_;
    std::deque<Entry> entries_;
    std::size_t dropped_ = 0;
    unsigned int refusals_ = 0;
};

} // namespace Runtime
