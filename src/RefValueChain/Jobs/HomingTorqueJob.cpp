/*
 * Homes an axis by driving it against a block with a lowered current limit and taking the place
 * where it stopped as the reference. prepare resets the state machine, and each cycle then samples
 * the feedback, runs the watches and does the work of one state. The two drive limits are read,
 * changed and written back by asynchronous requests, with WaitForRequest between a request and the
 * state after it. A fault found by a watch passes through HaltAfterError and the restore states to
 * Finalize, which picks the ending. If the job ends early, startAdditionalActionIfNeeded hands the
 * outstanding restore to the axis.
 */
#include "RefValueChain/Jobs/HomingTorqueJob.hpp"

#include "DeviceAPI/AsyncBusCommunicationIf.hpp"
#include "DeviceAPI/Drives/AxisSpecificDriveIf.hpp"
#include "RefValueChain/Algorithms/DriveBasedHomingParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmMovementParameters.hpp"
#include "RefValueChain/Axis/AdditionalActionParameters.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Trace.hpp"
#include "Util/WrappingCount.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace RefValueChain {

namespace {

constexpr int JobTrace = 8;
constexpr auto NoError = Cds::MotionInterfaceResults::NoError;
using Results = Cds::MotionInterfaceResults;
// Cycles in a row that make a fault of the speed and direction watches.
constexpr std::uint32_t FaultyCyclesInARow = 3;
// Share of the maximum torque above which the drive pushes against something.
constexpr double BlockTorqueShare = 0.7;
// What the axis's additional action restores.
constexpr std::uint32_t RestoreNothing = 0;
constexpr std::uint32_t RestorePositionDiffLimitOnly = 2;
constexpr std::uint32_t RestoreBothLimits = 3;

using DeviceAPI::DeviceApiResult;
using Handle = DeviceAPI::BusParameterListHandleType;

} // namespace

// A direction other than Negative counts as positive, and the moves away from the block and back
// to the start derive their direction from this flag.
HomingTorqueJob::HomingTorqueJob(const HomingTorqueParameters& parameters)
    : AlgorithmicHomingJobAbstract(parameters.getAxis()),
      directionPositive_(parameters.getHomingTorqueMovementParameters().direction != MovementDirection::Negative),
      parameters_(parameters), drive_(parameters.getDrive())
{
}

HomingTorqueJob::~HomingTorqueJob()
{
    // A request still running was given pointers into this job's data members, so it must be
    // aborted before they go.
    abortPendingRequest();
}

void HomingTorqueJob::setMotionAlgorithm(MotionAlgorithmIf* /*algorithm*/)
{
    throw RefPosGeneratorMethodNotCallable("Homing torque has no setMotionAlgorithm!");
}

std::uint32_t HomingTorqueJob::getPositionDiffLimitAsRead() const noexcept
{
    // The limit arrives as two 16-bit words; copying the bytes rebuilds the 32-bit value in the
    // same layout that sendPosDiffLoadWriteRequest uses for writing it back.
    std::uint32_t value = 0;
    std::memcpy(&value, positionDiffLimitData_.data(), sizeof(value));
    return value;
}

double HomingTorqueJob::userUnits(std::int64_t increments) const noexcept
{
    // The factor is set in the Start state, so conversions give meaningful results only from then
    // on. It carries no offset, which makes this fit for distances, not for absolute positions.
    return userUnitsPerIncrement_ * static_cast<double>(increments);
}

// ---------------------------------------------------------------------------------------
// Preparation

void HomingTorqueJob::prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& /*verifier*/,
                              unsigned int /*cycleCounter*/, MotionJobIf* /*previousJob*/)
{
    requireAlgorithms();
    AxisIf& axis = axisOrThrow();
    // The drive the record found may have been exchanged since: the one the axis has now.
    DeviceAPI::Drives::AxisSpecificDriveIf* const drive = DriveBasedHomingParameters::lookUpBusDrive(axis);
    DeviceAPI::AsyncBusCommunicationIf* const communication =
        drive != nullptr ? drive->getSlaveAsyncBusCommunicationAspect() : nullptr;
    // The checks for drive, channel and torque mapping come before the first change, so a refused
    // preparation leaves the axis's homed state as it was.
    if (communication == nullptr) {
        throw RefPosGeneratorException_DriveInvalid("Invalid drive for drive based homing!");
    }
    if (!drive->isActualTorqueMappedInCyclicCommunication()) {
        throw RefPosGeneratorException_ActualTorqueIDNNotMapped("Actual torque IDN not mapped!");
    }
    // A request of an earlier preparation is not waited for.
    abortPendingRequest();
    // Replaced only after the abort above, which has to reach the earlier request through the old
    // communication object.
    drive_ = drive;
    communication_ = communication;

    // The axis counts as not homed from here until the Homed state sets it again, so a homing that
    // fails or is stopped leaves it unhomed.
    axis.setHomedState(false);
    setState(JobState::executing);
    minTravelDistanceReached_ = false;
    positionDiffLimitChanged_ = false;
    currentLimitChanged_ = false;
    driveStandstillLastCycle_ = false;
    driveHalted_ = false;
    requestPending_ = false;
    additionalActionHandedOver_ = false;
    standstillWatchActive_ = false;
    reversalCounter_ = 0;
    overspeedCounter_ = 0;
    // The axis holds its position while the limits are read and written, which takes several
    // cycles before StartMovement.
    startHolding(start);
    state_ = Start;
    setPrepared();
    increments_ = drive_->readPositionFeedbackValue();
    lastIncrements_ = increments_;
    referenceIncrements_ = increments_;
    // The median filter is fed distances from this origin instead of raw counts, so its samples
    // start at 0 wherever the encoder stands.
    medianOrigin_ = increments_;
    medianFilter_.reset();
    median_ = medianFilter_.updateSampleAndReturnMedianValue(0);
    lastMedian_ = median_;
    travelledDistance_ = 0.0;
    blockTimeMs_ = 0.0;
}

void HomingTorqueJob::setMotionJobSpecificDriveIf(DeviceAPI::Drives::MotionJobSpecificDriveIf& drive)
{
    if (!isLetGoOf(drive_, drive)) {
        return;
    }
    // The abort needs communication_, so it comes before the pointers are cleared. With drive_
    // null, the next cycle step throws instead of homing on a drive the axis no longer has.
    abortPendingRequest();
    drive_ = nullptr;
    communication_ = nullptr;
    // The limits changed and the halt went with the drive.
    currentLimitChanged_ = false;
    positionDiffLimitChanged_ = false;
    driveHalted_ = false;
}

// ---------------------------------------------------------------------------------------
// The step

void HomingTorqueJob::runUnlessHalted(unsigned int timeStamp)
{
    // During a halt the set-points are copied from the drive's feedback by handleDriveHalt;
    // running the algorithm as well would move them away from the drive again.
    if (!driveHalted_) {
        runCurrentAlgorithm(timeStamp);
    }
}

// Does the work of one state per call, so a state chosen here takes effect in the next cycle. The
// exception is an error from the standstill watch: it is raised before the switch and handled in
// the same cycle.
MotionJobIf* HomingTorqueJob::performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int timeStamp)
{
    const HomingTorqueMovementParameters& movement = parameters_.getHomingTorqueMovementParameters();

    if (drive_ == nullptr) {
        throw RefPosGeneratorException_DriveInvalid("The drive of the torque homing has left its axis");
    }
    increments_ = drive_->readPositionFeedbackValue();
    lastMedian_ = median_;
    median_ = medianFilter_.updateSampleAndReturnMedianValue(Util::countDistance(medianOrigin_, increments_));
    // Guards the time in which the axis should only hold. It pauses in WaitForRequest, because
    // switching to HaltAfterError there would lose track of the running request; a drift is then
    // caught in the cycle after the request has completed.
    if (standstillWatchActive_ && state_ != WaitForRequest &&
        std::llabs(Util::countDistance(referenceIncrements_, increments_)) > movement.standstillTolerance) {
        raiseError(Results::UnintendedMovement);
    }
    handleDriveHalt(timeStamp);

    switch (state_) {
    case Idle:
        break;
    case Start:
        // A negative minimum distance switches that check off, so block detection starts with the
        // first cycle in Moving. With 0 the check still runs and compares the lag once.
        if (movement.minTravelDistance < 0.0) {
            minTravelDistanceReached_ = true;
        }
        // Command and feedback are recorded separately, as each distance is later measured against
        // its own start. If the channel is busy the state stays Start, and these values are taken
        // afresh in the next cycle.
        startCommandIncrements_ = drive_->readPositionCommandValue();
        startFeedbackIncrements_ = increments_;
        userUnitsPerIncrement_ = drive_->convertIncrementsToUserUnitsWithoutScalerOffset(1);
        standstillWatchActive_ = true;
        referenceIncrements_ = increments_;
        readRequest(Handle::ContinuousStallCurrent, stallCurrentData_.data(), sizeof(std::uint16_t),
                    ReadPositionDiffLimit);
        runCurrentAlgorithm(timeStamp);
        break;
    case WaitForRequest:
        waitTillCompletedAndSetNewHomingTorqueState();
        runUnlessHalted(timeStamp);
        break;
    case ReadCurrentLimit:
        readRequest(Handle::CtrlIMax, currentLimitData_.data(), sizeof(std::uint16_t), CalculateCurrentLimit);
        runCurrentAlgorithm(timeStamp);
        break;
    case CalculateCurrentLimit:
        calculateCurrentLimit();
        runCurrentAlgorithm(timeStamp);
        break;
    case WriteCurrentLimit:
        // Set before the write is placed: once the request is out, the drive may already have the
        // new limit, and an interruption from then on must lead to a restore.
        currentLimitChanged_ = true;
        sendCtrlIMaxWriteRequest(newCurrentLimit_, StartMovement);
        runCurrentAlgorithm(timeStamp);
        break;
    case ReadPositionDiffLimit:
        readRequest(Handle::PositionDiffLoad, positionDiffLimitData_.data(), sizeof(std::uint32_t),
                    WritePositionDiffLimit);
        runCurrentAlgorithm(timeStamp);
        break;
    case WritePositionDiffLimit:
        positionDiffLimitChanged_ = true;
        // The position difference limit is changed before the current limit. A set
        // currentLimitChanged_ therefore means that both limits are changed, which the restore
        // paths rely on.
        sendPosDiffLoadWriteRequest(MaxPosDiffLoad, ReadCurrentLimit);
        runCurrentAlgorithm(timeStamp);
        break;
    case StartMovement:
        startNewVelocityMovement(forward() * movement.velocity, movement.acceleration, movement.deceleration,
                                 movement.jerk);
        runCurrentAlgorithm(timeStamp);
        monitorHomingMovement(timeStamp);
        standstillWatchActive_ = false;
        // The watch may have raised an error in this very cycle; setting Moving without this test
        // would overwrite HaltAfterError.
        if (state_ == StartMovement) {
            state_ = Moving;
        }
        break;
    case Moving:
        runCurrentAlgorithm(timeStamp);
        monitorHomingMovement(timeStamp);
        // Skipped once the watch has raised an error, since detectBlock could otherwise replace
        // HaltAfterError with BlockFound.
        if (state_ == Moving) {
            if (!minTravelDistanceReached_) {
                monitorMinTravelDistance();
            } else {
                detectBlock();
            }
        }
        break;
    case BlockFound: {
        // While the axis pushes, the command runs on past the place where the block was first
        // felt. With the block at 10000 increments, the command at 10400 and 0.001 units per
        // increment, the distance is 0.4, and a move of -0.4 brings the command back to the block.
        const double distance =
            userUnits(Util::countDistance(blockStartIncrements_, drive_->readPositionCommandValue()));
        startRelativePositioning(-distance, movement.direction);
        runCurrentAlgorithm(timeStamp);
        state_ = MovingBackToBlock;
        break;
    }
    case MovingBackToBlock:
        runCurrentAlgorithm(timeStamp);
        // The section above the definition range marks the end of the positioning move. Only then
        // is the current limit raised again, so the drive does not push on the block with its full
        // limit.
        if (getPositioningAlgorithm()->getCurrentDefinitionRangeSection() ==
            DefinitionRangeSection::AboveDefinitionRange) {
            state_ = RestoreCurrentLimit;
        }
        break;
    case RestorePositionDiffLimit:
        sendPosDiffLoadWriteRequest(getPositionDiffLimitAsRead(), Finalize);
        runUnlessHalted(timeStamp);
        break;
    case RestoreCurrentLimit:
        // Writes back the value read earlier. The changed flags stay set until Finalize, so a job
        // interrupted between the two writes still has both limits restored by the axis.
        sendCtrlIMaxWriteRequest(currentLimitData_[0], RestorePositionDiffLimit);
        runUnlessHalted(timeStamp);
        break;
    case HaltAfterError:
        standstillWatchActive_ = false;
        sendDriveHaltCommandInCaseOfError();
        break;
    case StartOffsetMovement: {
        // Off the block, against the homing direction; the move runs from the next cycle on.
        const MovementDirection::Type away = directionPositive_ ? MovementDirection::Negative : MovementDirection::Positive;
        startRelativePositioning(-forward() * movement.offsetDistance, away);
        state_ = OffsetMovement;
        break;
    }
    case OffsetMovement:
        runCurrentAlgorithm(timeStamp);
        if (getPositioningAlgorithm()->getCurrentDefinitionRangeSection() ==
            DefinitionRangeSection::AboveDefinitionRange) {
            state_ = Homed;
        }
        break;
    case Homed:
        axisOrThrow().setHomed(parameters_.getHomePosition());
        state_ = Idle;
        setState(JobState::done);
        runCurrentAlgorithm(timeStamp);
        break;
    case StartMovementToStart:
        startPositioningMovementToStartingPosition();
        runCurrentAlgorithm(timeStamp);
        state_ = MovingToStart;
        break;
    case MovingToStart:
        runCurrentAlgorithm(timeStamp);
        if (getPositioningAlgorithm()->getCurrentDefinitionRangeSection() ==
            DefinitionRangeSection::AboveDefinitionRange) {
            // State and job are settled before the call below, which throws for this error and so
            // leaves the method early.
            setState(JobState::error);
            state_ = Idle;
            triggerErrorOnAxisIfNeeded();
        }
        break;
    case Finalize:
        // Both limits are restored by now. If the drive is halted, clearing the flags is what
        // allows handleDriveHalt to release it in a later cycle; this state repeats until then,
        // and only afterwards is the ending chosen.
        positionDiffLimitChanged_ = false;
        currentLimitChanged_ = false;
        if (!driveHalted_) {
            state_ = checkIsAdditionalMovementNeededBeforeFinalizingJobAndReturnState();
            runCurrentAlgorithm(timeStamp);
        }
        break;
    default:
        state_ = Idle;
        break;
    }
    lastIncrements_ = increments_;
    return this;
}

void HomingTorqueJob::raiseError(Cds::MotionInterfaceResults::Type errorId)
{
    // Only records the fault and redirects the state machine; the drive is halted when the
    // HaltAfterError state runs.
    setMotionInterfaceErrorId(errorId);
    state_ = HaltAfterError;
}

// ---------------------------------------------------------------------------------------
// Service channel

void HomingTorqueJob::readRequest(Handle parameter, unsigned short* data, unsigned int length, std::uint32_t next)
{
    takeRequestResult(communication_->readAsyncDataNonBlocking(parameter, DeviceAPI::BusParameterElement::OperationData,
                                                               data, length),
                      next);
}

void HomingTorqueJob::writeRequest(Handle parameter, unsigned short* data, unsigned int length, std::uint32_t next)
{
    takeRequestResult(communication_->writeAsyncDataNonBlocking(
                          parameter, DeviceAPI::BusParameterElement::OperationData, data, length),
                      next);
}

void HomingTorqueJob::sendCtrlIMaxWriteRequest(std::uint16_t value, std::uint32_t next)
{
    writeData_[0] = value;
    writeRequest(Handle::CtrlIMax, writeData_.data(), sizeof(value), next);
}

void HomingTorqueJob::sendPosDiffLoadWriteRequest(std::uint32_t value, std::uint32_t next)
{
    // The parameter's four bytes as they lie in memory, handed over as two words.
    std::memcpy(writeData_.data(), &value, sizeof(value));
    writeRequest(Handle::PositionDiffLoad, writeData_.data(), sizeof(value), next);
}

void HomingTorqueJob::takeRequestResult(DeviceAPI::AsyncBusCommunicationResult placed, std::uint32_t next)
{
    // A request answered at once skips WaitForRequest. Otherwise the handle in lastResult_ is kept
    // for polling, and a busy channel leaves state_ untouched, so the same state places the
    // request again.
    if (DeviceAPI::isServedAtOnce(placed)) {
        state_ = next;
        return;
    }
    switch (placed.first) {
    case DeviceApiResult::RequestStillRunning:
        break; // the channel is busy: placed again in the next cycle
    case DeviceApiResult::Success:
    case DeviceApiResult::RequestPending:
        lastResult_ = placed;
        stateAfterRequest_ = next;
        state_ = WaitForRequest;
        requestPending_ = true;
        break;
    default:
        lastResult_ = placed;
        failRequest();
    }
}

void HomingTorqueJob::waitTillCompletedAndSetNewHomingTorqueState()
{
    const DeviceApiResult::Type result = communication_->readAsyncBusCommunicationResult(lastResult_.second);
    if (result == DeviceApiResult::RequestPending || result == DeviceApiResult::RequestStillRunning) {
        return;
    }
    requestPending_ = false;
    if (result != DeviceApiResult::Success) {
        // failRequest throws, so the state planned after the request is entered only on success.
        failRequest();
    }
    state_ = stateAfterRequest_;
}

void HomingTorqueJob::failRequest()
{
    requestPending_ = false;
    state_ = Idle;
    setMotionInterfaceErrorId(Results::ServiceChannelFailed);
    setState(JobState::error);
    throw AxisException_BusIsNotOperational("Cannot perform service channel command during homing torque", getIecId());
}

void HomingTorqueJob::abortPendingRequest() noexcept
{
    if (!requestPending_ || communication_ == nullptr) {
        return;
    }
    // Cleared before the attempt, so a failing abort is not repeated. Exceptions are traced and
    // dropped because the destructor calls this method.
    requestPending_ = false;
    try {
        // The job never fetches it: it must not keep one of the drive's request slots.
        communication_->abortAsyncBusCommunicationRequestCauseOfTimeout(lastResult_.second);
        communication_->abandonAsyncBusCommunicationRequest(lastResult_.second);
    } catch (const std::exception& e) {
        ZV_TRACE_ERROR(JobTrace) << "Homing torque: abort of request " << lastResult_.second << " failed: " << e.what();
    } catch (...) {
        ZV_TRACE_ERROR(JobTrace) << "Homing torque: abort of request " << lastResult_.second << " failed";
    }
}

// ---------------------------------------------------------------------------------------
// Current limit

void HomingTorqueJob::calculateCurrentLimit()
{
    const double maxTorque = parameters_.getHomingTorqueMovementParameters().maxTorque;
    const double stallTorque = drive_->getContinuousStallTorqueInNm();
    const double stallCurrent = static_cast<double>(stallCurrentData_[0]);
    // A stall torque or current of 0 (or no number) gives no limit at all, and a limit
    // the parameter cannot hold would be cut to some other value: neither is pushed with.
    const bool usable = std::isfinite(stallTorque) && stallTorque > 0.0 && stallCurrent > 0.0;
    // Scales the stall current by the share of the stall torque that is allowed. With a maximum
    // torque of 2, a stall torque of 4 and a stall current of 1000, the limit is 2 / (4 / 1000) =
    // 500. The unusable case gives -1, which the range test below refuses together with a result
    // that is no number.
    const double limit = usable ? maxTorque / (stallTorque / stallCurrent) : -1.0;
    if (!(limit >= 0.0 && limit <= HighestCurrentLimit)) {
        ZV_TRACE_ERROR(JobTrace) << "Homing torque: no current limit from stall torque " << stallTorque
                                 << " and stall current " << stallCurrent;
        setMotionInterfaceErrorId(Results::MaxTorqueBeyondDriveLimit);
        state_ = HaltAfterError;
        return;
    }
    newCurrentLimit_ = static_cast<std::uint16_t>(limit);
    // The job only ever lowers the limit or keeps it. If the drive is set to 400 and 500 is
    // needed, homing ends with an error and the drive's value is left alone.
    if (currentLimitData_[0] < newCurrentLimit_) {
        setMotionInterfaceErrorId(Results::MaxTorqueBeyondDriveLimit);
        state_ = HaltAfterError;
    } else {
        state_ = WriteCurrentLimit;
    }
}

// ---------------------------------------------------------------------------------------
// Watches

void HomingTorqueJob::monitorHomingMovement(unsigned int timeStamp)
{
    // While a possible block is being timed the watches rest, as an axis stopped by the block no
    // longer follows its set velocity.
    if (blockTimeMs_ > 0.0) {
        return;
    }
    const HomingTorqueMovementParameters& movement = parameters_.getHomingTorqueMovementParameters();
    if (movement.maxTravelDistance > 0.0) {
        // Changes are summed with their sign, so moving back reduces the distance. A maximum of 0
        // or less switches this watch off.
        travelledDistance_ += verifierOrThrow().getPositionChangeSeenByAxis();
        if (std::fabs(travelledDistance_) > movement.maxTravelDistance) {
            // The stop takes over from the values handed out before this cycle and hands out
            // its first step now, in place of the step the run made: the cycle is not handed
            // out twice, and the velocity falls within the deceleration.
            startNewVelocityMovement(0.0, movement.acceleration, movement.deceleration, movement.jerk);
            runCurrentAlgorithm(timeStamp);
            raiseError(Results::MaxTravelDistanceExceeded);
            return;
        }
    }
    const double cycleTime = getCycleTime();
    const double actualVelocity =
        userUnits(Util::countDistance(lastIncrements_, increments_)) / cycleTime;
    const double setVelocity = getCurrent()->getMovementValues().velocity;
    const double oneIncrementPerCycle = std::fabs(userUnitsPerIncrement_) / cycleTime;
    // Multiplying by forward() makes one comparison serve both directions, and one increment per
    // cycle is added for the feedback's resolution. At a set velocity of 10, a tolerance of 20
    // percent and one increment per cycle worth 1, the limit is 1.2 * 10 + 1 = 13. A single cycle
    // within it resets the counter.
    const double limit =
        (1.0 + static_cast<double>(movement.overspeedTolerance) / 100.0) * forward() * setVelocity + oneIncrementPerCycle;
    overspeedCounter_ = forward() * actualVelocity > limit ? overspeedCounter_ + 1 : 0;
    if (overspeedCounter_ >= FaultyCyclesInARow) {
        raiseError(Results::Overspeed);
        return;
    }
    const bool opposite = (actualVelocity > 0.0 && setVelocity < 0.0) || (actualVelocity < 0.0 && setVelocity > 0.0);
    // Movement of up to one increment per cycle against the set direction is ignored, so a
    // feedback value flickering by one count is not taken for a reversal.
    reversalCounter_ = std::fabs(actualVelocity) > oneIncrementPerCycle && opposite ? reversalCounter_ + 1 : 0;
    if (reversalCounter_ >= FaultyCyclesInARow) {
        raiseError(Results::UnintendedMovement);
    }
}

void HomingTorqueJob::monitorMinTravelDistance()
{
    const HomingTorqueMovementParameters& movement = parameters_.getHomingTorqueMovementParameters();
    const double commanded =
        std::fabs(userUnits(Util::countDistance(startCommandIncrements_, drive_->readPositionCommandValue())));
    if (commanded < movement.minTravelDistance) {
        return;
    }
    if (movement.minTravelDistance < 0.0) {
        minTravelDistanceReached_ = true;
        return;
    }
    const double actual = forward() * userUnits(Util::countDistance(startFeedbackIncrements_, increments_));
    // Compares the distance commanded with the distance really moved, once the minimum has been
    // commanded. With 10 commanded and a tolerance of 20 percent, an actual 8.5 passes, while 7
    // lags by 3, more than the allowed 2, and means that the axis was stopped too early.
    if (std::fabs(commanded - actual) >
        std::fabs(commanded * static_cast<double>(movement.minTravelDistanceTolerance) / 100.0)) {
        raiseError(Results::MinTravelDistanceNotReached);
    } else {
        minTravelDistanceReached_ = true;
    }
}

void HomingTorqueJob::detectBlock()
{
    const HomingTorqueMovementParameters& movement = parameters_.getHomingTorqueMovementParameters();
    const double torque = std::fabs(drive_->getActualTorque());
    const double medianSpeed =
        std::fabs(userUnits(static_cast<std::int64_t>(median_) - lastMedian_) / getCycleTime());
    // Both signs of a block must hold together: high torque and almost no movement. The speed
    // comes from the filtered position, and one cycle that misses either condition restarts the
    // timing. A torque that is no number counts as no block.
    if (!(torque > BlockTorqueShare * std::fabs(movement.maxTorque)) ||
        medianSpeed >= movement.detectionVelocityThreshold) {
        blockTimeMs_ = 0.0;
        return;
    }
    // A time of 0 marks the first cycle of contact, whose position is kept as the place of the
    // block.
    if (blockTimeMs_ == 0.0) {
        blockStartIncrements_ = increments_;
    }
    blockTimeMs_ += getCycleTime() * 1000.0;
    // The time must exceed the limit, not just reach it: with cycles of 2 ms and a detection time
    // of 50, 25 cycles give 50 and the 26th finds the block.
    if (blockTimeMs_ > static_cast<double>(movement.blockDetectionTime)) {
        state_ = BlockFound;
    }
}

// ---------------------------------------------------------------------------------------
// Halt and the end

void HomingTorqueJob::followDriveFeedback()
{
    MotionAlgorithmIf& current = algorithmOrThrow();
    Physics::MovementValues values = current.getMovementValues();
    values.position = drive_->getScaledPositionFeedback();
    values.velocity = drive_->getScaledVelocityFeedback();
    values.acceleration = drive_->getScaledAccelerationFeedback();
    // The algorithm's values are overwritten with the drive's own motion, so that a hold started
    // after the halt begins where the drive stands.
    current.forceMovementValues(values);
}

void HomingTorqueJob::sendDriveHaltCommandInCaseOfError()
{
    drive_->updateAccumulatedVelocities();
    drive_->halt();
    driveHalted_ = true;
    followDriveFeedback();
    // Restores in reverse order of the changes and leaves out what was never changed. If the
    // channel is busy, HaltAfterError stays and the halt and the write are both tried again in the
    // next cycle.
    if (currentLimitChanged_) {
        sendCtrlIMaxWriteRequest(currentLimitData_[0], RestorePositionDiffLimit);
    } else if (positionDiffLimitChanged_) {
        sendPosDiffLoadWriteRequest(getPositionDiffLimitAsRead(), Finalize);
    } else {
        state_ = Finalize;
    }
}

void HomingTorqueJob::handleDriveHalt(unsigned int timeStamp)
{
    if (!driveHalted_) {
        return;
    }
    drive_->updateAccumulatedVelocities();
    drive_->halt();
    const bool standstill = drive_->isDriveInStandstill();
    // Standstill must be seen in two cycles in a row, so a single reading during the stop does not
    // release the drive.
    const bool settled = standstill && driveStandstillLastCycle_;
    driveStandstillLastCycle_ = standstill;
    if (currentLimitChanged_ || positionDiffLimitChanged_ || !settled) {
        followDriveFeedback();
        return;
    }
    // The hold is started and calculated before the drive is released, so valid set-points are
    // there when it follows them again. If the drive does not report the halt yet, the release is
    // tried again in the next cycle.
    if (drive_->isDriveStatusHalt()) {
        startHolding(algorithmOrThrow().getMovementValues());
        runCurrentAlgorithm(timeStamp);
        drive_->restartAfterHalt();
        driveHalted_ = false;
    }
}

std::uint32_t HomingTorqueJob::checkIsAdditionalMovementNeededBeforeFinalizingJobAndReturnState()
{
    const Cds::MotionInterfaceResults::Type errorId = getMotionInterfaceErrorId();
    // Without an error the axis moves off the block. If it was stopped before the minimum distance
    // it first returns to its start and reports the error there; other errors end the job where it
    // stands.
    if (errorId == NoError) {
        return StartOffsetMovement;
    }
    if (errorId == Results::MinTravelDistanceNotReached) {
        return StartMovementToStart;
    }
    setState(JobState::error);
    triggerErrorOnAxisIfNeeded();
    return Idle;
}

void HomingTorqueJob::triggerErrorOnAxisIfNeeded() const
{
    switch (static_cast<std::uint32_t>(getMotionInterfaceErrorId())) {
    case Results::MinTravelDistanceNotReached:
        throw AxisException_MinTravelDistanceNotReached("Min travel distance not reached while homing!", getIecId());
    case Results::UnintendedMovement:
        throw AxisException_HomingResultsInUnintendetMovement("Actual velocity in reverse direction while homing!",
                                                              getIecId());
    case Results::Overspeed:
        throw AxisException_HomingResultsInOverspeed("Actual velocity overspeeds while homing!", getIecId());
    // Errors without a case here, such as an exceeded travel distance, raise no exception and show
    // only in the job's state and error id.
    default:
        break;
    }
}

void HomingTorqueJob::startRelativePositioning(double distance, MovementDirection::Type direction)
{
    const HomingTorqueMovementParameters& movement = parameters_.getHomingTorqueMovementParameters();
    const MotionAlgorithmMovementParameters limits(1, movement.velocity, movement.acceleration, movement.deceleration,
                                                   movement.jerk);
    startNewPositioningMovement(verifierOrThrow().getVerifiedMovementValuesForAxis(), true, distance, limits,
                                direction);
}

void HomingTorqueJob::startPositioningMovementToStartingPosition()
{
    // Measures from the feedback position at the start to the present command. With 2000 at the
    // start, 12000 now and 0.001 units per increment, the distance is 10 and the move back is -10.
    const double distance =
        userUnits(Util::countDistance(startFeedbackIncrements_, drive_->readPositionCommandValue()));
    const MovementDirection::Type back = directionPositive_ ? MovementDirection::Negative : MovementDirection::Positive;
    startRelativePositioning(-distance, back);
}

// ---------------------------------------------------------------------------------------
// Restore after the job

bool HomingTorqueJob::isJobRequiringAdditionalAction() const
{
    return getState() != JobState::done;
}

void HomingTorqueJob::terminateUsedRessources()
{
    abortPendingRequest();
}

void HomingTorqueJob::startAdditionalActionIfNeeded()
{
    // Acts at most once per preparation. A job that was never prepared has changed nothing, and
    // one that is done has already restored its limits.
    if (additionalActionHandedOver_ || !isPrepared() || getState() == JobState::done) {
        return;
    }
    // A request that could still land in the job is aborted: the restore starts afresh
    // rather than waiting for it.
    abortPendingRequest();
    if (!currentLimitChanged_ && !positionDiffLimitChanged_ && !driveHalted_) {
        return;
    }
    additionalActionHandedOver_ = true;
    AdditionalActionParameters parameters;
    parameters.ctrlIMaxValue = currentLimitData_[0];
    parameters.positionDiffLoadValue = getPositionDiffLimitAsRead();
    parameters.requestHandle = 0;
    parameters.restartAfterHalt = driveHalted_;
    // The flags choose how much the axis restores. A job stopped in Moving has changed both
    // limits, one stopped before its current limit write only the position difference limit, and
    // with neither changed only the release from the halt is left.
    parameters.initialState = currentLimitChanged_       ? RestoreBothLimits
                              : positionDiffLimitChanged_ ? RestorePositionDiffLimitOnly
                                                          : RestoreNothing;
    parameters.stateAfterWait = RestoreNothing;
    parameters.drive = drive_;
    // Cleared before the hand-over, since from here on the axis is responsible for the restore and
    // the job must no longer count the changes as its own.
    currentLimitChanged_ = false;
    positionDiffLimitChanged_ = false;
    driveHalted_ = false;
    axisOrThrow().startAdditionalAction(&parameters);
}

} // namespace RefValueChain
