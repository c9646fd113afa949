#pragma once

#include "RefValueChain/Jobs/SynchronizedMotionJob.hpp"

namespace RefValueChain {

class LinearFollowingMotionAlgorithm;

// PLCopen gear-in: couples the axis to a master axis with a fixed gear ratio through the
// linear-following algorithm. The job executes while the axis catches up with the master
// and is steady, reporting synchronous movement, once it is coupled. It never ends by
// itself; only an aborting job, a stop or an error ends it.
class GearInJob : public SynchronizedMotionJob {
public:
    // A gear follows its master's movement, not its position: it registers as an
    // incremental follower. The operation mode is the job's cyclic operation mode.
    explicit GearInJob(unsigned int csxOperationMode);

    MotionJobType::Type getMotionJobType() const override;

    // Keeps the algorithm also as the linear-following algorithm it is (null when it is
    // another); null is refused as by every job.
    void setMotionAlgorithm(MotionAlgorithmIf* algorithm) override;
    LinearFollowingMotionAlgorithm* getLinearFollowingMotionAlgorithm() const noexcept
    {
        return linearFollowingMotionAlgorithm_;
    }
    void destroyAndFreeAlgorithm() override;

    // Refuses a job without a linear-following algorithm (code 10) and a master that is
    // homing (code 96, the job is left in error); refuses a loop of following jobs; then
    // registers with the master and plans the catch-up.
    void prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& verifier,
                 unsigned int cycleCounter, MotionJobIf* previousJob) override;
    MotionJobIf* performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter) override;
    // True once the axis moves coupled to its master.
    bool isSynchronousMovement() const override;

private:
    LinearFollowingMotionAlgorithm* linearFollowingMotionAlgorithm_ = nullptr;
};

} // namespace RefValueChain
