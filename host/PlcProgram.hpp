#pragma once

// The end-to-end PLC program: a bus drive created, addressed and checked and an axis
// powered on it (PlcProgramDevices.*); two axes moved, geared, cammed, halted and freed through the
// motion kernel's externals alone, as an IEC program does it. It sees nothing of the module
// but the runtime's function table (each external looked up once by name and signature
// hash) and the externals' parameter records.
//
// It runs as the program of a cyclic IEC task: each task cycle does at most one step of its
// state machine, never blocks and never sleeps; every wait is a poll with a limit counted in
// task cycles. Each step's outcome, last result code and values are recorded.

#include "Runtime/ComponentManager.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Host {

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

    // Looks up every external the program calls; a missing one fails the first step and the
    // program does nothing in its cycles.
    explicit PlcProgram(const Runtime::FunctionTable& functions);
    ~PlcProgram();
    PlcProgram(const PlcProgram&) = delete;
    PlcProgram& operator=(const PlcProgram&) = delete;

    // One task cycle.
    void cycle();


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
};

} // namespace Host
