#pragma once

// How long a plan of a motion algorithm may last: the elapsed time of a plan is counted in
// cycles, and more cycles than MaximumCycles cannot be counted exactly in a double. A plan
// that long would never end on its cycle (at 1 ms it would last more than 100000 years);
// its end would be no reachable state either. Positioning and velocity changes refuse such
// a plan, as one whose end is no finite number, before it replaces the plan they run.

namespace RefValueChain {

class TrajectoryGeneralDescriptionIf;

namespace PlanDuration {

inline constexpr double MaximumCycles = 4503599627370496.0; // 2^52

// Whether the trajectory ends within MaximumCycles cycles of cycleTime, with an end position
// (absolute), end velocity and end acceleration that are finite numbers.
bool canEnd(const TrajectoryGeneralDescriptionIf& trajectory, double endPosition, double cycleTime);

// Throws RefPosGeneratorInvalidFloatingValue (48) with `message` when the trajectory cannot
// end (canEnd).
void refusePlanThatCannotEnd(const TrajectoryGeneralDescriptionIf& trajectory, double endPosition, double cycleTime,
                             const char* message);

} // namespace PlanDuration
} // namespace RefValueChain
