#pragma once

// Ctrl-C and SIGTERM: the handler only notes the signal; the demos poll for it, stop their
// axes with their stop ramps and end as they would at their end. A second Ctrl-C ends the
// host at once, though never in the middle of a write of whole rows (RowFile).

namespace Host {

// Installs the handlers of SIGINT and SIGTERM. Once, at the start.
void installInterruptHandlers();

// The signal that asked the host to stop; 0 while none did.
int interruptSignal();

// Around one write of whole rows: a second signal meanwhile ends the host once the write is
// done. False: the host is ending; nothing is to be written.
bool beginWholeWrite();
void endWholeWrite();

// "SIGINT", "SIGTERM".
const char* interruptSignalName(int signal);

// The exit status of a host that was interrupted: 128 + the signal, as the shell reports it.
int interruptedExitStatus(int signal);

} // namespace Host
