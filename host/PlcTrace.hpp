#pragma once

// The PLC demo's trace: one CSV row per motion cycle while the program has an axis, with the
// set-point and the actual (fed back) position of each of its axes, its PLCopen state, the
// job it runs and that job's state; enough to plot the gear and the cams.
//
// The program tells the trace of its axes and jobs (PlcProgramWatch, from its task); the
// motion task samples them at the end of each cycle into rows kept for the host to write. An
// axis the program deletes between a cycle's calculation and its end (where it read the axis's
// state of that cycle) is sampled into that cycle's row before it goes.

#include "PlcProgramWatch.hpp"
#include "RowFile.hpp"

#include <cstdint>
#include <string>

class FacadeController;

namespace Host {

// The trace, for the program to tell of its axes; registered on the motion cycle's end.
// Once, before the motion task starts; it lives as long as the process.
PlcProgramWatch& preparePlcTrace(FacadeController& module);

// The header line of the trace.
std::string plcTraceHeader();

// Writes the header line (the first call) and the rows sampled since the last call, whole.
void writePlcTrace(RowFile& out);

// Rows the trace could not keep because they were not written out in time.
std::uint64_t plcTraceRowsLost();

} // namespace Host
