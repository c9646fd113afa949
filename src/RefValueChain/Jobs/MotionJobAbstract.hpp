#pragma once

#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "Util/MemoryManager.hpp"

#include <cstddef>
#include <memory>

namespace RefValueChain {

// What every motion job shares: its state and error id, the link to the job that follows
// it, the area in which its algorithm is built, the rules by which a newly started job
// joins the chain of the axis, the step of one motion cycle with the hand-over to the
// successor, termination, and the rules for changing the cyclic operation mode (CSx)
// between two jobs.
//
// The algorithm area is not part of the job object: a job built in a job-pool slot gets
// the area right behind its own fields in the same slot (placeAlgorithmAreaAt), so that
// the few hundred bytes of the job and the front of its algorithm, which the motion cycle
// reads, lie together instead of on both sides of 11 KB. A job made anywhere else (a
// member of an axis, a test's local) takes its area from the heap when it first needs
// one, and keeps it as long as it lives.
//
// A job is changed by the motion task in the cyclic calculation and by PLC calls on IEC
// tasks; it takes no lock of its own.
class MotionJobAbstract : public MotionJobIf {
public:
    // Bytes available for the job's algorithm.
    static constexpr std::size_t AlgorithmAreaSize = 11072;
    using AlgorithmArea = Util::MemoryManager<MotionAlgorithmIf, AlgorithmAreaSize, 1>;

    MotionJobAbstract(const MotionJobAbstract&) = delete;
    MotionJobAbstract& operator=(const MotionJobAbstract&) = delete;
    // Destroys an algorithm still in the area; the job's own memory belongs to the pool.
    ~MotionJobAbstract() override;

    // Builds the job's (empty) algorithm area in memory, which must hold an AlgorithmArea
    // and outlive the job; only right after construction, before anything is reserved.
    void placeAlgorithmAreaAt(void* memory) noexcept;

    // Algorithm. Movement values, cycle time and position shifts are the algorithm's; a job
    // without one refuses them with "No valid algorithm!" (101).
    void* reserveAndGetMemoryForAlgorithm() override;
    void prepareForDeletion(MotionJobManagerIf* manager) override;
    void destroyAndFreeAlgorithm() override;
    MotionAlgorithmIf* getMotionAlgorithm() override;
    const Physics::MovementValues& getMovementValues() const override;
    // The values handed out; a job whose positions move otherwise says so.
    Physics::MovementValues getMovementValuesOfPositions() const override { return getMovementValues(); }
    void forceMovementValues(const Physics::MovementValues& movementValues) override;
    void setMotionAlgorithm(MotionAlgorithmIf* algorithm) override;
    void setPositionRelative(const double& distance) override;
    void setPositionAbsolute(const double& position) override;
    void setCycleTime(double cycleTime) override;
    double getCycleTime() const override;

    // State.
    JobState::Type getState() const override { return state_; }
    bool switchToDoneState() override;
    bool isActive() const override;
    bool isPrepared() const override { return prepared_; }
    void removePreparedFlag() override { prepared_ = false; }
    void abortJob() override;
    void setJobAsScheduledToBeExecuted() override;
    void completeHandOver() override;
    void continueExecuting() override;
    Cds::MotionInterfaceResults::Type getMotionInterfaceErrorId() const override;

    // Properties of the kind of job.
    Axis::PlcOpen::State::Type getTargetPlcState() const override { return targetPlcState_; }
    void setTargetPlcState(Axis::PlcOpen::State::Type state) override;
    bool hasFixedTargetPlcState() const override;
    bool needsHomedAxis() const override;
    bool isNoReactiveStopMovement() const override;
    bool isSynchronousMovement() const override;
    void disconnectFromMaster() override;
    bool checkIfJobTypeIsHoming() const override;
    bool isUserSetPositionAllowed() const override;
    bool hasTargetPosition() override;
    double getTargetPosition() override;
    bool isAllowedToBeBuffered() const override;
    bool isJobParameterPreventingBuffering() const override;
    bool readyToBeInterruptedBySubsequentJob() const override;
    void prepareToBeTerminatedByBufferedJob() override;
    void continueRecursiveLoopCheck(const RefChainElementIf* origin, bool onlyDirectMaster) const override;
    std::uint32_t getCallbackEventID() const override;
    unsigned int getCsxOperationMode() const override { return csxOperationMode_; }
    bool automaticSwitchToStandstillWhenFinished() const override;
    bool isNeitherHaltNorIdle() const override;
    void setContinuousStallTorqueOfDrive(double torque) override;
    void notifyRequestOfStartAtMasterPosition(double masterStartPosition, MotionJobIf* newJob) override;
    void startAdditionalActionIfNeeded() override;
    bool isJobRequiringAdditionalAction() const override;

    // Connection to the executing axis and to the manager.
    void setMotionJobManager(MotionJobManagerIf* manager) override;
    void setMotionJobSpecificDriveIf(DeviceAPI::Drives::MotionJobSpecificDriveIf& drive) override;
    void setConnectionToExecutingAxis(PositionInMovementRangeVerifierAdapter* verifier,
                                      Axis::JobExecuteCommandRefCounter* jobExecuteCommandCounter,
                                      Axis::AxisSynchronousMotionReferenceCounter* synchronousMotionCounter,
                                      Axis::AxisStateMachine* stateMachine) override;
    PositionInMovementRangeVerifierAdapter* getPositionInRangeVerifier() override;
    void setIecId(unsigned int iecId) override;
    unsigned int getIecId() const override;

    // Deletion.
    bool isNotUsedAndDeletable() override;
    // The idle job is never blocked.
    void blockDeletion() override;
    void unblockDeletion() override;

    // Job chain.
    void setBufferMode(Axis::BufferMode::Type bufferMode) override;
    Axis::BufferMode::Type getBufferMode() const override;
    void appendToJobChain(MotionJobIf* newJob, Axis::BufferMode::Type bufferMode,
                          double masterStartPosition) override;
    void setSubsequentJob(MotionJobIf* job) override;
    MotionJobIf* getSubsequentJob() override { return subsequentJob_; }
    void resetSubsequentJob() override { subsequentJob_ = nullptr; }
    const MotionJobIf* getConstReferenceToSubsequentJob() const override;
    bool isChangeToIdleJobImminent() const override;
    int getNumberOfBufferedJobs() const override;

    // Preparation, step and termination.
    void prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& verifier,
                 unsigned int cycleCounter, MotionJobIf* previousJob) override;
    void prepareSubsequentJob(unsigned int cycleCounter) override;
    bool performCyclicCalculationAndTraceActiveJob(unsigned int cycleCounter, MotionJobIf** activeJob) override;
    void forceTermination(bool withError, Cds::MotionInterfaceResults::Type result, bool release) override;
    void forceTerminationAndMarkForDeletion(bool withError, Cds::MotionInterfaceResults::Type result) override;

    // Operation-mode rules against the job this one will follow.
    void checkAndAdaptToOperationModeOfPreviousJobOnAborting(MotionJobIf* previousJob) override;
    void checkAndAdaptToOperationModeOfPreviousJobOnBuffered(MotionJobIf* previousJob) override;

    // Operations of the jobs themselves.
    virtual bool isAllowedToBeFollowedByBlending() const;
    // Whether the step hands over to the subsequent job now; may schedule this job to be
    // aborted.
    virtual bool canChangeToSubsequentJob();
    virtual MotionJobIf* performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter);
    // Runs the algorithm and takes the job state from the section it reached.
    virtual MotionJobIf* performBasicCalculationAndReturnJobForNextCycle(unsigned int cycleCounter);
    virtual double getRequestedMasterStartPosition() const;
    virtual void terminateUsedRessources();
    // The job leaves its chain: a job still active is aborted, one scheduled to be done is
    // done.
    virtual void dismissJob();
    // What a job that has handed its axis over gives back once the job after it is
    // prepared: its place in the pool and its actions to come.
    virtual void giveBackAfterHandOver();
    // Lets the job pass its end point at the velocity the blending mode gives. Only the
    // positioning jobs can; every other job refuses with code 84.
    virtual void reprepareForBlending(Axis::BufferMode::Type bufferMode);

    // The chain's refusals on their own.
    void throwExceptionIfSubsequentJobIsStopJob(const MotionJobIf* subsequentJob) const;
    void throwExceptionIfJobParameterIsPreventingBuffering(const MotionJobIf* newJob) const;
    void throwExceptionIfBufferingNotPossible(const MotionJobIf* newJob) const;
    bool readyToSwitchToSubsequentJob() const;
    // The last job before the idle job; a third job in the chain is refused.
    MotionJobIf* searchEndOfJobChain();

    // How the cyclic operation mode changes from the previous job to this one; false
    // without a previous job.
    bool willOperationModeChangeToCsv(const MotionJobIf* previousJob) const;
    bool willOperationModeChangeFromCsvToCsx(const MotionJobIf* previousJob) const;
    bool willOperationModeChangeToCst(const MotionJobIf* previousJob) const;
    bool willOperationModeChangeFromCstToCsx(const MotionJobIf* previousJob) const;
    // True while other axes follow the axis this job runs on.
    bool isAxisFollowedByOtherAxes() const;
    // An axis that others follow may change from position to velocity control only from
    // rest (behind a halt or the idle job): refused with 124.
    void throwExceptionIfFollowedAxisSwitchesCspToCsv(const MotionJobIf* previousJob) const;

    static bool isIdleJob(const MotionJobIf* job);

protected:
    // A target state of 8 or above is refused with code 18.
    MotionJobAbstract(Axis::PlcOpen::State::Type targetPlcState, unsigned int csxOperationMode);

    void setState(JobState::Type state) noexcept { state_ = state; }
    // The step hands the axis over: the job leaves the chain (dismissJob) but gives nothing
    // back before completeHandOver.
    void beginHandOver();
    bool isHandingOver() const noexcept { return handingOver_; }
    void setMotionInterfaceErrorId(Cds::MotionInterfaceResults::Type errorId) noexcept { errorId_ = errorId; }
    void setPrepared() noexcept { prepared_ = true; }
    void setCsxOperationMode(unsigned int csxOperationMode) noexcept { csxOperationMode_ = csxOperationMode; }
    // The job's own algorithm, null while it has none.
    MotionAlgorithmIf* algorithm() const noexcept { return algorithm_; }
    // The job's own algorithm; refused with "No valid algorithm!" while it has none.
    MotionAlgorithmIf& algorithmOrThrow() const;
    // For a job that builds several algorithms in its area: the one that runs from now on.
    // The algorithm must live in this job's area; the job stays prepared.
    void switchToAlgorithm(MotionAlgorithmIf* algorithm) noexcept { algorithm_ = algorithm; }
    Axis::AxisStateMachine* getAxisStateMachine() const noexcept { return stateMachine_; }
    Axis::AxisSynchronousMotionReferenceCounter* getSynchronousMotionReferenceCounter() const noexcept
    {
        return synchronousMotionCounter_;
    }
    MotionJobManagerIf* getMotionJobManager() const noexcept { return manager_; }

    // The end of every successful append: predecessor links the new job, which takes the
    // buffer mode and is scheduled.
    static void linkNewJobBehind(MotionJobIf& predecessor, MotionJobIf& newJob, Axis::BufferMode::Type bufferMode);
    // The same refusal as setSubsequentJob, without linking, so that an append can make
    // it before it changes anything.
    static void throwExceptionIfTransitionForbidden(const MotionJobIf& from, const MotionJobIf& to);
    // A subsequent job that newJob is about to replace would otherwise stay scheduled and
    // deletion-blocked outside every chain: it is terminated as aborted and released. The
    // idle job is left alone.
    void terminateSubsequentJobReplacedBy(const MotionJobIf* newJob);

private:
    void destroyAlgorithmInArea();
    [[noreturn]] void throwOperationModeChangeRefused(const char* format) const;

    Axis::PlcOpen::State::Type targetPlcState_;
    MotionAlgorithmIf* algorithm_ = nullptr;
    Cds::MotionInterfaceResults::Type errorId_ = Cds::MotionInterfaceResults::NoError;
    MotionJobIf* subsequentJob_ = nullptr;
    PositionInMovementRangeVerifierAdapter* verifier_ = nullptr;
    Axis::AxisSynchronousMotionReferenceCounter* synchronousMotionCounter_ = nullptr;
    Axis::AxisStateMachine* stateMachine_ = nullptr;
    bool prepared_ = false;
    bool deletionBlocked_ = false;
    bool handingOver_ = false;
    // What the job reported before it began to hand over, for a job that runs on.
    Cds::MotionInterfaceResults::Type errorIdBeforeHandOver_ = Cds::MotionInterfaceResults::NoError;
    unsigned int csxOperationMode_;
    MotionJobManagerIf* manager_ = nullptr;
    unsigned int iecId_ = 0;
    Axis::BufferMode::Type bufferMode_ = Axis::BufferMode::AbortingWithoutTerminating;
    JobState::Type state_ = JobState::idle;
    // Where the algorithm is built: in the job's pool slot, or ownAlgorithmArea_; null
    // until either is there.
    AlgorithmArea* algorithmArea_ = nullptr;
    std::unique_ptr<AlgorithmArea> ownAlgorithmArea_;
};

} // namespace RefValueChain
