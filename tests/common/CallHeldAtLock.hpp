#pragma once

#include "Os/testing/OsTestHooks.hpp"
#include "common/TestWaits.hpp"

#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace TestSupport {

// A call made on a task of its own (a PLC task, say) that is held at its pass of a named lock
// (see Os::testing::holdThisThreadAt) until the test lets it go on: the test acts in the window
// behind that point meanwhile. Let go and joined however the test ends.
class CallHeldAtLock {
public:
    // skip: passes of that kind the call makes first.
    CallHeldAtLock(std::string lock, Os::testing::HoldPoint point, unsigned int skip, std::function<void()> call)
        : task_([lock = std::move(lock), point, skip, call = std::move(call)] {
              Os::testing::holdThisThreadAt(lock, point, skip);
              call();
          })
    {
    }
    ~CallHeldAtLock() { goOn(); }
    CallHeldAtLock(const CallHeldAtLock&) = delete;
    CallHeldAtLock& operator=(const CallHeldAtLock&) = delete;

    // False only when the call never comes to its hold: it gets there when the host lets it.
    bool held() const { return Os::testing::waitUntilHeld(TestCommon::StandingLimitMs); }
    // Lets the call go on and waits until it is done.
    void goOn()
    {
        Os::testing::releaseHeldThread();
        if (task_.joinable()) {
            task_.join();
        }
    }

private:
    std::thread task_;
};

} // namespace TestSupport
