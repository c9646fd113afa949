#pragma once

#include "RefValueChain/Algorithms/StopInTorqueModeAlgorithm.hpp"
#include "RefValueChain/Jobs/MotionJobAbstract.hpp"

namespace RefValueChain {

// PLCopen stop: decelerates the axis to standstill and keeps it in the Stopping state
// while any stop command of the axis is still executing; only then does the axis reach
// Standstill. Meanwhile it refuses every other job except an error stop.
//
// The job runs its stop algorithm: its own (change-velocity) algorithm, or, when the job
// before it ran in cyclic torque mode, the embedded torque-mode algorithm that lets the
// drive halt by itself. A drive that another has told to halt takes no set-points to ramp
// down along: the torque-mode algorithm follows it until it is released. Reaching
// standstill in cyclic velocity or torque mode, the job switches to cyclic position mode at
// the drive's actual position.
class StopJob : public MotionJobAbstract {
public:
    StopJob();

    MotionJobType::Type getMotionJobType() const override;

    // Null is refused; otherwise it becomes both the job's algorithm and its stop
    // algorithm.
    void setMotionAlgorithm(MotionAlgorithmIf* algorithm) override;
    // The stop algorithm and its values.
    MotionAlgorithmIf* getMotionAlgorithm() override;
    // The stop algorithm goes with the job's algorithm.
    void destroyAndFreeAlgorithm() override;
    const Physics::MovementValues& getMovementValues() const override;
    // Into the stop algorithm, whose values the job hands out.
    void forceMovementValues(const Physics::MovementValues& movementValues) override;
    void setPositionRelative(const double& distance) override;
    // The drive is also the torque-mode algorithm's.
    void setMotionJobSpecificDriveIf(DeviceAPI::Drives::MotionJobSpecificDriveIf& drive) override;
    // Keeps the axis's count of executing stop commands as well.
    void setConnectionToExecutingAxis(PositionInMovementRangeVerifierAdapter* verifier,
                                      Axis::JobExecuteCommandRefCounter* jobExecuteCommandCounter,
                                      Axis::AxisSynchronousMotionReferenceCounter* synchronousMotionCounter,
                                      Axis::AxisStateMachine* stateMachine) override;

    // Postponed (the job stays unprepared) while the drive cannot follow set-points; the
    // job hands out its start values meanwhile.
    void prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& verifier,
                 unsigned int cycleCounter, MotionJobIf* previousJob) override;
    MotionJobIf* performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter) override;
    bool readyToBeInterruptedBySubsequentJob() const override;

    // Standstill once the job is about to be done, Stopping before.
    Axis::PlcOpen::State::Type getTargetPlcState() const override;
    bool hasFixedTargetPlcState() const override;
    bool isAllowedToBeBuffered() const override;
    bool automaticSwitchToStandstillWhenFinished() const override;

    // A stop keeps the previous job's operation mode (Position when there is none).
    void checkAndAdaptToOperationModeOfPreviousJobOnAborting(MotionJobIf* previousJob) override;
    void checkAndAdaptToOperationModeOfPreviousJobOnBuffered(MotionJobIf* previousJob) override;

    // While the stop runs only an error stop may abort it (a finished stop takes any job),
    // and a job may be buffered only where the idle job follows. A job that the new one
    // replaces behind the stop is terminated (aborted, 116) and released.
    void appendToJobChain(MotionJobIf* newJob, Axis::BufferMode::Type bufferMode,
                          double masterStartPosition) override;

    // Standstill reached: steady while a stop command is still executing, else about to be
    // done with the axis at Standstill.
    virtual void performStateTransitionToSteadyStateInDefinitionRange();

    // The algorithm the job runs now, null while it has none.
    MotionAlgorithmIf* getStopAlgorithm() const noexcept { return stopAlgorithm_; }
    const StopInTorqueModeAlgorithm& getStopInTorqueModeAlgorithm() const noexcept { return stopInTorqueModeAlgorithm_; }

protected:
    StopJob(Axis::PlcOpen::State::Type targetPlcState, unsigned int csxOperationMode);

    // The state that the stop algorithm's section gives; an error stays.
    void performJobStateTransitions();
    // True while a drive is set that cannot follow set-points: the job's own algorithm
    // becomes the stop algorithm, takes start as its values and stalls, so that the job is
    // prepared again in the next pass and hands out start until then.
    bool waitsForTheDrive(const Physics::MovementValues& start);
    // The stop algorithm; refused with "No valid algorithm!" while there is none.
    MotionAlgorithmIf& stopAlgorithmOrThrow() const;
    // Picks the stop algorithm for a stop that takes over from the previous job and
    // prepares it: the drive's own halt after a job in cyclic torque mode, following the
    // drive while another has it halted, the job's own algorithm otherwise.
    void prepareStopAlgorithm(const Physics::MovementValues& start, const MotionJobIf* previousJob);
    // The job's position becomes the drive's actual position, its mode cyclic position mode.
    void switchToPositionModeAtDrivePosition();
    bool hasDrive() const noexcept { return drive_ != nullptr; }

private:
    void takeOperationModeOf(const MotionJobIf* previousJob);

    Axis::JobExecuteCommandRefCounter* jobExecuteCommandCounter_ = nullptr;
    StopInTorqueModeAlgorithm stopInTorqueModeAlgorithm_;
    MotionAlgorithmIf* stopAlgorithm_ = nullptr;
    DeviceAPI::Drives::MotionJobSpecificDriveIf* drive_ = nullptr;
};

} // namespace RefValueChain
