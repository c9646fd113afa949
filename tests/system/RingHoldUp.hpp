#pragma once

// A loaded host as the ring meets it: a thread that holds the ring's lock for `held` of every
// `held + free`, so that a cycle falling in that time waits for it. A ring on the master's
// cycle loses the motion task's cycles meanwhile (the end-of-cycle semaphore is binary: a
// late task runs one cycle, not the ones it missed); a free-running ring's interrupt comes
// late and the motion task's wait for it times out. Until `until` holds, or the hold-up ends.

#include "SercosSim/Ring.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace SystemTest {

class RingHoldUp {
public:
    RingHoldUp(SercosSim::Ring& ring, std::chrono::milliseconds held, std::chrono::milliseconds free,
               std::function<bool()> until = [] { return false; })
        : thread_([this, &ring, held, free, until = std::move(until)] {
              while (!stop_.load() && !until()) {
                  {
                      const SercosSim::Ring::Lock lock = ring.lock();
                      std::this_thread::sleep_for(held);
                  }
                  std::this_thread::sleep_for(free);
              }
              done_.store(true);
          })
    {
    }
    ~RingHoldUp() { end(); }
    RingHoldUp(const RingHoldUp&) = delete;
    RingHoldUp& operator=(const RingHoldUp&) = delete;

    void end()
    {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // The hold-up has ended (by `until` or end()).
    bool done() const { return done_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace SystemTest
