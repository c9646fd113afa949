/*
 * Runs the tasks of one application; each cycle goes through cycle(), whether it comes from the
 * task's own thread, runCycle() or runPendingTriggers(). Triggers reach an event task through its
 * pending counter: the attached PLC component gets the counter's address, and the thread or a
 * manual call takes triggers off it. The application's mutex guards the task list and the
 * attachment, while cycles run by hand or in a thread do not take it. Tasks are added only while
 * the application stands and are never removed, which keeps pointers to them valid.
 */
#include "Runtime/PlcApplication.hpp"

#include "Os/TaskAbstract.hpp"
#include "Runtime/CmpPlc.hpp"

#include <chrono>
#include <thread>

namespace Runtime {

namespace {

// The task whose cycle runs in this thread, set for the length of the cycle.
thread_local tagTask_Desc* runningTask = nullptr;

// Saves the former task and puts it back, so that a cycle run by hand inside another task's cycle
// leaves the outer task current again, also when the inner one ends early.
class RunningTask {
public:
    explicit RunningTask(tagTask_Desc& task) : previous_(runningTask) { runningTask = &task; }
    ~RunningTask() { runningTask = previous_; }
    RunningTask(const RunningTask&) = delete;
    RunningTask& operator=(const RunningTask&) = delete;

private:
    tagTask_Desc* previous_;
};

} // namespace

struct PlcApplication::Task {
    std::string name;
    std::uint32_t periodMs = 0; // 0: event task
    std::uint32_t priority = 0;
    Program program;
    tagTask_Desc descriptor{};
    std::atomic<std::uint64_t> cycles{0};
    std::atomic<std::uint32_t> pending{0};
    std::unique_ptr<TaskThread> thread;
    // One cycle at a time, whether by hand or in the thread.
    std::mutex cycleMutex;
};

class PlcApplication::TaskThread final : public Os::TaskAbstract {
public:
    TaskThread(PlcApplication& application, Task& task)
        : Os::TaskAbstract(task.name, task.priority), application_(application), task_(task)
    {
    }

    void taskMain(void*) override
    {
        auto deadline = std::chrono::steady_clock::now();
        while (isRunning()) {
            if (task_.periodMs != 0) {
                application_.cycle(task_);
                // Deadlines add up from the thread's start, so the cycle's own run time does not
                // shift them. With a period of 10, a cycle of 4 ms is followed by 6 ms of sleep;
                // after one of 25 ms the passed deadlines 10 and 20 cause no sleep, and cycles
                // follow at once until the task has caught up.
                deadline += std::chrono::milliseconds(task_.periodMs);
                std::this_thread::sleep_until(deadline);
                continue;
            }
            std::uint32_t pending = task_.pending.load();
            if (pending == 0) {
                // Sleeps only while the counter is still 0; a trigger that came after the load
                // above makes this return at once, so it is not missed.
                task_.pending.wait(0);
                continue;
            }
            // Takes exactly one trigger per cycle. If the counter changed meanwhile, or the weak
            // exchange fails for no reason, the loop reads it again.
            if (task_.pending.compare_exchange_weak(pending, pending - 1)) {
                application_.cycle(task_);
            }
        }
        exited_.store(true);
        exited_.notify_all();
    }

    void stopAndWait()
    {
        stop();
        task_.pending.fetch_add(1);
        task_.pending.notify_all();
        // Only taskMain() sets exited_, so waiting for a thread that never came up would not end.
        if (started_) {
            exited_.wait(false);
        }
        // The wake-up above was no trigger.
        task_.pending.fetch_sub(1);
    }

    void begin()
    {
        start();
        started_ = isRunning();
    }

private:
    PlcApplication& application_;
    Task& task_;
    std::atomic<bool> exited_{false};
    bool started_ = false;
};

PlcApplication::PlcApplication(std::string name) : name_(std::move(name)) {}

PlcApplication::~PlcApplication()
{
    // The threads end first; detach() then withdraws the wake counters while the tasks that hold
    // them still exist. The attached PLC component must therefore outlive the attachment.
    stop();
    detach();
}

// The caller holds mutex_. The pointer stays usable after the lock is released, because tasks live
// on the heap and are not removed.
PlcApplication::Task* PlcApplication::findTask(const std::string& name) const
{
    for (const auto& task : tasks_) {
        if (task->name == name) {
            return task.get();
        }
    }
    return nullptr;
}

bool PlcApplication::addTask(const std::string& name, std::uint32_t periodMs, std::uint32_t priority, Program program)
{
    std::lock_guard lock(mutex_);
    if (name.empty() || running_.load() || findTask(name) != nullptr) {
        return false;
    }
    auto task = std::make_unique<Task>();
    task->name = name;
    task->periodMs = periodMs;
    task->priority = priority;
    task->program = std::move(program);
    // Points into the task's own string, which stays put when tasks_ grows because the vector
    // moves only the owning pointers.
    task->descriptor.pszName = task->name.c_str();
    task->descriptor.pApplication = this;
    task->descriptor.ulPriority = priority;
    task->descriptor.ulIntervalMs = periodMs;
    tasks_.push_back(std::move(task));
    return true;
}

bool PlcApplication::addCyclicTask(const std::string& name, std::uint32_t periodMs, std::uint32_t priority,
                                   Program program)
{
    // A period of 0 marks an event task inside, so it must not get through here.
    return periodMs != 0 && addTask(name, periodMs, priority, std::move(program));
}

bool PlcApplication::addEventTask(const std::string& name, std::uint32_t priority, Program program)
{
    if (!addTask(name, 0, priority, std::move(program))) {
        return false;
    }
    // Locked only now, since addTask() takes the same non-recursive mutex itself.
    std::lock_guard lock(mutex_);
    if (plc_ != nullptr) {
        plc_->addTask(name.c_str());
        plc_->attachWake(name.c_str(), &findTask(name)->pending);
    }
    return true;
}

RTS_RESULT PlcApplication::addCycleHook(std::uint32_t kind, PF_TASK_CYCLE_HOOK hook)
{
    if (hook == nullptr) {
        return Result::Parameter;
    }
    std::lock_guard lock(mutex_);
    const std::size_t count = hookCount_.load();
    if (kind != CycleHookBeforeCycle || count == MaxCycleHooks) {
        return Result::OutOfLimits;
    }
    // The slot is filled before the count grows: cycle() reads both without the mutex and must not
    // count a slot that is still empty.
    hooks_[count].store(hook);
    hookCount_.store(count + 1);
    return Result::Ok;
}

tagTask_Desc* PlcApplication::currentTask() noexcept { return runningTask; }

void PlcApplication::cycle(Task& task)
{
    // Not recursive: a program or hook must not run a cycle of its own task by hand.
    std::lock_guard lock(task.cycleMutex);
    const RunningTask running(task.descriptor);
    try {
        // Read once, so a hook installed during this cycle first runs in the next one.
        const std::size_t count = hookCount_.load();
        for (std::size_t index = 0; index < count; ++index) {
            if (PF_TASK_CYCLE_HOOK hook = hooks_[index].load()) {
                hook(&task.descriptor);
            }
        }
        if (task.program) {
            task.program(task.descriptor);
        }
    } catch (...) {
        failedCycles_.fetch_add(1);
    }
    // A failed cycle counts too. The descriptor is updated last, so during the third cycle it
    // still shows 2.
    task.descriptor.ulCycleCount = task.cycles.fetch_add(1) + 1;
}

bool PlcApplication::runCycle(const std::string& taskName)
{
    Task* task = nullptr;
    {
        std::lock_guard lock(mutex_);
        task = findTask(taskName);
    }
    if (task == nullptr) {
        return false;
    }
    if (task->periodMs == 0) {
        std::uint32_t pending = task->pending.load();
        // Stops at 0 instead of wrapping round: 3 pending triggers become 2, while with none the
        // cycle below runs all the same.
        while (pending > 0 && !task->pending.compare_exchange_weak(pending, pending - 1)) {
        }
    }
    cycle(*task);
    return true;
}

std::size_t PlcApplication::runPendingTriggers(const std::string& taskName)
{
    Task* task = nullptr;
    {
        std::lock_guard lock(mutex_);
        task = findTask(taskName);
    }
    if (task == nullptr || task->periodMs != 0) {
        return 0;
    }
    // Takes all triggers at once; those that arrive during these cycles wait for the next call.
    const std::uint32_t pending = task->pending.exchange(0);
    for (std::uint32_t index = 0; index < pending; ++index) {
        cycle(*task);
    }
    return pending;
}

std::uint64_t PlcApplication::cycleCount(const std::string& taskName) const
{
    std::lock_guard lock(mutex_);
    const Task* task = findTask(taskName);
    return task != nullptr ? task->cycles.load() : 0;
}

std::uint32_t PlcApplication::pendingTriggers(const std::string& taskName) const
{
    std::lock_guard lock(mutex_);
    const Task* task = findTask(taskName);
    return task != nullptr ? task->pending.load() : 0;
}

void PlcApplication::attach(CmpPlc& plc)
{
    // Leaves the former component first, and before the lock, because detach() locks the same
    // mutex.
    detach();
    std::lock_guard lock(mutex_);
    plc_ = &plc;
    for (auto& task : tasks_) {
        if (task->periodMs == 0) {
            plc.addTask(task->name.c_str());
            plc.attachWake(task->name.c_str(), &task->pending);
        }
    }
}

void PlcApplication::detach()
{
    std::lock_guard lock(mutex_);
    if (plc_ == nullptr) {
        return;
    }
    for (auto& task : tasks_) {
        if (task->periodMs == 0) {
            plc_->detachWake(task->name.c_str());
        }
    }
    plc_ = nullptr;
}

void PlcApplication::start(CmpPlc* plc)
{
    if (plc != nullptr) {
        attach(*plc);
    }
    std::lock_guard lock(mutex_);
    // A second start creates no new threads, though a component given with it has been attached
    // above.
    if (running_.exchange(true)) {
        return;
    }
    for (auto& task : tasks_) {
        task->thread = std::make_unique<TaskThread>(*this, *task);
        task->thread->begin();
    }
}

void PlcApplication::stop()
{
    std::lock_guard lock(mutex_);
    if (!running_.load()) {
        return;
    }
    for (auto& task : tasks_) {
        if (task->thread) {
            // Waits for the task's thread, so stop() must not be called from a cycle running in
            // one of these threads.
            task->thread->stopAndWait();
            task->thread.reset();
        }
    }
    // Cleared last: isRunning() stays true, and new tasks are refused, until the threads have
    // ended.
    running_.store(false);
}

} // namespace Runtime
