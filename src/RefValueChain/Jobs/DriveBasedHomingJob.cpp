/*
 * Drives a homing procedure that the drive carries out itself, as a step machine advanced by one
 * step per motion cycle. prepare picks the entry step: with a drive, the path goes through the
 * write of the home position, the start command and polling; without one, the position is set
 * directly. Both paths meet in Finished, and one cycle later the job is scheduled to be done.
 * step_ also tells abortHomingProcedureCommand which request is open, so it must be changed
 * together with the request it stands for.
 */
#include "RefValueChain/Jobs/DriveBasedHomingJob.hpp"

#include "DeviceAPI/AsyncBusCommunicationIf.hpp"
#include "DeviceAPI/Drives/AxisSpecificDriveIf.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmIf.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Axis/AxisSynchronousMotionReferenceCounter.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Trace.hpp"

#include <cstring>
#include <exception>

namespace RefValueChain {

namespace {

constexpr int JobTrace = 8;
using Results = Cds::MotionInterfaceResults;

using DeviceAPI::DeviceApiResult;

} // namespace

DriveBasedHomingJob::DriveBasedHomingJob(const DriveBasedHomingParameters& parameters)
    : HomingJobAbstract(parameters.getAxis()), parameters_(parameters), axis_(parameters.getAxis()),
      drive_(parameters.getDrive())
{
}

DriveBasedHomingJob::~DriveBasedHomingJob()
{
    // The abort is noexcept and catches what the channel throws, so it can run in a destructor. It
    // does nothing if an earlier way out has already aborted.
    abortHomingProcedureCommand();
}

void DriveBasedHomingJob::forceMovementValues(const Physics::MovementValues& movementValues)
{
    // Holds until the next calculation, which replaces the position when a verifier is connected;
    // velocity and acceleration stay as forced.
    movementValues_ = movementValues;
}

void DriveBasedHomingJob::setPositionRelative(const double& distance)
{
    if (MotionAlgorithmIf* const own = algorithm(); own != nullptr) {
        own->setPositionRelative(distance);
    }
}

void DriveBasedHomingJob::setCycleTime(double cycleTime)
{
    // The job keeps its own copy because it may have no algorithm, and getCycleTime answers from
    // this copy.
    cycleTime_ = cycleTime;
    if (MotionAlgorithmIf* const own = algorithm(); own != nullptr) {
        own->setCycleTime(cycleTime);
    }
}

double DriveBasedHomingJob::getCycleTime() const
{
    return cycleTime_;
}

void DriveBasedHomingJob::checkAndAdaptToOperationModeOfPreviousJobOnAborting(MotionJobIf* previousJob)
{
    setCsxOperationMode(previousJob != nullptr ? previousJob->getCsxOperationMode()
                                               : static_cast<unsigned int>(OperationMode::Position));
}

void DriveBasedHomingJob::checkAndAdaptToOperationModeOfPreviousJobOnBuffered(MotionJobIf* previousJob)
{
    checkAndAdaptToOperationModeOfPreviousJobOnAborting(previousJob);
}

void DriveBasedHomingJob::setConnectionToExecutingAxis(
    PositionInMovementRangeVerifierAdapter* verifier, Axis::JobExecuteCommandRefCounter* jobExecuteCommandCounter,
    Axis::AxisSynchronousMotionReferenceCounter* synchronousMotionCounter, Axis::AxisStateMachine* stateMachine)
{
    // Both refusals come before the base call, so a refused job does not get connected to the axis
    // through it.
    throwExceptionIfNotInStandstill(stateMachine);
    // The drive moves the axis by itself: its followers could not follow.
    if (stateMachine != nullptr && synchronousMotionCounter != nullptr &&
        synchronousMotionCounter->getNumberOfRegisteredSynchronousMotion() != 0) {
        ZV_TRACE_FATAL(JobTrace) << "Homing mustn't be started on master axis "
                                 << synchronousMotionCounter->getNumberOfRegisteredSynchronousMotion();
        throw AxisException_AxisIsUsedAsMasterForSynchronousMotion("Homing mustn't be started on master axis",
                                                                   getIecId());
    }
    HomingJobAbstract::setConnectionToExecutingAxis(verifier, jobExecuteCommandCounter, synchronousMotionCounter,
                                                    stateMachine);
}

bool DriveBasedHomingJob::canChangeToSubsequentJob()
{
    // The abort waits for the base's consent: while the base refuses the change, the drive's
    // procedure goes on undisturbed. After a completed homing step_ is Finished and the abort has
    // no effect.
    const bool change = HomingJobAbstract::canChangeToSubsequentJob();
    if (change) {
        abortHomingProcedureCommand();
    }
    return change;
}

void DriveBasedHomingJob::terminateUsedRessources()
{
    abortHomingProcedureCommand();
}

void DriveBasedHomingJob::abortHomingProcedureCommand() noexcept
{
    // Whatever the placing answered, a write with an id waits on the channel until fetched.
    if (step_ == WaitForWrite && lastResult_.second != 0 && communication_ != nullptr) {
        // The channel takes the home position from the job's own words when it sends the
        // write: a write on its way must not outlive the job.
        step_ = Idle;
        // Aborting precedes abandoning, since the id is still needed to stop the write. An
        // exception from the first call skips the second, and the trace is then the only sign of
        // it.
        try {
            communication_->abortAsyncBusCommunicationRequestCauseOfTimeout(lastResult_.second);
            // Nor does the job fetch it: it must not keep one of the drive's request slots.
            communication_->abandonAsyncBusCommunicationRequest(lastResult_.second);
        } catch (const std::exception& e) {
            ZV_TRACE_ERROR(JobTrace) << "abort of the home position's write failed: " << e.what();
        } catch (...) {
            ZV_TRACE_ERROR(JobTrace) << "abort of the home position's write failed: unknown";
        }
        // During WaitForWrite the procedure has not been started, so there is no second request to
        // abort.
        return;
    }
    if (step_ != ProcedureRunning || communication_ == nullptr) {
        return;
    }
    // Once: the job does not touch the procedure again.
    step_ = Idle;
    try {
        communication_->abortAsyncFunction(procedureRequestId_);
        // An aborted procedure waiting behind another ends at once and stays to be fetched.
        communication_->abandonAsyncFunction(procedureRequestId_);
        ZV_TRACE_INFO(JobTrace) << "abort procedure commanded ";
    } catch (const std::exception& e) {
        ZV_TRACE_ERROR(JobTrace) << "abort procedure command failed: " << e.what();
    } catch (...) {
        ZV_TRACE_ERROR(JobTrace) << "abort procedure command failed: unknown";
    }
}

void DriveBasedHomingJob::prepare(const Physics::MovementValues& /*start*/,
                                  PositionInMovementRangeVerifierAdapter& verifier, unsigned int /*cycleCounter*/,
                                  MotionJobIf* /*previousJob*/)
{
    setState(JobState::executing);
    driveLetGo_ = false;
    // Withdrawn at the start: a homing that fails or is aborted on the drive leaves the axis
    // unhomed, because checkProcedureCommand sets the flag again only after success.
    axis_->setHomedState(false);
    // The drive the record found may have been exchanged, or deleted, since: the one the
    // axis has now (it holds it while the job runs in its cycle).
    drive_ = DriveBasedHomingParameters::lookUpBusDrive(*axis_);
    if (drive_ != nullptr) {
        step_ = GetBusCommunication;
        ZV_TRACE_DEBUG(JobTrace) << "Started homing on physical device";
    } else {
        step_ = SetPositionWithoutDrive;
        ZV_TRACE_DEBUG(JobTrace) << "Started homing on virtual device ";
    }
    // Starts from the axis's verified values rather than from the start values passed in, since
    // the job reports the axis instead of planning a path.
    movementValues_ = verifier.getVerifiedMovementValuesForAxis();
    setPrepared();
    stepInLastCycle_ = step_;
}

void DriveBasedHomingJob::setMotionJobSpecificDriveIf(DeviceAPI::Drives::MotionJobSpecificDriveIf& drive)
{
    if (!isLetGoOf(drive_, drive)) {
        return;
    }
    // Must be evaluated before the abort, which can set step_ to Idle. In Finished the flag stays
    // false: the position is already adopted and the last step needs no drive.
    driveLetGo_ = step_ >= GetBusCommunication && step_ <= ProcedureRunning;
    // Needs communication_, so it comes before the pointers are cleared.
    abortHomingProcedureCommand();
    drive_ = nullptr;
    communication_ = nullptr;
}

// A homing job that is scheduled to be done would otherwise stay the active job for one
// more cycle while its axis already shows Standstill, and refuse a move a PLC program
// starts on seeing it (only a stop may follow Homing).
bool DriveBasedHomingJob::performCyclicCalculationAndTraceActiveJob(unsigned int cycleCounter, MotionJobIf** activeJob)
{
    const bool calculated = MotionJobAbstract::performCyclicCalculationAndTraceActiveJob(cycleCounter, activeJob);
    // Read after the calculation, so that a change to scheduledToBeDone made in this very cycle
    // already counts.
    const JobState::Type state = getState();
    if (state == JobState::done || state == JobState::scheduledToBeDone) {
        return false;
    }
    return calculated;
}

MotionJobIf* DriveBasedHomingJob::performJobSpecificCalculationAndReturnJobForNextCycle(unsigned int /*cycleCounter*/)
{
    performDriveBasedHomingProcedure();
    return this;
}

void DriveBasedHomingJob::fail(Cds::MotionInterfaceResults::Type errorId)
{
    // Failed has no case in the step switch and lies outside the running range, so later calls
    // start no further request. An open request has to be aborted before this overwrites step_.
    step_ = Failed;
    setMotionInterfaceErrorId(errorId);
    setState(JobState::error);
}

void DriveBasedHomingJob::performDriveBasedHomingProcedure()
{
    // Checked first, because drive_ and communication_ are null by now and the steps below would
    // dereference them.
    if (driveLetGo_) {
        throw RefPosGeneratorException_DriveInvalid("The drive of the drive-based homing has left its axis");
    }
    // Relies on the numeric order of Step: values 1 to 6 count as running. This includes
    // SetPositionWithoutDrive, for which the null check on drive_ skips the error query.
    const bool running = step_ >= GetBusCommunication && step_ <= ProcedureRunning;
    if (running && drive_ != nullptr && drive_->getError()) {
        ZV_TRACE_FATAL(JobTrace) << "Detected error on drive!";
        // The order matters: the abort acts only in WaitForWrite or ProcedureRunning, and fail
        // replaces the step with Failed.
        abortHomingProcedureCommand();
        fail(Results::DriveError);
    }

    // A new step is acted on in the next call. If the write is served at once and the first poll
    // reports success, the steps run 1, 2, 5, 6, 7 and the job takes five cycles; without a drive
    // they run 3, 7 and take two.
    switch (step_) {
    case GetBusCommunication:
        communication_ = drive_->getSlaveAsyncBusCommunicationAspect();
        if (communication_ == nullptr) {
            throw RefPosGeneratorException("Invalid drive for drive based homing!");
        }
        targetIncrements_ = drive_->calculateTargetIncrementsFromHomingTargetAxisPos(parameters_.getHomePosition());
        step_ = WriteHomePosition;
        break;
    case WriteHomePosition: {
        // The parameter's four bytes as they lie in memory, handed over as two words.
        std::memcpy(targetIncrementsData_.data(), &targetIncrements_, sizeof(targetIncrements_));
        lastResult_ = communication_->writeAsyncDataNonBlocking(
            DeviceAPI::BusParameterListHandleType::Vt64SHomingSetPosition, DeviceAPI::BusParameterElement::OperationData,
            targetIncrementsData_.data(), sizeof(targetIncrements_));
        // A write served at once skips the waiting step. An accepted one is polled by its id,
        // while RequestStillRunning leaves the step as it is, so the same write is placed again
        // next cycle.
        if (DeviceAPI::isServedAtOnce(lastResult_)) {
            step_ = StartProcedure;
        } else if (lastResult_.first == DeviceApiResult::Success ||
                   lastResult_.first == DeviceApiResult::RequestPending) {
            step_ = WaitForWrite;
        } else if (lastResult_.first != DeviceApiResult::RequestStillRunning) {
            fail(Results::ServiceChannelFailed);
        }
        break;
    }
    case SetPositionWithoutDrive:
        axis_->setAbsolutePosition(parameters_.getHomePosition(), true);
        step_ = Finished;
        break;
    case WaitForWrite: {
        // Both pending answers keep the step, and the poll is repeated next cycle; no limit on the
        // number of polls is applied here.
        const DeviceApiResult::Type result = communication_->readAsyncBusCommunicationResult(lastResult_.second);
        if (result == DeviceApiResult::Success) {
            step_ = StartProcedure;
        } else if (result != DeviceApiResult::RequestPending && result != DeviceApiResult::RequestStillRunning) {
            fail(Results::ServiceChannelFailed);
        }
        break;
    }
    case StartProcedure:
        lastResult_ = communication_->executeAsyncFunctionNonBlocking(DeviceAPI::BusParameterListHandleType::HomingStart);
        if (lastResult_.first == DeviceApiResult::RequestPending || lastResult_.first == DeviceApiResult::Success) {
            // The id is kept apart from lastResult_ because polling and aborting the procedure
            // both need it. RequestStillRunning changes nothing here, so the start is tried again
            // next cycle.
            procedureRequestId_ = lastResult_.second;
            step_ = ProcedureRunning;
        } else if (lastResult_.first != DeviceApiResult::RequestStillRunning) {
            fail(Results::ServiceChannelFailed);
        }
        break;
    case ProcedureRunning:
        checkProcedureCommand();
        break;
    case Finished:
        setState(JobState::scheduledToBeDone);
        break;
    default:
        break;
    }

    // Runs after the step, so a position set in this cycle is already reported. Only the position
    // is refreshed; with a verifier it also replaces the value checkProcedureCommand has just
    // stored.
    if (PositionInMovementRangeVerifierAdapter* const verifier = getPositionInRangeVerifier(); verifier != nullptr) {
        movementValues_.position = verifier->getVerifiedMovementValuesForAxis().position;
    }
    if (step_ != stepInLastCycle_) {
        stepInLastCycle_ = step_;
    }
}

void DriveBasedHomingJob::checkProcedureCommand()
{
    // Three outcomes: still pending returns and polls again next cycle, a failure ends the job in
    // error, and success falls through to adopting the position.
    const DeviceApiResult::Type status = communication_->getAsyncFunctionStatus(procedureRequestId_);
    if (status == DeviceApiResult::RequestStillRunning || status == DeviceApiResult::RequestPending) {
        return;
    }
    if (status != DeviceApiResult::Success) {
        ZV_TRACE_FATAL(JobTrace) << "Went to error because of = " << static_cast<int>(status);
        fail(Results::ServiceChannelFailed);
        return;
    }
    // Read once: the position and the scaler below must be based on the same increments, or the
    // two would disagree if the feedback changed in between.
    const std::int32_t increments = drive_->readPositionFeedbackValue();
    // Converted without the scaler's offset, because configureScaler is yet to relate the new
    // position to these increments. If the overflow part is 0 and the conversion gives 12.5, the
    // position is 12.5 before it is adapted to the limit type.
    double position = drive_->calculateHomingPositionOverflow(parameters_.getHomePosition(), increments) +
                      drive_->convertIncrementsToUserUnitsWithoutScalerOffset(increments);
    // Adapted before it is used, so that the axis, the scaler and the reported values receive the
    // same number.
    position = axis_->convertLinearPositionToCurrentLimitType(position);
    axis_->setAbsolutePosition(position, false);
    drive_->configureScaler(position, increments);
    // Set after the axis position and the scaler, so that an exception from either of them does
    // not leave the axis marked as homed.
    axis_->setHomedState(true);
    movementValues_.position = position;
    step_ = Finished;
    ZV_TRACE_DEBUG(JobTrace) << "Finished homing ";
}

} // namespace RefValueChain
