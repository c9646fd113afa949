/*
 * Plays the cycle wait: it notes the time-out, optionally sleeps and returns the set answer.
 */
#include "fakes/FakeSercosInterrupt.hpp"

#include <chrono>
#include <ostream>
#include <thread>

namespace Fakes {

bool FakeSercosInterrupt::waitForEndOfCycle(unsigned int timeoutUs)
{
    lastTimeoutUs = timeoutUs;
    ++waits;
    if (const unsigned int sleepUs = waitSleepUs.load(); sleepUs != 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(sleepUs));
    }
    // Read after the sleep, so a test can change the answer during a wait.
    return waitResult.load();
}

void FakeSercosInterrupt::show(std::ostream& os) const { os << "FakeSercosInterrupt\n"; }

} // namespace Fakes
