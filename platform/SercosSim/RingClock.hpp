#pragma once

// The thread that runs a free-running ring's cycles: "tSercosRing", on absolute deadlines
// of the monotonic clock. The ring is the hardware's side, not one of the module's tasks,
// so it runs on a thread of its own that stopping joins.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace SercosSim {

class Ring;

class RingClock {
public:
    explicit RingClock(Ring& ring) : ring_(ring) {}
    ~RingClock() { stop(); }
    RingClock(const RingClock&) = delete;
    RingClock& operator=(const RingClock&) = delete;

    void start();
    // Returns once the thread has ended: afterwards it touches nothing.
    void stop();
    bool isRunning() const { return thread_.joinable(); }

private:
    void run();

    Ring& ring_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopRequested_ = false;
    std::thread thread_;
};

} // namespace SercosSim
