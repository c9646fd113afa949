#include "RefValueChain/Jobs/ErrorStopJob.hpp"

#include "RefValueChain/Algorithms/ChangeVelocityAlgorithm.hpp"
#include "RefValueChain/Algorithms/ChangeVelocityParameters.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Trace.hpp"

namespace RefValueChain {

namespace {
constexpr int JobTrace = 8;
} // namespace

ErrorStopJob::ErrorStopJob() : StopJob(Axis::PlcOpen::State::ErrorStop, OperationMode::Position) {}

MotionJobType::Type ErrorStopJob::getMotionJobType() const
{
    return MotionJobType::ErrorStop;
}

void ErrorStopJob::prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& /*verifier*/,
                           unsigned int /*cycleCounter*/, MotionJobIf* previousJob)
{
    // Waits as a stop does while the drive cannot follow set-points. Only an error stop the
    // PLC started has a drive, and it meets one that does not follow only in the cycle in
    // which it aborts a drive-based homing: prepared then, its ramp would run beside the
    // drive's own motion and, once the drive follows again, on from where its plan stood.
    if (waitsForTheDrive(start)) {
        return;
    }
    // After a job in cyclic torque mode the ramp would hand the drive torque 0 and leave it
    // to coast on for ever: the drive halts by itself, as for a stop. Without a drive there
    // is no halt to ask for, and the error stop must run all the same: the ramp.
    prepareStopAlgorithm(start, hasDrive() ? previousJob : nullptr);
    setPrepared();
    ZV_TRACE_DEBUG(JobTrace) << "Use errorStop with mode " << getCsxOperationMode();
}

void ErrorStopJob::performStateTransitionToSteadyStateInDefinitionRange()
{
    setState(JobState::steady);
    // The drive stands released from its halt: it holds its position under position control
    // until the reset, and whatever follows starts from there.
    if (getCsxOperationMode() == OperationMode::Torque) {
        switchToPositionModeAtDrivePosition();
    }
}

bool ErrorStopJob::isNoReactiveStopMovement() const
{
    return false;
}

Axis::PlcOpen::State::Type ErrorStopJob::getTargetPlcState() const
{
    return MotionJobAbstract::getTargetPlcState();
}

bool ErrorStopJob::switchToDoneState()
{
    if (getState() != JobState::scheduledToBeExecuted && getState() != JobState::executing) {
        setState(JobState::done);
    }
    return true;
}

ChangeVelocityAlgorithm& ErrorStopJob::changeVelocityAlgorithmOrThrow() const
{
    auto* changeVelocity = dynamic_cast<ChangeVelocityAlgorithm*>(algorithm());
    if (changeVelocity == nullptr) {
        throw RefPosGeneratorCouldNotDetermineGeneratorType("ErrorStopJob expects changeVelocityAlgorithm");
    }
    return *changeVelocity;
}

void ErrorStopJob::updateAlgorithmParameter(double deceleration, double jerk)
{
    const ChangeVelocityParameters parameters(0.0, deceleration, deceleration, jerk, OperationMode::Position);
    changeVelocityAlgorithmOrThrow().setParameters(&parameters);
}

} // namespace RefValueChain
