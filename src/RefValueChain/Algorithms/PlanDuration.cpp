/*
 * Judges a trajectory by its duration and end values, either as a yes-or-no answer or by throwing
 * with the caller's message.
 */
#include "RefValueChain/Algorithms/PlanDuration.hpp"

#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/TrajectoryGeneralDescriptionIf.hpp"

#include <cmath>

namespace RefValueChain::PlanDuration {

bool canEnd(const TrajectoryGeneralDescriptionIf& trajectory, double endPosition, double cycleTime)
{
    const double T = trajectory.getEndTime();
    // A NaN duration fails the first comparison and, with a positive cycle time, an infinite one
    // fails the second, so T needs no isfinite check.
    return T >= 0.0 && T / cycleTime <= MaximumCycles && std::isfinite(endPosition) &&
           std::isfinite(trajectory.getEndVelocity()) && std::isfinite(trajectory.getEndAcceleration());
}

void refusePlanThatCannotEnd(const TrajectoryGeneralDescriptionIf& trajectory, double endPosition, double cycleTime,
                             const char* message)
{
    if (!canEnd(trajectory, endPosition, cycleTime)) {
        throw RefPosGeneratorInvalidFloatingValue(message);
    }
}

} // namespace RefValueChain::PlanDuration
