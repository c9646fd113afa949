#include "BusWait.hpp"

#include "Cds/CdsLogger.hpp"
#include "Runtime/CmpLog.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "SercosHw/testing/SercosHwTestHooks.hpp"

#include <cstdio>
#include <thread>
#include <vector>

namespace Host {

namespace {

using Sercos::Master::PhaseNumerical;

// The master writes why it went into its error phase into the controller's log a moment
// after it got there: far longer than that and its logger task take.
constexpr auto ReasonWrittenTimeout = std::chrono::seconds(2);

// The controller's log is what the user reads of the bus's failures: the developer trace
// names the module's functions. The newest error the log holds from entry `from` on, once it
// is there; else the newest before (a wait that found the bus in its error phase already).
std::string loggedError(std::size_t from)
{
    const auto deadline = std::chrono::steady_clock::now() + ReasonWrittenTimeout;
    for (;;) {
        (void)Cds::CdsLogger::getInst()->waitUntilWritten(100);
        const std::vector<Runtime::CmpLog::Entry> entries = Runtime::CmpLog::instance().entries();
        std::string newest;
        std::string newestBefore;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if ((entries[i].logClass & (Runtime::LogClass::Error | Runtime::LogClass::Exception)) != 0) {
                (i >= from ? newest : newestBefore) = entries[i].text;
            }
        }
        if (!newest.empty() || std::chrono::steady_clock::now() > deadline) {
            return newest.empty() ? newestBefore : newest;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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

BusWaitOutcome waitForPhase(Sercos::Master::SercosMasterFacadeIf& master, PhaseNumerical::Type target,
                            std::chrono::milliseconds timeout)
{
    const std::size_t logBefore = Runtime::CmpLog::instance().size();
    const auto start = std::chrono::steady_clock::now();
    BusWaitOutcome outcome;
    // Once the bus was seen outside the error phase, the error phase is a new error.
    bool leftErrorPhase = false;
    // A step out of the error phase that fails keeps the bus there and records the error
    // phase itself as the phase before the error; one recorded before the wait may be old.
    const bool failedLeaveBefore = master.getPhaseBeforeError() == PhaseNumerical::Error;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        outcome.waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
        outcome.phase = master.getActualPhase();
        if (outcome.phase == target) {
            outcome.end = BusWaitEnd::reached;
            return outcome;
        }
        if (outcome.phase != PhaseNumerical::Error) {
            leftErrorPhase = true;
        } else {
            const bool nrtAsked = master.getDesiredPhase() == PhaseNumerical::Nrt;
            const bool leaveFailed =
                !failedLeaveBefore && master.getPhaseBeforeError() == PhaseNumerical::Error;
            if (leftErrorPhase || !nrtAsked || leaveFailed) {
                outcome.end = BusWaitEnd::errorPhase;
                outcome.errorPhaseLeftAlone = !nrtAsked;
                outcome.errorText = !leftErrorPhase && nrtAsked && leaveFailed
                                        ? "the master could not leave it for NRT (phase-change error " +
                                              std::to_string(master.getPhaseChangeErrorNumber()) + ")"
                                        : loggedError(logBefore);
                return outcome;
            }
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
               (outcome.errorText.empty() ? std::string(" (no error in the controller's log)") : ": " + outcome.errorText);
    case BusWaitEnd::timedOut:
        break;
    }
    return "phase " + reached + " after " + seconds(outcome.waited) + ", not " +
           std::to_string(static_cast<int>(target)) + ": time-out";
}

} // namespace Host
