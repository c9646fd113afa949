#pragma once

#include <iosfwd>
#include <string>

namespace Host {

// The move of the axis demo: an absolute positioning move from 0 to the target. A jerk of
// 0 means unlimited jerk.
struct AxisDemoOptions {
    double target = 100.0;
    double velocity = 50.0;
    double acceleration = 500.0;
    double deceleration = 500.0;
    double jerk = 5000.0;
    // Empty: no trace.
    std::string traceFile;
};

// Plays PLC and motion task around the motion kernel: creates a coordinate axis on its
// virtual drive, powers it, sets its position to 0, runs the move and cycles the kernel
// every simulated millisecond until the job has ended, then powers the axis down and
// deletes it. Prints what happened to out; with a trace file writes one CSV row per
// cycle. Returns 0 when the job was done at its target, 1 otherwise.
int runAxisDemo(const AxisDemoOptions& options, std::ostream& out, std::ostream& err);

} // namespace Host
