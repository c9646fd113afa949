#pragma once

#include "RefValueChain/Cam/CamSwitchPoint.hpp"
#include "RefValueChain/Jobs/SynchronizedMotionJob.hpp"

namespace RefValueChain {

class CamInAlgorithmAbstract;

// Couples the axis to a master through a cam-in algorithm. The only job that can be
// started at a master position (buffer mode 6): it then takes over from the running cam
// job when the master passes that position. It hands the previous cam's switch point to
// its algorithm, reports the end of the profile to the PLC so that an end lasting less
// than the time between two queries is still seen once, and gives way to its buffered
// successor as soon as the cam is ready to be left.
//
// Several cams may follow one master: a cam registers as an incremental follower.
class CamInJob : public SynchronizedMotionJob {
public:
    CamInJob();

    MotionJobType::Type getMotionJobType() const override { return MotionJobType::Cam; }
    // Keeps the algorithm also as the cam-in algorithm it is (null when it is another).
    void setMotionAlgorithm(MotionAlgorithmIf* algorithm) override;
    void destroyAndFreeAlgorithm() override;
    CamInAlgorithmAbstract* getCamInAlgorithm() const noexcept { return camInAlgorithm_; }

    // A job without a cam-in algorithm is refused with code 10; any refusal leaves the job
    // in error.
    void prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& verifier,
                 unsigned int cycleCounter, MotionJobIf* previousJob) override;
    MotionJobIf* performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter) override;
    bool performCyclicCalculationAndTraceActiveJob(unsigned int cycleCounter, MotionJobIf** activeJob) override;
    bool readyToBeInterruptedBySubsequentJob() const override;
    void notifyRequestOfStartAtMasterPosition(double masterStartPosition, MotionJobIf* newJob) override;
    void abortJob() override;
    void continueExecuting() override;
    // Leaving its chain, the cam lets go of the master view it was given there: that view
    // belongs to the axis it ran on, which may be deleted while the job waits in the pool.
    void unblockDeletion() override;
    void giveBackAfterHandOver() override;
    bool needsHomedAxis() const override;
    void disconnectFromMaster() override;
    bool isJobParameterPreventingBuffering() const override;
    bool isSynchronousMovement() const override { return true; }
    // During a ramp-in the slave's positions move at the cam's velocity plus the ramp-in's
    // positions', which differ from the values it adds where it is stretched to whole cycles:
    // a job taking over goes on from the positions.
    Physics::MovementValues getMovementValuesOfPositions() const override;

    double getRemainingRampInTime() const;
    CamSwitchPoint getSwitchPoint() const;
    bool getEndOfProfileThisRtp() const;
    void setEndOfProfileValue(bool endOfProfile);
    // For the PLC's query: true once for an end of profile that came and went since the
    // last query.
    bool getEndOfProfileSeenByUser();

private:
    CamInAlgorithmAbstract* camInAlgorithm_ = nullptr;
    bool endOfProfileThisRtp_ = false;
    bool endOfProfileReportedToUser_ = false;
    bool endOfProfileChangePending_ = false;
    // Handed over at its end of profile to a job that does not follow the master: the
    // master's view is let go once that job is prepared.
    bool disconnectAfterHandOver_ = false;
    // Handed over after calculating a cycle that was never handed out: the job taking over
    // calculates that cycle itself, from the values handed out before it.
    bool handsOverWithinItsCycle_ = false;
    Physics::MovementValues handedOutBeforeThisCycle_;
    unsigned int cycleOfLastCalculation_ = 0;
    bool calculated_ = false;
};

} // namespace RefValueChain
