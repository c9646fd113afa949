#pragma once

#include "Cds/MotionInterfaceResults.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobCalculationState.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"

#include <array>
#include <atomic>
#include <cstdint>

namespace DeviceAPI::Drives {
class MotionJobSpecificDriveIf;
}
namespace MotionBus {
class BusIf;
}

namespace RefValueChain {

class AxisIf;
class MotionJobIf;
class PositionInMovementRangeVerifierAdapter;

namespace Axis {
class AxisStateMachine;
class AxisSynchronousMotionReferenceCounter;
class JobExecuteCommandRefCounter;
} // namespace Axis

// The job chain of one axis: holds the active job, checks and starts new jobs, prepares
// each job that becomes active from the values of the job before it, lets the active job
// calculate once per pass, keeps the last delivered values, and falls back to the idle
// job when jobs end or are terminated. It is the one place where a job is wired to an
// axis.
//
// The idle job is the owner's: it is handed over at construction, must outlive the
// deliverer and is never given to the job pool. The active job is never null: it is a job
// of the chain or the idle job.
//
// No lock of its own: used from the axis's cyclic calculation and from PLC calls that hold
// the axis lock. Starting, switching and terminating jobs only move pointers and copy
// movement values; nothing is allocated. The homed flag is the exception: the drive's
// change of scaling clears it from the PLC task that changes the scaling, without the axis
// lock, while the cycle may set or read it; it is a flag of its own.
class MovementValuesDeliverer {
public:
    // The axis's main chain.
    MovementValuesDeliverer(Axis::AxisStateMachine& stateMachine, const MotionBus::BusIf& bus,
                            Axis::JobExecuteCommandRefCounter& jobExecuteCommandCounter,
                            Axis::AxisSynchronousMotionReferenceCounter& synchronousMotionCounter,
                            PositionInMovementRangeVerifierAdapter& verifier, MotionJobIf& idleJob);
    // A second chain (superimposed or phasing jobs): the bus and both counters are the main
    // chain's; state machine and verifier are its own.
    MovementValuesDeliverer(MovementValuesDeliverer& mainDeliverer, Axis::AxisStateMachine& stateMachine,
                            PositionInMovementRangeVerifierAdapter& verifier, MotionJobIf& idleJob);
    MovementValuesDeliverer(const MovementValuesDeliverer&) = delete;
    MovementValuesDeliverer& operator=(const MovementValuesDeliverer&) = delete;
    virtual ~MovementValuesDeliverer() = default;

    // Checks the job against the axis, wires it to the axis and links it into the chain by
    // buffer mode. masterStartPosition is used with StartAtMasterPosition only. A job that
    // is active or buffered in any chain (this one or another axis's) is refused with
    // AxisException_InvalidJobReference (19). Every refusal leaves the chain as it was and
    // the job connected to no axis.
    void startJob(MotionJobIf* job, Axis::BufferMode::Type bufferMode, double masterStartPosition);
    // One pass of the chain. HandedOverToSubsequentJob: the new active job must calculate
    // this cycle too, in another pass.
    MotionJobCalculationState::Type processActiveJob(std::uint32_t cycleCounter);
    // Step 3 of a pass, for a result obtained elsewhere.
    void finalizeNewCycleIfRequired(MotionJobCalculationState::Type state);

    MotionJobIf* getActiveJob() const noexcept { return activeJob_; }
    MotionJobIf& getIdleJob() const noexcept { return idleJob_; }
    // Throws AxisException_InvalidJobReference when only the idle job (or nothing) follows.
    MotionJobIf* getSubsequentJob() const;
    const Physics::MovementValues& getMovementValues() const { return activeJob_->getMovementValues(); }
    void setMovementValues(const Physics::MovementValues& values);
    const Physics::MovementValues& getLastDeliveredMovementValues() const noexcept { return lastDelivered_; }

    // Shifts the active job's coordinates, and the predecessor's when it is another job. A
    // job whose preparation is still to come is left as it is: it starts from the
    // predecessor's values, shifted here, or from the axis's, which hold the shift already.
    void setRelativePosition(double distance);
    void setCurrentPosition(const double& position);
    // As setCurrentPosition, only when the active job allows a user set-position.
    void performUserSetPositionOnActiveJob(const double& position);
    void applySetPositionOnActiveJob(const double& distance);
    void abortActiveJob();

    // Ends every job and makes the idle job hold the values; without keepMotion the idle
    // job holds them at rest.
    void terminateActiveAndAllSubsequentJobsAndSwitchToIdleJob(bool keepMotion, Cds::MotionInterfaceResults::Type result,
                                                               const Physics::MovementValues& values);
    void forceTerminateAllJobs(bool withError, Cds::MotionInterfaceResults::Type result);
    void terminateAndMarkForDeletionAllJobsAndSwitchToIdleJob(bool withError, Cds::MotionInterfaceResults::Type result,
                                                              const Physics::MovementValues& values);
    void prepareForDeletion();
    // The master axis of jobs in this chain is deleted. A buffered job that follows it ends
    // with the result, together with whatever is buffered behind it, and leaves the chain.
    // True when the active job follows it: ending that one is the caller's.
    bool terminateBufferedJobsFollowing(const AxisIf& master, Cds::MotionInterfaceResults::Type result);
    // The axis works with another drive from now on: every job of the chain, and one that
    // still holds the axis for the job it handed over to, is handed that drive.
    void handDriveToJobs(DeviceAPI::Drives::MotionJobSpecificDriveIf& drive);

    Axis::PlcOpen::State::Type getTargetPlcStateOfActiveJob() const;
    bool willChangeFromCSVToCSP(const MotionJobIf* job) const;
    bool isNoErrorJobExecutingWhileHoming(const MotionJobIf* job) const;

    const MotionBus::BusIf& getBusInst() const noexcept { return bus_; }
    // The state machine the chain's jobs, its idle job included, see the axis's state in.
    const Axis::AxisStateMachine& getStateMachine() const noexcept { return stateMachine_; }
    Axis::JobExecuteCommandRefCounter& getJobExecuteCommandRefCounterInst() const noexcept
    {
        return jobExecuteCommandCounter_;
    }
    Axis::AxisSynchronousMotionReferenceCounter& getSyncMotionRefCounterInst() const noexcept
    {
        return synchronousMotionCounter_;
    }
    void setIecId(std::uint32_t iecId) noexcept { iecId_ = iecId; }
    double getCycleTime() const noexcept { return cycleTime_; }

    void setIdleJobAsActiveJobUnblockActiveJobForDeletion();
    void setIdleJobAsActiveJobUnblockActiveJobForDeletionAndSwitchBackToPositioning();
    bool isHomed() const { return homed_.load(); }
    void setHomedState(bool homed) { homed_.store(homed); }
    int getNumberOfBufferedJobs() const;
    // Finishes the axis's error-stop job (active or next) and lets the idle job hold the
    // axis at rest; nothing happens without such a job.
    void setErrorStopJobToDoneAndActivateIdleJob();
    // Position of the newest delivered values minus that of the values delivered before.
    double getMovementDifferenceLastCycle() const { return movementDifferenceLastCycle_; }
    // Prepares the subsequent job and makes it active at once. Throws
    // AxisException_InvalidJobReference when there is none.
    void immediatePrepareAndChangeToSubsequentJob(std::uint32_t cycleCounter);
    // As AxisIf's: `active` must be the prepared active job (no hand-over pending); the job
    // withdrawn ends as one replaced by another job and is given free.
    bool resumeActiveJob(MotionJobIf* active, MotionJobIf* withdrawn);
    void setIdleJobToCsp();
    // Folds superimposed values into the chain: into the active job when it is prepared,
    // otherwise into the values the active job's preparation starts from. Until that
    // preparation the values are only held: the job before it keeps its own.
    void fuseMovementValuesIntoCurrentMovement(Physics::MovementValues values);
    // What became of values held for a preparation: Taken by the prepared job, Dropped with
    // a job refused in its preparation (or a chain ended before it), still Awaiting, or None
    // held. Reading a Taken or Dropped outcome clears it.
    enum class Fusion { None, Awaiting, Taken, Dropped };
    Fusion takeFusionOutcome() noexcept;
    bool isFusionAwaitingPreparation() const noexcept { return fusion_ == Fusion::Awaiting; }
    bool isIdleOrAboutToBeIdle() const;
    bool isNotIdleAndAboutToBeDone() const;
    // The PLCopen state the axis should show for the active job.
    Axis::PlcOpen::State::Type getTargetPlcOpenState() const;
    // For jobs started from now on. Throws RefPosGeneratorException "Non-positve cycle
    // time" (keeping the stored value) unless the new value is positive.
    void setCurrentCycleTime(double cycleTime);

private:
    // A chain is the active job, at most one buffered job and the idle job, or, while the
    // idle job is active, the idle job and at most two started jobs behind it.
    static constexpr int LongestChain = 4;
    // The jobs of the chain other than the idle job: the active job and those behind it.
    struct ChainJobs {
        std::array<MotionJobIf*, LongestChain> jobs{};
        int count = 0;
    };

    bool isIdleJob(const MotionJobIf* job) const noexcept { return job == &idleJob_; }
    ChainJobs chainJobs() const noexcept;
    // The active job (unless it is the idle job) leaves the chain, released for deletion;
    // the idle job takes over.
    void switchToIdleJob();
    // After the chain has switched to the idle job: a job of the former chain that the chain
    // no longer reaches but that is still blocked from deletion was left behind (a job
    // behind an error stop, which ends without its followers, or behind a job that only left
    // the chain) and would stay in the pool for good. It ends as well and is released.
    void releaseJobsLeftBehind(const ChainJobs& formerChain, bool withError, Cds::MotionInterfaceResults::Type result);
    void checkJob(MotionJobIf* job) const;
    // The active job took the axis over in this cycle's passes and its preparation has not
    // been tried yet: it has no coordinates of its own until that gives it its start.
    bool awaitsPreparation() const noexcept
    {
        return activeJob_ != predecessorJob_ && !activeJob_->isPrepared() && !prepareFromVerifiedValues_;
    }
    // Nearly every pass finds its job prepared: only the preparation itself is out of line.
    void prepareJobIfRequired(std::uint32_t cycleCounter)
    {
        if (!activeJob_->isPrepared()) {
            prepareActiveJob(cycleCounter);
        }
    }
    void prepareActiveJob(std::uint32_t cycleCounter);
    void resumePredecessorAfterFailedPreparation(Cds::MotionInterfaceResults::Type result);
    // A job that handed the axis over gives back what it held, now that the job after it
    // is prepared, or the chain is about to leave both behind.
    void completeHandOverOfPredecessor();
    // Before the chain changes its active job from outside a pass: a hand-over still
    // waiting for its preparation ends, and values held for it are dropped.
    void settleHandOver();
    void takeValuesOfActiveJob();
    void makeIdleJobFollow(MotionJobIf& job);

    MotionJobIf* activeJob_;
    Axis::AxisStateMachine& stateMachine_;
    const MotionBus::BusIf& bus_;
    Axis::JobExecuteCommandRefCounter& jobExecuteCommandCounter_;
    Axis::AxisSynchronousMotionReferenceCounter& synchronousMotionCounter_;
    PositionInMovementRangeVerifierAdapter& verifier_;
    double movementDifferenceLastCycle_ = 0.0;
    std::atomic<bool> homed_{false};
    MotionJobIf& idleJob_;
    Physics::MovementValues lastDelivered_;
    // The job whose values start the next job that is prepared.
    MotionJobIf* predecessorJob_;
    std::uint32_t iecId_ = 0;
    double cycleTime_ = 0.001;
    // Set after a preparation that did not complete: the next attempt starts from the
    // verifier's values.
    bool prepareFromVerifiedValues_ = false;
    // Superimposed values the active job's preparation starts from, with what became of
    // them.
    Physics::MovementValues fused_;
    Fusion fusion_ = Fusion::None;
};

} // namespace RefValueChain
