#pragma once

#include "Os/OsFacadeIf.hpp"
#include "Support/OutStreamable.hpp"

#include <cstdint>

namespace Sercos::Master {

// The time base of the motion task: the end of every Sercos cycle, or of the simulated
// cycle while that time base is active. All times in nanoseconds.
class SercosInterruptIf : public virtual AdaptionLayer::OutStreamable {
public:
    // The default cycle of the simulated time base, and the cycle assumed wherever a cycle
    // time of 0 would be divided by or waited for.
    static constexpr std::uint32_t DefaultCycleTimeNs = 1000000;

    ~SercosInterruptIf() override = default;

    virtual void attach() = 0;
    virtual void rerouteInterrupt(Os::CpuIf::Core core) = 0;
    // True when the end of the cycle came within the time-out (microseconds). A request
    // for the other time base takes effect inside this call.
    virtual bool waitForEndOfCycle(unsigned int timeoutUs) = 0;
    virtual std::uint32_t getSercosCurrentTimeInCycle() = 0;
    // The time in the cycle at the last cycle interrupt; 0 before the first.
    virtual std::uint32_t getSercosTelegramEndTime() = 0;
    virtual std::uint32_t getSercosCycleTime() = 0;
    virtual void setDefaultStartTime() = 0;
    virtual void setAtEndStartTime() = 0;
    virtual std::uint32_t getStartTime() = 0;
    // Asks for the simulated time base when the bus is simulated.
    virtual void switchToConfiguredSercosCycleTime() = 0;
    // Asks for the Sercos interrupt as the time base.
    virtual void switchToDefaultSercosCycleTime() = 0;
    virtual bool isSercosSimulated() = 0;
    virtual void startSimulatedSercosCycle(std::uint32_t periodNs) = 0;
    virtual void stopSimulatedSercosCycle() = 0;
    // Whether the last wait changed the time base, or its result from the wait before.
    virtual bool timebaseSwitchedInCurrentCycle() = 0;

    // The time-out of a wait for the end of a cycle: two cycles, in microseconds, rounded
    // down to an even number (2000 for 1 ms). A cycle time of 0 counts as 1 ms, and the
    // time-out is never 0, which would only poll.
    static constexpr unsigned int twoCycleTimeoutUs(std::uint32_t cycleTimeNs)
    {
        const std::uint32_t cycle = cycleTimeNs != 0 ? cycleTimeNs : DefaultCycleTimeNs;
        const unsigned int timeout = (cycle / 500u) & ~1u;
        return timeout != 0 ? timeout : 2u;
    }
};

} // namespace Sercos::Master
