#pragma once

// The module's shell commands on the host's standard input, one command a line, as the
// VxWorks shell would call them: "sercosReadIDNExt 1 S 135 0 0" or
// "sercosReadIDNExt(1, 'S', 135, 0, 0)". A command that returns a value prints
// "value = N". Every argument is read strictly (decimal, or hexadecimal with 0x; the IDN
// type S or P) and within its range (a topological address 1 to 256, a phase, an IDN's
// number, instance and element, ...): a bad one is refused with its name and range, an
// address where the bus master knows no slave with "no slave at address N", and the
// command is not run. The host
// adds "help" (the commands and their arguments) and "waitForPhase PHASE" (waits until the
// bus is in that phase or in the error phase, and prints the phase reached).

#include <istream>
#include <ostream>
#include <string>

namespace Host {

// Runs one line; false (with a message on err) for an unknown command, bad arguments, or a
// command that reported a failure (an error trace while it ran, or, once standard output is
// watched, its "... failed" text there).
bool runShellCommand(const std::string& line, std::ostream& out, std::ostream& err);
// Watches standard output for the commands' "... failed" texts. Called once, before the
// module starts its threads: the watch stays for the rest of the process.
void watchShellOutput();
// Runs every line until the end of the input or "exit"; true when every line succeeded.
bool runShell(std::istream& in, std::ostream& out, std::ostream& err);

} // namespace Host
