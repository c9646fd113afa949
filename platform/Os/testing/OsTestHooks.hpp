#pragma once

// Test hooks of the operating-system stand-in. Module code never includes this.

#include "Os/TaskAbstract.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Os::testing {

enum class MutexOperation { lock, unlock };

// The next `count` operations of that kind on any mutex of that name return -1.
// A failed lock does not take the mutex; a failed unlock still releases it (only the
// result reports the failure), so a test cannot leave a mutex held by accident.
void injectMutexFailure(const std::string& name, MutexOperation operation, unsigned int count = 1);
// As injectMutexFailure, for the operations of the calling thread alone: the other tasks
// (the motion task, say) take and give mutexes of that name as before.
void injectMutexFailureOnThisThread(const std::string& name, MutexOperation operation, unsigned int count = 1);
void clearMutexFailures();
void clearMutexFailuresOfThisThread();

// Holds a task at a named lock, so that a test can let other tasks act in the window
// behind that point (delete what the held task found, say) and then let it go on. The
// calling thread is held at its next take of a mutex or binary semaphore of that name
// (before it takes it) or at its next give (once it has given it), after `skip` such passes;
// held there it holds no lock of that name: a mutex's take counts only where the thread does
// not hold it yet, its give only where it lets it go. One hold at a time: arming again
// replaces it.
enum class HoldPoint { beforeTake, afterGive };
void holdThisThreadAt(const std::string& name, HoldPoint point, unsigned int skip = 0);
// True once the thread waits at its hold; false after the time.
bool waitUntilHeld(unsigned int timeoutMs);
// Lets the held thread go (one still on its way passes the point); the hold is disarmed.
void releaseHeldThread();

// Waits until the thread of a spawned task has left taskMain; false on time-out.
bool waitForTaskExit(const TaskAbstract& task, unsigned int timeoutMs);

// Whether tasks are spawned, and timer and interrupt threads raised, with real-time
// scheduling where the process may use it. Tests switch it off so that a busy test task
// cannot starve the machine.
void setRealtimeScheduling(bool enabled);

// The deadline (steady clock, nanoseconds since its epoch) at which the timer last gave its
// semaphore, recorded just before the give; 0 before its first give. The second form gives
// the most recent such deadline of any timer.
std::int64_t lastTimerDeadlineNs(const TimerIf& timer);
std::int64_t lastTimerDeadlineNs();

// From now on a time-out of a binary semaphore of that name counts this clock (nanoseconds
// from any start, never going back: a simulated ring's time, say) instead of the steady clock:
// a take ends by its time-out once the clock has gone on by it, however long the host takes to
// get it there, and a give ends it at once as before. A clock that stands still ends it after
// ten minutes. An empty function gives the name the steady clock back. Set it while no take of
// that name waits. Named here: the semaphore of every Os::TaskBlocker.
inline constexpr const char* TaskBlockerSemaphore = "taskDoneSemaphore";
void countSemaphoreTimeoutsIn(const std::string& name, std::function<std::uint64_t()> nowNs);

// Number of mutexes and semaphores that exist now.
std::size_t liveSyncObjectCount();

} // namespace Os::testing
