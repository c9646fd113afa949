#pragma once

// Developer trace: numbered logger instances (0 to 11), each with its own severity
// threshold. An instance that was never created drops everything. A record costs one
// branch while its severity is off, and formats into a fixed buffer (no heap) when on.
//
//   ZV_TRACE_INFO(7) << "axis " << id << " created";

#include <array>
#include <atomic>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace Util::Trace {

enum class Severity : std::uint8_t { none = 0, fatal = 1, error = 2, warning = 3, info = 4, debug = 5, verbose = 6 };

constexpr int InstanceCount = 12;

const char* severityName(Severity severity) noexcept;

namespace detail {
// Threshold per instance; Severity::none while the instance does not exist.
extern std::array<std::atomic<std::uint8_t>, InstanceCount> thresholds;
} // namespace detail

inline bool isEnabled(int instance, Severity severity) noexcept
{
    return static_cast<unsigned>(instance) < static_cast<unsigned>(InstanceCount) &&
           static_cast<std::uint8_t>(severity) <=
               detail::thresholds[static_cast<unsigned>(instance)].load(std::memory_order_relaxed);
}

// Creates (or re-configures) an instance with the given threshold.
void createInstance(int instance, Severity threshold) noexcept;
void removeInstance(int instance) noexcept;
bool instanceExists(int instance) noexcept;
// Creates every instance with one threshold.
void createAllInstances(Severity threshold) noexcept;
// Reads "all=warning,7=verbose,8=debug"; returns false (changing nothing) on bad text.
bool configure(std::string_view settings);
// Whether records also go to standard error (on by default; tests may mute it).
void setConsoleOutput(bool enabled) noexcept;

// Receives every record that passes its instance's threshold, after formatting.
class SinkIf {
public:
    virtual ~SinkIf() = default;
    virtual void write(int instance, Severity severity, std::string_view text) = 0;
};
void addSink(SinkIf& sink);
void removeSink(SinkIf& sink);

class Record {
public:
    static constexpr std::size_t Capacity = 1024;

    Record(int instance, Severity severity) noexcept;
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    ~Record();

    std::ostream& stream() noexcept { return stream_; }

private:
    // Writes into the fixed buffer and silently cuts what does not fit.
    class Buffer : public std::streambuf {
    public:
        Buffer() noexcept { setp(data_.data(), data_.data() + data_.size()); }
        std::string_view text() const noexcept { return {pbase(), static_cast<std::size_t>(pptr() - pbase())}; }

    protected:
        int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }

    private:
        std::array<char, Capacity> data_{};
    };

    int instance_;
    Severity severity_;
    Buffer buffer_;
    std::ostream stream_;
};

} // namespace Util::Trace

#define ZV_TRACE(instance, severity)                                \
    if (!::Util::Trace::isEnabled((instance), (severity))) {        \
    } else                                                          \
        ::Util::Trace::Record((instance), (severity)).stream()

#define ZV_TRACE_FATAL(instance) ZV_TRACE(instance, ::Util::Trace::Severity::fatal)
#define ZV_TRACE_ERROR(instance) ZV_TRACE(instance, ::Util::Trace::Severity::error)
#define ZV_TRACE_WARNING(instance) ZV_TRACE(instance, ::Util::Trace::Severity::warning)
#define ZV_TRACE_INFO(instance) ZV_TRACE(instance, ::Util::Trace::Severity::info)
#define ZV_TRACE_DEBUG(instance) ZV_TRACE(instance, ::Util::Trace::Severity::debug)
#define ZV_TRACE_VERBOSE(instance) ZV_TRACE(instance, ::Util::Trace::Severity::verbose)
