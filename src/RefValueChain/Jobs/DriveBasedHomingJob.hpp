#pragma once

#include "DeviceAPI/AsyncBusCommunicationResult.hpp"
#include "RefValueChain/Algorithms/DriveBasedHomingParameters.hpp"
#include "RefValueChain/Jobs/HomingJobAbstract.hpp"

#include <array>
#include <cstdint>

namespace DeviceAPI {
class AsyncBusCommunicationIf;
}

namespace RefValueChain {

// Homes an axis by the drive's own homing procedure: writes the home position in drive
// increments into the drive's homing set-position parameter, starts the procedure
// command, polls it each cycle and, when it has finished, adopts the drive's new position
// as the axis position and marks the axis homed. It computes no set-points: it reports the
// axis's actual position. On an axis without a bus drive it sets the axis position to the
// home position.
//
// A procedure command still running, or the write of the home position on its way, is
// aborted on every way out: a stop or error stop taking over, termination, destruction, the
// axis letting go of the drive.
//
// Runs in the motion cycle; the service-channel requests are polled once per cycle.
class DriveBasedHomingJob : public HomingJobAbstract {
public:
    enum Step : std::uint32_t {
        Idle = 0,
        GetBusCommunication = 1,
        WriteHomePosition = 2,
        SetPositionWithoutDrive = 3,
        WaitForWrite = 4,
        StartProcedure = 5,
        ProcedureRunning = 6,
        Finished = 7,
        Failed = 9
    };

    explicit DriveBasedHomingJob(const DriveBasedHomingParameters& parameters);
    ~DriveBasedHomingJob() override;

    // The job has no algorithm of its own to destroy; one given by the factory goes with
    // the job's area.
    const Physics::MovementValues& getMovementValues() const override { return movementValues_; }
    void forceMovementValues(const Physics::MovementValues& movementValues) override;
    void prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& verifier,
                 unsigned int cycleCounter, MotionJobIf* previousJob) override;
    // Another drive than the one the job homes on: its axis lets go of that one. A running
    // procedure is aborted while the drive is still there, the job reaches it no more, and
    // its next step is refused with RefPosGeneratorException_DriveInvalid (29). Before the
    // preparation, which looks the axis's drive up, nothing happens.
    void setMotionJobSpecificDriveIf(DeviceAPI::Drives::MotionJobSpecificDriveIf& drive) override;
    // To the algorithm when there is one, else nothing.
    void setPositionRelative(const double& distance) override;
    MotionJobType::Type getMotionJobType() const override { return MotionJobType::DriveBasedHoming; }
    // Takes the previous job's operation mode (position without one).
    void checkAndAdaptToOperationModeOfPreviousJobOnAborting(MotionJobIf* previousJob) override;
    void checkAndAdaptToOperationModeOfPreviousJobOnBuffered(MotionJobIf* previousJob) override;
    // As every homing job, and refused with AxisException_AxisIsUsedAsMasterForSynchronousMotion
    // (95) while other axes follow the axis.
    void setConnectionToExecutingAxis(PositionInMovementRangeVerifierAdapter* verifier,
                                      Axis::JobExecuteCommandRefCounter* jobExecuteCommandCounter,
                                      Axis::AxisSynchronousMotionReferenceCounter* synchronousMotionCounter,
                                      Axis::AxisStateMachine* stateMachine) override;
    bool canChangeToSubsequentJob() override;
    // As the other homing jobs: the cycle in which the homing is over hands over to the
    // job that follows, so that the axis shows Standstill only once the job is done.
    bool performCyclicCalculationAndTraceActiveJob(unsigned int cycleCounter, MotionJobIf** activeJob) override;
    MotionJobIf* performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter) override;
    void terminateUsedRessources() override;
    void setCycleTime(double cycleTime) override;
    double getCycleTime() const override;

    // Only while the procedure runs, or the write of the home position is on its way; a
    // failure of the abort is traced.
    void abortHomingProcedureCommand() noexcept;

    std::uint32_t getStep() const noexcept { return step_; }
    std::int32_t getTargetIncrements() const noexcept { return targetIncrements_; }
    DeviceAPI::AsyncBusComHandle getProcedureRequestId() const noexcept { return procedureRequestId_; }

private:
    void performDriveBasedHomingProcedure();
    void checkProcedureCommand();
    void fail(Cds::MotionInterfaceResults::Type errorId);

    DriveBasedHomingParameters parameters_;
    std::uint32_t step_ = Idle;
    std::uint32_t stepInLastCycle_ = Idle;
    AxisIf* axis_;
    DeviceAPI::Drives::AxisSpecificDriveIf* drive_;
    // Its axis let go of the drive while the job worked on it.
    bool driveLetGo_ = false;
    DeviceAPI::AsyncBusCommunicationIf* communication_ = nullptr;
    std::int32_t targetIncrements_ = 0;
    // The words handed to the non-blocking write; they stay until the write is done.
    std::array<unsigned short, 2> targetIncrementsData_{};
    DeviceAPI::AsyncBusComHandle procedureRequestId_ = 0;
    Physics::MovementValues movementValues_;
    DeviceAPI::AsyncBusCommunicationResult lastResult_{static_cast<DeviceAPI::DeviceApiResult::Type>(-900), 0};
    double cycleTime_ = 0.001;
};

} // namespace RefValueChain
