/*
 * Keeps the axes, movement monitors and multi-axis groups of the motion kernel in one list and has
 * the motion task calculate them in list order. Creation makes an element known to its handle
 * table first and appends it to the list last; deletion goes the other way, out of the list before
 * the object is destroyed. One mutex guards the list: the public operations that change or walk it
 * take that lock themselves, while ending the followers of a stopped axis relies on the caller
 * holding it. A creation that fails halfway is rolled back according to how far it came.
 */
#include "RefValueChain/RefValueChainManager.hpp"

#include "Os/SemaphoreDebug.hpp"
#include "RefValueChain/Axis/AxisCommon.hpp"
#include "RefValueChain/Axis/AxisDeletionReactionIf.hpp"
#include "RefValueChain/Axis/AxisFactoryIf.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Axis/AxisMovementMonitor.hpp"
#include "RefValueChain/Axis/LogicalEncoder.hpp"
#include "RefValueChain/Axis/PlcApplicationStopReactionIf.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Jobs/MotionJobManagerIf.hpp"
#include "RefValueChain/MultiAxis/MultiAxisGroup.hpp"
#include "RefValueChain/RefChainElementIf.hpp"
#include "Util/HandleManagerException.hpp"
#include "Util/Trace.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iomanip>
#include <iostream>

namespace RefValueChain {

namespace {

// Names the mutex at its creation and in the trace of unlockListAfterFailure. The messages in
// lockList and unlockList spell the same name out, so a rename has to touch them too.
constexpr const char* ListMutexName = "modifyRefChainElementListForCyclicCalculationMutex";
constexpr int TraceInstance = 7;

// The type test of the application stop and of the shell listing.
AxisIf* asCoordinateAxis(RefChainElementIf* element)
{
    // Null comes back both for an element that is no AxisIf at all and for an axis of another
    // interface type, so callers need only one test.
    auto* const axis = dynamic_cast<AxisIf*>(element);
    if (axis != nullptr && axis->getMotionInterfaceType() == Axes::CoordinateAxis) {
        return axis;
    }
    return nullptr;
}

} // namespace

// Apart from the mutex, only references are kept, so the factory, tables, job manager and OS
// facade must outlive this object. A null mutex is not refused here; it shows up as
// RefValueChainException_LockMutex at the first operation that locks the list.
RefValueChainManager::RefValueChainManager(AxisFactoryIf& axisFactory, Util::HandleManagerIf<AxisIf>& axisTable,
                                           Util::HandleManagerIf<AxisMovementMonitor>& monitorTable,
                                           MotionJobManagerIf& jobManager, RefValueChainFacadeIf& facade,
                                           Os::OsFacadeIf& osFacade)
    : osFacade_(osFacade), axisFactory_(axisFactory), jobManager_(jobManager), axisTable_(axisTable),
      monitorTable_(monitorTable), facade_(facade), listMutex_(osFacade.createMutex(ListMutexName))
{
}

// Gives back only the mutex. Elements still in the list are not deleted here.
RefValueChainManager::~RefValueChainManager()
{
    if (listMutex_ != nullptr) {
        osFacade_.deleteMutex(listMutex_);
    }
}

AxisIf* RefValueChainManager::createAxis(Axes::Type type)
{
    AxisIf* const axis = axisFactory_.createAxis(type, jobManager_, facade_);
    // Before anyone can name it: its followers are ours to end.
    if (auto* const common = dynamic_cast<AxisCommon*>(axis)) {
        common->setFollowers(this);
    }
    // The table comes before the list, so the motion task cannot reach an axis whose registration
    // may still fail. At this point the axis is in no list, hence the false for "listed".
    try {
        axisTable_.addElement(axis);
    } catch (...) {
        discardCreatedElement(axis, axisTable_, false);
        throw;
    }
    // The exception type tells how far appendToList came. A lock failure means that the list was
    // never touched. After anything else, such as a failed unlock, the axis may already be in the
    // list and has to be taken out before it is destroyed.
    try {
        appendToList(axis);
    } catch (const RefValueChainException_LockMutex&) {
        discardCreatedElement(axis, axisTable_, false);
        throw;
    } catch (...) {
        discardCreatedElement(axis, axisTable_, true);
        throw;
    }
    // The id is the axis's own handle value, which exists only once the table has registered the
    // axis. By now the axis is also in the list, so a failure has to undo both.
    try {
        axis->setIecId(getHandleOfAxis(axis).getValue());
    } catch (...) {
        discardCreatedElement(axis, axisTable_, true);
        throw;
    }
    return axis;
}

AxisIf* RefValueChainManager::getAxisByHandle(const Util::Handle<AxisIf>& handle)
{
    // Only the table's "not found" failure is translated, with the raw handle value kept for the
    // caller; other exceptions pass unchanged. The list lock is not taken, so it is up to the
    // caller to keep the axis from being deleted while the pointer is used.
    try {
        return axisTable_.convertHandleToPointer(handle);
    } catch (const Util::HandleManagerException_ConvertHandleToPointer&) {
        throw AxisException_InvalidAxisHandle("Handle cannot be found", handle.getValue());
    }
}

Util::Handle<AxisIf> RefValueChainManager::getHandleOfAxis(const AxisIf* axis) { return axisTable_.getHandle(axis); }

void RefValueChainManager::deleteAxis(AxisIf* axis)
{
    lockList();
    try {
        // The position is looked up here but used for the erase further down, so nothing in
        // between may insert into or erase from the list. An axis that is not listed still has its
        // followers released and is still handed to the table.
        const auto entry = std::find(elements_.begin(), elements_.end(), static_cast<RefChainElementIf*>(axis));
        if (axis != nullptr) {
            // Under the list lock, so that no element is calculated while it lets go of the
            // axis: jobs that follow it leave their chains, monitors that watch it are
            // disconnected.
            letElementsGoOfAxis(*axis);
        }
        if (axis != nullptr && entry != elements_.end()) {
            // Only now is no job that follows the axis in a chain any more: each of them
            // ends and forgets its master.
            jobManager_.forceTerminateSynchronousJobs(axis);
            elements_.erase(entry);
            elementCount_.fetch_sub(1, std::memory_order_relaxed);
        }
    } catch (...) {
        // A failure up to here leaves the axis in its handle table, as the removal from the table
        // comes only after the unlock.
        unlockListAfterFailure();
        throw;
    }
    unlockList();

    // Out of the list, so the motion task no longer reaches it.
    if (axis != nullptr) {
        axis->disconnectDevice();
        axis->prepareForDeletion();
    }
    // Null is never registered: the table refuses it.
    axisTable_.removeAndDeleteElement(axis);
}

void RefValueChainManager::letElementsGoOfAxis(const AxisIf& axis)
{
    for (RefChainElementIf* const element : elements_) {
        auto* const encoder = dynamic_cast<LogicalEncoder*>(element);
        // Read before the reaction below, because that reaction may make the encoder forget its
        // master, and the test would then miss it.
        const bool encoderOnAxis = encoder != nullptr && encoder->getMasterAxis() == &axis;
        if (auto* const reaction = dynamic_cast<AxisDeletionReactionIf*>(element)) {
            reaction->reactOnDeletionOfAxis(axis);
        }
        // A logical encoder that followed the axis stands from now on, without having
        // slowed down: what follows it cannot be ramped down by it.
        if (encoderOnAxis) {
            // Example: E1 follows the deleted axis and E2 follows E1. E1 reacts to the deletion
            // itself, then its followers, E2 among them, are told of the stop at depth 1, and the
            // followers of E2 at depth 2.
            endFollowersOfAxisStoppingAtOnce(*encoder, "Master axis stopped: its own master was deleted", 1);
        }
    }
}

// Lets a caller keep the list locked across several calls. Each hold needs its releaseChain, or
// the next cyclic calculation cannot get the lock.
void RefValueChainManager::holdChain() { lockList(); }

void RefValueChainManager::releaseChain() { unlockList(); }

// Takes no lock itself although it walks the list, so the caller must already hold it. Depth 0
// stands for the axis that stopped; each logical encoder passed on the way adds 1.
void RefValueChainManager::endFollowersOfAxisStoppingAtOnce(const AxisIf& axis, const char* what)
{
    endFollowersOfAxisStoppingAtOnce(axis, what, 0);
}

void RefValueChainManager::endFollowersOfAxisStoppingAtOnce(const AxisIf& axis, const char* what, int depth)
{
    // A logical encoder never follows itself through others, so the chain of them ends;
    // the bound only keeps a broken one from running away.
    if (depth > LogicalEncoder::LongestMasterChain) {
        ZV_TRACE_ERROR(TraceInstance) << "Followers of " << static_cast<const void*>(&axis)
                                      << " not ended: chain of logical encoders too long";
        return;
    }
    for (RefChainElementIf* const element : elements_) {
        // The stopped axis stands in the same list as its followers and must not be told of its
        // own stop.
        if (element == static_cast<const RefChainElementIf*>(&axis)) {
            continue;
        }
        if (auto* const reaction = dynamic_cast<AxisDeletionReactionIf*>(element)) {
            // The axis has stopped already: one follower that cannot be ended must not keep
            // the others from it.
            try {
                reaction->reactOnStopAtOnceOfAxis(axis, what);
            } catch (const std::exception& e) {
                ZV_TRACE_ERROR(TraceInstance) << "A follower of " << static_cast<const void*>(&axis)
                                              << " could not be ended: " << e.what();
            }
        }
        // A logical encoder on the axis keeps it as its master and stands with it.
        if (auto* const encoder = dynamic_cast<LogicalEncoder*>(element);
            encoder != nullptr && encoder->getMasterAxis() == &axis) {
            endFollowersOfAxisStoppingAtOnce(*encoder, "Master axis stopped with the axis it follows", depth + 1);
        }
    }
}

AxisMovementMonitor* RefValueChainManager::createAxisMovementMonitor()
{
    auto* const monitor = new AxisMovementMonitor();
    try {
        monitorTable_.addElement(monitor);
    } catch (...) {
        discardCreatedElement(monitor, monitorTable_, false);
        throw;
    }
    // Same stages as in createAxis: a lock failure means the monitor is registered but not listed,
    // any other failure that it may be both.
    try {
        appendToList(monitor);
    } catch (const RefValueChainException_LockMutex&) {
        discardCreatedElement(monitor, monitorTable_, false);
        throw;
    } catch (...) {
        discardCreatedElement(monitor, monitorTable_, true);
        throw;
    }
    return monitor;
}

AxisMovementMonitor* RefValueChainManager::getAxisMovementMonitorByHandle(
    const Util::Handle<AxisMovementMonitor>& handle)
{
    try {
        return monitorTable_.convertHandleToPointer(handle);
    } catch (const Util::HandleManagerException_ConvertHandleToPointer&) {
        throw AxisException_InvalidAxisHandle("Handle cannot be found", handle.getValue());
    }
}

Util::Handle<AxisMovementMonitor> RefValueChainManager::getHandleOfAxisMovementMonitor(
    const AxisMovementMonitor* monitor)
{
    return monitorTable_.getHandle(monitor);
}

void RefValueChainManager::deleteAxisMovementMonitor(AxisMovementMonitor* monitor)
{
    lockList();
    try {
        // Null skips the unlinking and goes straight to the table; if the table throws, the
        // handler below gives the lock back before passing the exception on.
        if (monitor != nullptr) {
            unlinkFromList(monitor);
        }
        ZV_TRACE_DEBUG(TraceInstance) << "Delete " << static_cast<const void*>(monitor);
        // Destroyed under the lock: a monitor is never calculated while it goes.
        monitorTable_.removeAndDeleteElement(monitor);
    } catch (...) {
        unlockListAfterFailure();
        throw;
    }
    unlockList();
}

MultiAxisGroup* RefValueChainManager::createMultiAxisGroup(Util::IdDistributorIf& idDistributor,
                                                          Cds::MultiAxisGroupPlcBypasserIf& bypasser,
                                                          Util::HandleManagerIf<MultiAxisElement>& elementTable)
{
    // The group enters the element table by its own construction and leaves it by its
    // destruction.
    auto* const group = new MultiAxisGroup(osFacade_, idDistributor, bypasser, elementTable);
    // No table step is needed in the rollback, since deleting the group also takes it out of the
    // element table.
    try {
        appendToList(group);
    } catch (const RefValueChainException_LockMutex&) {
        delete group;
        throw;
    } catch (...) {
        // The group may be in the list here, so it is deleted only after it could be unlinked
        // under the lock. If the lock cannot be had, the group is left alive on purpose: the
        // motion task would otherwise calculate a destroyed object.
        if (listMutex_ != nullptr && listMutex_->lock() == 0) {
            unlinkFromList(group);
            unlockListAfterFailure();
            delete group;
        } else {
            ZV_TRACE_FATAL(TraceInstance) << "Failed creation: group " << static_cast<const void*>(group)
                                          << " could not be taken out of the chain-element list";
        }
        throw;
    }
    return group;
}

void RefValueChainManager::deleteMultiAxisGroup(MultiAxisGroup* group)
{
    lockList();
    try {
        if (group != nullptr) {
            unlinkFromList(group);
            // The inner handler deletes the group and rethrows, and the outer one then releases
            // the lock. Each path thus deletes the group exactly once and unlocks once.
            try {
                group->destroyMultiAxisGroup();
            } catch (...) {
                // Out of the list already: it goes in any case, its channels with it.
                delete group;
                throw;
            }
            delete group;
        }
    } catch (...) {
        unlockListAfterFailure();
        throw;
    }
    unlockList();
}

void RefValueChainManager::performCyclicCalculation(double timeStep, unsigned int cycleNumber)
{
    lockList();
    try {
        // New elements are appended at the end, so they are calculated in the order of their
        // creation. An exception from one element ends the walk, and those after it are not
        // calculated in this call.
        for (RefChainElementIf* const element : elements_) {
            element->performCyclicCalculation(timeStep, cycleNumber);
        }
    } catch (...) {
        unlockListAfterFailure();
        throw;
    }
    unlockList();
}

void RefValueChainManager::reactOnPlcApplicationStop()
{
    // Under the list lock, so that no element is unlinked or destroyed while the walk
    // reaches it.
    lockList();
    for (RefChainElementIf* const element : elements_) {
        // Caught per element, so one failing axis does not keep the stop from the others. As no
        // exception leaves the loop, the unlock after it is reached without an outer handler.
        try {
            AxisIf* const axis = asCoordinateAxis(element);
            if (axis == nullptr) {
                continue;
            }
            auto* const reaction = dynamic_cast<PlcApplicationStopReactionIf*>(element);
            if (reaction == nullptr) {
                ZV_TRACE_ERROR(TraceInstance) << "reactOnPlcApplicationStop: coordinate axis "
                                              << static_cast<const void*>(axis) << " cannot react to the stop";
                continue;
            }
            reaction->reactOnPlcApplicationStop(getHandleOfAxis(axis));
        } catch (...) {
            ZV_TRACE_ERROR(TraceInstance) << "Unexpected exception at reactOnPlcApplicationStop()";
        }
    }
    unlockList();
}

std::uint32_t RefValueChainManager::getNumberOfAxes() const
{
    // Read without the list lock, which is why the count is kept in an atomic beside the list. It
    // counts every listed element: two axes, one monitor and one group give 4.
    return elementCount_.load(std::memory_order_relaxed);
}

void RefValueChainManager::showAxes() const
{
    // Under the list lock: an element that a PLC task deletes meanwhile would otherwise be
    // printed after its destruction.
    lockList();
    try {
        for (RefChainElementIf* const element : elements_) {
            std::cout << "==================================================================" << std::endl;
            if (const AxisIf* const axis = asCoordinateAxis(element); axis != nullptr) {
                axis->showAxisInformation();
            } else {
                // std::hex stays set on the stream, so the flags are saved and restored to keep
                // later output decimal; the width applies to one output only.
                const std::ios_base::fmtflags flags = std::cout.flags();
                std::cout << "-- showAxes: not a CoordinateAxis reference: 0x" << std::hex << std::setw(8)
                          << reinterpret_cast<std::uintptr_t>(element) << std::endl;
                std::cout.flags(flags);
            }
            std::cout << std::endl;
        }
    } catch (...) {
        unlockListAfterFailure();
        throw;
    }
    unlockList();
}

void RefValueChainManager::showSemaphores() const { Os::SemaphoreDebug::showSemaphoreList(); }

void RefValueChainManager::lockMutexForSafeModifyOfRefChainElementList() { lockList(); }

void RefValueChainManager::unlockMutexForSafeModifyOfRefChainElementList() { unlockList(); }

void RefValueChainManager::lockList() const
{
    // A mutex that was never created counts as a failed lock, so no caller goes on to use the list
    // unguarded.
    if (listMutex_ == nullptr || listMutex_->lock() != 0) {
        throw RefValueChainException_LockMutex(
            "Error lock Mutex: modifyRefChainElementListForCyclicCalculationMutex");
    }
}

void RefValueChainManager::unlockList() const
{
    if (listMutex_ == nullptr || listMutex_->unlock() != 0) {
        throw RefValueChainException_UnlockMutex(
            "Error unlock Mutex: modifyRefChainElementListForCyclicCalculationMutex");
    }
}

void RefValueChainManager::unlockListAfterFailure() const noexcept
{
    // Runs inside handlers that are about to rethrow. Throwing here would replace the original
    // failure, so a failed unlock is only traced.
    if (listMutex_ == nullptr || listMutex_->unlock() != 0) {
        ZV_TRACE_ERROR(TraceInstance) << "Error unlock Mutex: " << ListMutexName << " after a failure";
    }
}

// Must be called without relying on an earlier unlock: it locks by itself. If push_back throws,
// the element is not listed; if the final unlock throws, it is listed and counted. Callers cannot
// tell these two apart and treat both as listed.
void RefValueChainManager::appendToList(RefChainElementIf* element)
{
    lockList();
    try {
        elements_.push_back(element);
    } catch (...) {
        unlockListAfterFailure();
        throw;
    }
    elementCount_.fetch_add(1, std::memory_order_relaxed);
    unlockList();
}

// The caller holds the list lock. An element that is not found changes neither list nor count,
// which lets the rollbacks call this without knowing whether the append took effect.
bool RefValueChainManager::unlinkFromList(const RefChainElementIf* element) noexcept
{
    const auto entry = std::find(elements_.begin(), elements_.end(), element);
    if (entry == elements_.end()) {
        return false;
    }
    elements_.erase(entry);
    elementCount_.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

// Undoes a creation from within a catch block, so it must not throw: what it cannot undo is
// traced, and the caller rethrows the original failure.
template <typename T>
void RefValueChainManager::discardCreatedElement(T* element, Util::HandleManagerIf<T>& table, bool listed) noexcept
{
    if (element == nullptr) {
        return;
    }
    // The list goes first, so the motion task can no longer reach the element when the table
    // deletes it. Without the lock the element stays listed, registered and alive.
    if (listed) {
        if (listMutex_ == nullptr || listMutex_->lock() != 0) {
            ZV_TRACE_FATAL(TraceInstance) << "Failed creation: element " << static_cast<const void*>(element)
                                          << " could not be taken out of the chain-element list";
            return;
        }
        unlinkFromList(element);
        unlockListAfterFailure();
    }
    // For a registered element the table does the deleting. If the table does not know it, nothing
    // has been deleted yet and the plain delete does so. After any other failure the element is
    // left alive, as the table may still name it.
    try {
        table.removeAndDeleteElement(element);
    } catch (const Util::HandleManagerException_DeleteElementCouldNotBeenFound&) {
        // Never registered: nobody else names it.
        delete element;
    } catch (...) {
        ZV_TRACE_FATAL(TraceInstance) << "Failed creation: element " << static_cast<const void*>(element)
                                      << " could not be taken out of its handle table";
    }
}

} // namespace RefValueChain
