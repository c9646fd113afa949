#pragma once

// A PLC application as the runtime runs it: its IEC tasks, cyclic (name, period, priority)
// or event-driven (woken by a trigger of the PLC component under the task's name), and the
// cycle hooks that components install for it. Each task runs its hooks, then its program,
// once per cycle: on a thread of its own after start(), or by hand through runCycle(). While
// a cycle runs, its thread knows the task (currentTask()).

#include "Runtime/CmpIecTask.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Runtime {

class CmpPlc;

class PlcApplication {
public:
    // The task's program; runs after the hooks in every cycle.
    using Program = std::function<void(tagTask_Desc& task)>;

    static constexpr std::size_t MaxCycleHooks = 32;

    explicit PlcApplication(std::string name);
    PlcApplication(const PlcApplication&) = delete;
    PlcApplication& operator=(const PlcApplication&) = delete;
    // Stops the tasks.
    ~PlcApplication();

    const std::string& name() const { return name_; }

    // false for an empty or known name, a period of 0, or a running application.
    bool addCyclicTask(const std::string& name, std::uint32_t periodMs, std::uint32_t priority, Program program);
    // An event task wakes on each trigger of its name through the PLC component that the
    // application is attached to (see start()); false as above.
    bool addEventTask(const std::string& name, std::uint32_t priority, Program program);

    // Installed for every task, also for tasks added later. 2 without function, 17 for
    // another kind than before-cycle or when MaxCycleHooks are installed.
    RTS_RESULT addCycleHook(std::uint32_t kind, PF_TASK_CYCLE_HOOK hook);
    std::size_t cycleHookCount() const { return hookCount_.load(); }

    // One cycle of that task in the caller's thread; false for an unknown task. For an event
    // task it also takes one pending trigger, if any.
    bool runCycle(const std::string& taskName);
    // Runs the event task's cycles for the triggers pending now; their number.
    std::size_t runPendingTriggers(const std::string& taskName);
    std::uint64_t cycleCount(const std::string& taskName) const;
    std::uint32_t pendingTriggers(const std::string& taskName) const;

    // Attaches the event tasks to the PLC component's triggers (declaring their names
    // there); without `spawn` the tasks still run by hand only.
    void attach(CmpPlc& plc);
    void detach();
    // Threads for every task (through the OS facade): cyclic ones on absolute deadlines,
    // event ones on triggers. Attaches first when a PLC component is given.
    void start(CmpPlc* plc = nullptr);
    // Ends the threads and waits for them.
    void stop();
    bool isRunning() const { return running_.load(); }

    // A program or hook that throws ends that cycle; counted here.
    std::uint64_t failedCycles() const { return failedCycles_.load(); }

    // The descriptor of the task whose cycle runs in the calling thread (of any application);
    // null outside a cycle.
    static tagTask_Desc* currentTask() noexcept;

private:
    struct Task;
    class TaskThread;

    Task* findTask(const std::string& name) const;
    bool addTask(const std::string& name, std::uint32_t periodMs, std::uint32_t priority, Program program);
    void cycle(Task& task);

    std::string name_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Task>> tasks_;
    std::array<std::atomic<PF_TASK_CYCLE_HOOK>, MaxCycleHooks> hooks_{};
    std::atomic<std::size_t> hookCount_{0};
    std::atomic<bool> running_{false};
    CmpPlc* plc_ = nullptr;
    std::atomic<std::uint64_t> failedCycles_{0};
};

} // namespace Runtime
