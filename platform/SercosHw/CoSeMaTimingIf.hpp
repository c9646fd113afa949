#pragma once

// The timing of the Sercos master hardware, as the cycle interrupt reads it. All times in
// nanoseconds. isCycleInterrupt and getTimeInCycle may be called from the interrupt
// handler.

#include <cstdint>

namespace Sercos::Master::CoSeMa {

class CoSeMaTimingIf {
public:
    virtual ~CoSeMaTimingIf() = default;

    // Whether the pending interrupt is the cycle interrupt; 1 also acknowledges it.
    virtual bool isCycleInterrupt(std::uint32_t acknowledge) = 0;
    virtual std::uint32_t getTimeInCycle() = 0;
    virtual std::uint32_t getCurrentCycleTime() = 0;
    virtual std::uint32_t getConfiguredCycleTime() = 0;
    // The cycle interrupt at the start of the cycle, or at the end of the telegrams.
    virtual void setDefaultStartTime() = 0;
    virtual void setAtEndStartTime() = 0;
    virtual std::uint32_t getStartTime() = 0;
};

} // namespace Sercos::Master::CoSeMa
