#include "RefValueChain/MultiAxis/MultiAxisGroup.hpp"

#include "Cds/MultiAxisGroupPlcBypasserIf.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/SlaveChannelJob.hpp"
#include "RefValueChain/MultiAxis/MasterChannel.hpp"
#include "RefValueChain/MultiAxis/SlaveChannel.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/IdDistributorIf.hpp"
#include "Util/Trace.hpp"

#include <algorithm>
#include <exception>

namespace RefValueChain {

namespace {

constexpr int TraceInstance = 8;
constexpr const char* LockName = "multiAxisGroupLock";
constexpr unsigned short ParameterId = 0;
using Results = Cds::MotionInterfaceResults;

} // namespace

MultiAxisGroup::MultiAxisGroup(Os::OsFacadeIf& osFacade, Util::IdDistributorIf& idDistributor,
                               Cds::MultiAxisGroupPlcBypasserIf& bypasser,
                               Util::HandleManagerIf<MultiAxisElement>& handleManager)
    : MultiAxisElement(handleManager), osFacade_(osFacade), idDistributor_(idDistributor), bypasser_(bypasser),
      lock_(osFacade.createMutex(LockName))
{
}

MultiAxisGroup::~MultiAxisGroup()
{
    if (eventHandle_ != nullptr) {
        try {
            bypasser_.closeAndDeleteEventViaHandle(eventHandle_);
        } catch (const std::exception& e) {
            ZV_TRACE_ERROR(TraceInstance) << "MultiAxisGroup " << static_cast<const void*>(this)
                                          << ": event not closed: " << e.what();
        }
        eventHandle_ = nullptr;
    }
    deleteAllChannels();
    if (holdsEventId_) {
        try {
            idDistributor_.freeID(callbackEventId_);
        } catch (const std::exception& e) {
            ZV_TRACE_ERROR(TraceInstance) << "MultiAxisGroup: event id " << callbackEventId_
                                          << " not given back: " << e.what();
        }
    }
    if (lock_ != nullptr) {
        osFacade_.deleteMutex(lock_);
    }
}

void MultiAxisGroup::initialize(unsigned int componentId)
{
    componentId_ = componentId;
    const unsigned int eventId = idDistributor_.getFreeID();
    if (holdsEventId_) {
        idDistributor_.freeID(callbackEventId_);
    }
    callbackEventId_ = eventId;
    holdsEventId_ = true;
    if (eventHandle_ != nullptr) {
        void* const previous = eventHandle_;
        eventHandle_ = nullptr;
        bypasser_.closeAndDeleteEventViaHandle(previous);
    }
    eventHandle_ = bypasser_.getEventHandleByEventAndComponentId(callbackEventId_, componentId_);
}

// --- lock --------------------------------------------------------------------------------

void MultiAxisGroup::takeWorkOnChannelLock()
{
    if (lock_ == nullptr || lock_->lock() != 0) {
        throw RefPosGeneratorException_MultiAxisGroupChannelLock("takeMovementValuesChangeLock",
                                                                 Results::MultiAxisGroupChannelLock);
    }
}

void MultiAxisGroup::giveWorkOnChannelLock()
{
    if (lock_ == nullptr || lock_->unlock() != 0) {
        throw RefPosGeneratorException_MultiAxisGroupChannelLock("takeMovementValuesChangeLock",
                                                                 Results::MultiAxisGroupChannelLock);
    }
}

void MultiAxisGroup::giveLockAfterFailure() noexcept
{
    if (lock_ == nullptr || lock_->unlock() != 0) {
        ZV_TRACE_ERROR(TraceInstance) << "MultiAxisGroup: " << LockName << " not given after a failure";
    }
}

// --- channels ------------------------------------------------------------------------------

bool MultiAxisGroup::isActive() const noexcept
{
    const MultiAxisGroupState::Type state = getState();
    return state == JobState::scheduledToBeExecuted || state == JobState::executing || state == JobState::steady;
}

bool MultiAxisGroup::isAxisUsedByChannels(const AxisIf* axis)
{
    if (axis == nullptr) {
        throw AxisException_InvalidAxisHandle("For NULL-axes no check is possible!", 0);
    }
    for (const SlaveChannel* const channel : slaveChannels_) {
        if (channel->getSlaveAxis() == axis) {
            return true;
        }
    }
    for (const MasterChannel* const channel : masterChannels_) {
        if (channel->getMasterAxis() == axis) {
            return true;
        }
    }
    return false;
}

template <typename Channel, typename AxisOf>
void MultiAxisGroup::registerChannel(std::vector<Channel*>& channels, Channel* channel, const char* invalidPointerText,
                                     AxisOf axisOf)
{
    takeWorkOnChannelLock();
    try {
        if (channel == nullptr) {
            throw RefPosGeneratorInvalidHandle(invalidPointerText);
        }
        if (isActive()) {
            throw RefPosGeneratorException_InvalidOperationForActiveMultiAxisGroup(
                "Cannot add channel on active multi axis job!", Results::ChannelAddedToActiveMultiAxisGroup);
        }
        if (isAxisUsedByChannels(axisOf(*channel))) {
            throw RefPosGeneratorException_AxisAlreadyUsed("Axis is already used by other channel!");
        }
        channels.push_back(channel);
    } catch (...) {
        giveLockAfterFailure();
        throw;
    }
    giveWorkOnChannelLock();
}

void MultiAxisGroup::registerSlaveChannel(SlaveChannel* channel)
{
    registerChannel(slaveChannels_, channel, "Slave channel given with invalid pointer",
                    [](SlaveChannel& slave) { return slave.getSlaveAxis(); });
}

void MultiAxisGroup::registerMasterChannel(MasterChannel* channel)
{
    registerChannel(masterChannels_, channel, "Master channel given with invalid pointer",
                    [](MasterChannel& master) { return master.getMasterAxis(); });
}

namespace {

template <typename Channel>
void eraseChannel(std::vector<Channel*>& channels, const Channel* channel) noexcept
{
    for (auto entry = channels.begin(); entry != channels.end(); ++entry) {
        if (*entry == channel) {
            channels.erase(entry);
            return;
        }
    }
}

} // namespace

void MultiAxisGroup::unregisterSlaveChannel(const SlaveChannel* channel) noexcept
{
    if (lock_ == nullptr || lock_->lock() != 0) {
        ZV_TRACE_ERROR(TraceInstance) << "MultiAxisGroup: slave channel " << static_cast<const void*>(channel)
                                      << " not unregistered, " << LockName << " not taken";
        return;
    }
    eraseChannel(slaveChannels_, channel);
    giveLockAfterFailure();
}

void MultiAxisGroup::unregisterMasterChannel(const MasterChannel* channel) noexcept
{
    if (lock_ == nullptr || lock_->lock() != 0) {
        ZV_TRACE_ERROR(TraceInstance) << "MultiAxisGroup: master channel " << static_cast<const void*>(channel)
                                      << " not unregistered, " << LockName << " not taken";
        return;
    }
    eraseChannel(masterChannels_, channel);
    giveLockAfterFailure();
}

template <typename Channel>
std::vector<Channel*> MultiAxisGroup::copyUnderChannelLock(const std::vector<Channel*>& channels)
{
    takeWorkOnChannelLock();
    std::vector<Channel*> copy;
    try {
        copy = channels;
    } catch (...) {
        giveLockAfterFailure();
        throw;
    }
    giveWorkOnChannelLock();
    return copy;
}

std::vector<SlaveChannel*> MultiAxisGroup::getSlaveChannels() { return copyUnderChannelLock(slaveChannels_); }

std::vector<MasterChannel*> MultiAxisGroup::getMasterChannels() { return copyUnderChannelLock(masterChannels_); }

void MultiAxisGroup::deleteAllChannels() noexcept
{
    // The vectors are emptied before the channels go: a channel's destructor must not find
    // itself still listed.
    std::vector<SlaveChannel*> slaves;
    slaves.swap(slaveChannels_);
    std::vector<MasterChannel*> masters;
    masters.swap(masterChannels_);
    for (SlaveChannel* const channel : slaves) {
        delete channel;
    }
    for (MasterChannel* const channel : masters) {
        delete channel;
    }
}

void MultiAxisGroup::reactOnDeletionOfAxis(const AxisIf& deletedAxis)
{
    takeWorkOnChannelLock();
    for (auto entry = slaveChannels_.begin(); entry != slaveChannels_.end();) {
        if ((*entry)->getSlaveAxis() == &deletedAxis) {
            SlaveChannel* const channel = *entry;
            entry = slaveChannels_.erase(entry);
            delete channel;
        } else {
            ++entry;
        }
    }
    for (auto entry = masterChannels_.begin(); entry != masterChannels_.end();) {
        if ((*entry)->getMasterAxis() == &deletedAxis) {
            MasterChannel* const channel = *entry;
            entry = masterChannels_.erase(entry);
            delete channel;
        } else {
            ++entry;
        }
    }
    // Its count of followers goes with it.
    registeredMasters_.erase(std::remove(registeredMasters_.begin(), registeredMasters_.end(), &deletedAxis),
                             registeredMasters_.end());
    giveWorkOnChannelLock();
}

void MultiAxisGroup::reactOnStopAtOnceOfAxis(const AxisIf& axis, const char* /*what*/)
{
    takeWorkOnChannelLock();
    for (MasterChannel* const channel : masterChannels_) {
        if (channel->getMasterAxis() == &axis) {
            channel->invalidate();
        }
    }
    giveWorkOnChannelLock();
}

// --- start, halt, reset, destroy ------------------------------------------------------------

void MultiAxisGroup::start()
{
    if (isActive()) {
        throw RefPosGeneratorException_InvalidOperationForActiveMultiAxisGroup(
            "start not possible", Results::InvalidOperationForActiveMultiAxisGroup);
    }
    // The slave jobs are started and the masters registered on while the lock is given: no
    // task takes an axis's lock under the group's (see the header).
    std::vector<SlaveChannel*> slaves;
    try {
        takeWorkOnChannelLock();
    } catch (...) {
        state_ = JobState::idle;
        throw;
    }
    try {
        // The error of the run before is no longer this run's.
        state_ = JobState::scheduledToBeExecuted;
        errorId_ = Cds::MotionInterfaceResults::NoError;
        checkSlaveChannelsForStart();
        slaves = slaveChannels_;
        // The slave-channel jobs take over from the halts again.
        for (SlaveChannel* const channel : slaveChannels_) {
            channel->stopWatchingHalt();
        }
        haltsWatched_ = false;
        giveWorkOnChannelLock();
    } catch (...) {
        state_ = JobState::idle;
        giveLockAfterFailure();
        throw;
    }
    try {
        startSlaveChannelJobs(slaves);
    } catch (...) {
        state_ = JobState::idle;
        throw;
    }
    try {
        registerMagAsSlaveOnMaster();
        takeWorkOnChannelLock();
    } catch (...) {
        // A master refused the group as a follower (a logical encoder takes one absolute
        // follower only): the start is refused, and the slaves that took the group's job
        // stop as its halt stops them.
        const std::exception_ptr refusal = std::current_exception();
        state_ = JobState::idle;
        haltSlaveChannels(slaves);
        std::rethrow_exception(refusal);
    }
    prepared_ = false;
    loopCheckDone_ = false;
    giveWorkOnChannelLock();
}

void MultiAxisGroup::checkSlaveChannelsForStart() const
{
    if (slaveChannels_.empty()) {
        throw RefPosGeneratorException_NoSlaveChannelAssignedToMultiAxisGroup(
            "No Slave MovementValuesSeenByAxis present!", Results::NoSlaveChannelAssignedToMultiAxisGroup);
    }
    for (const SlaveChannel* const channel : slaveChannels_) {
        if (channel->getSlaveAxis()->isModulo()) {
            throw RefPosGeneratorException_ModuloAxisNotSupported("Modulo Axis not supported for Multi Axis Group");
        }
    }
}

void MultiAxisGroup::startSlaveChannelJobs(const std::vector<SlaveChannel*>& slaves)
{
    for (auto channel = slaves.begin(); channel != slaves.end(); ++channel) {
        try {
            (*channel)->startJob();
        } catch (...) {
            // The start is refused, whatever the slave refused it with (its axis's refusal
            // too: a group shown running would refuse every set-point of that slave), and
            // the group stays idle: the slaves that took the group's job before this one
            // was refused must not be left on it, with no group step to feed it. Their job
            // already replaced what they ran, so they stop as the group's halt would stop
            // them, once no step can prepare the run.
            const std::exception_ptr refusal = std::current_exception();
            takeWorkOnChannelLock();
            state_ = JobState::idle;
            giveWorkOnChannelLock();
            haltSlaveChannels(std::vector<SlaveChannel*>(slaves.begin(), channel));
            std::rethrow_exception(refusal);
        }
    }
}

void MultiAxisGroup::registerMagAsSlaveOnMaster()
{
    // The masters are read under the lock and told without it.
    std::vector<AxisIf*> masters;
    takeWorkOnChannelLock();
    try {
        for (MasterChannel* const channel : masterChannels_) {
            AxisIf* const master = channel->getMasterAxis();
            if (std::find(registeredMasters_.begin(), registeredMasters_.end(), master) == registeredMasters_.end()) {
                masters.push_back(master);
            }
        }
        registeredMasters_.reserve(registeredMasters_.size() + masters.size());
    } catch (...) {
        giveLockAfterFailure();
        throw;
    }
    giveWorkOnChannelLock();
    std::size_t registered = 0;
    try {
        for (AxisIf* const master : masters) {
            master->registerSynchronousMotion(Axis::FollowType::Absolute);
            ++registered;
        }
        takeWorkOnChannelLock();
    } catch (...) {
        // Registered on none of these: the masters before the one that refused would count a
        // follower for ever.
        masters.resize(registered);
        const std::exception_ptr refusal = std::current_exception();
        if (letGoOf(masters)) {
            ZV_TRACE_ERROR(TraceInstance) << "MultiAxisGroup " << static_cast<const void*>(this)
                                          << ": a master refused to let go after a refused registration";
        }
        std::rethrow_exception(refusal);
    }
    try {
        registeredMasters_.insert(registeredMasters_.end(), masters.begin(), masters.end());
    } catch (...) {
        giveLockAfterFailure();
        static_cast<void>(letGoOf(masters));
        throw;
    }
    giveWorkOnChannelLock();
}

void MultiAxisGroup::deregisterMagAsSlavefromMaster()
{
    std::vector<AxisIf*> masters;
    takeWorkOnChannelLock();
    masters.swap(registeredMasters_);
    giveWorkOnChannelLock();
    if (const std::exception_ptr failure = letGoOf(masters)) {
        std::rethrow_exception(failure);
    }
}

std::exception_ptr MultiAxisGroup::letGoOf(const std::vector<AxisIf*>& masters) noexcept
{
    // Every master is told, whichever refuses; the first refusal is the one reported.
    std::exception_ptr first;
    for (AxisIf* const master : masters) {
        try {
            master->deregisterSynchronousMotion(Axis::FollowType::Absolute);
        } catch (...) {
            ZV_TRACE_ERROR(TraceInstance) << "MultiAxisGroup " << static_cast<const void*>(this) << ": master "
                                          << static_cast<const void*>(master) << " did not let go of the group";
            if (!first) {
                first = std::current_exception();
            }
        }
    }
    return first;
}

void MultiAxisGroup::halt()
{
    // The masters are let go of and the halt jobs started after the lock is given: no task
    // takes an axis's lock under the group's (see the header).
    std::vector<SlaveChannel*> slaves;
    std::vector<AxisIf*> masters;
    takeWorkOnChannelLock();
    try {
        state_ = JobState::idle;
        slaves = slaveChannels_;
        masters.swap(registeredMasters_);
        errorId_ = Cds::MotionInterfaceResults::NoError;
    } catch (...) {
        giveLockAfterFailure();
        throw;
    }
    giveWorkOnChannelLock();
    const std::exception_ptr refusal = letGoOf(masters);
    haltSlaveChannels(slaves);
    if (refusal) {
        std::rethrow_exception(refusal);
    }
}

void MultiAxisGroup::haltSlaveChannels(const std::vector<SlaveChannel*>& slaves)
{
    bool watching = false;
    for (SlaveChannel* const channel : slaves) {
        if (channel == nullptr) {
            ZV_TRACE_ERROR(TraceInstance) << "Slave channel iterator points to NULL!";
            continue;
        }
        const Cds::MotionInterfaceResults::Type refused = channel->halt();
        watching = watching || channel->isHaltWatched();
        if (refused != Cds::MotionInterfaceResults::NoError && channel->isSlaveChannelJobRunningOnAxis()) {
            stopSlaveWhoseHaltFailed(*channel, refused);
        }
    }
    if (watching) {
        takeWorkOnChannelLock();
        haltsWatched_ = true;
        giveWorkOnChannelLock();
    }
}

void MultiAxisGroup::showFailedHalt(Cds::MotionInterfaceResults::Type result)
{
    takeWorkOnChannelLock();
    state_ = JobState::error;
    errorId_ = result;
    giveWorkOnChannelLock();
}

void MultiAxisGroup::stopSlaveWhoseHaltFailed(SlaveChannel& channel, Cds::MotionInterfaceResults::Type result)
{
    ZV_TRACE_ERROR(TraceInstance) << "MultiAxisGroup " << static_cast<const void*>(this) << ": slave axis "
                                  << static_cast<const void*>(channel.getSlaveAxis())
                                  << " not halted, error " << static_cast<unsigned int>(result);
    showFailedHalt(result);
    channel.triggerExternalError(result, Cds::MotionInterfaceErrorSource::FbMultiAxisGroup);
}

void MultiAxisGroup::watchHaltsOfSlaves()
{
    if (!haltsWatched_.load()) {
        return;
    }
    // One failed halt at a time: the error stop is raised without the lock. As in the step,
    // a failure of the lock shows in the group's state and does not leave the cycle.
    try {
        for (;;) {
            SlaveChannel* failed = nullptr;
            Cds::MotionInterfaceResults::Type result = Cds::MotionInterfaceResults::NoError;
            bool watching = false;
            takeWorkOnChannelLock();
            for (SlaveChannel* const channel : slaveChannels_) {
                result = channel->takeFailureOfWatchedHalt();
                if (result != Cds::MotionInterfaceResults::NoError) {
                    failed = channel;
                    break;
                }
                watching = watching || channel->isHaltWatched();
            }
            if (failed == nullptr) {
                haltsWatched_ = watching;
            }
            giveWorkOnChannelLock();
            if (failed == nullptr) {
                return;
            }
            stopSlaveWhoseHaltFailed(*failed, result);
        }
    } catch (const RefPosGeneratorException& e) {
        state_ = JobState::error;
        errorId_ = e.getResultCode();
    }
}

void MultiAxisGroup::resetMultiAxisGroup()
{
    takeWorkOnChannelLock();
    try {
        if (isActive()) {
            throw RefPosGeneratorException_InvalidOperationForActiveMultiAxisGroup(
                "reset not possible", Results::InvalidOperationForActiveMultiAxisGroup);
        }
    } catch (...) {
        giveLockAfterFailure();
        throw;
    }
    letGoOfEverything();
}

void MultiAxisGroup::destroyMultiAxisGroup()
{
    // The slave axes hear of it before the lock is taken (the lock order).
    triggerErrorOnActiveSlaveChannels();
    takeWorkOnChannelLock();
    letGoOfEverything();
}

void MultiAxisGroup::letGoOfEverything()
{
    // A group still registered on its masters (one in error keeps them) would leave them
    // counting a follower that no channel names any more: an encoder could never be
    // connected again, an axis never change its range. They are let go of after the lock.
    std::vector<AxisIf*> masters;
    try {
        state_ = JobState::idle;
        deleteAllChannels();
        masters.swap(registeredMasters_);
        loopCheckDone_ = false;
        errorId_ = Cds::MotionInterfaceResults::NoError;
    } catch (...) {
        giveLockAfterFailure();
        throw;
    }
    giveWorkOnChannelLock();
    if (const std::exception_ptr refusal = letGoOf(masters)) {
        std::rethrow_exception(refusal);
    }
}

void MultiAxisGroup::triggerErrorOnActiveSlaveChannels()
{
    for (SlaveChannel* const channel : getSlaveChannels()) {
        const SlaveChannelJob* const job = channel->getSlaveChannelJob();
        if (job != nullptr && job->isActive()) {
            channel->triggerExternalError(Results::MultiAxisGroupDestroyed,
                                          Cds::MotionInterfaceErrorSource::FbMultiAxisGroup);
        }
    }
}

void MultiAxisGroup::triggerExternalErrorOnAllSlaveChannels(Cds::MotionInterfaceResults::Type result,
                                                            Cds::MotionInterfaceErrorSource::Type source)
{
    if (!isActive()) {
        throw RefPosGeneratorException_InvalidOperationForInactiveMultiAxisGroup(
            "Can only stop running multi axis group", Results::InvalidOperationForInactiveMultiAxisGroup);
    }
    for (SlaveChannel* const channel : slaveChannels_) {
        channel->triggerExternalError(result, source);
    }
}

void MultiAxisGroup::resetAfterDone()
{
    ZV_TRACE_DEBUG(TraceInstance) << "react to reset cold on MultiaxisGroup " << static_cast<const void*>(this);
    bypasser_.resetAfterDone(eventHandle_, callbackEventId_, componentId_, ParameterId, &eventParameters_);
}

void MultiAxisGroup::unregisterPlcCodeFb()
{
    ZV_TRACE_DEBUG(TraceInstance) << "react to reset cold on MultiaxisGroup --> unregisterPlcCodeFb()";
    bypasser_.unregisterPlcCodeFb(eventHandle_, callbackEventId_, componentId_, ParameterId, &eventParameters_);
}

// --- cyclic step -----------------------------------------------------------------------------

void MultiAxisGroup::performCyclicCalculation(double cycleTime, unsigned int cycleCounter)
{
    watchHaltsOfSlaves();
    if (cycleCounter == lastCycleCounter_ || !isActive()) {
        return;
    }
    lastCycleCounter_ = cycleCounter;
    bool locked = false;
    bool done = false;
    try {
        // A loop is refused before any master calculates: a master that follows a slave
        // would calculate that slave inside the slave's own calculation.
        if (getState() == JobState::scheduledToBeExecuted) {
            checkIfAnyAddedMasterCreatesALoop();
        }
        calculateMasters(cycleTime, cycleCounter);
        takeWorkOnChannelLock();
        locked = true;
        if (getState() == JobState::scheduledToBeExecuted) {
            prepareRun();
            locked = false;
            giveWorkOnChannelLock();
            immediatePrepareAndChangeToSlaveChannelJobs(cycleTime, cycleCounter);
            takeWorkOnChannelLock();
            locked = true;
            // A halt in between ended the run just prepared.
            prepared_ = isActive();
        }
        if (prepared_) {
            if (!mastersSynchronizedThisCycle_) {
                updateMasterChannels();
            }
            mastersSynchronizedThisCycle_ = false;
            bypasser_.calculateMovement(eventHandle_, callbackEventId_, componentId_, ParameterId, &eventParameters_);
            if (eventParameters_.done != 0U) {
                state_ = JobState::done;
                setJobStateOfAllChannels(JobState::done);
                bypasser_.resetAfterDone(eventHandle_, callbackEventId_, componentId_, ParameterId,
                                         &eventParameters_);
                // Swapped, not copied: the cycle allocates nothing.
                mastersLetGoOfInTheCycle_.swap(registeredMasters_);
                done = true;
            } else {
                state_ = JobState::executing;
                setJobStateOfAllChannels(JobState::executing);
            }
        }
        locked = false;
        giveWorkOnChannelLock();
    } catch (const RefPosGeneratorException& e) {
        state_ = JobState::error;
        errorId_ = e.getResultCode();
        if (locked) {
            giveLockAfterFailure();
        }
    } catch (...) {
        if (locked) {
            giveLockAfterFailure();
        }
        throw;
    }
    if (done) {
        // The masters are let go of after the lock is given (see the header).
        const std::exception_ptr refusal = letGoOf(mastersLetGoOfInTheCycle_);
        mastersLetGoOfInTheCycle_.clear();
        if (refusal) {
            std::rethrow_exception(refusal);
        }
    }
}

void MultiAxisGroup::calculateMasters(double cycleTime, unsigned int cycleCounter)
{
    // Each master is read under the lock and calculates without it; the channels then take
    // their masters' values of the cycle.
    for (std::size_t i = 0;; ++i) {
        AxisIf* const master = masterAxisAt(i);
        if (master == nullptr) {
            return;
        }
        master->performCyclicCalculation(cycleTime, cycleCounter);
    }
}

void MultiAxisGroup::prepareRun()
{
    for (MasterChannel* const channel : masterChannels_) {
        channel->synchronizeToCalculatedAxis();
    }
    mastersSynchronizedThisCycle_ = true;
    for (SlaveChannel* const channel : slaveChannels_) {
        channel->assignCurrentAxisMovementValuesToSlaveChannelJob();
    }
    bypasser_.prepare(eventHandle_, callbackEventId_, componentId_, ParameterId, &eventParameters_);
    state_ = JobState::executing;
}

void MultiAxisGroup::immediatePrepareAndChangeToSlaveChannelJobs(double cycleTime, unsigned int cycleCounter)
{
    // Each slave is read under the lock and hands over without it: the job it runs may be
    // another group's slave-channel job, which gives its values under its own group's lock.
    // (A channel deleted meanwhile leaves its job in the pool until the cycle's sweep.)
    for (std::size_t i = 0;; ++i) {
        AxisIf* axis = nullptr;
        SlaveChannelJob* job = nullptr;
        takeWorkOnChannelLock();
        const bool listed = i < slaveChannels_.size();
        if (listed) {
            axis = slaveChannels_[i]->getSlaveAxis();
            job = slaveChannels_[i]->getSlaveChannelJob();
        }
        giveWorkOnChannelLock();
        if (!listed) {
            return;
        }
        if (job != nullptr && axis->getActiveJob() != job && job->getState() == JobState::scheduledToBeExecuted) {
            axis->immediatePrepareAndChangeToSubsequentJob(cycleTime, cycleCounter);
            job->setJobState(JobState::executing);
        }
    }
}

void MultiAxisGroup::updateMasterChannels()
{
    for (MasterChannel* const channel : masterChannels_) {
        channel->updateFromCalculatedAxis();
    }
}

void MultiAxisGroup::setJobStateOfAllChannels(JobState::Type state)
{
    for (SlaveChannel* const channel : slaveChannels_) {
        channel->setJobState(state);
    }
}

// --- loop check ------------------------------------------------------------------------------

void MultiAxisGroup::checkIfAnyAddedMasterCreatesALoop()
{
    if (loopCheckDone_) {
        return;
    }
    // The walk goes on into the masters' jobs, and through them into other groups, with this
    // group's lock given: a group walked into takes its own lock, never under this one's.
    try {
        takeWorkOnChannelLock();
        loopCheckWalking_ = LoopCheckWalk::FromThisGroup;
        giveWorkOnChannelLock();
        for (std::size_t i = 0;; ++i) {
            AxisIf* const master = masterAxisAt(i);
            if (master == nullptr) {
                break;
            }
            checkIfGivenMasterCreatesALoop(master);
        }
        takeWorkOnChannelLock();
        loopCheckWalking_ = LoopCheckWalk::None;
        loopCheckDone_ = true;
        giveWorkOnChannelLock();
    } catch (const RefPosGeneratorException& e) {
        endLoopCheckWalk(LoopCheckWalk::None);
        state_ = JobState::error;
        if (dynamic_cast<const RefPosGeneratorInvalidCascading*>(&e) != nullptr ||
            dynamic_cast<const RefPosGeneratorException_MultiAxisGroupChannelLock*>(&e) != nullptr) {
            errorId_ = e.getResultCode();
        }
        throw;
    } catch (...) {
        endLoopCheckWalk(LoopCheckWalk::None);
        state_ = JobState::error;
        throw;
    }
}

void MultiAxisGroup::checkIfGivenMasterCreatesALoop(AxisIf* master)
{
    if (master == nullptr) {
        return;
    }
    for (std::size_t i = 0;; ++i) {
        AxisIf* const slaveAxis = slaveAxisAt(i);
        if (slaveAxis == nullptr) {
            return;
        }
        if (slaveAxis == master) {
            throw RefPosGeneratorInvalidCascading("Creating loops with following jobs is not permitted!");
        }
        continueLoopCheckIntoJobsOf(*master, slaveAxis);
    }
}

void MultiAxisGroup::continueLoopCheckIntoJobsOf(const AxisIf& master, const RefChainElementIf* origin)
{
    if (master.isActiveJobDifferentToIdleJob()) {
        if (const MotionJobIf* const active = master.getActiveJob()) {
            active->continueRecursiveLoopCheck(origin, false);
        }
    }
    if (master.isSubsequentJobDifferentToIdleJob()) {
        if (const MotionJobIf* const subsequent = master.getSubsequentJob()) {
            subsequent->continueRecursiveLoopCheck(origin, true);
        }
    }
}

void MultiAxisGroup::continueRecursiveLoopCheck(const RefChainElementIf* origin, bool throughSubsequentJob)
{
    takeWorkOnChannelLock();
    // A walk that began at this group's masters and reached one of this group's own jobs went
    // through one of its slaves: the slave follows itself, even where no master on the way is
    // that slave (a logical encoder shows its master's job as its own).
    if (loopCheckWalking_ == LoopCheckWalk::FromThisGroup) {
        giveLockAfterFailure();
        throw RefPosGeneratorInvalidCascading("Creating loops with following jobs is not permitted!");
    }
    // A walk that comes back to this group without having met its origin is already
    // looking at everything it would find here from further up: going on would never end.
    // Only a walk through active jobs looks beyond the masters, so it may follow one that
    // looked at the masters alone.
    const bool walkedAlready = loopCheckWalking_ == LoopCheckWalk::ThroughActiveJobs ||
                               (loopCheckWalking_ == LoopCheckWalk::MastersOnly && throughSubsequentJob);
    if (walkedAlready) {
        giveWorkOnChannelLock();
        return;
    }
    const LoopCheckWalk outerWalk = loopCheckWalking_;
    loopCheckWalking_ = throughSubsequentJob ? LoopCheckWalk::MastersOnly : LoopCheckWalk::ThroughActiveJobs;
    // The walk goes on with the lock given, as from the group where it began.
    try {
        giveWorkOnChannelLock();
        for (std::size_t i = 0;; ++i) {
            AxisIf* const master = masterAxisAt(i);
            if (master == nullptr) {
                break;
            }
            if (static_cast<const RefChainElementIf*>(master) == origin) {
                throw RefPosGeneratorInvalidCascading("Creating loops with following jobs is not permitted!");
            }
            if (!throughSubsequentJob) {
                continueLoopCheckIntoJobsOf(*master, origin);
            }
        }
        takeWorkOnChannelLock();
        loopCheckWalking_ = outerWalk;
        giveWorkOnChannelLock();
    } catch (...) {
        endLoopCheckWalk(outerWalk);
        throw;
    }
}

void MultiAxisGroup::endLoopCheckWalk(LoopCheckWalk walk) noexcept
{
    if (lock_ == nullptr || lock_->lock() != 0) {
        // Only the motion task walks: the mark is its own to set back.
        ZV_TRACE_ERROR(TraceInstance) << "MultiAxisGroup: " << LockName << " not taken to end a loop check";
        loopCheckWalking_ = walk;
        return;
    }
    loopCheckWalking_ = walk;
    giveLockAfterFailure();
}

AxisIf* MultiAxisGroup::masterAxisAt(std::size_t index)
{
    takeWorkOnChannelLock();
    AxisIf* const axis = index < masterChannels_.size() ? masterChannels_[index]->getMasterAxis() : nullptr;
    giveWorkOnChannelLock();
    return axis;
}

AxisIf* MultiAxisGroup::slaveAxisAt(std::size_t index)
{
    takeWorkOnChannelLock();
    AxisIf* const axis = index < slaveChannels_.size() ? slaveChannels_[index]->getSlaveAxis() : nullptr;
    giveWorkOnChannelLock();
    return axis;
}

} // namespace RefValueChain
