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
    for (Slot& slot : slots_) {
        slot.blocker.initializeTaskDoneSemaphore(osFacade);
    }
}

ServiceChannelSync::~ServiceChannelSync() { osFacade_.deleteMutex(slotsMutex_); }

void ServiceChannelSync::lockSlots() const
{
    if (slotsMutex_ == nullptr || slotsMutex_->take(Os::WaitForever) != 0) {
        throw ServiceChannelException("lock svc");
    }
}

void ServiceChannelSync::unlockSlots() const { slotsMutex_->give(); }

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
        return ListHeaderBytes + std::min(current, maximum);
    }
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

DeviceAPI::DeviceApiResult::Type ServiceChannelSync::readOrWrite(bool write, const Sercos::IDN& idn,
                                                                 DeviceAPI::BusParameterElement::Type element,
                                                                 std::uint16_t* data, std::uint32_t length)
{
    // Measured before the request is queued: once it is, the motion task may fill the buffer.
    const std::uint32_t bytes = bytesToMove(write, element, data, length);
    const DeviceAPI::AsyncBusCommunicationResult queued =
        atomicChannel_.addRequest(write ? Operation::Write : Operation::Read, idn, element, data, length, this);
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
    const bool ended = blockWithNextFreeTaskblocker(Source::ServiceChannel, id, timeout);
    if (!ended) {
        // Nothing may reach the caller's buffer once it has left: the request is aborted,
        // and freed when it ends unless it has ended already.
        atomicChannel_.abortRequestCauseOfTimeout(id);
        const DeviceApiResult::Type result = atomicChannel_.readSVCResultAndRemoveFinishedElementFromQueue(id);
        atomicChannel_.abandonRequest(id);
        lastResult_ = result;
        ZV_TRACE_ERROR(TraceInstance) << "ServiceChannel::wait timeOut: " << timeout.getValue();
        throw ServiceChannelException_Timeout(write ? "Timeout writeDataSync" : "Timeout readDataSync");
    }
    const DeviceApiResult::Type result = atomicChannel_.readSVCResultAndRemoveFinishedElementFromQueue(id);
    lastResult_ = result;
    if (write) {
        ZV_TRACE_VERBOSE(TraceInstance) << "<<< writeDataSync done ";
    }
    return result;
}

DeviceAPI::DeviceApiResult::Type ServiceChannelSync::executeProcedureCommandSync(const Sercos::IDN& idn,
                                                                                 Util::Timeout<unsigned int> timeout)
{
    const DeviceAPI::AsyncBusCommunicationResult queued =
        procedureCommandManager_.addRequest(idn, &procedureCommandCompletion_);
    if (queued.first != DeviceApiResult::RequestPending) {
        return queued.first;
    }
    const std::uint32_t id = queued.second;
    ZV_TRACE_INFO(TraceInstance) << "Sync ProcCmd id: " << id << " IDN: " << idn;
    ZV_TRACE_VERBOSE(TraceInstance) << ">>> executeProcedureCommandSync Before blocking ";
    const bool ended = blockWithNextFreeTaskblocker(Source::ProcedureCommand, id, timeout);
    if (!ended) {
        procedureCommandManager_.abortProcedureCommandAsync(id);
        const DeviceApiResult::Type result = procedureCommandManager_.getProcedureCommandStatus(id);
        procedureCommandManager_.abandonCommand(id);
        lastResult_ = result;
        ZV_TRACE_ERROR(TraceInstance) << "ServiceChannel::wait timeOut: " << timeout.getValue();
        throw ServiceChannelException_Timeout_WithTopoAddr(
            Sercos::TopologicalAddress(atomicChannel_.getDeviceIndex() + 1u), "Timeout executeProcedureCommandSync");
    }
    const DeviceApiResult::Type result = procedureCommandManager_.getProcedureCommandStatus(id);
    lastResult_ = result;
    ZV_TRACE_VERBOSE(TraceInstance) << "<<< executeProcedureCommandSync done with: " << lastResult_.load();
    return result;
}

bool ServiceChannelSync::blockWithNextFreeTaskblocker(Source source, std::uint32_t id,
                                                      Util::Timeout<unsigned int> timeout)
{
    lockSlots();
    for (EarlyCompletion& early : early_) {
        if (early.valid && early.source == source && early.id == id) {
            early.valid = false;
            unlockSlots();
            return true;
        }
    }
    Slot* claimed = nullptr;
    for (Slot& slot : slots_) {
        if (!slot.waiting) {
            claimed = &slot;
            break;
        }
    }
    if (claimed == nullptr) {
        unlockSlots();
        abandon(source, id);
        throw ServiceChannelException_NoTaskblockerAvailable("No free TaskBlocker to start waiting");
    }
    // A wake-up left by a completion that came as an earlier wait timed out is dropped
    // here, before anyone can wake this wait.
    claimed->blocker.blockWithTimeoutMs(0);
    claimed->waiting = true;
    claimed->completed = false;
    claimed->source = source;
    claimed->id = id;
    unlockSlots();

    claimed->blocker.blockWithTimeout(timeout);

    lockSlots();
    const bool completed = claimed->completed;
    claimed->waiting = false;
    claimed->completed = false;
    unlockSlots();
    return completed;
}

void ServiceChannelSync::serviceChannelDone(DeviceAPI::DeviceApiResult::Type result, unsigned int id)
{
    requestDone(Source::ServiceChannel, result, id);
}

void ServiceChannelSync::requestDone(Source source, DeviceAPI::DeviceApiResult::Type result, std::uint32_t id)
{
    ZV_TRACE_INFO(TraceInstance) << "Sync request done id: " << id << " with result: " << result;
    lastResult_ = result;
    lockSlots();
    for (Slot& slot : slots_) {
        if (slot.waiting && !slot.completed && slot.source == source && slot.id == id) {
            slot.completed = true;
            slot.blocker.quitWaitingForTimeout();
            unlockSlots();
            return;
        }
    }
    early_[nextEarly_] = EarlyCompletion{true, source, id};
    nextEarly_ = (nextEarly_ + 1u) % NumberOfTaskBlockers;
    unlockSlots();
    ZV_TRACE_VERBOSE(TraceInstance) << "No Taskblocker found to unlock, probably already unlocked before";
}

void ServiceChannelSync::abandon(Source source, std::uint32_t id)
{
    if (source == Source::ServiceChannel) {
        atomicChannel_.abandonRequest(id);
    } else {
        procedureCommandManager_.abandonCommand(id);
    }
}

std::uint32_t ServiceChannelSync::busyTaskBlockers() const
{
    lockSlots();
    std::uint32_t busy = 0;
    for (const Slot& slot : slots_) {
        busy += slot.waiting ? 1u : 0u;
    }
    unlockSlots();
    return busy;
}

} // namespace Sercos::Master
