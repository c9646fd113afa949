#include "RefValueChain/Jobs/HoldStopJob.hpp"

#include "RefValueChain/Algorithms/MotionAlgorithmIf.hpp"

namespace RefValueChain {

MotionJobIf* HoldStopJob::performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter)
{
    if (getStopAlgorithm() != algorithm() || !isPrepared()) {
        // The drive halts by itself: the hold is at rest only once the drive stands. Or
        // the drive cannot follow set-points yet: the hold waits for its preparation.
        return StopJob::performJobSpecificCalculationAndReturnJobForNextCycle(cycleCounter);
    }
    algorithmOrThrow().calculateMovement(cycleCounter);
    // Holding a position is at rest from the first cycle on.
    performStateTransitionToSteadyStateInDefinitionRange();
    return this;
}

bool HoldStopJob::isNoReactiveStopMovement() const
{
    return false;
}

} // namespace RefValueChain
