/*
 * Joins the PLC side to the motion kernel: it owns the factories, handle tables and managers and
 * passes calls on to them. It is built in two steps: createInstance makes what needs no bus, then
 * initStep2 makes the axis factory and the chain manager, without which requireManager throws. The
 * interaction lock keeps user calls and the cyclic calculation apart; the list lock, taken inside
 * it by the cycle, covers the monitors and the last cycle's time and number. Callback events have
 * a table and a lock of their own. The destructor takes everything down in the order of who refers
 * to whom.
 */
#include "RefValueChain/RefValueChainFacade.hpp"

#include "Cds/CdsEventManagerIf.hpp"
#include "Cds/CustomJobPlcBypasser.hpp"
#include "Cds/MultiAxisGroupPlcBypasser.hpp"
#include "RefValueChain/Axis/AxisFactory.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Axis/AxisMovementMonitor.hpp"
#include "RefValueChain/Cam/CamInAlgorithmManager.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobManager.hpp"
#include "RefValueChain/Jobs/RefPosGeneratorFactory.hpp"
#include "RefValueChain/Jobs/SlaveChannelJob.hpp"
#include "RefValueChain/MultiAxis/MasterChannel.hpp"
#include "RefValueChain/MultiAxis/MultiAxisElement.hpp"
#include "RefValueChain/MultiAxis/MultiAxisGroup.hpp"
#include "RefValueChain/MultiAxis/SlaveChannel.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "RefValueChain/RefValueChainManager.hpp"
#include "Util/EventIdentifier.hpp"
#include "Util/HandleManager.hpp"
#include "Util/IdDistributorIf.hpp"
#include "Util/Trace.hpp"

#include <algorithm>
#include <iostream>
#include <new>
#include <type_traits>
#include <utility>

namespace RefValueChain {

namespace {

constexpr int TraceInstance = 8;
constexpr const char* InteractionMutexName = "userTaskToRtpInteractionMutex";
constexpr const char* CallbackEventMutexName = "callbackEventIdMutex";
constexpr const char* NoManagerText = "chainElementManager is NULL";

// Gives null instead of std::bad_alloc when memory runs out; initializeMembers checks for that and
// throws. The factory gets both bypassers by reference, so they have to exist before it and
// outlive it.
RefPosGeneratorFactoryIf* buildRefPosGeneratorFactory(Util::IdDistributorIf& idDistributor,
                                                      Cds::CustomJobPlcBypasserIf& customJobBypasser,
                                                      Cds::MultiAxisGroupPlcBypasserIf& multiAxisGroupBypasser) noexcept
{
    return new (std::nothrow) RefPosGeneratorFactory(idDistributor, customJobBypasser, multiAxisGroupBypasser);
}

// Needs the bus, which is known only in initStep2, so this factory is made there and not with the
// other members.
AxisFactoryIf* buildAxisFactory(Os::OsFacadeIf& osFacade, MotionBus::BusIf& bus) noexcept
{
    return new (std::nothrow) AxisFactory(osFacade, bus);
}


// Takes the pointer by reference so that the member itself becomes null. Deleting null does
// nothing, so the destructor can call this for each member even when initializeMembers stopped
// halfway.
template <typename T>
void deleteMember(T*& member) noexcept
{
    delete member;
    member = nullptr;
}

} // namespace

// The pair used when the caller of createInstance brings no builders. A caller may pass its own
// pair; an entry that is null counts like a factory that could not be made and ends in an
// exception.
RefValueChainFacade::Builders RefValueChainFacade::defaultBuilders() noexcept
{
    return Builders{&buildRefPosGeneratorFactory, &buildAxisFactory};
}

RefValueChainFacadeIf* RefValueChainFacade::createInstance(Os::OsFacadeIf& osFacade,
                                                           Cds::CdsEventManagerIf& eventManager,
                                                           Util::IdDistributorIf& idDistributor)
{
    return createInstance(osFacade, eventManager, idDistributor, defaultBuilders());
}

// Returns an object that the caller owns, or throws and leaves nothing behind. The axis side is
// still absent in the result: calls that go through requireManager throw until initStep2 has run.
RefValueChainFacadeIf* RefValueChainFacade::createInstance(Os::OsFacadeIf& osFacade,
                                                           Cds::CdsEventManagerIf& eventManager,
                                                           Util::IdDistributorIf& idDistributor,
                                                           const Builders& builders)
{
    auto* const facade = new RefValueChainFacade(osFacade, eventManager, idDistributor, builders);
    try {
        // Kept out of the constructor on purpose of cleanup: the object is complete by now, so the
        // delete below runs the destructor, which frees the members made so far. An exception
        // inside the constructor would not run it.
        facade->initializeMembers();
    } catch (...) {
        delete facade;
        throw;
    }
    return facade;
}

// Neither mutex is checked here. A null one shows at the first attempt to lock or unlock it, which
// then throws, and the destructor skips it.
RefValueChainFacade::RefValueChainFacade(Os::OsFacadeIf& osFacade, Cds::CdsEventManagerIf& eventManager,
                                         Util::IdDistributorIf& idDistributor, const Builders& builders)
    : osFacade_(osFacade),
      cdsEventManager_(eventManager),
      idDistributor_(idDistributor),
      userTaskToRtpInteractionMutex_(osFacade.createMutex(InteractionMutexName)),
      builders_(builders),
      callbackEventMutex_(osFacade.createMutex(CallbackEventMutexName))
{
}

// The order follows the references: bypassers before the generator factory, handle tables and
// factory before the job manager, factory before the cam manager. Each step throws at once when it
// yields null, so a later step never dereferences a missing member. Members after the failed one
// keep their null, which the destructor relies on.
void RefValueChainFacade::initializeMembers()
{
    customJobPlcBypasser_ = new (std::nothrow) Cds::CustomJobPlcBypasser(cdsEventManager_);
    if (customJobPlcBypasser_ == nullptr) {
        throw RefPosGeneratorException("Generation of customJobPlcBypasser resulted in NULL-pointer");
    }
    multiAxisGroupPlcBypasser_ = new (std::nothrow) Cds::MultiAxisGroupPlcBypasser(cdsEventManager_);
    if (multiAxisGroupPlcBypasser_ == nullptr) {
        throw RefPosGeneratorException("Generation of multiAxisGroupPlcBypasser resulted in NULL-pointer");
    }
    // A missing builder is not an error of its own: the member stays null and the check below
    // reports it like a failed allocation.
    if (builders_.refPosGeneratorFactory != nullptr) {
        refPosGeneratorFactory_ =
            builders_.refPosGeneratorFactory(idDistributor_, *customJobPlcBypasser_, *multiAxisGroupPlcBypasser_);
    }
    if (refPosGeneratorFactory_ == nullptr) {
        throw RefPosGeneratorException("Generation of refPosGeneratorFactory resulted in NULL-pointer!");
    }
    axisManager_ = new (std::nothrow) Util::HandleManager<AxisIf>(osFacade_);
    if (axisManager_ == nullptr) {
        throw RefPosGeneratorException("Generation of axisManager resulted in NULL-pointer!");
    }
    axisMovementMonitorManager_ = new (std::nothrow) Util::HandleManager<AxisMovementMonitor>(osFacade_);
    if (axisMovementMonitorManager_ == nullptr) {
        throw RefPosGeneratorException("Generation of axisMovementMonitorManager resulted in NULL-pointer!");
    }
    motionJobHandleManager_ = new (std::nothrow) Util::HandleManager<MotionJobIf>(osFacade_);
    if (motionJobHandleManager_ == nullptr) {
        throw RefPosGeneratorException("Generation of motionJobHandleManager resulted in NULL-pointer!");
    }
    multiAxisElementHandleManager_ = new (std::nothrow) Util::HandleManager<MultiAxisElement>(osFacade_);
    if (multiAxisElementHandleManager_ == nullptr) {
        throw RefPosGeneratorException("Generation of multiAxisElementHandleManager resulted in NULL-pointer!");
    }
    // Takes the generator factory and the job handle table by reference, which is why it comes
    // after both and is deleted before both.
    motionJobManager_ = new (std::nothrow)
        MotionJobManager(*refPosGeneratorFactory_, *motionJobHandleManager_, osFacade_, idDistributor_);
    if (motionJobManager_ == nullptr) {
        throw RefPosGeneratorException("Generation of MotionJobManager resulted in NULL-pointer!");
    }
    camInAlgorithmManager_ = new (std::nothrow) CamInAlgorithmManager(*refPosGeneratorFactory_, osFacade_);
    if (camInAlgorithmManager_ == nullptr) {
        throw RefPosGeneratorException("Generation of CamInAlgorithmManager resulted in NULL-pointer!");
    }
}

RefValueChainFacade::~RefValueChainFacade()
{
    // Every axis ends its job chains first, so that no job is in a chain or follows a
    // master any more; then the jobs go, which may still refer to their masters, and only
    // then the axes.
    deleteAllMultiAxisGroups();
    endJobChainsOfAllAxes();
    // Goes before the handle table and the generator factory, to which it was given references.
    deleteMember(motionJobManager_);
    deleteMember(motionJobHandleManager_);
    deleteMember(axisMovementMonitorManager_);
    deleteMember(axisManager_);
    deleteMember(multiAxisElementHandleManager_);
    deleteMember(chainElementManager_);
    // Was given references to the two bypassers, so it has to go before them.
    deleteMember(refPosGeneratorFactory_);
    deleteMember(axisFactory_);
    deleteMember(customJobPlcBypasser_);
    deleteMember(multiAxisGroupPlcBypasser_);
    deleteMember(camInAlgorithmManager_);
    // The mutexes came from osFacade_ and go back to it instead of through delete. They are
    // released last, after the members whose destruction could still lead back into a facade call.
    if (callbackEventMutex_ != nullptr) {
        osFacade_.deleteMutex(callbackEventMutex_);
    }
    if (userTaskToRtpInteractionMutex_ != nullptr) {
        osFacade_.deleteMutex(userTaskToRtpInteractionMutex_);
    }
}

// Deletes one group per pass and then searches from the start again, because a deletion removes
// the group and its channels from the table that is being walked. With two groups and their
// channels in the table, the first pass deletes one group, the second the other, and the third
// finds none and returns.
void RefValueChainFacade::deleteAllMultiAxisGroups() noexcept
{
    // Null when initializeMembers failed before this table was made; then no group can exist
    // either.
    if (multiAxisElementHandleManager_ == nullptr) {
        return;
    }
    // Each group takes its channels with it; the table only loses what leaves it.
    for (;;) {
        MultiAxisElement* group = nullptr;
        for (MultiAxisElement* const element : *multiAxisElementHandleManager_) {
            if (element != nullptr && element->getType() == MultiAxisElement::TypeGroup) {
                group = element;
                break;
            }
        }
        if (group == nullptr) {
            return;
        }
        try {
            // The chain manager exists only after initStep2; without it the group is deleted
            // directly.
            if (chainElementManager_ != nullptr) {
                chainElementManager_->deleteMultiAxisGroup(dynamic_cast<MultiAxisGroup*>(group));
            } else {
                delete group;
            }
        } catch (const std::exception& e) {
            ZV_TRACE_ERROR(TraceInstance) << "Multi-axis group " << static_cast<const void*>(group)
                                          << " deleted after a failure: " << e.what();
            // Still in the table: it goes now, or the walk would meet it again.
            if (std::find(multiAxisElementHandleManager_->begin(), multiAxisElementHandleManager_->end(), group) !=
                multiAxisElementHandleManager_->end()) {
                delete group;
            }
        }
    }
}

// Called from the destructor, so a failing axis is traced and the loop goes on: the remaining axes
// still have to end their chains before the jobs are deleted.
void RefValueChainFacade::endJobChainsOfAllAxes() noexcept
{
    // The table is missing if initializeMembers threw before making it, and then there are no
    // axes.
    if (axisManager_ == nullptr) {
        return;
    }
    for (AxisIf* const axis : *axisManager_) {
        try {
            axis->prepareForDeletion();
        } catch (const std::exception& e) {
            ZV_TRACE_ERROR(TraceInstance) << "Axis " << static_cast<const void*>(axis)
                                          << " could not end its jobs: " << e.what();
        }
    }
}

// --- axes ------------------------------------------------------------------------------

AxisIf* RefValueChainFacade::createAxis(Axes::Type type) { return requireManager().createAxis(type); }

AxisIf* RefValueChainFacade::getAxisByHandle(const Util::Handle<AxisIf>& handle) const
{
    return requireManager().getAxisByHandle(handle);
}

Util::Handle<AxisIf> RefValueChainFacade::getHandleOfAxis(const AxisIf* axis) const
{
    return requireManager().getHandleOfAxis(axis);
}

void RefValueChainFacade::deleteAxis(AxisIf* axis) { requireManager().deleteAxis(axis); }

// Works only after initStep2, which supplies the local bus. Both checks come before setBus, so a
// refused call leaves the axis on the bus it had.
void RefValueChainFacade::switchAxisToControllerInternalBus(AxisIf* axis)
{
    if (axis == nullptr) {
        throw RefPosGeneratorException_NullPointerAsObject("Axis object is null");
    }
    if (localBus_ == nullptr) {
        throw RefPosGeneratorException("LocalBusInst is a NULL-pointer!");
    }
    axis->setBus(localBus_);
}

// --- axis movement monitors --------------------------------------------------------------

template <typename Operation>
auto RefValueChainFacade::withMonitor(std::uint32_t monitorHandle, Operation operation) const
{
    // Comes before the lock, so a call made before initStep2 throws with nothing to give back.
    RefValueChainManager& manager = requireManager();
    manager.lockMutexForSafeModifyOfRefChainElementList();
    // Tells the handler below whether the lock still has to be given back. It is cleared just
    // before each unlock, so that an unlock that throws is not followed by a second one.
    bool locked = true;
    try {
        // The handle is resolved under the lock. Deletion by handle takes the same lock, so it
        // cannot remove the monitor between this lookup and the end of the operation.
        AxisMovementMonitor* const monitor =
            manager.getAxisMovementMonitorByHandle(Util::Handle<AxisMovementMonitor>(monitorHandle));
        // A void result cannot be kept in a variable, so operations without a result need a branch
        // of their own.
        if constexpr (std::is_void_v<decltype(operation(monitor))>) {
            operation(monitor);
            locked = false;
            manager.unlockMutexForSafeModifyOfRefChainElementList();
        } else {
            // Held in a local so that the lock can be given back before returning. Plain auto
            // drops a reference, so the caller gets a copy taken under the lock and not a view of
            // a value that the next cycle overwrites.
            auto result = operation(monitor);
            locked = false;
            manager.unlockMutexForSafeModifyOfRefChainElementList();
            return result;
        }
    } catch (...) {
        if (locked) {
            unlockListAfterFailure();
        }
        throw;
    }
}

void RefValueChainFacade::axisMovementMonitorConnectToMaster(std::uint32_t monitorHandle, std::uint32_t axisHandle)
{
    // Under the list lock the last cycle number is that of the last calculated cycle: the
    // master's values the monitor takes over are those of that cycle.
    withMonitor(monitorHandle, [this, axisHandle](AxisMovementMonitor* monitor) {
        monitor->connectToMaster(getAxisByHandle(Util::Handle<AxisIf>(axisHandle)),
                                 lastCycleNumber_.load(std::memory_order_relaxed));
    });
}

AxisMovementMonitor* RefValueChainFacade::axisMovementMonitorCreate()
{
    return requireManager().createAxisMovementMonitor();
}

Util::Handle<AxisMovementMonitor> RefValueChainFacade::axisMovementMonitorGetHandle(
    const AxisMovementMonitor* monitor) const
{
    return requireManager().getHandleOfAxisMovementMonitor(monitor);
}

AxisMovementMonitor* RefValueChainFacade::axisMovementMonitorGetByHandle(
    const Util::Handle<AxisMovementMonitor>& handle) const
{
    return requireManager().getAxisMovementMonitorByHandle(handle);
}

void RefValueChainFacade::axisMovementMonitorDeleteByHandle(std::uint32_t monitorHandle)
{
    // withMonitor has already made sure that the chain manager exists and holds its list lock, so
    // the member is used here without another check.
    withMonitor(monitorHandle,
                [this](AxisMovementMonitor* monitor) { chainElementManager_->deleteAxisMovementMonitor(monitor); });
}

void RefValueChainFacade::axisMovementMonitorDisconnectFromMaster(std::uint32_t monitorHandle)
{
    withMonitor(monitorHandle, [](AxisMovementMonitor* monitor) { monitor->disconnectFromMaster(); });
}

double RefValueChainFacade::axisMovementMonitorGetAcceleration(std::uint32_t monitorHandle) const
{
    // Time and number must belong to the same cycle. The cycle stores both under the list lock,
    // which is held here, so relaxed loads are enough: after a cycle with 0.002 s and number 500
    // this passes 0.002 and 500, and number 501 cannot slip in between the two loads.
    return withMonitor(monitorHandle, [this](AxisMovementMonitor* monitor) {
        return monitor->getCurrentAccelerationAfterUpdate(lastCycleTime_.load(std::memory_order_relaxed),
                                                          lastCycleNumber_.load(std::memory_order_relaxed));
    });
}

bool RefValueChainFacade::axisMovementMonitorGetError(std::uint32_t monitorHandle) const
{
    return withMonitor(monitorHandle, [](AxisMovementMonitor* monitor) { return monitor->getError(); });
}

double RefValueChainFacade::axisMovementMonitorGetPosition(std::uint32_t monitorHandle) const
{
    // Although the method is const, the read may bring the monitor and its master up to the last
    // cycle number, so it needs the lock as much as a writing call does.
    return withMonitor(monitorHandle, [this](AxisMovementMonitor* monitor) {
        return monitor->getCurrentPositionAfterUpdate(lastCycleTime_.load(std::memory_order_relaxed),
                                                      lastCycleNumber_.load(std::memory_order_relaxed));
    });
}

Cds::MotionInterfaceResults::Type RefValueChainFacade::axisMovementMonitorGetResult(std::uint32_t monitorHandle) const
{
    return withMonitor(monitorHandle, [](AxisMovementMonitor* monitor) { return monitor->getResult(); });
}

double RefValueChainFacade::axisMovementMonitorGetVelocity(std::uint32_t monitorHandle) const
{
    return withMonitor(monitorHandle, [this](AxisMovementMonitor* monitor) {
        return monitor->getCurrentVelocityAfterUpdate(lastCycleTime_.load(std::memory_order_relaxed),
                                                      lastCycleNumber_.load(std::memory_order_relaxed));
    });
}

bool RefValueChainFacade::axisMovementMonitorIsConnected(std::uint32_t monitorHandle) const
{
    return withMonitor(monitorHandle, [](AxisMovementMonitor* monitor) { return monitor->isConnected(); });
}

void RefValueChainFacade::axisMovementMonitorSetPosition(std::uint32_t monitorHandle, bool relative, double value)
{
    withMonitor(monitorHandle,
                [relative, value](AxisMovementMonitor* monitor) { monitor->setPosition(relative, value); });
}

// --- multi-axis groups, channels, cam calculation ---------------------------------------

MultiAxisGroup* RefValueChainFacade::createMultiAxisGroup(std::uint32_t componentId)
{
    // The group is given the id distributor, the bypasser and the element table. The last two
    // belong to the facade, so the destructor deletes all groups before them.
    RefValueChainManager& manager = requireManager();
    MultiAxisGroup* const group =
        manager.createMultiAxisGroup(idDistributor_, *multiAxisGroupPlcBypasser_, *multiAxisElementHandleManager_);
    try {
        // Runs when the group already exists in the kernel, so a failure has to be undone through
        // the manager. The exception is passed on afterwards, and the caller never holds a group
        // whose initialization failed.
        group->initialize(componentId);
    } catch (...) {
        // A group without its event can never reach PLC code.
        manager.deleteMultiAxisGroup(group);
        throw;
    }
    return group;
}

JobState::Type RefValueChainFacade::getMultiAxisGroupState(MultiAxisGroup* group) const
{
    if (group == nullptr) {
        ZV_TRACE_ERROR(TraceInstance) << "MultiAxisGroup corresponding to given handle is NULL";
        throw RefPosGeneratorException_NullPointerAsObject("MultiAxisGroup corresponding to given handle is NULL");
    }
    return group->getState();
}

// Asks the element table directly, so unlike the calls for axes it does not depend on initStep2.
Util::Handle<MultiAxisElement> RefValueChainFacade::getHandleOfMultiAxisElement(MultiAxisElement* element) const
{
    return multiAxisElementHandleManager_->getHandle(element);
}

void RefValueChainFacade::deleteMultiAxisGroup(MultiAxisGroup* group) { requireManager().deleteMultiAxisGroup(group); }

namespace {

// Turns a channel pointer into its job or throws, so the callers need no null checks of their own.
// The job pointer starts as null and is set by SlaveChannel::initialze, hence the second check.
SlaveChannelJob& requireSlaveChannelJob(const SlaveChannel* channel)
{
    if (channel == nullptr) {
        ZV_TRACE_ERROR(TraceInstance) << "Slave channel corresponding to given handle is NULL";
        throw RefPosGeneratorException_NullPointerAsObject("Slave channel object is null");
    }
    SlaveChannelJob* const job = channel->getSlaveChannelJob();
    if (job == nullptr) {
        ZV_TRACE_ERROR(TraceInstance) << "SlaveChannelJob  is NULL";
        throw RefPosGeneratorException_NullPointerAsObject("Slave channel job object is null");
    }
    return *job;
}

// Runs operation() under the group's lock, so that a PLC task never meets the group's step
// halfway (the lock is recursive: PLC code inside the step's post takes it again).
template <typename Operation>
auto underGroupLock(MultiAxisGroup& group, Operation operation)
{
    // Stands outside the try: if the lock cannot be taken, the exception leaves at once and no
    // handler tries to give back a lock that is not held.
    group.takeWorkOnChannelLock();
    try {
        if constexpr (std::is_void_v<decltype(operation())>) {
            operation();
            group.giveWorkOnChannelLock();
        } else {
            // The result is stored before the lock is given back, so it is worked out completely
            // under the lock.
            auto result = operation();
            group.giveWorkOnChannelLock();
            return result;
        }
    } catch (const RefPosGeneratorException_MultiAxisGroupChannelLock&) {
        // Taken as a failure of the give above. A second give is not tried.
        throw;
    } catch (...) {
        try {
            // A failure to give the lock back is just traced here, so that the caller receives the
            // exception of the operation and not that of the lock.
            group.giveWorkOnChannelLock();
        } catch (const std::exception& e) {
            ZV_TRACE_ERROR(TraceInstance) << e.what() << " after a failed slave channel operation";
        }
        throw;
    }
}

} // namespace

Cds::MotionInterfaceResults::Type RefValueChainFacade::setMovementValuesOfSlaveChannel(
    SlaveChannel* channel, Physics::MovementValues values)
{
    // Checked before the lock, because the group whose lock is needed is reached through the
    // channel.
    SlaveChannelJob& job = requireSlaveChannelJob(channel);
    return underGroupLock(*channel->getGroup(), [&job, &values] {
        // Read under the group's lock together with the write below, so the group's step cannot
        // change the state between the check and the write.
        const JobState::Type state = job.getState();
        // A job that is aborted, or already scheduled to be, takes no more set-points; the PLC
        // code learns this by a result code and not by an exception.
        if (state == JobState::scheduledToBeAborted || state == JobState::aborted) {
            return Cds::MotionInterfaceResults::SlaveChannelJobAborted;
        }
        // Passes on the code with which the job failed, so the PLC code sees the cause and not a
        // general refusal.
        if (state == JobState::error) {
            return job.getMotionInterfaceErrorId();
        }
        return job.setMovementValues(values) ? Cds::MotionInterfaceResults::NoError
                                             : Cds::MotionInterfaceResults::SlaveChannelValuesRefused;
    });
}

Cds::MotionInterfaceResults::Type RefValueChainFacade::setPositionOnSlaveChannel(SlaveChannel* channel,
                                                                                 double position, bool relative)
{
    // Called for its checks alone: a null channel or a channel without a job throws here, before
    // the channel is used. Failures of this method therefore arrive as exceptions, and the only
    // result it returns is NoError.
    requireSlaveChannelJob(channel);
    channel->setPosition(position, relative);
    return Cds::MotionInterfaceResults::NoError;
}

Physics::MovementValues RefValueChainFacade::getMovementValuesOfSlaveChannel(SlaveChannel* channel) const
{
    // The values come from the axis, yet a job is demanded as well, so a channel that was never
    // initialized gives an exception and not values.
    requireSlaveChannelJob(channel);
    return channel->getMovementValues();
}

MultiAxisElement* RefValueChainFacade::convertHandleToPointer(const Util::Handle<MultiAxisElement>& handle) const
{
    return multiAxisElementHandleManager_->convertHandleToPointer(handle);
}

void RefValueChainFacade::resetMultiAxisGroup(MultiAxisGroup* group)
{
    if (group == nullptr) {
        throw RefPosGeneratorException_NullPointerAsObject("MultiAxisGroup corresponding to given handle is NULL");
    }
    group->resetMultiAxisGroup();
}

namespace {

// The checks of a channel's group and axis, in the order in which they refuse.
template <typename ConvertAxis>
std::pair<MultiAxisGroup*, AxisIf*> checkChannelArguments(MultiAxisElement* element, ConvertAxis convertAxis)
{
    // The type tag is compared first and the cast done only for a group, so a null element, a
    // channel and a failed cast all end as null and give the same exception.
    auto* const group = element != nullptr && element->getType() == MultiAxisElement::TypeGroup
                            ? dynamic_cast<MultiAxisGroup*>(element)
                            : nullptr;
    if (group == nullptr) {
        throw RefPosGeneratorInvalidHandle("Handle cannot be converted into MultiAxisGroup object");
    }
    // The axis comes through a callable so that its handle is resolved only after the group has
    // passed. If both handles are bad, the caller gets the group's message.
    AxisIf* const axis = convertAxis();
    if (axis == nullptr) {
        throw RefPosGeneratorInvalidHandle("Handle cannot be converted into appropriate slave axis");
    }
    return {group, axis};
}

// A channel that its group refused would otherwise stay in the element table for good: it
// goes (and leaves the table by its destruction) before the failure reaches the caller.
template <typename Channel, typename Register>
Channel* registerOrDelete(Channel* channel, Register registerChannel)
{
    try {
        registerChannel(*channel);
    } catch (...) {
        delete channel;
        throw;
    }
    return channel;
}

} // namespace

SlaveChannel* RefValueChainFacade::createSlaveChannel(const Util::Handle<AxisIf>& axisHandle,
                                                      const Util::Handle<MultiAxisElement>& groupHandle)
{
    // The axis lookup runs through the chain manager, so no channel can be made before initStep2.
    const auto [group, axis] = checkChannelArguments(multiAxisElementHandleManager_->convertHandleToPointer(groupHandle),
                                                     [this, &axisHandle] { return getAxisByHandle(axisHandle); });
    auto* const channel =
        new (std::nothrow) SlaveChannel(*axis, *group, *multiAxisElementHandleManager_, *motionJobManager_);
    // The two-argument base exception is used so that the PLC receives NullPointerAsObject instead
    // of the general Failed.
    if (channel == nullptr) {
        throw RefPosGeneratorException("Slave Object is NULL", Cds::MotionInterfaceResults::NullPointerAsObject);
    }
    // If initialze throws, it has already taken the channel out of the group and released its
    // jobs; registerOrDelete then deletes the channel object itself.
    return registerOrDelete(channel, [](SlaveChannel& created) { created.initialze(); });
}

MasterChannel* RefValueChainFacade::createMasterChannel(const Util::Handle<AxisIf>& axisHandle,
                                                        const Util::Handle<MultiAxisElement>& groupHandle)
{
    const auto [group, axis] = checkChannelArguments(multiAxisElementHandleManager_->convertHandleToPointer(groupHandle),
                                                     [this, &axisHandle] { return getAxisByHandle(axisHandle); });
    // Unlike the slave channel it is given no job manager.
    auto* const channel = new (std::nothrow) MasterChannel(*axis, *group, *multiAxisElementHandleManager_);
    if (channel == nullptr) {
        throw RefPosGeneratorException("Master MovementValuesSeenByAxis Object is NULL",
                                       Cds::MotionInterfaceResults::NullPointerAsObject);
    }
    return registerOrDelete(channel, [](MasterChannel& created) { created.registerMasterChannel(); });
}

void RefValueChainFacade::startmultiaxisgroup(const Util::Handle<MultiAxisElement>& groupHandle)
{
    MultiAxisElement* const element = convertHandleToPointer(groupHandle);
    auto* const group = element != nullptr && element->getType() == MultiAxisElement::TypeGroup
                            ? dynamic_cast<MultiAxisGroup*>(element)
                            : nullptr;
    if (group == nullptr) {
        // The same kind of bad handle gives a different code here than in channel creation, where
        // it is RefPosGeneratorInvalidHandle with 28. PLC code that compares numbers depends on
        // this difference.
        throw RefPosGeneratorException("Invalid MultiAxisGroup handle",
                                       Cds::MotionInterfaceResults::InvalidMultiAxisGroupHandle);
    }
    // The cyclic calculation holds this lock for its whole run, so the motion task meets the group
    // either before its start or after it, not in between.
    setUserTaskToRtpInteractionLock();
    try {
        group->start();
    } catch (...) {
        // Cannot throw, so the failure of the start reaches the caller unchanged.
        resetUserTaskToRtpInteractionLockAfterFailure();
        throw;
    }
    // Outside the try, so that an unlock that fails here is reported to the caller and not
    // attempted a second time.
    resetUserTaskToRtpInteractionLock();
}

bool RefValueChainFacade::isMovementValueOfMasterChannelValid(MasterChannel* channel) const
{
    if (channel == nullptr) {
        throw RefPosGeneratorException_NullPointerAsObject("master channel is NULL");
    }
    return channel->isMovementValueOfMasterChannelValid();
}

void RefValueChainFacade::reactOnPlcResetCold()
{
    // Without the table's lock, as the reset of a group takes locks of its own.
    for (MultiAxisElement* const element : *multiAxisElementHandleManager_) {
        // The table holds channels beside the groups; they are passed over here.
        if (element != nullptr && element->getType() == MultiAxisElement::TypeGroup) {
            if (auto* const group = dynamic_cast<MultiAxisGroup*>(element)) {
                group->resetAfterDone();
            }
        }
    }
}

// What is created here belongs to the cam manager's memory handling and goes back through
// deleteCamInCalulationAlgorithm, not through delete.
CamInAlgorithmAbstract* RefValueChainFacade::createCamInCalulationAlgorithm(MotionAlgorithmParameters& parameters)
{
    return camInAlgorithmManager_->createCamInAlgorithmForCalculation(parameters);
}

void RefValueChainFacade::deleteCamInCalulationAlgorithm(CamInAlgorithmAbstract* algorithm)
{
    camInAlgorithmManager_->freeCamInAlgorithmForCalculationMemory(algorithm);
}

// --- callback events ---------------------------------------------------------------------

void* RefValueChainFacade::createCallbackEventAndId(Util::EventIdentifier* identifier)
{
    if (identifier == nullptr) {
        throw RefPosGeneratorException_NullPointerAsObject("Event identifier is null");
    }
    // The id is drawn first because the event is created with it. From here on a failure has to
    // return it: if 17 is drawn and IEventCreate throws, the identifier goes back to 0 and 17 to
    // the distributor.
    const std::uint32_t eventId = idDistributor_.getFreeID();
    identifier->eventId = eventId;
    void* eventHandle = nullptr;
    try {
        eventHandle = cdsEventManager_.IEventCreate(eventId, identifier->componentId);
    } catch (...) {
        // No event holds the id: it is free for the next creation.
        identifier->eventId = 0;
        // Does not throw, so the exception of IEventCreate is the one the caller sees.
        freeEventId(eventId);
        throw;
    }
    try {
        lockCallbackEvents();
        try {
            // Deletion gets just the handle, so the id has to be remembered beside it. The
            // insertion can fail for lack of memory; the handler then releases the lock before the
            // outer one takes the event back.
            callbackEvents_.push_back(CallbackEvent{eventHandle, eventId});
        } catch (...) {
            unlockCallbackEvents();
            throw;
        }
        unlockCallbackEvents();
    } catch (...) {
        // An event whose id could not be kept is taken back, so that the id is not lost.
        try {
            // The id is freed last, once the event is closed and deleted. If either of these
            // throws, the id stays taken, since the event may still use it and a new event must
            // not get the same one.
            cdsEventManager_.IEventClose(eventHandle);
            cdsEventManager_.IEventDelete(eventHandle);
            identifier->eventId = 0;
            freeEventId(eventId);
        } catch (const std::exception& e) {
            ZV_TRACE_ERROR(TraceInstance) << "createCallbackEventAndId: event " << eventHandle << " of id "
                                          << eventId << " could not be taken back: " << e.what();
        }
        // The first failure is passed on, whether or not the event could be taken back.
        throw;
    }
    return eventHandle;
}

void RefValueChainFacade::closeAndDeleteCallbackEvent(void* eventHandle)
{
    // Closing comes before deletion. If one of the two throws, the entry stays in the list and its
    // id stays taken.
    cdsEventManager_.IEventClose(eventHandle);
    cdsEventManager_.IEventDelete(eventHandle);

    // Only now is the id no longer used by an event of the runtime. An event this facade did
    // not create has no id here.
    bool found = false;
    std::uint32_t eventId = 0;
    lockCallbackEvents();
    const auto entry = std::find_if(callbackEvents_.begin(), callbackEvents_.end(),
                                    [eventHandle](const CallbackEvent& event) { return event.handle == eventHandle; });
    if (entry != callbackEvents_.end()) {
        found = true;
        eventId = entry->eventId;
        callbackEvents_.erase(entry);
    }
    unlockCallbackEvents();
    // The id was copied out so that it can be given back after the event lock is released. The
    // flag is needed because eventId is 0 for an unknown handle, and that 0 must not be handed to
    // the distributor.
    if (found) {
        freeEventId(eventId);
    }
}

bool RefValueChainFacade::isCallbackEvent(void* eventHandle)
{
    // Null is answered without the lock, so this case cannot fail.
    if (eventHandle == nullptr) {
        return false;
    }
    lockCallbackEvents();
    const bool known =
        std::any_of(callbackEvents_.begin(), callbackEvents_.end(),
                    [eventHandle](const CallbackEvent& event) { return event.handle == eventHandle; });
    unlockCallbackEvents();
    return known;
}

void RefValueChainFacade::lockCallbackEvents()
{
    // The null test comes first and shields the call. The mutex reports success as 0; any other
    // value becomes an exception, so code after this call can rely on holding the lock.
    if (callbackEventMutex_ == nullptr || callbackEventMutex_->lock() != 0) {
        throw RefPosGeneratorException("Error lock Mutex: callbackEventIdMutex");
    }
}

void RefValueChainFacade::unlockCallbackEvents()
{
    if (callbackEventMutex_ == nullptr || callbackEventMutex_->unlock() != 0) {
        throw RefPosGeneratorException("Error unlock Mutex: callbackEventIdMutex");
    }
}

// Does not pass on the distributor's exceptions, so it can be called inside handlers without
// replacing the exception in flight. After a failure the id is traced and stays taken.
void RefValueChainFacade::freeEventId(std::uint32_t eventId) noexcept
{
    try {
        idDistributor_.freeID(eventId);
    } catch (const std::exception& e) {
        ZV_TRACE_ERROR(TraceInstance) << "Event id " << eventId << " not given back: " << e.what();
    }
}

// --- jobs and cycle time -----------------------------------------------------------------

MotionJobIf* RefValueChainFacade::createMotionJob(MotionJobParameter& parameter)
{
    // The job manager exists as soon as createInstance has returned, so the job calls do not wait
    // for initStep2.
    return motionJobManager_->createMotionJob(parameter);
}

MotionJobIf* RefValueChainFacade::getMotionJobByHandle(const Util::Handle<MotionJobIf>& handle) const
{
    return motionJobManager_->getMotionJobByHandle(handle);
}

Util::Handle<MotionJobIf> RefValueChainFacade::getHandleOfMotionJob(const MotionJobIf* job) const
{
    return motionJobManager_->getHandleOfMotionJob(job);
}

// Only marks the job. The object is removed later by deleteMotionJobsMarkedForDeletion, which
// holds the interaction lock while it does so.
void RefValueChainFacade::markJobForDeletion(MotionJobIf* job) { motionJobManager_->markJobForDeletion(job); }

void RefValueChainFacade::setMotionCycle(RTMotionProcess::MotionCycleIf* motionCycle)
{
    refPosGeneratorFactory_->setMotionCycle(motionCycle);
}

// This is the generator factory's cycle time, kept apart from lastCycleTime_, which
// performCyclicCalculation stores for the monitor getters.
double RefValueChainFacade::getCurrentCycleTime() const { return refPosGeneratorFactory_->getCurrentCycleTime(); }

void RefValueChainFacade::updateCycleTime() { refPosGeneratorFactory_->updateCycleTime(); }

void RefValueChainFacade::deleteMotionJobsMarkedForDeletion()
{
    // A PLC call that still uses a job it reached by handle holds the lock: the sweep
    // waits for it.
    setUserTaskToRtpInteractionLock();
    try {
        motionJobManager_->deleteMotionJobsMarkedForDeletion();
    } catch (...) {
        resetUserTaskToRtpInteractionLockAfterFailure();
        throw;
    }
    resetUserTaskToRtpInteractionLock();
}

// Gives -1 when there is no job manager, so that this differs from 0 for a manager without jobs.
std::int32_t RefValueChainFacade::getNumberOfMotionJobs() const
{
    if (motionJobManager_ == nullptr) {
        return -1;
    }
    return static_cast<std::int32_t>(motionJobManager_->getNumberOfMotionJobs());
}

Util::HandleManagerIf<MultiAxisElement>* RefValueChainFacade::getMultiAxisElementHandleManager() const
{
    return multiAxisElementHandleManager_;
}

// The facade keeps ownership: the pointer is valid no longer than the facade and must not be
// deleted by the caller.
MotionJobManagerIf* RefValueChainFacade::getMotionJobManager() const { return motionJobManager_; }

// --- cycle, start-up, PLC stop -----------------------------------------------------------

void RefValueChainFacade::performCyclicCalculation(double timeStep, std::uint32_t cycleNumber)
{
    RefValueChainManager& manager = requireManager();
    // The interaction lock is taken first and the list lock inside it. Code that needs both has to
    // keep this order; a task that held the list lock and then waited for this one could block the
    // motion task and itself for good.
    setUserTaskToRtpInteractionLock();
    try {
        // A monitor getter brings its monitor, and with it the monitor's master, up to the
        // last cycle number: so that number changes only under the list lock, which every
        // monitor call holds, together with the calculation of that cycle. Stored before the
        // locks, a PLC task that got in first would calculate the master of the next cycle
        // itself, and see it one cycle ahead of every other axis.
        manager.lockMutexForSafeModifyOfRefChainElementList();
        try {
            lastCycleTime_.store(timeStep, std::memory_order_relaxed);
            lastCycleNumber_.store(cycleNumber, std::memory_order_relaxed);
            manager.performCyclicCalculation(timeStep, cycleNumber);
        } catch (...) {
            // Gives back the inner lock first; the rethrow then reaches the outer handler, which
            // gives back the interaction lock.
            unlockListAfterFailure();
            throw;
        }
        // Lies outside the inner try, so a failing unlock is not repeated, but inside the outer
        // one, so the interaction lock is still released.
        manager.unlockMutexForSafeModifyOfRefChainElementList();
    } catch (...) {
        resetUserTaskToRtpInteractionLockAfterFailure();
        throw;
    }
    resetUserTaskToRtpInteractionLock();
}

void RefValueChainFacade::reactOnPlcApplicationStop() { requireManager().reactOnPlcApplicationStop(); }

void RefValueChainFacade::initStep2(MotionBus::BusIf* bus, MotionBus::BusIf* localBus)
{
    if (bus == nullptr) {
        throw RefPosGeneratorException("BusInst is a NULL-pointer!");
    }
    if (localBus == nullptr) {
        throw RefPosGeneratorException("LocalBusInst is a NULL-pointer!");
    }
    // Axes are bound to the first manager's tables and list for their whole life.
    if (chainElementManager_ != nullptr) {
        throw RefPosGeneratorInvalidFunctionCall("initStep2 already done");
    }
    // Stored only after the checks, so a refused second call does not change the bus that
    // switchAxisToControllerInternalBus hands out.
    localBus_ = localBus;
    // An earlier call may have made the factory and then failed at the chain manager. The factory
    // is kept in that case, so a repeated call does not lose the first one.
    if (axisFactory_ == nullptr && builders_.axisFactory != nullptr) {
        axisFactory_ = builders_.axisFactory(osFacade_, *bus);
    }
    if (axisFactory_ == nullptr) {
        throw RefPosGeneratorException("Generation of axisFactory resulted in NULL-pointer!");
    }
    // Setting this member is what completes the start-up: requireManager tests it, and so does the
    // guard against a second call. The tables and the job manager it refers to were made in
    // initializeMembers.
    chainElementManager_ = new (std::nothrow) RefValueChainManager(
        *axisFactory_, *axisManager_, *axisMovementMonitorManager_, *motionJobManager_, *this, osFacade_);
    if (chainElementManager_ == nullptr) {
        throw RefPosGeneratorException("Generation of RefValueChainManager resulted in NULL-pointer!");
    }
}

// --- locks -------------------------------------------------------------------------------

void RefValueChainFacade::setUserTaskToRtpInteractionLock()
{
    if (userTaskToRtpInteractionMutex_ == nullptr || userTaskToRtpInteractionMutex_->lock() != 0) {
        throw RefPosGeneratorException("Error lock Mutex: userTaskInteractionMutex");
    }
}

void RefValueChainFacade::resetUserTaskToRtpInteractionLock()
{
    // Throws on failure and so suits the normal path; handlers use the variant below, which keeps
    // the first exception.
    if (userTaskToRtpInteractionMutex_ == nullptr || userTaskToRtpInteractionMutex_->unlock() != 0) {
        throw RefPosGeneratorException("Error unlock Mutex: userTaskInteractionMutex");
    }
}

// Shared by the handlers of the cycle, the group start and the job sweep. It does not throw,
// because an exception is already on its way to the caller.
void RefValueChainFacade::resetUserTaskToRtpInteractionLockAfterFailure() noexcept
{
    try {
        resetUserTaskToRtpInteractionLock();
    } catch (const std::exception& e) {
        ZV_TRACE_ERROR(TraceInstance) << e.what() << " after a failed cyclic calculation";
    }
}

// The single check for a finished initStep2. It is const but returns a manager that can be
// changed, which lets const getters take the list lock.
RefValueChainManager& RefValueChainFacade::requireManager() const
{
    if (chainElementManager_ == nullptr) {
        throw RefPosGeneratorException(NoManagerText);
    }
    return *chainElementManager_;
}

// Uses the chain manager without a check: its callers obtained it through requireManager before
// they took the lock.
void RefValueChainFacade::unlockListAfterFailure() const noexcept
{
    try {
        chainElementManager_->unlockMutexForSafeModifyOfRefChainElementList();
    } catch (const std::exception& e) {
        ZV_TRACE_ERROR(TraceInstance) << e.what() << " after a failed monitor operation or cyclic calculation";
    }
}

// --- shell -------------------------------------------------------------------------------

void RefValueChainFacade::showMotionAndDeletedJobs() const
{
    if (motionJobManager_ == nullptr) {
        return;
    }
    motionJobManager_->showListOfDeleteMotionJobsMarkedForDeletion();
    motionJobManager_->showListOfMotionJobs();
}

void RefValueChainFacade::showMultiAxisGroups() const
{
    if (multiAxisElementHandleManager_ == nullptr) {
        return;
    }
    // The shell runs beside the PLC tasks, which make and delete groups under the interaction
    // lock: the walk takes it too, and prints what it copied once the lock is given back, so
    // that the motion task does not wait for the console.
    struct Shown {
        // Held as a bare address, as it is needed for printing alone. The channel pointers below
        // serve the same purpose once the lock is gone: a group or channel may be deleted by then,
        // so they must not be dereferenced.
        const void* group;
        std::vector<SlaveChannel*> slaves;
        std::vector<MasterChannel*> masters;
    };
    std::vector<Shown> shown;
    {
        // Lives until the end of this block, before the printing starts. The const_cast is needed
        // because the method is const while the lock object takes the facade as non-const.
        const PlcCall lock(const_cast<RefValueChainFacade&>(*this));
        for (MultiAxisElement* const element : *multiAxisElementHandleManager_) {
            if (element != nullptr && element->getType() == MultiAxisElement::TypeGroup) {
                if (auto* const group = dynamic_cast<MultiAxisGroup*>(element)) {
                    // Copies both channel lists into the record, so the loops below do not touch
                    // the group's own lists.
                    shown.push_back(Shown{group, group->getSlaveChannels(), group->getMasterChannels()});
                }
            }
        }
    }
    for (const Shown& group : shown) {
        std::cout << "Group:" << group.group << std::endl;
        for (const SlaveChannel* const channel : group.slaves) {
            // The cast to a void pointer prints the address and reads nothing from the channel.
            std::cout << "  -SlaveChannel:" << static_cast<const void*>(channel) << std::endl;
        }
        for (const MasterChannel* const channel : group.masters) {
            std::cout << "  -MasterChannel:" << static_cast<const void*>(channel) << std::endl;
        }
    }
}

void RefValueChainFacade::showAxes() const { requireManager().showAxes(); }

void RefValueChainFacade::showSemaphores() const { requireManager().showSemaphores(); }

// Gives -1 before initStep2 has made the chain manager, and 0 when it exists but has no axes; it
// does not throw as requireManager would.
std::int32_t RefValueChainFacade::getNumberOfAxes() const
{
    if (chainElementManager_ == nullptr) {
        return -1;
    }
    return static_cast<std::int32_t>(chainElementManager_->getNumberOfAxes());
}

// Counts jobs that are marked but not yet swept, with -1 again for a missing job manager.
std::int32_t RefValueChainFacade::getNumberOfMotionJobsMarkedForDeletion() const
{
    if (motionJobManager_ == nullptr) {
        return -1;
    }
    return static_cast<std::int32_t>(motionJobManager_->getNumberOfMotionJobsMarkedForDeletion());
}

} // namespace RefValueChain
