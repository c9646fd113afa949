#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

class FacadeController;

namespace Host {

// The move of the axis demo: an absolute positioning move from 0 to the target. A jerk of
// 0 means unlimited jerk.
struct AxisDemoOptions {
    double target = 100.0;
    double velocity = 50.0;
    double acceleration = 500.0;
    double deceleration = 500.0;
    double jerk = 5000.0;
    // The axis on a bus drive of the simulated ring (the topology's first drive) instead of
    // its virtual drive: the ring's plant then moves it, and the trace adds the drive's
    // actual position and the following error.
    bool busDrive = false;
    // Empty: no trace.
    std::string traceFile;
    // Seconds the demo waits for its move before it stops the axis and gives up, counted in
    // the bus's cycles; negative: from the kernel's plan of the move.
    double moveTimeLimit = -1.0;
};

// Registers the demo's watcher of the motion cycle (for the PLCopen states passed, the
// trace and the task's load). Once for the module, before its motion task starts: the
// cycle's dispatchers take no listener while the motion task fires them. A Util::Exception
// when the module refuses the listener.
void watchAxisDemo(FacadeController& module, const AxisDemoOptions& options);

// With a bus drive, before the module starts: false (said on err) when the ring has no drive
// for it. Without one, true.
bool axisDemoRingFits(const AxisDemoOptions& options, std::ostream& err);

// With a bus drive: creates the drive and gives it the topological address of the ring's
// first drive, while the bus is still below CP2, as a PLC program configures its drives;
// false (said on err) when the ring has no drive or the device layer refuses. Without one
// it does nothing.
bool prepareAxisDemo(FacadeController& module, const AxisDemoOptions& options, std::ostream& err);

// The handle of the bus drive prepareAxisDemo made ready; 0 when the axis stays on its virtual
// drive.
std::uint32_t axisDemoBusDriveHandle();

// Plays the PLC against the module's running motion task: creates a coordinate axis on
// its virtual drive on the controller-internal bus (or connects it to the bus drive made
// ready before), powers it, sets its position to 0, runs the move and waits until the job
// has ended (at most twice the kernel's plan of it and 10 s, counted in the bus's cycles:
// a loaded host that runs them late does not cut the move short; then, as on Ctrl-C, the
// axis is stopped with its stop ramp), then powers the axis down (waiting until the end of the
// cycle that finds it Disabled) and deletes it.
// Prints what happened to out; with a trace file writes one CSV row per motion cycle, whole, up
// to and including that Disabled cycle's.
// Returns 0 when the job was done at its target and the axis powered off, 1 otherwise.
int runAxisDemo(FacadeController& module, const AxisDemoOptions& options, std::ostream& out, std::ostream& err);

// The header line of the demo's trace, with the drive's columns on a bus drive.
std::string axisDemoTraceHeader(bool busDrive);

// The motion task's cycles so far and its load, per cycle time, as the watcher saw them.
void printMotionTaskFigures(FacadeController& module, std::ostream& out);

} // namespace Host
