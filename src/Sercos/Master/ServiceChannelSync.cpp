/*
 * Turns the queued requests of the service channel and the procedure command manager into calls
 * that block. A call claims a slot, queues its request with the slot's completion as callback,
 * sleeps on the slot's blocker, and is woken through slotDone, after which it fetches the result
 * by id; a wait that runs out throws instead. The slots are shared by the callers and the
 * completing side, so their claimed, completed and stray marks change under slotsMutex_. A slot
 * goes back into use only once its request can no longer call it; until then it is kept as a
 * stray, which later claims try again to free.
 */
#include "Sercos/Master/ServiceChannelSync.hpp"

#include "Sercos/Master/AtomicServiceChannel.hpp"
#include "Sercos/Master/ProcedureCommandManager.hpp"
#include "Sercos/Master/ServiceChannelException.hpp"
#include "Sercos/SercosDataTypes.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "Util/Trace.hpp"

#include <algorithm>

namespace Sercos::Master {

namespace {

constexpr int TraceInstance = 3;

using DeviceAPI::DeviceApiResult;
using Operation = CoSeMa::ServiceChannelOperation;

} // namespace

// In milliseconds. Base for reads and writes only; a procedure command brings its caller's own
// time-out.
const Util::Timeout<unsigned int> ServiceChannelSync::ServiceChannelTimeout{2000u};

ServiceChannelSync::ServiceChannelSync(AtomicServiceChannelIf& atomicChannel,
                                       ProcedureCommandManagerIf& procedureCommandManager, Os::OsFacadeIf& osFacade,
                                       CoSeMa::CoSeMaFacadeIf* ring)
    : atomicChannel_(atomicChannel),
      procedureCommandManager_(procedureCommandManager),
      osFacade_(osFacade),
      ring_(ring),
      slotsMutex_(osFacade.createMutex("svcSyncLock"))
{
    // Requests carry the address of a slot's completion as their callback, and the completion
    // points back to its slot, so the slots must not move while a request is live.
    for (Slot& slot : slots_) {
        slot.completion.owner = this;
        slot.completion.slot = &slot;
        slot.blocker.initializeTaskDoneSemaphore(osFacade);
    }
}

ServiceChannelSync::~ServiceChannelSync() { osFacade_.deleteMutex(slotsMutex_); }

// Waits without limit, so it throws only if the mutex does not exist or the take itself fails; the
// slots are then untouched.
void ServiceChannelSync::lockSlots() const
{
    if (slotsMutex_ == nullptr || slotsMutex_->take(Os::WaitForever) != 0) {
        throw ServiceChannelException("lock svc");
    }
}

void ServiceChannelSync::unlockSlots() const { slotsMutex_->give(); }

// Estimates the bytes a request moves, solely to size its time-out. Null data counts as 0 bytes. A
// length of 0 marks a buffer that starts with two words, current and maximum length in bytes, so
// both must be readable.
std::uint32_t ServiceChannelSync::bytesToMove(bool write, DeviceAPI::BusParameterElement::Type element,
                                              const std::uint16_t* data, std::uint32_t length)
{
    using Element = DeviceAPI::BusParameterElement;
    constexpr std::uint32_t ListHeaderBytes = 4;
    constexpr std::uint32_t LongestFixedValueBytes = 8;
    if (data == nullptr) {
        return 0;
    }
    if (length != 0) {
        return std::min(length, AtomicServiceChannel::HardwareBufferBytes);
    }
    const std::uint32_t current = data[0];
    const std::uint32_t maximum = data[1];
    if (write) {
        // The current length is capped by the maximum: a header of 6 and 20 gives 4 + 6 = 10
        // bytes, one of 30 and 20 gives 4 + 20 = 24.
        return ListHeaderBytes + std::min(current, maximum);
    }
    // How much a read will bring is not known beforehand, so a list element counts with its full
    // maximum (maximum 20 gives 24 bytes) and any other element with 8.
    const bool listElement =
        element == Element::Name || element == Element::Unit || element == Element::OperationData;
    return listElement ? ListHeaderBytes + maximum : LongestFixedValueBytes;
}

unsigned int ServiceChannelSync::readOrWriteTimeoutMs(std::uint32_t bytes) const
{
    const unsigned int fixed = ServiceChannelTimeout.getValue();
    if (ring_ == nullptr) {
        return fixed;
    }
    // Rounded up: one byte beyond a multiple of BytesPerCycle costs a whole further cycle, while 0
    // bytes add none.
    const std::uint32_t dataCycles = (bytes + BytesPerCycle - 1) / BytesPerCycle;
    const std::uint32_t cycles = ProcedureCommandManager::CyclesOfACommand + dataCycles;
    return ProcedureCommandManager::timeoutCoveringCycles(fixed, ring_->getCurrentCycleTime(), cycles);
}

DeviceAPI::DeviceApiResult::Type ServiceChannelSync::readDataSync(const Sercos::IDN& idn,
                                                                  DeviceAPI::BusParameterElement::Type element,
                                                                  std::uint16_t* data, std::uint32_t length)
{
    return readOrWrite(false, idn, element, data, length);
}

DeviceAPI::DeviceApiResult::Type ServiceChannelSync::writeDataSync(const Sercos::IDN& idn,
                                                                   DeviceAPI::BusParameterElement::Type element,
                                                                   std::uint16_t* data, std::uint32_t length)
{
    return readOrWrite(true, idn, element, data, length);
}

// Reports in two ways: a refused request returns the queue's code and leaves lastResult_ as it
// was, a finished one returns its own result, but a time-out is thrown. Callers must be ready for
// both.
DeviceAPI::DeviceApiResult::Type ServiceChannelSync::readOrWrite(bool write, const Sercos::IDN& idn,
                                                                 DeviceAPI::BusParameterElement::Type element,
                                                                 std::uint16_t* data, std::uint32_t length)
{
    // Measured before the request is queued: once it is, the motion task may fill the buffer.
    const std::uint32_t bytes = bytesToMove(write, element, data, length);
    Claim claim(*this);
    Slot& slot = claim.slot();
    const DeviceAPI::AsyncBusCommunicationResult queued = claim.queueOn(Holder::Channel, [&] {
        return atomicChannel_.addRequest(write ? Operation::Write : Operation::Read, idn, element, data, length,
                                         &slot.completion);
    });
    if (queued.first != DeviceApiResult::RequestPending) {
        if (!write) {
            ZV_TRACE_ERROR(TraceInstance) << "Sync Read not accepted: " << queued.first;
        }
        return queued.first;
    }
    const std::uint32_t id = queued.second;
    if (write) {
        ZV_TRACE_INFO(TraceInstance) << "Sync Write id: " << id << " IDN: " << idn;
        ZV_TRACE_VERBOSE(TraceInstance) << ">>> writeDataSync Before blocking ";
    } else {
        ZV_TRACE_INFO(TraceInstance) << "Sync Read id: " << id << " IDN: " << idn;
    }
    const Util::Timeout<unsigned int> timeout(readOrWriteTimeoutMs(bytes));
    if (!blockUntilDone(slot, timeout)) {
        // Nothing may reach the caller's buffer or its blocker once it has left: the claim lets
        // go of the request as the call leaves (it is aborted and loses its callback, and is
        // freed when it ends unless it has ended already).
        lastResult_ = DeviceApiResult::RequestTimedOut;
        ZV_TRACE_ERROR(TraceInstance) << "ServiceChannel::wait timeOut: " << timeout.getValue();
        throw ServiceChannelException_Timeout(write ? "Timeout writeDataSync" : "Timeout readDataSync");
    }
    // Fetching also removes the request from the queue. The claim is told that nothing is held
    // only afterwards, so if the fetch throws, the request is still let go as the call leaves.
    const DeviceApiResult::Type result = atomicChannel_.readSVCResultAndRemoveFinishedElementFromQueue(id);
    claim.nothingHeld();
    lastResult_ = result;
    if (write) {
        ZV_TRACE_VERBOSE(TraceInstance) << "<<< writeDataSync done ";
    }
    return result;
}

// Takes the same path as readOrWrite, but through the procedure command manager and with the
// caller's time-out used unchanged.
DeviceAPI::DeviceApiResult::Type ServiceChannelSync::executeProcedureCommandSync(const Sercos::IDN& idn,
                                                                                 Util::Timeout<unsigned int> timeout)
{
    Claim claim(*this);
    Slot& slot = claim.slot();
    const DeviceAPI::AsyncBusCommunicationResult queued = claim.queueOn(
        Holder::Commands, [&] { return procedureCommandManager_.addRequest(idn, &slot.completion); });
    if (queued.first != DeviceApiResult::RequestPending) {
        return queued.first;
    }
    const std::uint32_t id = queued.second;
    ZV_TRACE_INFO(TraceInstance) << "Sync ProcCmd id: " << id << " IDN: " << idn;
    ZV_TRACE_VERBOSE(TraceInstance) << ">>> executeProcedureCommandSync Before blocking ";
    if (!blockUntilDone(slot, timeout)) {
        // Cleared on the slave; the claim lets go of it as the call leaves (freed as it ends,
        // its end calls nobody).
        lastResult_ = DeviceApiResult::RequestTimedOut;
        ZV_TRACE_ERROR(TraceInstance) << "ServiceChannel::wait timeOut: " << timeout.getValue();
        procedureCommandManager_.abortProcedureCommandAsync(id);
        // The topological address is the device index plus one: device index 0 is reported as
        // address 1.
        throw ServiceChannelException_Timeout_WithTopoAddr(
            Sercos::TopologicalAddress(atomicChannel_.getDeviceIndex() + 1u), "Timeout executeProcedureCommandSync");
    }
    const DeviceApiResult::Type result = procedureCommandManager_.getProcedureCommandStatus(id);
    claim.nothingHeld();
    lastResult_ = result;
    ZV_TRACE_VERBOSE(TraceInstance) << "<<< executeProcedureCommandSync done with: " << result;
    return result;
}

ServiceChannelSync::Slot& ServiceChannelSync::claimSlot()
{
    // Done before the search, so a slot freed here can serve this very call, and before locking,
    // because it takes the slots' lock itself.
    letGoOfStrays();
    lockSlots();
    for (Slot& slot : slots_) {
        if (!slot.claimed) {
            slot.claimed = true;
            slot.completed = false;
            // Until a request is queued there is nothing to let go, and with None letGoOfRequest
            // succeeds without calling anyone.
            slot.holder = Holder::None;
            unlockSlots();
            return slot;
        }
    }
    unlockSlots();
    throw ServiceChannelException_NoTaskblockerAvailable("No free TaskBlocker to start waiting");
}

void ServiceChannelSync::letGoOfStrays()
{
    // Spares the usual claim a walk over the slots. A stray marked just after this check waits for
    // a later claim.
    if (strays_.load() == 0) {
        return;
    }
    for (Slot& slot : slots_) {
        lockSlots();
        // Taken by this claim alone: another one finds it no stray while this one lets go.
        const bool taken = slot.stray;
        slot.stray = false;
        strays_ -= taken ? 1 : 0;
        unlockSlots();
        // The lock is already given back here, since leave calls into the channel or the manager
        // and locks the slots again. If it fails once more, it marks the slot as a stray anew, and
        // the count goes from 1 to 0 and back to 1; each slot is tried once per claim, so this
        // cannot loop.
        if (taken) {
            leave(slot);
        }
    }
}

// False means the request may still call the slot's completion, so the slot must not be reused.
// The holder is then kept, which lets a later try address the same side again.
bool ServiceChannelSync::letGoOfRequest(Slot& slot) noexcept
{
    try {
        switch (slot.holder) {
        case Holder::Channel:
            atomicChannel_.abandonRequestsCalling(&slot.completion);
            break;
        case Holder::Commands:
            procedureCommandManager_.abandonCommandsCalling(&slot.completion);
            break;
        case Holder::None:
            break;
        }
    } catch (const ServiceChannelException& failure) {
        if (ServiceChannelLock::madeNoCall(failure)) {
            return false;
        }
        // A lock given back too late: the let-go was made all the same.
    } catch (...) {
        return false;
    }
    slot.holder = Holder::None;
    return true;
}

// Frees the slot only after its request was let go. Otherwise an old request that ends late would
// wake the slot's next caller, who would take that for the end of its own. A stray stays claimed,
// so claimSlot passes it over.
void ServiceChannelSync::leave(Slot& slot) noexcept
{
    try {
        if (!letGoOfRequest(slot)) {
            lockSlots();
            slot.stray = true;
            ++strays_;
            unlockSlots();
            ZV_TRACE_ERROR(TraceInstance) << "Sync request could not be let go: its blocker waits for the next call";
            return;
        }
        releaseSlot(slot);
    } catch (...) {
        // Only the blockers' own lock failing gets here, which waits for ever: the slot stays
        // taken rather than be handed to two callers.
        ZV_TRACE_ERROR(TraceInstance) << "Sync blocker could not be given back (lock svc)";
    }
}

// The completed flag decides, not how the wait ended: a request that finishes just as the time
// runs out, but before the lock is taken here, still counts as done.
bool ServiceChannelSync::blockUntilDone(Slot& slot, Util::Timeout<unsigned int> timeout)
{
    slot.blocker.blockWithTimeout(timeout);
    lockSlots();
    const bool completed = slot.completed;
    unlockSlots();
    return completed;
}

void ServiceChannelSync::releaseSlot(Slot& slot)
{
    // slotDone signals under this same lock, so no wake-up can slip in between emptying the
    // blocker and clearing claimed.
    lockSlots();
    // A completion that came as the wait timed out left its wake-up behind: the slot's next
    // caller must not take it for its own.
    slot.blocker.blockWithTimeoutMs(0);
    slot.claimed = false;
    slot.completed = false;
    unlockSlots();
}

// Only the first completion of a claimed slot wakes a caller; one for a slot already completed or
// released changes nothing but lastResult_.
void ServiceChannelSync::slotDone(Slot& slot, DeviceAPI::DeviceApiResult::Type result, std::uint32_t id)
{
    ZV_TRACE_INFO(TraceInstance) << "Sync request done id: " << id << " with result: " << result;
    lastResult_ = result;
    lockSlots();
    const bool waited = slot.claimed && !slot.completed;
    if (waited) {
        // Set before the wake-up and under the lock, so the woken caller finds it true in
        // blockUntilDone.
        slot.completed = true;
        slot.blocker.quitWaitingForTimeout();
    }
    unlockSlots();
    if (!waited) {
        ZV_TRACE_VERBOSE(TraceInstance) << "No Taskblocker found to unlock, probably already unlocked before";
    }
}

// Counts claimed slots, which includes strays that no caller waits on any more.
std::uint32_t ServiceChannelSync::busyTaskBlockers() const
{
    lockSlots();
    std::uint32_t busy = 0;
    for (const Slot& slot : slots_) {
        busy += slot.claimed ? 1u : 0u;
    }
    unlockSlots();
    return busy;
}

} // namespace Sercos::Master
