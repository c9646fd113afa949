#pragma once

#include "RefValueChain/Jobs/MotionJobAbstract.hpp"

namespace RefValueChain {

class PositioningAlgorithm;

// What every point-to-point job of one axis shares: its positioning algorithm, the cycle
// step that turns the algorithm's progress into job states, the re-planning requested by
// a job blended in behind it, and the rules for changing from cyclic velocity mode.
//
// Runs in the motion cycle or on the IEC task that starts or queries the job; no lock of
// its own.
class BasicPositioningJob : public MotionJobAbstract {
public:
    // Null until the factory has given the job its algorithm; the algorithm lives in the
    // job's algorithm area.
    PositioningAlgorithm* getPositioningAlgorithm() const noexcept { return positioningAlgorithm_; }

    // A positioning algorithm becomes the job's algorithm; null or any other algorithm is
    // refused (10) and changes nothing.
    void setMotionAlgorithm(MotionAlgorithmIf* algorithm) override;
    void destroyAndFreeAlgorithm() override;

    // One cycle: a pending blending request re-plans the profile first (unless the job was
    // prepared in this same cycle: then it waits a cycle), then the algorithm calculates;
    // inside the profile the job is executing, once its time has passed it is scheduled to
    // be done. Any other section is refused (75).
    MotionJobIf* performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter) override;

    // A change from a running velocity-controlled job is refused (121); the idle job stands
    // for an axis at rest, and a halt may hand over to a buffered positioning.
    void checkAndAdaptToOperationModeOfPreviousJobOnAborting(MotionJobIf* previousJob) override;
    void checkAndAdaptToOperationModeOfPreviousJobOnBuffered(MotionJobIf* previousJob) override;

    // The job behind this one was started with a blending mode: the profile is re-planned
    // in the next step so that the end point is passed at the velocity the mode gives.
    void reprepareForBlending(Axis::BufferMode::Type bufferMode) override;
    bool isBlendingReprepareRequested() const noexcept { return blendingReprepareRequested_; }
    Axis::BufferMode::Type getBlendingBufferMode() const noexcept { return blendingBufferMode_; }

    bool automaticSwitchToStandstillWhenFinished() const override;

    // Goes on after the job that was to follow it could not begin. Where it had been planned
    // again to pass its end point moving, into that job, it plans once more, in its next
    // step, to reach its end point as it was first asked to (at rest): nothing follows to
    // take the motion over.
    void continueExecuting() override;

    // A modulo wrap or a set-position moves the job's positions but not its planned
    // profile; the job keeps the sum of these shifts since its last preparation, so that
    // the profile's end can be named where the axis now counts it.
    void setPositionRelative(const double& distance) override;
    void forceMovementValues(const Physics::MovementValues& movementValues) override;
    // Those of the algorithm: a move stretched to whole cycles hands out its profile's
    // velocity and acceleration, not those at which its positions move.
    Physics::MovementValues getMovementValuesOfPositions() const override;
    double getProfileShift() const noexcept { return profileShift_; }
    // True once the profile is planned.
    bool isProfilePlanned() const noexcept;
    // The end of the planned profile in the positions the axis counts now; only once the
    // profile is planned.
    double getProfileEndPosition() const;
    // How far beyond its end point a positioning job that ended moving has handed out
    // position (at) in the rest of the cycle in which it passed it; 0 for any other job.
    static double distanceMovedOnPastEndPointOf(const MotionJobIf* job, double at);

protected:
    BasicPositioningJob();

    // Every preparation of a positioning job ends with this.
    void markPrepared() noexcept;

private:
    void throwIfChangingFromRunningVelocityJob(const MotionJobIf* previousJob, bool buffered) const;
    // Plans from where the job is to its end point, with the end velocity and acceleration it
    // was given before any blend.
    void planToOwnEnd(unsigned int cycleCounter);

    PositioningAlgorithm* positioningAlgorithm_ = nullptr;
    bool blendingReprepareRequested_ = false;
    bool preparedInThisCycle_ = false;
    double profileShift_ = 0.0;
    Axis::BufferMode::Type blendingBufferMode_ = Axis::BufferMode::AbortingWithoutTerminating;
    // Planned again for a blend, and the end velocity and acceleration it had before.
    bool plannedForBlend_ = false;
    bool planToOwnEndRequested_ = false;
    double ownEndVelocity_ = 0.0;
    double ownEndAcceleration_ = 0.0;
};

} // namespace RefValueChain
