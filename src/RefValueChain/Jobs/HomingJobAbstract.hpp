#pragma once

#include "RefValueChain/Jobs/MotionJobAbstract.hpp"

namespace RefValueChain {

class AxisIf;

// What the three homing jobs share: they home the axis their record names, start only on
// that axis and only in Standstill, run in Homing and hand over to Standstill when done,
// cannot be buffered, and let only a stop or an error stop follow them, which aborts them.
class HomingJobAbstract : public MotionJobAbstract {
public:
    // The axis the job homes, as its record names it.
    AxisIf* getAxisToBeHomed() const noexcept { return axis_; }

    bool checkIfJobTypeIsHoming() const override { return true; }
    bool hasTargetPosition() override { return false; }
    // RefPosGeneratorNoTargetPositionDefined "job does not define a target position".
    double getTargetPosition() override;
    bool isAllowedToBeBuffered() const override { return false; }
    bool automaticSwitchToStandstillWhenFinished() const override { return true; }

    // Only in Standstill; otherwise the job goes to error and it is refused with
    // RefPosGeneratorException_AxisNotInStandstill (37). Unwiring (a null state machine)
    // always passes.
    void setConnectionToExecutingAxis(PositionInMovementRangeVerifierAdapter* verifier,
                                      Axis::JobExecuteCommandRefCounter* jobExecuteCommandCounter,
                                      Axis::AxisSynchronousMotionReferenceCounter* synchronousMotionCounter,
                                      Axis::AxisStateMachine* stateMachine) override;
    // Links the new job directly behind this one whatever the buffer mode; a job that may
    // not follow Homing is refused with AxisException_StartJobInHomingState (38). A stop
    // linked before and not yet taken over is replaced.
    void appendToJobChain(MotionJobIf* newJob, Axis::BufferMode::Type bufferMode,
                          double masterStartPosition) override;
    // A following stop or error stop aborts the job at once; any other successor waits
    // until the job has ended.
    bool canChangeToSubsequentJob() override;

protected:
    explicit HomingJobAbstract(AxisIf* axis);

    // The verifier of the axis the job runs on; refused when the job is not connected.
    PositionInMovementRangeVerifierAdapter& verifierOrThrow();
    AxisIf& axisOrThrow() const;
    // Sets the job to error and refuses with RefPosGeneratorException_AxisNotInStandstill
    // (37) unless the state machine reports Standstill; null passes.
    void throwExceptionIfNotInStandstill(const Axis::AxisStateMachine* stateMachine);
    // The axis hands the job another drive than the one its preparation found to home on:
    // the axis has let go of that one. Before the preparation no drive is the job's.
    bool isLetGoOf(const DeviceAPI::Drives::MotionJobSpecificDriveIf* homedOn,
                   const DeviceAPI::Drives::MotionJobSpecificDriveIf& handed) const
    {
        return isPrepared() && homedOn != nullptr && homedOn != &handed;
    }

private:
    AxisIf* axis_;
};

} // namespace RefValueChain
