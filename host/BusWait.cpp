#include "BusWait.hpp"

#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"
#include "Util/Trace.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>

namespace Host {

namespace {

using Sercos::Master::PhaseNumerical;

// Keeps the texts of the last error traces with a running number: a wait reports the
// errors of its own phase-up, the first of which is mostly the cause, the last the effect.
class ErrorRecorder : public Util::Trace::SinkIf {
public:
    static constexpr std::size_t Kept = 3;

    void write(int, Util::Trace::Severity severity, std::string_view text) override
    {
        if (severity != Util::Trace::Severity::error && severity != Util::Trace::Severity::fatal) {
            return;
        }
        std::string line(text);
        while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) {
            line.pop_back();
        }
        std::lock_guard lock(mutex_);
        last_[count_ % Kept] = std::move(line);
        ++count_;
    }
    std::uint64_t count() const
    {
        std::lock_guard lock(mutex_);
        return count_;
    }
    // The errors traced since number `from` (the last Kept of them), oldest first; before a wait
    // that found the bus in the error phase already, the last one.
    std::string since(std::uint64_t from) const
    {
        std::lock_guard lock(mutex_);
        if (count_ == 0) {
            return {};
        }
        std::uint64_t first = std::max<std::uint64_t>(from, count_ > Kept ? count_ - Kept : 0);
        if (first >= count_) {
            first = count_ - 1;
        }
        std::string text;
        for (std::uint64_t i = first; i < count_; ++i) {
            text += (text.empty() ? "" : "; ") + last_[i % Kept];
        }
        return text;
    }

private:
    mutable std::mutex mutex_;
    std::string last_[Kept];
    std::uint64_t count_ = 0;
};

ErrorRecorder& recorder()
{
    // Never destroyed: the trace may still write to it while the process ends.
    static ErrorRecorder* const instance = [] {
        auto* created = new ErrorRecorder;
        Util::Trace::addSink(*created);
        return created;
    }();
    return *instance;
}

std::string seconds(std::chrono::milliseconds waited)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(waited.count()) / 1000.0);
    return text;
}

} // namespace

std::chrono::milliseconds busWaitTimeout(Sercos::Master::SercosMasterFacadeIf& master)
{
    std::uint32_t cycleTimeNs = SercosSim::Topology::DefaultCycleTimeNs;
    if (Sercos::Master::CoSeMa::CoSeMaFacadeIf* hardware = master.getCoSeMaFacade(); hardware != nullptr) {
        cycleTimeNs = hardware->getConfiguredCycleTime();
    }
    return busWaitTimeout(Sercos::Master::CoSeMa::testing::ring().slaveCount(), cycleTimeNs);
}

void recordBusErrors() { (void)recorder(); }

BusWaitOutcome waitForPhase(Sercos::Master::SercosMasterFacadeIf& master, PhaseNumerical::Type target,
                            std::chrono::milliseconds timeout)
{
    ErrorRecorder& errors = recorder();
    const std::uint64_t errorsBefore = errors.count();
    const auto start = std::chrono::steady_clock::now();
    BusWaitOutcome outcome;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        outcome.waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
        outcome.phase = master.getActualPhase();
        if (outcome.phase == target) {
            outcome.end = BusWaitEnd::reached;
            return outcome;
        }
        if (outcome.phase == PhaseNumerical::Error) {
            outcome.end = BusWaitEnd::errorPhase;
            outcome.errorText = errors.since(errorsBefore);
            return outcome;
        }
        if (now - start > timeout) {
            outcome.end = BusWaitEnd::timedOut;
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string describe(const BusWaitOutcome& outcome, PhaseNumerical::Type target)
{
    const std::string reached = std::to_string(static_cast<int>(outcome.phase));
    switch (outcome.end) {
    case BusWaitEnd::reached:
        return "phase " + reached + " reached after " + seconds(outcome.waited);
    case BusWaitEnd::errorPhase:
        return "the bus is in the error phase (" + reached + ") after " + seconds(outcome.waited) + ", not in " +
               std::to_string(static_cast<int>(target)) +
               (outcome.errorText.empty() ? std::string(" (no error traced)") : ": " + outcome.errorText);
    case BusWaitEnd::timedOut:
        break;
    }
    return "phase " + reached + " after " + seconds(outcome.waited) + ", not " +
           std::to_string(static_cast<int>(target)) + ": time-out";
}

} // namespace Host
