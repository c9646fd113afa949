#include "RefValueChain/MultiAxis/SlaveChannel.hpp"

#include "RefValueChain/Algorithms/SlaveChannelJobParameters.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Jobs/MotionJobManagerIf.hpp"
#include "RefValueChain/Jobs/MotionJobParameter.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/Jobs/SlaveChannelJob.hpp"
#include "RefValueChain/MultiAxis/MultiAxisGroup.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Support/Exception.hpp"
#include "Util/Trace.hpp"

#include <exception>

namespace RefValueChain {

namespace {
constexpr int TraceInstance = 8;
using Results = Cds::MotionInterfaceResults;
}

SlaveChannel::SlaveChannel(AxisIf& slaveAxis, MultiAxisGroup& group,
                           Util::HandleManagerIf<MultiAxisElement>& handleManager, MotionJobManagerIf& jobManager)
    : MultiAxisElement(handleManager), slaveAxis_(&slaveAxis), group_(&group), jobManager_(&jobManager)
{
}

SlaveChannel::~SlaveChannel() { releaseJobs(); }

bool SlaveChannel::isHeldBySlaveAxis(const MotionJobIf* job) const noexcept
{
    try {
        return slaveAxis_->getActiveJob() == job ||
               (slaveAxis_->isSubsequentJobDifferentToIdleJob() && slaveAxis_->getSubsequentJob() == job);
    } catch (const std::exception&) {
        // An axis that runs no jobs at all (a feedback axis) holds none of ours.
        return false;
    }
}

void SlaveChannel::releaseJobs() noexcept
{
    if (slaveChannelJob_ != nullptr) {
        try {
            // A job that its axis still runs must not reach the group after the channel.
            slaveChannelJob_->prepareForDeletion();
        } catch (const std::exception& e) {
            ZV_TRACE_ERROR(TraceInstance) << "Slave channel job " << static_cast<const void*>(slaveChannelJob_)
                                          << " keeps its group: " << e.what();
        }
    }
    MotionJobIf* jobs[] = {slaveChannelJob_, haltJob_};
    slaveChannelJob_ = nullptr;
    haltJob_ = nullptr;
    for (MotionJobIf* const job : jobs) {
        if (job == nullptr) {
            continue;
        }
        try {
            // A job its axis still holds (a done job the axis has not left yet) is let go by
            // the axis; releasing it here would free it under the axis's feet.
            const bool heldByAxis = isHeldBySlaveAxis(job);
            if (!job->isActive() && !heldByAxis) {
                job->unblockDeletion();
            }
            jobManager_->markJobForDeletion(job);
        } catch (const std::exception& e) {
            ZV_TRACE_ERROR(TraceInstance) << "Slave channel " << static_cast<const void*>(this) << ": job "
                                          << static_cast<const void*>(job) << " not released: " << e.what();
        }
    }
}

void SlaveChannel::initialze()
{
    // The axis's error-stop ramp becomes the channel's halt: one the axis could not brake
    // with refuses the channel before anything is made for it.
    ChangeVelocityParameters::checkParameters(slaveAxis_->getErrorStopDeceleration(),
                                              slaveAxis_->getErrorStopDeceleration(), slaveAxis_->getErrorStopJerk());
    group_->registerSlaveChannel(this);
    try {
        const SlaveChannelJobParameters slaveParameters(group_);
        MotionJobParameter slaveJobParameter(MotionJobType::MultiAxisGroupSlaveChannel, &slaveParameters);
        auto* const job = dynamic_cast<SlaveChannelJob*>(jobManager_->createMotionJob(slaveJobParameter));
        if (job == nullptr) {
            throw RefPosGeneratorInvalidJob("Cannot create slave channel job");
        }
        slaveChannelJob_ = job;
        job->setMultiAxisGroup(group_);
        haltParameters_ = ChangeVelocityParameters(0.0, slaveAxis_->getErrorStopDeceleration(),
                                                   slaveAxis_->getErrorStopDeceleration(),
                                                   slaveAxis_->getErrorStopJerk(), OperationMode::Position);
        MotionJobParameter haltJobParameter(MotionJobType::Halt, &haltParameters_);
        haltJob_ = jobManager_->createMotionJob(haltJobParameter);
        if (haltJob_ == nullptr) {
            throw RefPosGeneratorInvalidJob("Cannot create halt job for slave channel");
        }
    } catch (...) {
        // A channel without its jobs would make every later start of the group fail: it
        // leaves the group, and what it made goes back to the pool.
        releaseJobs();
        group_->unregisterSlaveChannel(this);
        throw;
    }
}

void SlaveChannel::startJob()
{
    if (slaveChannelJob_ == nullptr) {
        throw RefPosGeneratorException_NullPointerAsObject("Cannot start a nullptr-job");
    }
    // Still the axis's job (halted and started again before the next cycle, its halt not yet
    // taken over; or ended and not yet left): it cannot be started behind itself. It goes on
    // instead, without the halt, and the group takes the slave on from where it is.
    if (slaveAxis_->resumeActiveJob(slaveChannelJob_, haltJob_)) {
        return;
    }
    slaveAxis_->startJob(slaveChannelJob_, Axis::BufferMode::Aborting, 0.0);
}

Cds::MotionInterfaceResults::Type SlaveChannel::halt()
{
    stopWatchingHalt();
    // The halt still runs (the group started again behind it and halted before the next
    // cycle, the slave-channel job waiting unprepared): taken back, the job leaves the halt
    // to brake on as it did.
    if (haltJob_ != nullptr && slaveAxis_->resumeActiveJob(haltJob_, slaveChannelJob_)) {
        return Cds::MotionInterfaceResults::NoError;
    }
    // Set-points no stop can be planned from are the PLC code's failure, which the group's
    // halt shows: the slave stops on its error stop instead, from the motion its positions
    // show, as any stop that takes over from such set-points.
    if (isSlaveChannelJobRunningOnAxis()) {
        const Cds::MotionInterfaceResults::Type refusal = slaveChannelJob_->getRefusalOfAStopFromTheSetPoints();
        if (refusal != Cds::MotionInterfaceResults::NoError) {
            ZV_TRACE_ERROR(TraceInstance) << "Halt job " << static_cast<const void*>(haltJob_)
                                          << " not started: no stop can be planned from the set-points";
            return refusal;
        }
    }
    try {
        slaveAxis_->startJob(haltJob_, Axis::BufferMode::Aborting, 0.0);
    } catch (const Util::Exception& e) {
        ZV_TRACE_ERROR(TraceInstance) << "Cannot start halt job " << static_cast<const void*>(haltJob_) << "!";
        const int code = e.getErrorNumber();
        return code > 0 && code <= static_cast<int>(Cds::MotionInterfaceResults::HighestResult)
                   ? static_cast<Cds::MotionInterfaceResults::Type>(code)
                   : Results::Failed;
    } catch (...) {
        ZV_TRACE_ERROR(TraceInstance) << "Cannot start halt job " << static_cast<const void*>(haltJob_) << "!";
        return Results::Failed;
    }
    // Started is not yet taken over: the halt job is prepared when it becomes the axis's
    // active job, and a preparation that fails lets the slave-channel job go on.
    haltWatched_.store(true, std::memory_order_relaxed);
    return Cds::MotionInterfaceResults::NoError;
}

bool SlaveChannel::isSlaveChannelJobRunningOnAxis() const
{
    return slaveChannelJob_ != nullptr && slaveChannelJob_->isActive() &&
           slaveAxis_->getActiveJob() == slaveChannelJob_ && !slaveAxis_->isSubsequentJobDifferentToIdleJob();
}

Cds::MotionInterfaceResults::Type SlaveChannel::takeFailureOfWatchedHalt()
{
    if (!isHaltWatched()) {
        return Cds::MotionInterfaceResults::NoError;
    }
    if (haltJob_ == nullptr) {
        stopWatchingHalt();
        return Cds::MotionInterfaceResults::NoError;
    }
    const JobState::Type state = haltJob_->getState();
    if (state == JobState::scheduledToBeExecuted) {
        return Cds::MotionInterfaceResults::NoError;
    }
    stopWatchingHalt();
    // A halt job replaced by a job the PLC started on the axis ends in error too, but then
    // that job follows the slave-channel job.
    if (state != JobState::error || !isSlaveChannelJobRunningOnAxis()) {
        return Cds::MotionInterfaceResults::NoError;
    }
    const Cds::MotionInterfaceResults::Type code = haltJob_->getMotionInterfaceErrorId();
    return code != Cds::MotionInterfaceResults::NoError ? code : Results::Failed;
}

void SlaveChannel::assignCurrentAxisMovementValuesToSlaveChannelJob()
{
    if (slaveChannelJob_ == nullptr) {
        throw RefPosGeneratorException_NullPointerAsObject("Cannot start a nullptr-job");
    }
    // The job takes the axis over where its positions move, as any job that takes over
    // from a move stretched to whole cycles does.
    slaveChannelJob_->setMovementValues(slaveAxis_->getCurrentMovementValuesOfPositions());
}

void SlaveChannel::triggerExternalError(Cds::MotionInterfaceResults::Type result,
                                        Cds::MotionInterfaceErrorSource::Type source)
{
    slaveAxis_->triggerExternalError("Slave MovementValuesSeenByAxis of MultiAxisGroup has gone in error", result,
                                     source);
}

void SlaveChannel::setJobState(JobState::Type state)
{
    if (slaveChannelJob_ != nullptr) {
        slaveChannelJob_->setJobState(state);
    }
}

void SlaveChannel::immediatePrepareAndChangeToSubsequentJob(double cycleTime, unsigned int cycleCounter)
{
    slaveAxis_->immediatePrepareAndChangeToSubsequentJob(cycleTime, cycleCounter);
}

void SlaveChannel::forceTermination(bool /*withError*/, Cds::MotionInterfaceResults::Type result)
{
    if (slaveChannelJob_ != nullptr) {
        slaveChannelJob_->endInError(result);
    }
}

// The PLC code goes on from these when the group takes the axis over: the velocity and
// acceleration its positions move at, not those a stretched move hands out. While the axis
// runs the group's job, the PLC code reads back the velocity and acceleration it wrote: the
// motion of the positions the axis goes on from where they differ is a job's that takes the
// slave over, not the code's (taken off as the axis added it, where it added any, so that
// nothing else it adds, a superimposed move's, is lost).
Physics::MovementValues SlaveChannel::getMovementValues() const
{
    Physics::MovementValues values = slaveAxis_->getCurrentMovementValuesOfPositions();
    const Physics::MovementValues handedOut = slaveAxis_->getCurrentMovementValues();
    const bool added = !(values.velocity == handedOut.velocity && values.acceleration == handedOut.acceleration);
    Physics::MovementValues written;
    Physics::MovementValues ofPositions;
    if (added && slaveChannelJob_ != nullptr && slaveAxis_->getActiveJob() == slaveChannelJob_ &&
        slaveChannelJob_->tookTheMotionOfPositionsInTheLastCycle(written, ofPositions)) {
        values.velocity = (values.velocity - ofPositions.velocity) + written.velocity;
        values.acceleration = (values.acceleration - ofPositions.acceleration) + written.acceleration;
    }
    return values;
}

void SlaveChannel::setPosition(double value, bool relative)
{
    if (relative) {
        slaveAxis_->setRelativePosition(value);
    } else {
        slaveAxis_->setAbsolutePosition(value, true);
    }
}

bool SlaveChannel::getSlaveChannelState() const
{
    if (slaveChannelJob_ == nullptr) {
        throw RefPosGeneratorException_NullPointerAsObject("getSlaveChannelState failed due to nullptr-pointer");
    }
    const JobState::Type state = slaveChannelJob_->getState();
    return state == JobState::executing || state == JobState::steady;
}

} // namespace RefValueChain
