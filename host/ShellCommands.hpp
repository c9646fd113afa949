#pragma once

// The module's shell commands on the host's standard input, one command a line, as the
// VxWorks shell would call them: "sercosReadIDNExt 1 S 135 0 0" or
// "sercosReadIDNExt(1, 'S', 135, 0, 0)". A command that returns a value prints
// "value = N".

#include <istream>
#include <ostream>
#include <string>

namespace Host {

// Runs one line; false (with a message on err) for an unknown command or bad arguments.
bool runShellCommand(const std::string& line, std::ostream& out, std::ostream& err);
// Runs every line until the end of the input or "exit".
void runShell(std::istream& in, std::ostream& out, std::ostream& err);

} // namespace Host
