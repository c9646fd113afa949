#pragma once

// The end-to-end PLC program: a bus drive created, addressed and checked and an axis
// powered on it (PlcProgramDevices.*); two axes moved, geared, cammed, halted and freed through the
// motion kernel's externals alone, as an IEC program does it. It sees nothing of the module
// but the runtime's function table (each external looked up once by name and signature
// hash) and the externals' parameter records.
//
// It runs as the program of a cyclic IEC task: each task cycle does at most one step of its
// state machine, never blocks and never sleeps; every wait is a poll with a limit, which a
// wait for the motion task counts in the bus's cycles (PlcBusCycles). Each step's outcome,
// last result code and values are recorded. A step that fails (or an interruption) skips
// every later step but those that bring what exists back to rest and free it; these skip
// what was never made.

#include "PlcProgramWatch.hpp"

#include "Runtime/ComponentManager.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Host {

// The ring the program expects, as its project configures it: how many slaves, and the
// topological address of the drive it puts its axis D on.
struct PlcProgramRing {
    std::uint32_t slaves = 2;
    std::uint32_t driveAddress = 1;
};

class PlcProgram {
public:
    // The IEC task the program runs in: below the motion task's priority.
    static constexpr const char* TaskName = "PlcProgram";
    static constexpr std::uint32_t TaskPeriodMs = 4;
    static constexpr std::uint32_t TaskPriority = 40;

    enum class Outcome { Passed, Failed, Skipped };

    struct StepReport {
        std::string name;
        Outcome outcome = Outcome::Skipped;
        // The result code of the step's last external call; -1 when it called none.
        std::int64_t result = -1;
        // What the step read or created, as text.
        std::string values;
        // Task cycles the step took.
        std::uint32_t cycles = 0;
        // The external the step called last, whose component defines the result; empty
        // when it called none.
        std::string external;
    };

    using Ring = PlcProgramRing;

    // Looks up every external the program calls; a missing one fails the first step and the
    // program does nothing in its cycles.
    explicit PlcProgram(const Runtime::FunctionTable& functions, Ring ring = Ring{});
    ~PlcProgram();
    PlcProgram(const PlcProgram&) = delete;
    PlcProgram& operator=(const PlcProgram&) = delete;

    // One task cycle.
    void cycle();

    // Tells watch of the program's axes and jobs; before the task starts.
    void watch(PlcProgramWatch* watch);
    // From any thread: the program stops what it runs, and only brings its axes to rest,
    // frees them and takes the bus back down.
    void interrupt() { interrupted_.store(true); }

    // Every step has a report (passed, failed or skipped).
    bool finished() const { return finished_.load(); }
    // Finished, and every step passed.
    bool passed() const;
    // The reports of the steps ended so far, in order; safe beside the running task.
    std::vector<StepReport> reports() const;
    // The names of all steps, in order.
    std::vector<std::string> stepNames() const;

    static const char* outcomeName(Outcome outcome);

private:
    struct Machine;

    std::unique_ptr<Machine> machine_;
    mutable std::mutex mutex_;
    std::vector<StepReport> reports_;
    std::atomic<bool> finished_{false};
    std::atomic<bool> interrupted_{false};
};

} // namespace Host
