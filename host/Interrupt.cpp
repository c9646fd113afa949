#include "Interrupt.hpp"

#include <atomic>
#include <csignal>

namespace Host {

namespace {

std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only touch a lock-free atomic");

extern "C" void noteInterrupt(int signal)
{
    received.store(signal, std::memory_order_relaxed);
}

} // namespace

void installInterruptHandlers()
{
    struct sigaction action {};
    action.sa_handler = &noteInterrupt;
    sigemptyset(&action.sa_mask);
    // The first Ctrl-C asks the host to stop the axes; the next one ends the host at once.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interruptSignal() { return received.load(std::memory_order_relaxed); }

const char* interruptSignalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "a signal";
    }
}

int interruptedExitStatus(int signal) { return 128 + signal; }

} // namespace Host
