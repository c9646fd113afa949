/*
 * Runs the ring's cycles on a thread of its own, paced by a deadline that grows by one cycle time
 * per round. start() and stop() share a stop flag with that thread under a mutex, and stop() sets
 * the flag, wakes the thread and joins it.
 */
#include "SercosSim/RingClock.hpp"

#include "SercosSim/Ring.hpp"

#include <pthread.h>

#include <chrono>

namespace SercosSim {

void RingClock::start()
{
    if (thread_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = false;
    }
    thread_ = std::thread([this] { run(); });
}

void RingClock::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void RingClock::run()
{
    pthread_setname_np(pthread_self(), "tSercosRing");
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now();
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto period = std::chrono::nanoseconds(ring_.cycleTimeNs());
        deadline += period;
        const auto wake = deadline + std::chrono::nanoseconds(ring_.interruptDelay());
        if (wake_.wait_until(lock, wake, [this] { return stopRequested_; })) {
            return;
        }
        // The mutex is free during the cycle, so stop() can set its flag meanwhile; the next
        // wait_until tests the flag before it sleeps.
        lock.unlock();
        ring_.runClockedCycle();
        lock.lock();
        // After a stall (a debugger, an overloaded host) the lost cycles are skipped.
        const auto now = Clock::now();
        if (now > deadline + 2 * period) {
            deadline = now;
        }
    }
}

} // namespace SercosSim
