#pragma once

// Whether the host kept the cycle time it simulates: the motion task's cycles are timed on
// the wall clock at their end. A host that is loaded, or a cycle shorter than its timers
// and threads can keep, runs the cycles late; the figures printed then say so instead of
// a load figure that assumes the nominal period.

#include <ostream>

class FacadeController;

namespace Host {

// Starts timing the motion cycles; once, before the motion task runs.
void watchCycleTiming(FacadeController& module);
// "simulated cycle: N cycles of X us, mean period Y us, L late" and, when the cycle was
// not kept, a line that says so. Nothing before a cycle has run.
void printCycleTiming(std::ostream& out);
// Whether the cycles ran at their nominal period: a mean within 10 % and no more than 1 %
// of them late (later than half a period), judged from 200 cycles on.
bool cycleTimeKept();

} // namespace Host
