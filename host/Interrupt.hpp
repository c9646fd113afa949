#pragma once

// Ctrl-C and SIGTERM: the handler only notes the signal; the demos poll for it, stop their
// axes with their stop ramps and end as they would at their end. A second Ctrl-C ends the
// host at once.

namespace Host {

// Installs the handlers of SIGINT and SIGTERM. Once, at the start.
void installInterruptHandlers();

// The signal that asked the host to stop; 0 while none did.
int interruptSignal();

// "SIGINT", "SIGTERM".
const char* interruptSignalName(int signal);

// The exit status of a host that was interrupted: 128 + the signal, as the shell reports it.
int interruptedExitStatus(int signal);

} // namespace Host
