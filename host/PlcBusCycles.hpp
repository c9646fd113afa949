#pragma once

// What the PLC program's waits for the motion task count: the bus's cycles, which the program
// reads through the hard-master component's cycle count, not its own task's. The task runs on
// the clock; a loaded host that holds the motion task up runs fewer bus cycles in a task
// cycle's time, and a limit counted in task cycles would be eaten by the cycles the motion
// task missed (see BusCycleCount). A limit keeps the time it was given in task cycles, at the
// bus's cycle time.

#include "BusCycleCount.hpp"

#include "Runtime/ComponentManager.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct tagfc_sercosgetcyclecount_struct;
struct tagfc_sercosgetcfgcycletime_struct;

namespace Host {

class PlcBusCycles {
public:
    // Looks the externals up; the names of those missing go to missing. The program's task
    // runs every taskPeriodMs.
    PlcBusCycles(const Runtime::FunctionTable& functions, std::vector<std::string>& missing,
                 std::uint32_t taskPeriodMs);

    // At a step's first task cycle: its waits count the bus's cycles from here.
    void stepStarts();
    // Whether a wait given `limit` task cycles is over after `taskCycles` of them: the bus
    // has run the cycles that time stands for, or none for BusCycleCount's stall time. `why`
    // then says which, to follow "not <what>" (" within 6000 bus cycles (1000 us each)").
    // Where the bus's count cannot be read, the task's cycles count.
    bool over(std::uint32_t limit, std::uint32_t taskCycles, std::string& why);

private:
    // The bus's count; none where the external fails.
    std::optional<std::uint32_t> count() const;

    void (*cycleCount_)(tagfc_sercosgetcyclecount_struct*) = nullptr;
    void (*cycleTime_)(tagfc_sercosgetcfgcycletime_struct*) = nullptr;
    std::uint32_t taskPeriodMs_;
    std::optional<BusCycleCount> step_;
};

} // namespace Host
