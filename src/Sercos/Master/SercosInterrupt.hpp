#pragma once

#include "Sercos/Master/SercosInterruptIf.hpp"

#include <atomic>
#include <cstdint>

namespace Sercos::Master::CoSeMa {
class CoSeMaFacadeIf;
class CoSeMaTimingIf;
} // namespace Sercos::Master::CoSeMa

namespace Sercos::Master {

// The cycle interrupt of the Sercos master and the simulated cycle beside it. The interrupt
// handler gives "endOfSercosCycleSemaphore" at the end of every Sercos cycle; an operating
// system timer gives "endOfSimulatedCycleSemaphore" once per period (1 ms from
// construction on). The motion task waits on the semaphore of the active time base; a
// request for the other base takes effect in its next wait.
class SercosInterrupt : public SercosInterruptIf, public Os::InterruptIf {
public:
    // The handler is not connected yet (attach), the simulated cycle runs.
    SercosInterrupt(Os::OsFacadeIf& os, CoSeMa::CoSeMaFacadeIf& hardware);
    // Disconnects the handler and stops the timer before it deletes what they give.
    ~SercosInterrupt() override;
    SercosInterrupt(const SercosInterrupt&) = delete;
    SercosInterrupt& operator=(const SercosInterrupt&) = delete;

    void attach() override;
    void rerouteInterrupt(Os::CpuIf::Core core) override;
    bool waitForEndOfCycle(unsigned int timeoutUs) override;
    std::uint32_t getSercosCurrentTimeInCycle() override;
    std::uint32_t getSercosTelegramEndTime() override;
    std::uint32_t getSercosCycleTime() override;
    void setDefaultStartTime() override;
    void setAtEndStartTime() override;
    std::uint32_t getStartTime() override;
    void switchToConfiguredSercosCycleTime() override;
    void switchToDefaultSercosCycleTime() override;
    bool isSercosSimulated() override;
    void startSimulatedSercosCycle(std::uint32_t periodNs) override;
    void stopSimulatedSercosCycle() override;
    bool timebaseSwitchedInCurrentCycle() override;

    // Interrupt context: counts, and gives the Sercos semaphore for a cycle interrupt.
    void processInterrupt(void* argument) override;

    void show(std::ostream& os) const override;

    static std::uint32_t getSercosInterruptNumber() { return sercosInterruptNumber.load(); }
    std::uint32_t getCounter() const;
    std::uint32_t getCycleInterruptCount() const { return s3Int0Count_.load(); }
    std::uint32_t getOtherInterruptCount() const { return s3OtherInterrupts_.load(); }

private:
    void startSimulatedSercosTimer(std::uint32_t periodNs);
    // Deletes whatever of the semaphores and the timer exists.
    void release() noexcept;

    static std::atomic<std::uint32_t> sercosInterruptNumber;

    // Incremented through the handler's argument, which is its address.
    std::uint32_t counter_ = 0;
    Os::OsFacadeIf& os_;
    CoSeMa::CoSeMaTimingIf* timing_;
    CoSeMa::CoSeMaFacadeIf& hardware_;
    Os::BinarySemaphoreIf* sercosSemaphore_ = nullptr;
    Os::BinarySemaphoreIf* simulatedSemaphore_ = nullptr;
    Os::TimerIf* timer_ = nullptr;
    std::atomic<std::uint32_t> s3Int0Count_{0};
    std::atomic<std::uint32_t> s3OtherInterrupts_{0};
    std::atomic<std::uint32_t> telegramEndTime_{0};
    // The time base in use and the one asked for: false the Sercos interrupt, true the timer.
    std::atomic<bool> simulatedActive_{false};
    std::atomic<bool> simulatedRequested_{false};
    std::atomic<bool> lastWaitOk_{false};
    std::atomic<bool> switched_{false};
    std::atomic<bool> attached_{false};
};

} // namespace Sercos::Master
