/*
 * Finds an axis's home position either from the edge of a reference switch or from a position
 * captured by a touch probe. The PLC's inputs arrive through atomic variables, and each cycle
 * reads them and advances a step machine that starts velocity or positioning movements. prepare
 * must come first, as it puts the machine at step 1. Both procedures share the step variable and
 * the closing steps: once the axis is homed it stops (7) or positions (8), and step 9 reports the
 * job done. Step 0 is idle.
 */
#include "RefValueChain/Jobs/ControllerBasedHomingJob.hpp"

#include "Cds/MotionInterfaceErrorSource.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <cfloat>
#include <cmath>

namespace RefValueChain {

namespace {

using Results = Cds::MotionInterfaceResults;

} // namespace

// Any direction other than Negative counts as positive. The type is checked here, so the cyclic
// step finds one of its two procedures for it.
ControllerBasedHomingJob::ControllerBasedHomingJob(MotionJobType::Type type,
                                                   const ControllerBasedHomingParameters& parameters)
    : AlgorithmicHomingJobAbstract(parameters.getAxis()), type_(type), parameters_(parameters),
      directionPositive_(parameters.getHomingMovementParameters().direction != MovementDirection::Negative)
{
    if (type != MotionJobType::ControllerBasedHomingDigitalInput &&
        type != MotionJobType::ControllerBasedHomingTouchProbe) {
        throw RefPosGeneratorCouldNotDetermineGeneratorType("Unknown RefGen type!");
    }
}

// Throws for any argument: the job changes between its velocity and positioning algorithms by
// itself as the steps require.
void ControllerBasedHomingJob::setMotionAlgorithm(MotionAlgorithmIf* /*algorithm*/)
{
    throw RefPosGeneratorMethodNotCallable("Controller based homing has no setMotionAlgorithm!");
}

// ---------------------------------------------------------------------------------------
// The PLC's inputs

void ControllerBasedHomingJob::setCapturePositionInProgress(bool inProgress) noexcept
{
    const std::uint32_t wanted = inProgress ? CaptureInProgress : CaptureNotInProgress;
    std::uint32_t current = captureState_.load();
    // An external abort is not overwritten by this input. A failed exchange reloads current, so an
    // abort arriving between the load and the exchange is noticed and ends the loop.
    while (current != CaptureAbortedExternally && !captureState_.compare_exchange_weak(current, wanted)) {
    }
}

void ControllerBasedHomingJob::triggerExternalCaptureAborted(bool aborted) noexcept
{
    // False does nothing; it does not withdraw an abort already signalled.
    if (aborted) {
        captureState_.store(CaptureAbortedExternally);
    }
}

void ControllerBasedHomingJob::setCapturedPosition(double position) noexcept
{
    // The position is stored before the state: a cycle that reads PositionCaptured then finds the
    // matching position and not the one from an earlier capture.
    capturedPosition_.store(position);
    captureState_.store(PositionCaptured);
}

// ---------------------------------------------------------------------------------------
// Preparation and step

void ControllerBasedHomingJob::prepare(const Physics::MovementValues& start,
                                       PositionInMovementRangeVerifierAdapter& /*verifier*/,
                                       unsigned int /*cycleCounter*/, MotionJobIf* /*previousJob*/)
{
    requireAlgorithms();
    axisOrThrow().setHomedState(false);
    setState(JobState::executing);
    // Starts from the switch's present state. A value left from an earlier run could otherwise
    // pass for a falling edge, such as on then, off now.
    referenceSwitchLastCycle_ = referenceSwitchNow_.load();
    startValues_ = start;
    // The touch probe procedure runs this holding algorithm while it waits in step 1 for the
    // capture to begin.
    startHolding(start);
    switchCrossed_ = false;
    setPrepared();
    homingStep_ = 1;
    travelledDistance_ = 0.0;
}

MotionJobIf* ControllerBasedHomingJob::performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int cycleCounter)
{
    if (type_ == MotionJobType::ControllerBasedHomingDigitalInput) {
        performReferenceSwitchProcedure(cycleCounter);
    } else if (type_ == MotionJobType::ControllerBasedHomingTouchProbe) {
        performTouchProbeProcedure(cycleCounter);
    }
    return this;
}

// The sign of the velocity gives the direction, and 0.0 brings the axis to rest with the homing
// deceleration and jerk.
void ControllerBasedHomingJob::startVelocityMovement(double velocity)
{
    const HomingMovementParameters& movement = parameters_.getHomingMovementParameters();
    startNewVelocityMovement(velocity, movement.acceleration, movement.deceleration, movement.jerk);
}

void ControllerBasedHomingJob::startEndMovement()
{
    const HomingMovementParameters& movement = parameters_.getHomingMovementParameters();
    if (movement.endWithPositioning) {
        const MotionAlgorithmMovementParameters limits(1, movement.searchVelocity, movement.acceleration,
                                                       movement.deceleration, movement.jerk);
        // Starts from the values the verifier gives once setHomed has been called; both callers
        // home the axis before they come here.
        startNewPositioningMovement(verifierOrThrow().getVerifiedMovementValuesForAxis(), false, 0.0, limits,
                                    movement.direction);
        homingStep_ = 8;
    } else {
        startVelocityMovement(0.0);
        homingStep_ = 7;
    }
}

void ControllerBasedHomingJob::performReferenceSwitchProcedure(unsigned int timeStamp)
{
    const HomingMovementParameters& movement = parameters_.getHomingMovementParameters();
    const bool reverse = parameters_.getHomingMode() == HomingMode::ReverseAtSwitch;
    const bool switchNow = referenceSwitchNow_.load();
    const double searchVelocity = forward() * movement.searchVelocity;
    const double creepForward = forward() * movement.creepVelocity;

    switch (homingStep_) {
    case 0:
        break;
    case 1:
        // Off the switch, the search begins. Already on it, the axis creeps off at once: backwards
        // in the reversing mode (step 4), forwards in the others (step 5).
        if (!switchNow) {
            startVelocityMovement(searchVelocity);
            homingStep_ = 2;
        } else if (reverse) {
            startVelocityMovement(-creepForward);
            homingStep_ = 4;
        } else {
            startVelocityMovement(creepForward);
            homingStep_ = 5;
        }
        runCurrentAlgorithm(timeStamp);
        monitorMaxTravelDistance(false);
        break;
    case 2:
        if (!switchNow) {
            runCurrentAlgorithm(timeStamp);
            // Travel is limited only until the switch is first met in forward mode. Step 2 is also
            // used for the way back after passing the switch too fast, and that way is not
            // counted.
            if (!switchCrossed_) {
                monitorMaxTravelDistance(false);
            }
        } else if (reverse) {
            // While the axis still slows down and turns round it may run off the far side of the
            // switch; step 4 ignores that edge because the direction is wrong.
            startVelocityMovement(-creepForward);
            homingStep_ = 4;
            runCurrentAlgorithm(timeStamp);
        } else {
            startVelocityMovement(creepForward);
            switchCrossed_ = true;
            homingStep_ = 5;
            runCurrentAlgorithm(timeStamp);
        }
        break;
    case 4:
    case 5:
        if (checkIfFallingEdgeReachedInCorrectDirection(switchNow)) {
            const double speed = std::fabs(verifierOrThrow().getVerifiedMovementValuesForAxis().velocity);
            // With a creep velocity of 2, an edge passed at 10 is rejected: the axis goes back at
            // 2, step 2 meets the switch again and turns it forward, and the next edge at 2 is
            // accepted, since 2 is not above 2. Step 4 takes its edge at any speed.
            if (homingStep_ == 5 && speed > movement.creepVelocity) {
                // Passed too fast to be exact: back at creep speed, and approach again.
                startVelocityMovement(-creepForward);
                homingStep_ = 2;
            } else {
                axisOrThrow().setHomed(parameters_.getHomePosition());
                startEndMovement();
            }
        }
        runCurrentAlgorithm(timeStamp);
        break;
    case 7:
        // Steady state here means standing still, as the velocity movement was started with 0.0.
        // The section tested is that of the previous calculation, and only counts if this
        // algorithm is the one running.
        if (isCurrent(getVelocityAlgorithm()) &&
            getVelocityAlgorithm()->getCurrentDefinitionRangeSection() ==
                DefinitionRangeSection::SteadyStateInDefinitionRange) {
            homingStep_ = 9;
        }
        runCurrentAlgorithm(timeStamp);
        break;
    case 8:
        if (isCurrent(getPositioningAlgorithm()) &&
            getPositioningAlgorithm()->getCurrentDefinitionRangeSection() ==
                DefinitionRangeSection::AboveDefinitionRange) {
            homingStep_ = 9;
        }
        runCurrentAlgorithm(timeStamp);
        break;
    case 9:
        setState(JobState::done);
        break;
    default:
        homingStep_ = 0;
        break;
    }
    // Must stay behind the steps: the edge check compares this cycle's switch with the value
    // stored by the cycle before.
    referenceSwitchLastCycle_ = switchNow;
}

bool ControllerBasedHomingJob::checkIfFallingEdgeReachedInCorrectDirection(bool switchNow) const
{
    if (!referenceSwitchLastCycle_ || switchNow) {
        return false;
    }
    PositionInMovementRangeVerifierAdapter* const verifier =
        const_cast<ControllerBasedHomingJob*>(this)->getPositionInRangeVerifier();
    if (verifier == nullptr) {
        return false;
    }
    const double velocity = verifier->getVerifiedMovementValuesForAxis().velocity;
    // Without a measurable velocity there is no direction to judge, so the edge is not accepted;
    // the negated comparison also turns away NaN.
    if (!(std::fabs(velocity) > DBL_EPSILON)) {
        return false;
    }
    // Mode 0 expects the edge while moving back, the others while moving on.
    const bool expectForward = parameters_.getHomingMode() != HomingMode::ReverseAtSwitch;
    // Equality combines mode and homing direction. Homing in negative direction with reversal
    // gives false == false, so the edge must be passed with positive velocity; without reversal it
    // gives true == false, so with negative velocity.
    const bool expectPositive = expectForward == directionPositive_;
    const bool movesPositive = !std::signbit(velocity);
    return movesPositive == expectPositive;
}

// Resetting the capture state matters for the next run: setCapturePositionInProgress cannot
// replace an external abort, and step 1 would go on waiting if one were left over.
void ControllerBasedHomingJob::endCapture(JobState::Type state)
{
    homingStep_ = 0;
    captureState_.store(NoCapture);
    setState(state);
}

void ControllerBasedHomingJob::performTouchProbeProcedure(unsigned int timeStamp)
{
    const HomingMovementParameters& movement = parameters_.getHomingMovementParameters();
    // Read once, so that the whole step decides on one state even if the PLC changes it meanwhile.
    const std::uint32_t capture = captureState_.load();

    switch (homingStep_) {
    case 0:
        break;
    case 1:
        // Any other state, such as no capture reported yet, leaves the axis holding in step 1.
        if (capture == CaptureInProgress) {
            startVelocityMovement(forward() * movement.searchVelocity);
            homingStep_ = 3;
        } else if (capture == CaptureNotInProgress) {
            // The probe will never capture: the search cannot start.
            setMotionInterfaceErrorId(Results::ResultCaptureNotInProgress);
            endCapture(JobState::error);
        }
        runCurrentAlgorithm(timeStamp);
        monitorMaxTravelDistance(true);
        break;
    case 3:
        if (capture == CaptureAbortedExternally || capture == CaptureNotInProgress) {
            // The axis is brought to rest first; step 6 sets the error only when it stands.
            startVelocityMovement(0.0);
            homingStep_ = 6;
            runCurrentAlgorithm(timeStamp);
        } else if (capture == PositionCaptured) {
            PositionInMovementRangeVerifierAdapter& verifier = verifierOrThrow();
            const double current = verifier.getVerifiedMovementValuesForAxis().position;
            // The axis has moved on since the capture, and that distance is added to the home
            // position. With home 50, captured 120 and current 123.5 the axis is set to 53.5, then
            // brought into its position range.
            const double homed = verifier.convertLinearPositionToCurrentLimitType(
                parameters_.getHomePosition() + (current - capturedPosition_.load()));
            axisOrThrow().setHomed(homed);
            startEndMovement();
            runCurrentAlgorithm(timeStamp);
        } else {
            runCurrentAlgorithm(timeStamp);
            monitorMaxTravelDistance(true);
        }
        break;
    case 6:
        if (getVelocityAlgorithm()->getCurrentDefinitionRangeSection() ==
            DefinitionRangeSection::SteadyStateInDefinitionRange) {
            // The cause is taken from the state at standstill, not from the one that started the
            // stop.
            setMotionInterfaceErrorId(capture == CaptureAbortedExternally ? Results::ResultCaptureAborted
                                                                          : Results::ResultCaptureNotInProgress);
            endCapture(JobState::error);
        }
        runCurrentAlgorithm(timeStamp);
        break;
    case 7:
        if (getVelocityAlgorithm()->getCurrentDefinitionRangeSection() ==
            DefinitionRangeSection::SteadyStateInDefinitionRange) {
            // A capture reported as not in progress during the closing stop ends the job as
            // scheduled to be aborted, although the axis has been homed by then.
            if (capture == CaptureNotInProgress) {
                endCapture(JobState::scheduledToBeAborted);
            } else {
                homingStep_ = 9;
            }
        }
        runCurrentAlgorithm(timeStamp);
        break;
    case 8:
        if (getPositioningAlgorithm()->getCurrentDefinitionRangeSection() ==
            DefinitionRangeSection::AboveDefinitionRange) {
            homingStep_ = 9;
        }
        runCurrentAlgorithm(timeStamp);
        break;
    case 9:
        endCapture(JobState::done);
        break;
    default:
        homingStep_ = 0;
        captureState_.store(NoCapture);
        break;
    }
}

void ControllerBasedHomingJob::monitorMaxTravelDistance(bool touchProbe)
{
    const double maximum = parameters_.getHomingMovementParameters().maxTravelDistance;
    // A maximum of zero or less switches the monitoring off. In the error state nothing more is
    // added, so the excess is reported to the axis once.
    if (!(maximum > 0.0) || getState() == JobState::error) {
        return;
    }
    // Changes are added with their sign, so the net distance counts: 80 forward and 30 back give
    // 50. Reaching the maximum exactly is still allowed.
    travelledDistance_ += verifierOrThrow().getPositionChangeSeenByAxis();
    if (std::fabs(travelledDistance_) <= maximum) {
        return;
    }
    // Replaces the search by a stop before the error is reported; the new movement is first
    // calculated when the current algorithm next runs.
    startVelocityMovement(0.0);
    setMotionInterfaceErrorId(Results::MaxTravelDistanceExceeded);
    setState(JobState::error);
    if (touchProbe) {
        axisOrThrow().triggerExternalError("MaxTravelDistanceExceeded for FBHomingTouchProbe",
                                           Results::MaxTravelDistanceExceeded,
                                           Cds::MotionInterfaceErrorSource::FbHomingTouchProbe);
    } else {
        axisOrThrow().triggerExternalError("MaxTravelDistanceExceeded for FBHomingDigitalInput",
                                           Results::MaxTravelDistanceExceeded,
                                           Cds::MotionInterfaceErrorSource::FbHomingDigitalInput);
    }
}

} // namespace RefValueChain
