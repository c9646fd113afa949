#pragma once

// What the PLC demo needs of the ring before it starts.

#include "PlcProgram.hpp"

#include <iosfwd>

namespace Host {

// The ring the PLC program is to expect: the simulated ring's slave count and the
// topological address of its first drive. False (and why on err) when the ring has no drive.
bool plcProgramRing(PlcProgram::Ring& ring, std::ostream& err);

} // namespace Host
