#pragma once

#include "RefValueChain/Jobs/StopJob.hpp"

namespace RefValueChain {

// Holds the axis where it is, as a stop that is already at rest: it is created for the
// HoldOn request and reports itself as a stop job, so the chain treats it as one.
//
// After a job in cyclic torque mode the stop's preparation lets the drive halt by itself
// (the torque-mode algorithm); the hold then follows that algorithm until the drive stands
// and takes over its position in cyclic position mode. Otherwise it runs its hold-position
// algorithm.
class HoldStopJob : public StopJob {
public:
    HoldStopJob() = default;

    MotionJobIf* performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter) override;
    bool isNoReactiveStopMovement() const override;
};

} // namespace RefValueChain
