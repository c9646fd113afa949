#pragma once

#include <cstdint>

namespace RTMotionProcess {

// The motion task's figures and its cycle-time violation logger, as the shell, the PLC
// and the phase control reach them. The figures are those of the last cycle; readers on
// other tasks may see the cycle before.
class MotionTaskIf {
public:
    // Percent of the cycle used by the last cycle's work.
    virtual double getMotionCycleTaskLoadOfLastCycle() const = 0;
    // Microseconds.
    virtual std::int32_t getLowestIdleTimeOnSercosCycleEver() = 0;
    // Microseconds; negative on a cycle-time violation.
    virtual std::int32_t getIdleTimeOnSercosInLastCycle() = 0;
    virtual std::uint32_t getCycleTimeViolationCounter() = 0;
    virtual void resetCycleTimeViolationCounter() = 0;
    virtual void resetLowestIdleTimeOnSercosRecorded() = 0;
    // Switches the logging of violations on, with a budget of 20 messages.
    virtual void activateCycleTimeViolationLogger() = 0;
    virtual void deactivateCycleTimeViolationLogger() = 0;

    virtual ~MotionTaskIf() = default;
};

} // namespace RTMotionProcess
