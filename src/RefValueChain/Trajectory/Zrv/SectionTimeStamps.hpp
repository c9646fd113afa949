#pragma once

// Durations of the three constant-jerk phases of a composing section (start state to the
// cruising velocity with zero acceleration) or a decomposing section (cruising velocity
// to the final state), for the section's acceleration target. A complete section holds
// the target in its middle phase; a truncated one passes through its peak, so its middle
// phase is empty. Durations never come out negative.

#include "RefValueChain/Trajectory/Zrv/PositioningBoundaryConditionZRV.hpp"

#include <array>

namespace RefValueChain {

// Seconds: first, second and third phase.
using PhaseDurations = std::array<double, 3>;

// Jerks +j, 0, -j.
PhaseDurations calculateAndReturnTimeStampsForPositiveComposingPhases(double v, double target,
                                                                      const PositioningBoundaryConditionZRV* record);
// Jerks -j, 0, +j.
PhaseDurations calculateAndReturnTimeStampsForNegativeComposingPhases(double v, double target,
                                                                      const PositioningBoundaryConditionZRV* record);
// Jerks +j, 0, -j.
PhaseDurations calculateAndReturnTimeStampsForPositiveDecomposingPhases(double v, double target,
                                                                        const PositioningBoundaryConditionZRV* record);
// Jerks -j, 0, +j.
PhaseDurations calculateAndReturnTimeStampsForNegativeDecomposingPhases(double v, double target,
                                                                        const PositioningBoundaryConditionZRV* record);

} // namespace RefValueChain
