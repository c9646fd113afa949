/*
 * Replaces the cycle interrupt with settable answers and counters. The code under test calls the
 * interface while the test sets the answers and reads the counters, possibly from another thread,
 * which the atomic members allow. The answers do not depend on the calls: switching the cycle time
 * or the start time is only counted and changes no value that is read back.
 */
#pragma once

#include "Sercos/Master/SercosInterruptIf.hpp"

#include <atomic>
#include <cstdint>

namespace Fakes {

// A cycle time base whose answers the test sets. A wait returns waitResult at once
// (sleeping waitSleepUs first, when set) and keeps its time-out.
class FakeSercosInterrupt : public Sercos::Master::SercosInterruptIf {
public:
    void attach() override { ++attachCalls; }
    // reroutedTo is not atomic, so read it only once the rerouting call is known to be finished.
    void rerouteInterrupt(Os::CpuIf::Core core) override { reroutedTo = core; }
    bool waitForEndOfCycle(unsigned int timeoutUs) override;
    std::uint32_t getSercosCurrentTimeInCycle() override { return timeInCycle.load(); }
    std::uint32_t getSercosTelegramEndTime() override { return telegramEndTime.load(); }
    std::uint32_t getSercosCycleTime() override { return cycleTime.load(); }
    void setDefaultStartTime() override { ++defaultStartTimeCalls; }
    void setAtEndStartTime() override { ++atEndStartTimeCalls; }
    std::uint32_t getStartTime() override { return 0; }
    void switchToConfiguredSercosCycleTime() override { ++switchToConfiguredCalls; }
    void switchToDefaultSercosCycleTime() override { ++switchToDefaultCalls; }
    bool isSercosSimulated() override { return simulated.load(); }
    // Leaves isSercosSimulated as it is; that answer comes from the simulated flag alone.
    void startSimulatedSercosCycle(std::uint32_t periodNs) override { simulatedPeriod = periodNs; }
    // A period of zero stands for no running simulation, the same as before the first start.
    void stopSimulatedSercosCycle() override { simulatedPeriod = 0; }
    // Stays true until the test clears it; asking does not reset it.
    bool timebaseSwitchedInCurrentCycle() override { return switched.load(); }
    void show(std::ostream& os) const override;

    std::atomic<bool> waitResult{true};
    std::atomic<unsigned int> waitSleepUs{0};
    std::atomic<bool> switched{false};
    std::atomic<std::uint32_t> timeInCycle{0};
    std::atomic<std::uint32_t> telegramEndTime{0};
    std::atomic<std::uint32_t> cycleTime{1000000};
    std::atomic<bool> simulated{false};

    std::atomic<unsigned int> waits{0};
    std::atomic<unsigned int> lastTimeoutUs{0};
    std::atomic<unsigned int> attachCalls{0};
    Os::CpuIf::Core reroutedTo = Os::CpuIf::Core0;
    std::atomic<unsigned int> defaultStartTimeCalls{0};
    std::atomic<unsigned int> atEndStartTimeCalls{0};
    std::atomic<unsigned int> switchToConfiguredCalls{0};
    std::atomic<unsigned int> switchToDefaultCalls{0};
    std::atomic<std::uint32_t> simulatedPeriod{0};
};

} // namespace Fakes
