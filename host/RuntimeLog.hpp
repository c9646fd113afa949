#pragma once

#include <iosfwd>

namespace Host {

// The runtime log as zv-host shows it at its end: everything the module logged, what the
// runtime's unload made it log as well, once the module's logger task has written it (the
// task runs below everything else). Nothing when the log is empty.
void printRuntimeLog(std::ostream& out);

} // namespace Host
