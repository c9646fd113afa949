#include "Interrupt.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>

#include <unistd.h>

namespace Host {

namespace {

std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only touch a lock-free atomic");

// Where the writes of whole rows stand against a second signal, which ends the host at once
// but only between two such writes: a row cut in the middle is no row for a reader.
enum WriteState : int { Idle, Writing, EndAfterWrite, Ending };
std::atomic<int> writeState{Idle};
std::atomic<int> endingSignal{0};

// Says on standard error, unbuffered, that the host ends before the demo brought what it
// runs to rest: a reader of the output must not take the stop it began for a completed one.
// Only async-signal-safe calls.
void sayCutShort(int signal)
{
    const auto say = [](const char* text) {
        std::size_t length = 0;
        while (text[length] != '\0') {
            ++length;
        }
        while (length > 0) {
            const ssize_t n = ::write(STDERR_FILENO, text, length);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            text += n;
            length -= static_cast<std::size_t>(n);
        }
    };
    say("\nzv-host: a second ");
    say(interruptSignalName(signal));
    say(" ends the host at once: the stop was cut short, the axes and the bus are left as they are\n");
}

// Ends the process by the signal's default action, as if no handler had been installed.
// Only async-signal-safe calls: the handler calls it too.
void endBy(int signal)
{
    sayCutShort(signal);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    // In the handler the signal is blocked until it returns; then the default action ends
    // the process.
    raise(signal);
}

extern "C" void noteInterrupt(int signal)
{
    int first = 0;
    if (received.compare_exchange_strong(first, signal, std::memory_order_relaxed)) {
        return;
    }
    for (;;) {
        int state = writeState.load();
        if (state == Idle) {
            if (writeState.compare_exchange_strong(state, Ending)) {
                endBy(signal);
                return;
            }
        } else if (state == Writing) {
            endingSignal.store(signal);
            if (writeState.compare_exchange_strong(state, EndAfterWrite)) {
                return;
            }
        } else {
            return;
        }
    }
}

} // namespace

void installInterruptHandlers()
{
    struct sigaction action {};
    action.sa_handler = &noteInterrupt;
    sigemptyset(&action.sa_mask);
    // The first Ctrl-C asks the host to stop the axes; the next one ends the host at once.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interruptSignal() { return received.load(std::memory_order_relaxed); }

bool beginWholeWrite()
{
    int state = Idle;
    return writeState.compare_exchange_strong(state, Writing);
}

void endWholeWrite()
{
    int state = Writing;
    if (!writeState.compare_exchange_strong(state, Idle)) {
        // A second signal came while the rows were written: it ends the host now.
        writeState.store(Ending);
        endBy(endingSignal.load());
    }
}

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
