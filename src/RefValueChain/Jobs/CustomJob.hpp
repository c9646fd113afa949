#pragma once

#include "RefValueChain/Jobs/SynchronizedMotionJob.hpp"

namespace RefValueChain {

class CustomJobAlgorithm;

// A job whose set-points PLC code computes. Its algorithm asks the PLC code, through the
// custom-job runtime event, to prepare, to calculate every cycle and to name the PLCopen
// state the axis shall show; the job takes over the job state the PLC code reports (the
// algorithm refuses values and state changes that a job cannot take).
//
// The job may follow a master axis (the one its record names): it then registers there as
// a follower when it is prepared and withdraws when it ends, as every synchronized job.
class CustomJob : public SynchronizedMotionJob {
public:
    // targetPlcState and operationMode (an OperationMode value) come from the job's record.
    CustomJob(Axis::PlcOpen::State::Type targetPlcState, unsigned int operationMode);

    MotionJobType::Type getMotionJobType() const override;

    // The state the PLC code asks for; Disabled is shown as Standstill, since the job keeps
    // the axis powered. Without an algorithm, the state fixed at construction.
    Axis::PlcOpen::State::Type getTargetPlcState() const override;
    // False: the axis asks getTargetPlcState every cycle.
    bool hasFixedTargetPlcState() const override;
    // True while the PLC code asks for SynchronizedMotion.
    bool isSynchronousMovement() const override;
    // False: the PLC code owns the position while the job runs.
    bool isUserSetPositionAllowed() const override;

    // Null is refused with "motionAlgorithm NULL" (10); an algorithm that is no custom-job
    // algorithm counts as none and is refused by the base.
    void setMotionAlgorithm(MotionAlgorithmIf* algorithm) override;
    void destroyAndFreeAlgorithm() override;
    CustomJobAlgorithm* getCustomJobAlgorithm() const noexcept { return customJobAlgorithm_; }
    // The values handed out; where the velocity and acceleration the PLC code wrote do not
    // describe the positions' last step, with those at which the positions moved (the
    // algorithm's).
    Physics::MovementValues getMovementValuesOfPositions() const override;

    // Refuses a missing algorithm (10), a change to CSV on a moving master axis (124), a
    // loop of followers (123) and a master that is homing (96, the job is left in error);
    // then registers with the master and has the PLC code prepare.
    void prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& verifier,
                 unsigned int cycleCounter, MotionJobIf* previousJob) override;
    // Has the PLC code calculate and takes the job state it reported.
    MotionJobIf* performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter) override;

    void throwExceptionIfCspToCsvIsNotAllowed(MotionJobIf* previousJob) const;

private:
    CustomJobAlgorithm* customJobAlgorithm_ = nullptr;
};

} // namespace RefValueChain
