// The operating-system facade over POSIX threads and clocks.

#include "Os/CurrentTime.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Os/SemaphoreDebug.hpp"
#include "Os/SimulatedInterrupt.hpp"
#include "Os/TaskAbstract.hpp"
#include "Os/testing/OsTestHooks.hpp"
#include "Support/PlatformLog.hpp"
#include "VxWorks/wvLib.hpp"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#define ZV_OS_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZV_OS_UNDER_TSAN 1
#endif
#endif
#ifndef ZV_OS_UNDER_TSAN
#define ZV_OS_UNDER_TSAN 0
#endif

// ThreadSanitizer learns of the mutexes through its annotations: it then checks their
// lock order and what they guard as for its own.
#if ZV_OS_UNDER_TSAN
#include <sanitizer/tsan_interface.h>
#define ZV_OS_TSAN_MUTEX(call) call
#else
#define ZV_OS_TSAN_MUTEX(call)
#endif

namespace Os {

namespace {

using Clock = std::chrono::steady_clock;

// Asked on every take and give of a mutex: the kernel is asked once per thread.
long currentThreadId()
{
    thread_local const long id = static_cast<long>(::syscall(SYS_gettid));
    return id;
}

// For a futex wait: absolute on the monotonic clock, the steady clock's.
timespec deadlineAfterUs(unsigned int timeoutUs)
{
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const std::uint64_t ns = static_cast<std::uint64_t>(deadline.tv_nsec) + std::uint64_t{timeoutUs} * 1000u;
    deadline.tv_sec += static_cast<time_t>(ns / 1000000000u);
    deadline.tv_nsec = static_cast<long>(ns % 1000000000u);
    return deadline;
}

// Whether threads get real-time scheduling where the process may use it (tests may switch
// it off so that a busy test task cannot starve the machine).
std::atomic<bool> realtimeScheduling{true};

// Timers and the interrupt thread stand in for the controller's timer and interrupt
// contexts, which preempt every task: they run above the highest task priority (99 - 0).
constexpr int TimerThreadPriority = 98;
constexpr int InterruptThreadPriority = 99;

// Raises the calling thread to SCHED_FIFO at the priority; where the process may not, it
// keeps normal scheduling (the task spawner says so once in the log).
void raiseCurrentThread(int priority)
{
    if (!realtimeScheduling.load()) {
        return;
    }
    sched_param parameter{};
    parameter.sched_priority = priority;
    (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter);
}

std::int64_t steadyNs(Clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// The deadline of the most recent give of any timer.
std::atomic<std::int64_t> latestTimerDeadline{0};

// ---------------------------------------------------------------------------------------
// Registry of live mutexes and semaphores, for the semaphore listing.

class SyncObject {
public:
    virtual ~SyncObject() = default;
    virtual void describe(std::ostream& os) const = 0;
};

class SyncRegistry {
public:
    void add(SyncObject* object)
    {
        std::lock_guard lock(mutex_);
        objects_.push_back(object);
    }
    void remove(SyncObject* object)
    {
        std::lock_guard lock(mutex_);
        objects_.erase(std::remove(objects_.begin(), objects_.end(), object), objects_.end());
    }
    void show(std::ostream& os) const
    {
        std::lock_guard lock(mutex_);
        os << "Semaphores and mutexes: " << objects_.size() << "\n";
        for (const SyncObject* object : objects_) {
            object->describe(os);
            os << "\n";
        }
    }
    std::size_t size() const
    {
        std::lock_guard lock(mutex_);
        return objects_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<SyncObject*> objects_;
};

// Never destroyed: objects may be deleted during static destruction, after the
// registry would otherwise be gone.
SyncRegistry& registry()
{
    static auto* instance = new SyncRegistry;
    return *instance;
}

// ---------------------------------------------------------------------------------------
// Fault injection for mutexes, looked up only while some injection is pending.

// Set while a mutex failure is pending: the only thing every take and give looks at.
std::atomic<bool> mutexFaultsArmed{false};

// A take or give looks the failures up without allocating: another task than the one a
// failure is meant for (the motion task, say) may be one that must not.
class MutexFaults {
public:
    bool consume(const std::string& name, testing::MutexOperation operation)
    {
        if (!mutexFaultsArmed.load(std::memory_order_relaxed)) {
            return false;
        }
        const long self = currentThreadId();
        std::lock_guard lock(mutex_);
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (it->operation != operation || it->name != name || (it->thread != 0 && it->thread != self)) {
                continue;
            }
            if (--it->count == 0) {
                pending_.erase(it);
                mutexFaultsArmed.store(!pending_.empty());
            }
            return true;
        }
        return false;
    }
    void inject(const std::string& name, testing::MutexOperation operation, unsigned int count, long thread)
    {
        if (count == 0) {
            return;
        }
        std::lock_guard lock(mutex_);
        pending_.push_back({name, operation, thread, count});
        mutexFaultsArmed.store(true);
    }
    // Those meant for that thread, or all of them (0).
    void clear(long thread)
    {
        std::lock_guard lock(mutex_);
        pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                      [&](const Failure& f) { return thread == 0 || f.thread == thread; }),
                       pending_.end());
        mutexFaultsArmed.store(!pending_.empty());
    }

private:
    struct Failure {
        std::string name;
        testing::MutexOperation operation;
        // 0: any thread's operation.
        long thread;
        unsigned int count;
    };
    std::mutex mutex_;
    std::vector<Failure> pending_;
};

MutexFaults& mutexFaults()
{
    static auto* instance = new MutexFaults;
    return *instance;
}

// ---------------------------------------------------------------------------------------
// Clocks of a test that the time-outs of the semaphores of a name count, looked up only while
// some are set.

std::atomic<bool> semaphoreClocksSet{false};

class SemaphoreClocks {
public:
    using TestClock = std::function<std::uint64_t()>;

    std::shared_ptr<const TestClock> find(const std::string& name) const
    {
        if (!semaphoreClocksSet.load(std::memory_order_relaxed)) {
            return nullptr;
        }
        std::lock_guard lock(mutex_);
        const auto it = clocks_.find(name);
        return it != clocks_.end() ? it->second : nullptr;
    }
    void set(const std::string& name, TestClock clock)
    {
        std::lock_guard lock(mutex_);
        if (clock) {
            clocks_[name] = std::make_shared<const TestClock>(std::move(clock));
        } else {
            clocks_.erase(name);
        }
        semaphoreClocksSet.store(!clocks_.empty());
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const TestClock>> clocks_;
};

SemaphoreClocks& semaphoreClocks()
{
    static auto* instance = new SemaphoreClocks;
    return *instance;
}

// A thread held at a named lock, looked up only while a hold is armed.

std::atomic<bool> holdArmed{false};

class LockHold {
public:
    void arm(const std::string& name, testing::HoldPoint point, unsigned int skip, long thread)
    {
        std::lock_guard lock(mutex_);
        name_ = name;
        point_ = point;
        skip_ = skip;
        thread_ = thread;
        state_ = State::armed;
        holdArmed.store(true);
    }
    // Whether this pass of the calling thread is the one to hold; it is taken then.
    bool takesThisPass(const std::string& name, testing::HoldPoint point)
    {
        if (!holdArmed.load(std::memory_order_relaxed)) {
            return false;
        }
        const long self = currentThreadId();
        std::lock_guard lock(mutex_);
        if (state_ != State::armed || thread_ != self || point_ != point || name_ != name) {
            return false;
        }
        if (skip_ > 0) {
            --skip_;
            return false;
        }
        state_ = State::due;
        return true;
    }
    // Touches no lock object: a give's object may be gone by now.
    void hold()
    {
        std::unique_lock lock(mutex_);
        if (state_ != State::due) {
            return;
        }
        state_ = State::held;
        changed_.notify_all();
        changed_.wait(lock, [&] { return state_ != State::held; });
    }
    bool waitUntilHeld(unsigned int timeoutMs)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return state_ == State::held; });
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        state_ = State::idle;
        holdArmed.store(false);
        changed_.notify_all();
    }

private:
    enum class State { idle, armed, due, held };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string name_;
    testing::HoldPoint point_ = testing::HoldPoint::beforeTake;
    unsigned int skip_ = 0;
    long thread_ = 0;
    State state_ = State::idle;
};

LockHold& lockHold()
{
    static auto* instance = new LockHold;
    return *instance;
}

void holdBeforeTake(const std::string& name)
{
    if (holdArmed.load(std::memory_order_relaxed) && lockHold().takesThisPass(name, testing::HoldPoint::beforeTake)) {
        lockHold().hold();
    }
}

// ---------------------------------------------------------------------------------------

class PosixMutex final : public MutexIf, public SyncObject {
public:
    // The lock is one word that the futex system call waits on: 0 free, 1 taken, 2 taken
    // with a thread perhaps waiting. An uncontended take is one compare-exchange and its
    // give one exchange, with no call into the C library. Recursion is counted here:
    // taking a lock the thread already holds touches no shared memory. The holder is read
    // by other threads only to be compared with their own id, which only they write:
    // relaxed order suffices.
    explicit PosixMutex(std::string name) : name_(std::move(name))
    {
        ZV_OS_TSAN_MUTEX(__tsan_mutex_create(this, 0));
        registry().add(this);
    }
    ~PosixMutex() override
    {
        registry().remove(this);
        ZV_OS_TSAN_MUTEX(__tsan_mutex_destroy(this, 0));
    }

    int take(unsigned int timeoutUs) override
    {
        const long self = currentThreadId();
        // Only a take of a mutex the thread does not hold yet is a pass to hold at.
        if (holder_.load(std::memory_order_relaxed) != self) {
            holdBeforeTake(name_);
        }
        if (mutexFaultsArmed.load(std::memory_order_relaxed) &&
            mutexFaults().consume(name_, testing::MutexOperation::lock)) {
            return -1;
        }
        if (holder_.load(std::memory_order_relaxed) == self) {
            depth_.store(depth_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return 0;
        }
        ZV_OS_TSAN_MUTEX(__tsan_mutex_pre_lock(this, timeoutUs == WaitForever ? 0 : __tsan_mutex_try_lock));
        int expected = 0;
        const bool taken = word_.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                                         std::memory_order_relaxed) ||
                           (timeoutUs != 0 && takeContended(timeoutUs));
        ZV_OS_TSAN_MUTEX(__tsan_mutex_post_lock(
            this, timeoutUs == WaitForever ? 0 : (__tsan_mutex_try_lock | (taken ? 0 : __tsan_mutex_try_lock_failed)),
            0));
        if (!taken) {
            return -1;
        }
        depth_.store(1, std::memory_order_relaxed);
        holder_.store(self, std::memory_order_relaxed);
        return 0;
    }

    int give() override
    {
        // Decided before the give: a waiter may delete the mutex as soon as it is given. Only
        // the give that lets the mutex go is a pass to hold at.
        const bool held = holdArmed.load(std::memory_order_relaxed) &&
                          holder_.load(std::memory_order_relaxed) == currentThreadId() &&
                          depth_.load(std::memory_order_relaxed) == 1 &&
                          lockHold().takesThisPass(name_, testing::HoldPoint::afterGive);
        const int result = release();
        if (held) {
            lockHold().hold();
        }
        return result;
    }

    const std::string& getName() const override { return name_; }

    void describe(std::ostream& os) const override
    {
        const long holder = holder_.load();
        os << "mutex     \"" << name_ << "\" ";
        if (holder == 0) {
            os << "free";
        } else {
            os << "held by thread " << holder << " (depth " << depth_.load() << ")";
        }
    }

private:
    int release()
    {
        const bool fail = mutexFaultsArmed.load(std::memory_order_relaxed) &&
                          mutexFaults().consume(name_, testing::MutexOperation::unlock);
        if (holder_.load(std::memory_order_relaxed) != currentThreadId()) {
            return -1; // not the holder: nothing to release
        }
        const int depth = depth_.load(std::memory_order_relaxed) - 1;
        depth_.store(depth, std::memory_order_relaxed);
        if (depth > 0) {
            return fail ? -1 : 0;
        }
        holder_.store(0, std::memory_order_relaxed);
        ZV_OS_TSAN_MUTEX(__tsan_mutex_pre_unlock(this, 0));
        if (word_.exchange(0, std::memory_order_release) == 2) {
            futex(FUTEX_WAKE_PRIVATE, 1, nullptr);
        }
        ZV_OS_TSAN_MUTEX(__tsan_mutex_post_unlock(this, 0));
        return fail ? -1 : 0;
    }

    // Marks the word as waited for and sleeps until it is given, up to the deadline of a
    // time-out other than WaitForever.
    bool takeContended(unsigned int timeoutUs)
    {
        const timespec deadline = timeoutUs != WaitForever ? deadlineAfterUs(timeoutUs) : timespec{};
        while (word_.exchange(2, std::memory_order_acquire) != 0) {
            // Absolute on the monotonic clock (FUTEX_WAIT_BITSET without the real-time flag).
            if (futex(FUTEX_WAIT_BITSET_PRIVATE, 2, timeoutUs == WaitForever ? nullptr : &deadline) != 0 &&
                errno == ETIMEDOUT) {
                return false;
            }
        }
        return true;
    }

    long futex(int operation, int value, const timespec* deadline)
    {
        return ::syscall(SYS_futex, reinterpret_cast<int*>(&word_), operation, value, deadline, nullptr,
                         FUTEX_BITSET_MATCH_ANY);
    }

    std::string name_;
    std::atomic<int> word_{0};
    std::atomic<long> holder_{0};
    std::atomic<int> depth_{0};
};

class PosixBinarySemaphore final : public BinarySemaphoreIf, public SyncObject {
public:
    // One futex word: the lowest bit says given, the rest counts the threads that wait. A
    // take of a given semaphore is one compare-exchange; a give is one atomic or, and a
    // wake only when somebody waits. The motion task sleeps on one of these every cycle:
    // waking it costs the giver one system call and the task none beyond its wait (a
    // condition variable's mutex, taken again after the wait, cost it one more).
    PosixBinarySemaphore(int initialState, std::string name)
        : name_(std::move(name)), word_(initialState != 0 ? Given : 0u)
    {
        registry().add(this);
    }
    ~PosixBinarySemaphore() override { registry().remove(this); }

    int give() override
    {
        // Decided before the give: the object may be gone after it.
        const bool held = holdArmed.load(std::memory_order_relaxed) &&
                          lockHold().takesThisPass(name_, testing::HoldPoint::afterGive);
        // The or is the give's last touch of the object: a waiter that takes and deletes
        // the semaphore at once leaves the wake only an address, which the kernel finds
        // empty (or shared with a futex whose waiters check their word again).
        const std::uint32_t before = word_.fetch_or(Given, std::memory_order_release);
        if ((before & Given) == 0 && before >= Waiter) {
            futex(FUTEX_WAKE_PRIVATE, 1, nullptr);
        }
        if (held) {
            lockHold().hold();
        }
        return 0;
    }

    int take(unsigned int timeoutUs) override
    {
        holdBeforeTake(name_);
        if (timeoutUs != 0 && timeoutUs != WaitForever) {
            if (const std::shared_ptr<const SemaphoreClocks::TestClock> clock = semaphoreClocks().find(name_)) {
                return takeCounting(*clock, timeoutUs);
            }
        }
        return takeSteady(timeoutUs);
    }

    const std::string& getName() const override { return name_; }

    void describe(std::ostream& os) const override
    {
        os << "binary    \"" << name_ << "\" " << ((word_.load() & Given) != 0 ? "given" : "empty");
    }

private:
    static constexpr std::uint32_t Given = 1;
    static constexpr std::uint32_t Waiter = 2;

    // The time-out counted on a test's clock: taken in slices of the steady clock, the test's
    // clock read after each, so that a give still ends the wait at once. A clock that stands
    // still ends the wait after ten minutes.
    int takeCounting(const SemaphoreClocks::TestClock& nowNs, unsigned int timeoutUs)
    {
        constexpr unsigned int SliceUs = 1000;
        constexpr auto StandingClockLimit = std::chrono::minutes(10);
        const std::uint64_t start = nowNs();
        const std::uint64_t span = std::uint64_t{timeoutUs} * 1000u;
        const auto limit = Clock::now() + StandingClockLimit;
        for (;;) {
            if (takeSteady(SliceUs) == 0) {
                return 0;
            }
            if (nowNs() - start >= span || Clock::now() >= limit) {
                return -1;
            }
        }
    }

    int takeSteady(unsigned int timeoutUs)
    {
        std::uint32_t value = word_.load(std::memory_order_relaxed);
        while ((value & Given) != 0) {
            // Given already: no wait, so no deadline and no clock read.
            if (word_.compare_exchange_weak(value, value & ~Given, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
                return 0;
            }
        }
        if (timeoutUs == 0) {
            return -1;
        }
        const timespec deadline = timeoutUs != WaitForever ? deadlineAfterUs(timeoutUs) : timespec{};
        value = word_.fetch_add(Waiter, std::memory_order_relaxed) + Waiter;
        bool timedOut = false;
        for (;;) {
            if ((value & Given) != 0) {
                // Taken and no longer waiting, in one step.
                if (word_.compare_exchange_weak(value, (value - Waiter) & ~Given, std::memory_order_acquire,
                                                std::memory_order_relaxed)) {
                    return 0;
                }
                continue;
            }
            if (timedOut) {
                if (word_.compare_exchange_weak(value, value - Waiter, std::memory_order_relaxed)) {
                    return -1;
                }
                continue;
            }
            // Absolute on the monotonic clock (FUTEX_WAIT_BITSET without the real-time flag);
            // returns at once when the word is no longer what was seen.
            if (futex(FUTEX_WAIT_BITSET_PRIVATE, value, timeoutUs == WaitForever ? nullptr : &deadline) != 0 &&
                errno == ETIMEDOUT) {
                timedOut = true;
            }
            value = word_.load(std::memory_order_relaxed);
        }
    }

    long futex(int operation, std::uint32_t value, const timespec* deadline)
    {
        return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word_), operation, value, deadline, nullptr,
                         FUTEX_BITSET_MATCH_ANY);
    }

    std::string name_;
    std::atomic<std::uint32_t> word_;
};

class PosixNamedSemaphore final : public NamedSemaphoreIf, public SyncObject {
public:
    explicit PosixNamedSemaphore(std::string name) : name_(std::move(name)) { registry().add(this); }
    ~PosixNamedSemaphore() override { registry().remove(this); }

    int take() override { return given_.exchange(false) ? 0 : -1; }
    int getState() const override { return given_.load() ? StateGiven : StateTaken; }
    int give() override
    {
        given_.store(true);
        return 0;
    }
    const std::string& getName() const override { return name_; }

    void describe(std::ostream& os) const override
    {
        os << "named     \"" << name_ << "\" " << (given_.load() ? "given" : "taken");
    }

private:
    std::string name_;
    std::atomic<bool> given_{false};
};

class PosixTimer final : public TimerIf {
public:
    ~PosixTimer() override { stop(); }

    int start(std::uint64_t periodNs, BinarySemaphoreIf* semaphore) override
    {
        if (periodNs == 0 || semaphore == nullptr) {
            return -1;
        }
        stop();
        {
            std::lock_guard lock(mutex_);
            stopRequested_ = false;
        }
        period_.store(periodNs);
        thread_ = std::thread([this, periodNs, semaphore] { run(periodNs, semaphore); });
        return 0;
    }

    int stop() override
    {
        {
            std::lock_guard lock(mutex_);
            stopRequested_ = true;
        }
        condition_.notify_all();
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
            thread_.join();
        }
        return 0;
    }

    std::uint64_t getPeriod() const override { return period_.load(); }

    std::int64_t lastDeadline() const { return lastDeadline_.load(); }

private:
    void run(std::uint64_t periodNs, BinarySemaphoreIf* semaphore)
    {
        pthread_setname_np(pthread_self(), "tTimer");
        raiseCurrentThread(TimerThreadPriority);
        const auto period = std::chrono::nanoseconds(periodNs);
        auto next = Clock::now() + period;
        std::unique_lock lock(mutex_);
        while (!condition_.wait_until(lock, next, [this] { return stopRequested_; })) {
            // Recorded before the give, so that whoever the give wakes finds it.
            lastDeadline_.store(steadyNs(next));
            latestTimerDeadline.store(steadyNs(next));
            semaphore->give();
            next += period;
            // After a long stall (a stopped debugger, an overloaded host) skip the lost
            // periods instead of giving a burst.
            const auto now = Clock::now();
            if (now > next + period) {
                next = now + period;
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable condition_;
    bool stopRequested_ = false;
    std::atomic<std::uint64_t> period_{0};
    std::atomic<std::int64_t> lastDeadline_{0};
    std::thread thread_;
};

// 250 MHz: one tick is 4 ns, so the 32-bit counter wraps about every 17 s.
class PosixSystemTime final : public SystemTimeIf {
public:
    static constexpr std::uint64_t NanosecondsPerTick = 4;

    std::uint64_t ticksToNanoseconds(std::uint32_t ticks) const override { return ticks * NanosecondsPerTick; }

    std::uint32_t getTicks() const override
    {
        if (!running_.load()) {
            return 0;
        }
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ns) / NanosecondsPerTick);
    }

    bool isRunning() const override { return running_.load(); }
    void start() override { running_.store(true); }

private:
    std::atomic<bool> running_{false};
};

// ---------------------------------------------------------------------------------------
// Tasks

class PosixTaskSpawner final : public TaskSpawnerIf {
public:
    // Host frames (the C++ library, the trace, sanitizers) need more stack than the
    // controller's task sizes allow for; a smaller request is raised to this.
    static constexpr std::size_t MinimumStackSize = 512 * 1024;

    ~PosixTaskSpawner() override
    {
        std::lock_guard lock(mutex_);
        for (auto& entry : threads_) {
            if (entry.finished) {
                pthread_join(entry.thread, nullptr);
            } else {
                pthread_detach(entry.thread);
            }
        }
    }

    int spawn(const TaskDescriptor& descriptor) override
    {
        TaskAbstract* task = descriptor.task;
        if (task == nullptr) {
            return -1;
        }
        reapFinished();
        auto start = std::make_unique<StartRecord>(StartRecord{this, task});
        pthread_t thread{};
        int result = EPERM;
        if (realtimeScheduling.load()) {
            result = createThread(thread, *task, start.get(), true);
            if (result == EPERM || result == EINVAL) {
                static std::once_flag told;
                std::call_once(told, [] {
                    Support::notice(Support::NoticeLevel::info,
                                    "real-time scheduling not permitted: tasks run with normal scheduling");
                });
            }
        }
        if (result != 0) {
            result = createThread(thread, *task, start.get(), false);
        }
        if (result != 0) {
            Support::notice(Support::NoticeLevel::error, "could not spawn task " + task->getName());
            return -1;
        }
        start.release();
        std::lock_guard lock(mutex_);
        threads_.push_back(ThreadEntry{task, thread, false});
        return 0;
    }

    // Joins the threads of the tasks that have ended.
    void reapFinished()
    {
        std::lock_guard lock(mutex_);
        joinFinishedLocked(nullptr);
    }

    bool waitForExit(const TaskAbstract& task, unsigned int timeoutMs)
    {
        std::unique_lock lock(mutex_);
        const bool done = exited_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            return std::none_of(threads_.begin(), threads_.end(),
                                [&](const ThreadEntry& e) { return e.task == &task && !e.finished; });
        });
        if (done) {
            joinFinishedLocked(&task);
        }
        return done;
    }

private:
    struct StartRecord {
        PosixTaskSpawner* spawner;
        TaskAbstract* task;
    };
    struct ThreadEntry {
        const TaskAbstract* task;
        pthread_t thread;
        bool finished;
    };

    static int toLinuxPriority(std::uint32_t priority)
    {
        const int clamped = static_cast<int>(std::min<std::uint32_t>(priority, 255));
        return 99 - clamped * 98 / 255;
    }

    int createThread(pthread_t& thread, const TaskAbstract& task, StartRecord* start, bool realtime)
    {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, std::max<std::size_t>(task.getStackSize(), MinimumStackSize));
        if (realtime) {
            sched_param parameter{};
            parameter.sched_priority = toLinuxPriority(task.getPriority());
            pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
            pthread_attr_setschedpolicy(&attributes, SCHED_FIFO);
            pthread_attr_setschedparam(&attributes, &parameter);
        }
        const int result = pthread_create(&thread, &attributes, &PosixTaskSpawner::threadMain, start);
        pthread_attr_destroy(&attributes);
        return result;
    }

    static void* threadMain(void* argument)
    {
        std::unique_ptr<StartRecord> start(static_cast<StartRecord*>(argument));
        TaskAbstract* task = start->task;
        // Linux keeps 15 characters of a thread name.
        pthread_setname_np(pthread_self(), task->getName().substr(0, 15).c_str());
        task->setIdentifier(reinterpret_cast<void*>(static_cast<std::intptr_t>(currentThreadId())));
        try {
            task->taskMain(task);
        } catch (const std::exception& e) {
            Support::notice(Support::NoticeLevel::error, "task " + task->getName() + " ended by exception: " + e.what());
        } catch (...) {
            Support::notice(Support::NoticeLevel::error, "task " + task->getName() + " ended by an unknown exception");
        }
        start->spawner->markFinished(task);
        return nullptr;
    }

    void markFinished(const TaskAbstract* task)
    {
        {
            std::lock_guard lock(mutex_);
            for (auto& entry : threads_) {
                if (entry.task == task && pthread_equal(entry.thread, pthread_self())) {
                    entry.finished = true;
                }
            }
        }
        exited_.notify_all();
    }

    void joinFinishedLocked(const TaskAbstract* only)
    {
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (it->finished && (only == nullptr || it->task == only)) {
                pthread_join(it->thread, nullptr);
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable exited_;
    std::list<ThreadEntry> threads_;
};

// ---------------------------------------------------------------------------------------
// Interrupts: handlers run one at a time on one thread, like an interrupt context.

class InterruptController {
public:
    ~InterruptController()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    int connect(unsigned int number, InterruptIf* handler, void* argument)
    {
        if (handler == nullptr) {
            return -1;
        }
        std::lock_guard lock(mutex_);
        handlers_[number] = Handler{handler, argument};
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
        }
        return 0;
    }

    int disconnect(unsigned int number)
    {
        std::unique_lock lock(mutex_);
        // Wait for a running handler of this number so that it can be destroyed after.
        idle_.wait(lock, [&] { return running_ != number || !busy_; });
        return handlers_.erase(number) == 1 ? 0 : -1;
    }

    void raise(unsigned int number)
    {
        {
            std::lock_guard lock(mutex_);
            // Without a handler there is no line to latch the interrupt: it is lost, as on
            // the hardware, rather than delivered to whoever connects later.
            if (handlers_.find(number) == handlers_.end()) {
                return;
            }
            pending_.push_back(number);
            ++raised_;
        }
        wake_.notify_all();
    }

    void waitUntilHandled()
    {
        std::unique_lock lock(mutex_);
        const std::uint64_t target = raised_;
        idle_.wait(lock, [&] { return handled_ >= target || !thread_.joinable(); });
    }

private:
    struct Handler {
        InterruptIf* handler;
        void* argument;
    };

    void run()
    {
        pthread_setname_np(pthread_self(), "tSimInterrupt");
        raiseCurrentThread(InterruptThreadPriority);
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return quit_ || !pending_.empty(); });
            if (quit_) {
                return;
            }
            const unsigned int number = pending_.front();
            pending_.pop_front();
            auto it = handlers_.find(number);
            if (it != handlers_.end()) {
                const Handler handler = it->second;
                busy_ = true;
                running_ = number;
                lock.unlock();
                try {
                    handler.handler->processInterrupt(handler.argument);
                } catch (...) {
                    Support::notice(Support::NoticeLevel::error, "interrupt handler threw");
                }
                lock.lock();
                busy_ = false;
            }
            ++handled_;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::map<unsigned int, Handler> handlers_;
    std::deque<unsigned int> pending_;
    std::uint64_t raised_ = 0;
    std::uint64_t handled_ = 0;
    unsigned int running_ = 0;
    bool busy_ = false;
    bool quit_ = false;
    std::thread thread_;
};

// ---------------------------------------------------------------------------------------

} // namespace

int OsFacadeIf::userEvent(std::uint16_t eventId, const void* data, std::size_t length)
{
    return wvEvent(eventId, data, length);
}

namespace {

class PosixOsFacade final : public OsFacadeIf {
public:
    static constexpr unsigned int SercosInterruptNumber = 42;

    BinarySemaphoreIf* createBinarySemaphore(int initialState, const std::string& name) override
    {
        return new PosixBinarySemaphore(initialState, name);
    }
    void deleteSemaphore(BinarySemaphoreIf* semaphore) override { delete semaphore; }
    MutexIf* createMutex(const std::string& name) override { return new PosixMutex(name); }
    void deleteMutex(MutexIf* mutex) override { delete mutex; }
    TimerIf* createTimer() override { return new PosixTimer(); }
    void deleteTimer(TimerIf* timer) override { delete timer; }
    NamedSemaphoreIf* createNamedSemaphore(const std::string& name) override { return new PosixNamedSemaphore(name); }
    void deleteNamedSemaphore(NamedSemaphoreIf* semaphore) override { delete semaphore; }

    void delay(unsigned int ticks) override { std::this_thread::sleep_for(std::chrono::milliseconds(ticks)); }

    TaskSpawnerIf& getTaskSpawner() override { return spawner_; }

    int connectInterrupt(unsigned int number, InterruptIf* handler, void* argument) override
    {
        return interrupts_.connect(number, handler, argument);
    }
    int disconnectInterrupt(unsigned int number) override { return interrupts_.disconnect(number); }

    SystemTimeIf* createSystemTime() override { return new PosixSystemTime(); }
    unsigned int getSercosInterruptNumber() const override { return SercosInterruptNumber; }

    int routeInterruptToCore(unsigned int, CpuIf::Core core) override
    {
        // One interrupt thread serves every number; the core is only checked.
        return (core == CpuIf::Core0 || core == CpuIf::Core1) ? 0 : -1;
    }

    PosixTaskSpawner& spawner() { return spawner_; }
    InterruptController& interrupts() { return interrupts_; }

private:
    PosixTaskSpawner spawner_;
    InterruptController interrupts_;
};

// Never destroyed: tasks may still run while the process exits. The threads of tasks that
// have ended are joined at the exit, as they would be at the next spawn: none is left behind
// unjoined (which ThreadSanitizer reports as a leak).
PosixOsFacade& facade()
{
    static auto* instance = [] {
        auto* created = new PosixOsFacade;
        std::atexit([] { facade().spawner().reapFinished(); });
        return created;
    }();
    return *instance;
}

} // namespace

OsFacadeIf& OsFacade::getOsInterface() { return facade(); }

timespec getCurrentTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

void SemaphoreDebug::showSemaphoreList() { showSemaphoreList(std::cout); }

void SemaphoreDebug::showSemaphoreList(std::ostream& os) { registry().show(os); }

void raiseSimulatedInterrupt(unsigned int number) { facade().interrupts().raise(number); }

void waitForSimulatedInterrupts() { facade().interrupts().waitUntilHandled(); }

namespace testing {

void injectMutexFailure(const std::string& name, MutexOperation operation, unsigned int count)
{
    mutexFaults().inject(name, operation, count, 0);
}

void injectMutexFailureOnThisThread(const std::string& name, MutexOperation operation, unsigned int count)
{
    mutexFaults().inject(name, operation, count, currentThreadId());
}

void clearMutexFailures() { mutexFaults().clear(0); }

void clearMutexFailuresOfThisThread() { mutexFaults().clear(currentThreadId()); }

void holdThisThreadAt(const std::string& name, HoldPoint point, unsigned int skip)
{
    lockHold().arm(name, point, skip, currentThreadId());
}

bool waitUntilHeld(unsigned int timeoutMs) { return lockHold().waitUntilHeld(timeoutMs); }

void releaseHeldThread() { lockHold().release(); }

bool waitForTaskExit(const TaskAbstract& task, unsigned int timeoutMs)
{
    return facade().spawner().waitForExit(task, timeoutMs);
}

void setRealtimeScheduling(bool enabled) { realtimeScheduling.store(enabled); }

std::int64_t lastTimerDeadlineNs(const TimerIf& timer)
{
    const auto* posixTimer = dynamic_cast<const PosixTimer*>(&timer);
    return posixTimer != nullptr ? posixTimer->lastDeadline() : 0;
}

std::int64_t lastTimerDeadlineNs() { return latestTimerDeadline.load(); }

std::size_t liveSyncObjectCount() { return registry().size(); }

void countSemaphoreTimeoutsIn(const std::string& name, std::function<std::uint64_t()> nowNs)
{
    semaphoreClocks().set(name, std::move(nowNs));
}

} // namespace testing

} // namespace Os
