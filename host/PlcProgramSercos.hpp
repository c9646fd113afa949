#pragma once

// The PLC program's steps that lead the Sercos bus through the hard-master component's
// externals: after the runtime's start it waits for NRT, asks for CP4 and waits for it,
// checks the ring's slaves, and at its end asks for NRT again. A PLC callback on the
// phase-up runtime event records the steps the bus announced on the way.
//
// The program (PlcProgram) takes these steps into its own sequence; they run in its task,
// one call per task cycle, every wait a poll limited in task cycles: the waits for a phase
// as long as the ring the master reports may take to get there, as the host's own wait.

#include "Runtime/ComponentManager.hpp"
#include "Runtime/RtsTypes.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct EventParam;

namespace Host {

class PlcProgramSercos {
public:
    // Skipped: nothing to check (the program never subscribed to the phase-up event).
    enum class Status { Pending, Passed, Failed, Skipped };

    // What a step writes into its report, and the task cycles it has taken so far.
    struct Context {
        std::int64_t& result;
        std::string& values;
        std::uint32_t cycles;
    };
    struct Step {
        std::string name;
        // Also run after a step failed.
        bool cleanup;
        std::function<Status(Context&)> run;
    };

    // The task's period, in which the waits for a phase count their cycles.
    static constexpr std::uint32_t TaskPeriodMs = 4;

    // Looks the externals up; a missing one is added to `missing`. The ring is to have
    // expectedSlaves slaves.
    PlcProgramSercos(const Runtime::FunctionTable& functions, std::vector<std::string>& missing,
                     std::uint32_t expectedSlaves = 2);
    ~PlcProgramSercos();
    PlcProgramSercos(const PlcProgramSercos&) = delete;
    PlcProgramSercos& operator=(const PlcProgramSercos&) = delete;

    // Subscribe to the phase-up event, wait for NRT.
    std::vector<Step> startSteps();
    // Ask for CP4 and wait for it, check the announced steps and the slave count.
    std::vector<Step> phaseUpSteps();
    // Ask for NRT and wait for it (run after a failure too), check that NRT was announced.
    std::vector<Step> endSteps();

    // The parameter ids of the phase-up events seen so far, in order.
    std::vector<std::uint16_t> phaseUpIds() const;

private:
    struct Externals;

    static void onPhaseUp(EventParam* event);
    // Polls the bus state until it is `wanted`, within the time a ring of the slaves and the
    // cycle time the master reports may take; in the error phase the poll fails at once,
    // with the error the master wrote into the controller's log.
    Status pollPhase(Context& context, std::int32_t wanted);
    // The poll limit in task cycles in that bus state, and the ring it was made for as text
    // (empty while the master has not counted the ring: in NRT before its first scan).
    std::uint32_t phaseLimit(std::string& ring, std::int32_t state);
    // The newest error the controller's log holds; duringWait: it came during this wait.
    std::string masterErrorText(bool& duringWait) const;
    Status askPhase(Context& context, std::int32_t phase);
    // The steps announced on the bus's last way up to CP4 are 2 to 10; a way up the master
    // broke off and began again from CP0 is named with its reason.
    Status checkPhaseUpSteps(Context& context);
    // Why the master began the bus's way up again from CP0 during the current wait, in the
    // user's words; empty when the controller's log does not say.
    std::string restartReason() const;
    void unsubscribe();

    std::unique_ptr<Externals> externals_;
    std::uint32_t expectedSlaves_;
    RTS_HANDLE phaseUpEvent_;
    // The controller log's length when the current wait began.
    std::size_t logMark_ = 0;
    // The wait for NRT began in the error phase, which the bus has not left yet.
    bool leavingError_ = false;
    // The wait found the bus in its error phase, at that many cycles.
    bool inError_ = false;
    std::uint32_t errorSeenAt_ = 0;
    // The current wait's limit in task cycles and the ring it was made for.
    std::uint32_t limit_ = 0;
    std::string limitRing_;
    mutable std::mutex idsMutex_;
    std::vector<std::uint16_t> ids_;
};

} // namespace Host
