#pragma once

#include "RefValueChain/Jobs/StopJob.hpp"

namespace RefValueChain {

class ChangeVelocityAlgorithm;

// The stop after an axis error: decelerates with its change-velocity ramp and stays at
// rest (steady) in the ErrorStop state until the axis is reset, whose reset makes it done.
// Its ramp can be changed while it runs. A drive in cyclic torque mode, or one halting by
// itself on another's word, is stopped as a stop does it (StopJob): the ramp's set-points
// would not reach it.
class ErrorStopJob : public StopJob {
public:
    ErrorStopJob();

    MotionJobType::Type getMotionJobType() const override;

    // Always prepared as a stop is: postponed while the drive cannot follow set-points,
    // and by the drive's own halt after a job in cyclic torque mode.
    void prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& verifier,
                 unsigned int cycleCounter, MotionJobIf* previousJob) override;
    // Steady; in cyclic torque mode it switches to cyclic position mode at the drive's
    // actual position.
    void performStateTransitionToSteadyStateInDefinitionRange() override;
    bool isNoReactiveStopMovement() const override;
    Axis::PlcOpen::State::Type getTargetPlcState() const override;
    // Done, unless it has not started to stop yet; true either way. An error stop that the
    // PLC started holds its axis in ErrorStop just as the axis's own: the reset that leaves
    // ErrorStop ends both.
    bool switchToDoneState() override;

    // Gives the ramp velocity 0, acceleration and deceleration `deceleration`, and the jerk
    // (0: infinite). Refused with code 10 when the job's algorithm is no change-velocity
    // algorithm.
    void updateAlgorithmParameter(double deceleration, double jerk);

protected:
    // The job's change-velocity algorithm; refused with code 10 when it has none.
    ChangeVelocityAlgorithm& changeVelocityAlgorithmOrThrow() const;
};

} // namespace RefValueChain
