#pragma once

#include "RefValueChain/Jobs/MotionJobAbstract.hpp"

namespace RefValueChain {

class ChangeVelocityAlgorithm;

// PLCopen halt: decelerates the axis with its change-velocity ramp to standstill and then
// hands over to the job buffered behind it, or to the axis's idle job. Unlike a stop it
// may be interrupted by any aborting job, and a job buffered behind it waits until it has
// come to rest.
class HaltJob : public MotionJobAbstract {
public:
    HaltJob();

    MotionJobType::Type getMotionJobType() const override;

    // Keeps the algorithm also as the change-velocity algorithm it is (null when it is
    // another); null is refused as by every job.
    void setMotionAlgorithm(MotionAlgorithmIf* algorithm) override;
    ChangeVelocityAlgorithm* getChangeVelocityAlgorithm() const noexcept { return changeVelocityAlgorithm_; }
    void destroyAndFreeAlgorithm() override;

    MotionJobIf* performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter) override;
    // A halt at rest (steady) finishes as soon as a job follows; an error stop or stop
    // aborts it at once; any other successor waits.
    bool canChangeToSubsequentJob() override;

    // A halt keeps the previous job's operation mode (Position when there is none).
    void checkAndAdaptToOperationModeOfPreviousJobOnAborting(MotionJobIf* previousJob) override;
    void checkAndAdaptToOperationModeOfPreviousJobOnBuffered(MotionJobIf* previousJob) override;

    bool automaticSwitchToStandstillWhenFinished() const override;

private:
    void takeOperationModeOf(const MotionJobIf* previousJob);

    ChangeVelocityAlgorithm* changeVelocityAlgorithm_ = nullptr;
};

} // namespace RefValueChain
