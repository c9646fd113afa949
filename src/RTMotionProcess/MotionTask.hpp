#pragma once

#include "RTMotionProcess/MotionTaskAbstract.hpp"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Os {
class BinarySemaphoreIf;
class OsFacadeIf;
class SystemTimeIf;
} // namespace Os
namespace Sercos::Master {
class SercosInterruptIf;
}

namespace RTMotionProcess {

class MotionCycleIf;

// The real-time task "MotionTask": waits for the end of every Sercos cycle (or simulated
// cycle), runs one motion cycle and measures it: the load in percent of the cycle, the
// idle time left in the Sercos cycle, and cycle-time violations, of which it logs a
// bounded number.
class MotionTask : public MotionTaskAbstract {
public:
    static constexpr std::uint32_t TaskPriority = 30;
    static constexpr std::uint32_t TaskStackSize = 65536;
    static constexpr std::uint32_t ViolationMessageBudget = 20;
    static constexpr std::int32_t NoIdleTimeRecorded = 2147483647;

    // None may be null; created not running.
    MotionTask(Os::OsFacadeIf* os, MotionCycleIf* motionCycle, Sercos::Master::SercosInterruptIf* interrupt);
    // Stops the loop and waits until taskMain has returned: the cycle must not run on
    // parts that are going away.
    ~MotionTask() override;
    MotionTask(const MotionTask&) = delete;
    MotionTask& operator=(const MotionTask&) = delete;

    // A start while the task runs is ignored.
    void start() override;
    void taskMain(void* argument) override;
    // Clears the running flag and waits until taskMain has returned, which is after the
    // cycle in progress; at once when the task does not run. Not from the task itself.
    void stopAndWait();

    double getMotionCycleTaskLoadOfLastCycle() const override;
    std::int32_t getLowestIdleTimeOnSercosCycleEver() override;
    std::int32_t getIdleTimeOnSercosInLastCycle() override;
    std::uint32_t getCycleTimeViolationCounter() override;
    void resetCycleTimeViolationCounter() override;
    void resetLowestIdleTimeOnSercosRecorded() override;
    void activateCycleTimeViolationLogger() override;
    void deactivateCycleTimeViolationLogger() override;

    // One wait for the end of the cycle, two cycles at most.
    void waitForCommunicationCycleStart();
    // What follows a cycle whose work took elapsedNs: the load, the idle time and the
    // violations.
    void evaluateCycle(std::uint64_t elapsedNs);
    // The idle time left in the Sercos cycle and the violations.
    void calculateSercosTimings(std::uint64_t elapsedNs);

    // Nanoseconds, as read at the start of the last cycle.
    std::uint32_t getCycleTime() const { return cycleTime_.load(std::memory_order_relaxed); }
    bool getLastWaitResult() const { return lastWaitResult_.load(std::memory_order_relaxed); }
    bool isLoggerActive() const { return loggerActive_.load(std::memory_order_relaxed); }

    void show(std::ostream& os) const override;

private:
    void runCycle();
    void logCycleTimeViolation(std::int64_t overrunNs);

    MotionCycleIf* motionCycle_;
    Sercos::Master::SercosInterruptIf* interrupt_;
    std::atomic<bool> lastWaitResult_{false};
    std::unique_ptr<Os::SystemTimeIf> systemTime_;
    // Plain figures, written by the task and read by anyone (relaxed).
    std::atomic<double> taskLoad_{0.0};
    std::atomic<std::int32_t> lowestIdleTime_{NoIdleTimeRecorded};
    std::atomic<std::int32_t> idleTime_{0};
    std::atomic<std::uint32_t> cycleTime_{1000000};
    std::atomic<std::uint32_t> violationCounter_{0};
    std::atomic<std::uint32_t> messageBudget_{0};
    std::atomic<bool> loggerActive_{false};

    Os::OsFacadeIf& os_;
    // Given when taskMain returns; taken by stopAndWait.
    Os::BinarySemaphoreIf* ended_ = nullptr;
    bool started_ = false;
};

} // namespace RTMotionProcess
