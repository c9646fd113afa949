#pragma once

// The PLC demo around its program: what it needs of the ring, the options that apply to the
// demos, and its trace file.

#include "PlcProgram.hpp"
#include "RowFile.hpp"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

class FacadeController;

namespace Host {

// The ring the PLC program is to expect: the simulated ring's slave count and the
// topological address of its first drive. False (and why on err) when the ring has no drive.
bool plcProgramRing(PlcProgram::Ring& ring, std::ostream& err);

// The move's options apply to demo 'axis', the trace to the demos: given where they do not
// apply they would silently do nothing, so they are refused (2, and why on err; 0: none is).
int refuseOptionsThatDoNotApply(const std::vector<std::string_view>& given, std::string_view demoName, bool shell,
                                std::ostream& err);

// Opens (and so empties) the trace file before anything starts and writes the demo's header
// line into it, so that whatever ends the host later the file is a trace: a path that cannot
// be written is refused (2) before the bus goes up. An empty path: no trace (0).
int checkTraceFile(const std::string& path, const std::string& header, std::ostream& err);

// With a path: opens the PLC demo's trace file and has the program tell the trace of its
// axes. Before the motion task starts. False (and why on err) when the file cannot be opened.
bool openPlcTrace(RowFile& file, const std::string& path, PlcProgram& program, FacadeController& module,
                  std::ostream& err);
// Writes the rest of an open trace and closes it; false when not every row reached the file.
bool closePlcTrace(RowFile& file, const std::string& path, std::ostream& out, std::ostream& err);

} // namespace Host
