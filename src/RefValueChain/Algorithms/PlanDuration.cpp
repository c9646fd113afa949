#include "RefValueChain/Algorithms/PlanDuration.hpp"

#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/Trajectory/TrajectoryGeneralDescriptionIf.hpp"

#include <cmath>

namespace RefValueChain::PlanDuration {

void refusePlanThatCannotEnd(const TrajectoryGeneralDescriptionIf& trajectory, double endPosition, double cycleTime,
                             const char* message)
{
    const double T = trajectory.getEndTime();
    if (!(T >= 0.0) || !(T / cycleTime <= MaximumCycles) || !std::isfinite(endPosition) ||
        !std::isfinite(trajectory.getEndVelocity()) || !std::isfinite(trajectory.getEndAcceleration())) {
        throw RefPosGeneratorInvalidFloatingValue(message);
    }
}

} // namespace RefValueChain::PlanDuration
