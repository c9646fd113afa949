#pragma once

// The operating-system facade: every task, lock, semaphore, timer, interrupt
// connection and clock the module uses comes from here.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Os {

class TaskAbstract;

// Time-outs of locks and semaphores count microseconds.
constexpr unsigned int WaitForever = 0xFFFFFFFFu;

// A recursive lock. lock()/unlock() and take()/give() are the same operations under the
// two names callers use; all return 0 on success and -1 on failure.
class MutexIf {
public:
    virtual ~MutexIf() = default;
    virtual int take(unsigned int timeoutUs) = 0;
    virtual int give() = 0;
    virtual const std::string& getName() const = 0;

    int take() { return take(WaitForever); }
    int lock() { return take(WaitForever); }
    int unlock() { return give(); }
};

// give() may be called from any thread, a timer or an interrupt handler.
// take(): 0 when taken, non-zero on time-out; a time-out of 0 only takes a pending give.
class BinarySemaphoreIf {
public:
    virtual ~BinarySemaphoreIf() = default;
    virtual int give() = 0;
    virtual int take(unsigned int timeoutUs) = 0;
    virtual const std::string& getName() const = 0;
};

// A flag-like semaphore: take() never waits (non-zero when it was not given).
class NamedSemaphoreIf {
public:
    static constexpr int StateTaken = 2;
    static constexpr int StateGiven = 3;

    virtual ~NamedSemaphoreIf() = default;
    virtual int take() = 0;
    virtual int getState() const = 0;
    virtual int give() = 0;
    virtual const std::string& getName() const = 0;
};

// Gives its semaphore once per period, on absolute deadlines (no drift).
class TimerIf {
public:
    virtual ~TimerIf() = default;
    // Restarts a running timer. Returns -1 for a zero period or a null semaphore.
    virtual int start(std::uint64_t periodNs, BinarySemaphoreIf* semaphore) = 0;
    virtual int stop() = 0;
    virtual std::uint64_t getPeriod() const = 0;
};

// A free-running 32-bit tick counter that wraps.
class SystemTimeIf {
public:
    virtual ~SystemTimeIf() = default;
    virtual std::uint64_t ticksToNanoseconds(std::uint32_t ticks) const = 0;
    virtual std::uint32_t getTicks() const = 0;
    virtual bool isRunning() const = 0;
    virtual void start() = 0;
};

struct TaskDescriptor {
    std::uint32_t reserved = 0;
    TaskAbstract* task = nullptr;
};

class TaskSpawnerIf {
public:
    virtual ~TaskSpawnerIf() = default;
    // Starts the task's taskMain on a thread of its own; 0 on success, -1 otherwise.
    virtual int spawn(const TaskDescriptor& descriptor) = 0;
};

class InterruptIf {
public:
    virtual ~InterruptIf() = default;
    virtual void processInterrupt(void* argument) = 0;
};

class CpuIf {
public:
    enum Core { Core0 = 0, Core1 = 1 };
};

class OsFacadeIf {
public:
    virtual ~OsFacadeIf() = default;

    virtual BinarySemaphoreIf* createBinarySemaphore(int initialState, const std::string& name) = 0;
    virtual void deleteSemaphore(BinarySemaphoreIf* semaphore) = 0;
    virtual MutexIf* createMutex(const std::string& name) = 0;
    virtual void deleteMutex(MutexIf* mutex) = 0;
    virtual TimerIf* createTimer() = 0;
    virtual void deleteTimer(TimerIf* timer) = 0;
    virtual NamedSemaphoreIf* createNamedSemaphore(const std::string& name) = 0;
    virtual void deleteNamedSemaphore(NamedSemaphoreIf* semaphore) = 0;
    // Sleeps for the given number of ticks (1 tick = 1 ms).
    virtual void delay(unsigned int ticks) = 0;
    virtual TaskSpawnerIf& getTaskSpawner() = 0;
    // Runs handler->processInterrupt(argument) for every interrupt of that number.
    virtual int connectInterrupt(unsigned int number, InterruptIf* handler, void* argument) = 0;
    // After it returns the handler is not running and will not be called again.
    virtual int disconnectInterrupt(unsigned int number) = 0;
    // The caller owns the result and deletes it.
    virtual SystemTimeIf* createSystemTime() = 0;
    virtual unsigned int getSercosInterruptNumber() const = 0;
    virtual int routeInterruptToCore(unsigned int number, CpuIf::Core core) = 0;
    // A user event of the System Viewer: its id and `length` bytes of data at `data`. Only a
    // running recording keeps it; 0 when one did, non-zero otherwise. The OS's own event
    // call unless a facade has another way.
    virtual int userEvent(std::uint16_t eventId, const void* data, std::size_t length);

    // The time source of the performance monitor is the system time.
    SystemTimeIf* createTimeSource() { return createSystemTime(); }
};

class OsFacade {
public:
    static OsFacadeIf& getOsInterface();
};

} // namespace Os
