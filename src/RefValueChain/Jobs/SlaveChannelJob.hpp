#pragma once

#include "RefValueChain/Jobs/SynchronizedMotionJob.hpp"

namespace RefValueChain {

class MultiAxisGroup;
class SlaveChannelJobAlgorithm;

// The job a slave axis of a multi-axis group runs while the group moves it. It computes
// nothing: its algorithm has the group run its step, in which the PLC code writes this
// job's set-points, and the group sets the job's state (executing, then done). A group in
// error leaves the job executing on its last set-points. The job names no master of its
// own; the group registers on the master axes instead.
class SlaveChannelJob : public SynchronizedMotionJob {
public:
    explicit SlaveChannelJob(Axis::PlcOpen::State::Type targetPlcState);

    Axis::PlcOpen::State::Type getTargetPlcState() const override;
    bool isSynchronousMovement() const override { return true; }
    void prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& verifier,
                 unsigned int cycleCounter, MotionJobIf* previousJob) override;
    // A done job with a buffered successor hands over to it in the same cycle.
    bool performCyclicCalculationAndTraceActiveJob(unsigned int cycleCounter, MotionJobIf** activeJob) override;
    // Null or another kind of algorithm: "motionAlgorithm NULL" (10).
    void setMotionAlgorithm(MotionAlgorithmIf* algorithm) override;
    void destroyAndFreeAlgorithm() override;
    // Always ends in error (6) with the given result.
    void forceTermination(bool withError, Cds::MotionInterfaceResults::Type result, bool release) override;
    // Error (6) with 116.
    void abortJob() override;
    // The group's end of the job: error (6) with the result, where the job stands. What its
    // axis has chained behind it (a halt the PLC started) is the axis's, and stays; so does
    // the chain's clean-up, which forceTermination does.
    void endInError(Cds::MotionInterfaceResults::Type result);
    void continueRecursiveLoopCheck(const RefChainElementIf* origin, bool onlyDirectMaster) const override;
    MotionJobType::Type getMotionJobType() const override { return MotionJobType::MultiAxisGroupSlaveChannel; }
    // scheduledToBeExecuted, executing and steady.
    bool isActive() const override;
    bool automaticSwitchToStandstillWhenFinished() const override { return true; }
    MotionJobIf* performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter) override;

    using SynchronizedMotionJob::prepareForDeletion;
    virtual void setMultiAxisGroup(MultiAxisGroup* group);
    // Without an algorithm: "motionAlgorithm NULL" (10). The algorithm forgets its group.
    virtual void prepareForDeletion();

    // Whether the job was active and took the values; the values of an inactive job, and
    // values that are no finite numbers, are dropped.
    bool setMovementValues(const Physics::MovementValues& values);
    // The set-points; where the velocity and acceleration the PLC code wrote do not describe
    // the positions' last step, with those at which the positions handed out moved (the
    // algorithm's).
    Physics::MovementValues getMovementValuesOfPositions() const override;
    // Whether the set-points handed out last differed so: then `written` holds them and
    // `ofPositions` what a job that took over would start from (the algorithm's).
    bool tookTheMotionOfPositionsInTheLastCycle(Physics::MovementValues& written,
                                                Physics::MovementValues& ofPositions) const;
    // 0, or the result code with which a stop from the set-points written last would be
    // refused (48).
    Cds::MotionInterfaceResults::Type getRefusalOfAStopFromTheSetPoints() const;
    // Only an active job changes, and only to another state.
    void setJobState(JobState::Type state);

    SlaveChannelJobAlgorithm* getSlaveChannelJobAlgorithm() const noexcept { return slaveChannelJobAlgorithm_; }

private:
    SlaveChannelJobAlgorithm& requireAlgorithm(const char* text) const;

    SlaveChannelJobAlgorithm* slaveChannelJobAlgorithm_ = nullptr;
};

} // namespace RefValueChain
