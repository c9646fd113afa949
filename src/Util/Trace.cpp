/*
 * Holds one threshold per trace instance and delivers finished trace records. A Record collects
 * its text while it lives and hands it over in its destructor, first to the registered sinks and
 * then, unless switched off, to a coloured stderr logger. Delivery itself compares no threshold.
 * The thresholds are atomics touched without a lock, while the sink list and each delivery share
 * one mutex. Capture builds on the same functions: it is a sink that changes the thresholds for
 * its lifetime and keeps the lines it receives.
 */
#include "Util/Trace.hpp"
#include "Util/TraceCapture.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <vector>

namespace Util::Trace {

namespace detail {
// Starts all zero, which instanceExists reads as missing, until createInstance stores a threshold.
std::array<std::atomic<std::uint8_t>, InstanceCount> thresholds{};
} // namespace detail

namespace {

struct Output {
    std::mutex mutex;
    // Not owned: a sink must stay alive until removeSink has returned.
    std::vector<SinkIf*> sinks;
    // Atomic because setConsoleOutput changes it without taking the mutex.
    std::atomic<bool> console{true};
    std::shared_ptr<spdlog::logger> logger;

    Output()
    {
        logger = std::make_shared<spdlog::logger>("zv", std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
        logger->set_pattern("%H:%M:%S.%e %^%-7l%$ %v");
        // Lets every severity through; spdlog's default level would drop debug and verbose
        // records.
        logger->set_level(spdlog::level::trace);
    }
};

// Never destroyed: a task of the module (the motion task stops only when the module's graph
// goes) may still trace while the process ends and its statics are taken down.
Output& output()
{
    static Output* const instance = new Output;
    return *instance;
}

spdlog::level::level_enum toSpdlog(Severity severity)
{
    switch (severity) {
    case Severity::fatal: return spdlog::level::critical;
    case Severity::error: return spdlog::level::err;
    case Severity::warning: return spdlog::level::warn;
    case Severity::info: return spdlog::level::info;
    case Severity::debug: return spdlog::level::debug;
    case Severity::verbose: return spdlog::level::trace;
    case Severity::none: break;
    }
    return spdlog::level::off;
}

// The match is exact and case-sensitive, and out is left untouched when nothing matches.
bool parseSeverity(std::string_view text, Severity& out)
{
    for (int i = 0; i <= static_cast<int>(Severity::verbose); ++i) {
        if (text == severityName(static_cast<Severity>(i))) {
            out = static_cast<Severity>(i);
            return true;
        }
    }
    return false;
}

bool validInstance(int instance) { return instance >= 0 && instance < InstanceCount; }

} // namespace

const char* severityName(Severity severity) noexcept
{
    switch (severity) {
    case Severity::none: return "none";
    case Severity::fatal: return "fatal";
    case Severity::error: return "error";
    case Severity::warning: return "warning";
    case Severity::info: return "info";
    case Severity::debug: return "debug";
    case Severity::verbose: return "verbose";
    }
    return "?";
}

void createInstance(int instance, Severity threshold) noexcept
{
    if (validInstance(instance)) {
        detail::thresholds[static_cast<unsigned>(instance)].store(static_cast<std::uint8_t>(threshold));
    }
}

void removeInstance(int instance) noexcept { createInstance(instance, Severity::none); }

bool instanceExists(int instance) noexcept
{
    return validInstance(instance) && detail::thresholds[static_cast<unsigned>(instance)].load() != 0;
}

void createAllInstances(Severity threshold) noexcept
{
    for (int i = 0; i < InstanceCount; ++i) {
        createInstance(i, threshold);
    }
}

// All or nothing: the items are collected first and applied only once the whole text has parsed.
// Later items win, so "all=error,7=debug" leaves 7 at debug, while "7=debug,all=error" puts it
// back to error. Instances not mentioned keep their threshold, and an empty text changes nothing
// and succeeds.
bool configure(std::string_view settings)
{
    std::array<int, InstanceCount> wanted{};
    // -1 marks an instance not mentioned; 0 cannot, as it is itself a severity that may be asked
    // for.
    wanted.fill(-1);
    for (bool more = !settings.empty(); more;) {
        const auto comma = settings.find(',');
        const std::string_view item = settings.substr(0, comma);
        // Kept apart from the remaining text, so that a trailing comma yields one more, empty
        // item, which is refused for lacking '='.
        more = comma != std::string_view::npos;
        settings = more ? settings.substr(comma + 1) : std::string_view{};
        const auto equals = item.find('=');
        if (equals == std::string_view::npos) {
            return false;
        }
        const std::string_view key = item.substr(0, equals);
        Severity severity{};
        if (!parseSeverity(item.substr(equals + 1), severity)) {
            return false;
        }
        if (key == "all") {
            wanted.fill(static_cast<int>(severity));
            continue;
        }
        int instance = -1;
        const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), instance);
        // The end check refuses a number with something after it, such as "7x"; an empty key
        // already fails in from_chars.
        if (error != std::errc{} || end != key.data() + key.size() || !validInstance(instance)) {
            return false;
        }
        wanted[static_cast<unsigned>(instance)] = static_cast<int>(severity);
    }
    for (int i = 0; i < InstanceCount; ++i) {
        if (wanted[static_cast<unsigned>(i)] >= 0) {
            createInstance(i, static_cast<Severity>(wanted[static_cast<unsigned>(i)]));
        }
    }
    return true;
}

void setConsoleOutput(bool enabled) noexcept { output().console.store(enabled); }

void addSink(SinkIf& sink)
{
    Output& out = output();
    std::lock_guard lock(out.mutex);
    out.sinks.push_back(&sink);
}

void removeSink(SinkIf& sink)
{
    Output& out = output();
    std::lock_guard lock(out.mutex);
    // Drops every registration of the sink. Waiting for the mutex means no delivery is still
    // inside the sink on return.
    out.sinks.erase(std::remove(out.sinks.begin(), out.sinks.end(), &sink), out.sinks.end());
}

Record::Record(int instance, Severity severity) noexcept
    : instance_(instance), severity_(severity), stream_(&buffer_)
{
}

Record::~Record()
{
    try {
        Output& out = output();
        const std::string_view text = buffer_.text();
        std::lock_guard lock(out.mutex);
        // Runs under the output mutex, which is not recursive: a sink's write must not add or
        // remove sinks or let a Record end. A sink that throws ends the delivery for the sinks
        // after it and the console.
        for (SinkIf* sink : out.sinks) {
            sink->write(instance_, severity_, text);
        }
        if (out.console.load()) {
            // The text is passed as an argument, not as the format, so braces in it are printed as
            // they stand.
            out.logger->log(toSpdlog(severity_), "[{}] {}", instance_, text);
        }
    } catch (...) {
        // Trace must never take down its caller.
    }
}

Capture::Capture(int instance, Severity threshold)
{
    for (int i = 0; i < InstanceCount; ++i) {
        savedThresholds_[static_cast<unsigned>(i)] = detail::thresholds[static_cast<unsigned>(i)].load();
    }
    // A negative instance selects all of them. Otherwise the others keep their thresholds, and
    // their records are captured too, since a sink receives every delivered record.
    if (instance >= 0) {
        createInstance(instance, threshold);
    } else {
        createAllInstances(threshold);
    }
    setConsoleOutput(false);
    addSink(*this);
}

Capture::~Capture()
{
    // Comes first, so that no other task can write into lines_ while the capture is being taken
    // down.
    removeSink(*this);
    setConsoleOutput(true);
    for (int i = 0; i < InstanceCount; ++i) {
        detail::thresholds[static_cast<unsigned>(i)].store(savedThresholds_[static_cast<unsigned>(i)]);
    }
}

void Capture::write(int instance, Severity severity, std::string_view text)
{
    std::lock_guard lock(mutex_);
    // Copies the text, because the view belongs to a record that is just being destroyed.
    lines_.push_back(Line{instance, severity, std::string(text)});
}

std::vector<Capture::Line> Capture::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

bool Capture::contains(std::string_view text) const { return count(text) > 0; }

// Counts lines, not occurrences: a line holding the text twice counts once, and an empty text
// matches every line.
std::size_t Capture::count(std::string_view text) const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), [text](const Line& line) {
        return line.text.find(text) != std::string::npos;
    }));
}

void Capture::clear()
{
    std::lock_guard lock(mutex_);
    lines_.clear();
}

} // namespace Util::Trace
