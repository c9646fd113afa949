/*
 * Runs the requests for one device's service channel one after another: a request waits in the
 * working queue, is handed to the hardware when it is the head, and then moves to the done queue
 * for its requester to fetch. processServiceChannel drives this and has to be called again and
 * again; without it nothing is started, polled or aborted in the hardware. Data passes through a
 * single hardware buffer, and for reads and writes placed with addRequestLeavingReserve also
 * through a staged copy. The flags enabled_, disableInitiated_ and phaseDownInitiated_ decide what
 * is accepted, and active_ marks that the head is in work.
 */
#include "Sercos/Master/AtomicServiceChannel.hpp"

#include "Sercos/Master/ServiceChannelCallbackableIf.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "Util/Trace.hpp"

#include <algorithm>
#include <cstring>

namespace Sercos::Master {

namespace {

constexpr int TraceInstance = 3;

using DeviceAPI::DeviceApiResult;
using Operation = CoSeMa::ServiceChannelOperation;

bool readsIntoBuffer(Operation::Type operation)
{
    return operation == Operation::Read || operation == Operation::ReadProcedureCommandStatus;
}

std::uint16_t wordAt(const std::uint8_t* bytes)
{
    std::uint16_t value = 0;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

// What a request takes from its requester's words as it starts, and how many bytes of
// them it may fill. A list (length 0): its header and, for a write, the data it declares
// (never more than its own maximum; a header that claims more is refused by the slave),
// room for the header and its maximum. Else the length; a read keeps what the slave does
// not overwrite.
struct Extent {
    std::uint32_t taken = 0;
    std::uint32_t capacity = 0;
};

Extent extentOf(Operation::Type operation, const std::uint8_t* words, std::uint32_t length)
{
    constexpr std::uint32_t Header = 4;
    if (words == nullptr) {
        return {};
    }
    if (length == 0) {
        // The first word is the current length, the second the maximum. For a header of 20 and 100
        // a write takes 24 bytes and has room for 104; a claim of 200 is cut to 100, so 104 are
        // taken; a read takes the 4 header bytes alone.
        const std::uint32_t maximum = wordAt(words + 2);
        const std::uint32_t declared =
            operation == Operation::Write ? std::min<std::uint32_t>(wordAt(words), maximum) : 0u;
        return {Header + declared, Header + maximum};
    }
    const std::uint32_t bytes = std::min(length, AtomicServiceChannel::HardwareBufferBytes);
    const bool moved = operation == Operation::Write || readsIntoBuffer(operation);
    return {moved ? bytes : 0u, bytes};
}

} // namespace

AtomicServiceChannel::AtomicServiceChannel(DeviceIndex deviceIndex, CoSeMa::CoSeMaFacadeIf* coSeMaFacade)
    : deviceIndex_(deviceIndex),
      coSeMaFacade_(coSeMaFacade),
      hardwareBuffer_(new std::uint16_t[HardwareBufferBytes / 2]())
{
    // Each staged buffer is made beforehand, so a request whose words fit into StagedBytesMade
    // allocates nothing when it is queued.
    for (StagedWords& staged : staged_) {
        staged.words.reset(new std::uint16_t[StagedBytesMade / 2]());
        staged.capacity = StagedBytesMade;
    }
}

// The request keeps only the pointer to the words, so they must stay valid until it has ended or
// been abandoned. It may take the last free node, as no reserve is held back from it.
DeviceAPI::AsyncBusCommunicationResult AtomicServiceChannel::addRequest(Operation::Type operation,
                                                                        const Sercos::IDN& idn,
                                                                        DeviceAPI::BusParameterElement::Type element,
                                                                        std::uint16_t* data, std::uint32_t length,
                                                                        ServiceChannelCallbackableIf* callback)
{
    return queueRequest(operation, idn, element, data, length, callback, DeviceAPI::AsyncBusRequester::module(), 0,
                        false);
}

// The words of a read or write are copied during this call, and a staged answer is handed over
// only in a later fetch. No callback is taken, so the requester learns of the end by asking with
// the returned id.
DeviceAPI::AsyncBusCommunicationResult AtomicServiceChannel::addRequestLeavingReserve(
    Operation::Type operation, const Sercos::IDN& idn, DeviceAPI::BusParameterElement::Type element,
    std::uint16_t* data, std::uint32_t length, DeviceAPI::AsyncBusRequester requester)
{
    return queueRequest(operation, idn, element, data, length, nullptr, requester, ReservedNodes, true);
}

DeviceAPI::AsyncBusCommunicationResult AtomicServiceChannel::queueRequest(Operation::Type operation,
                                                                          const Sercos::IDN& idn,
                                                                          DeviceAPI::BusParameterElement::Type element,
                                                                          std::uint16_t* data, std::uint32_t length,
                                                                          ServiceChannelCallbackableIf* callback,
                                                                          DeviceAPI::AsyncBusRequester requester,
                                                                          std::uint32_t nodesToLeave,
                                                                          bool takesItsWordsAlong)
{
    DeviceApiResult::Type availability =
        isItAllowedToAcceptRequest() ? DeviceApiResult::Success : DeviceApiResult::ChannelNotAcceptingRequests;
    // More nodes than the reserve must be free: with exactly nodesToLeave free the request is
    // already refused. A full queue outranks a channel that is not accepting, and a refusal
    // carries the id 0.
    if (queue_.getFreeCount() <= nodesToLeave) {
        availability = DeviceApiResult::ServiceChannelQueueFull;
        ZV_TRACE_VERBOSE(TraceInstance) << "SVC not available as queue is full";
    }
    if (availability != DeviceApiResult::Success) {
        return {availability, 0u};
    }
    ServiceChannelRequestCommandItem item;
    item.started = false;
    item.operation = operation;
    item.idn = idn;
    item.element = element;
    item.data = data;
    item.length = length;
    item.callback = callback;
    item.result = DeviceApiResult::RequestPending;
    item.requester = requester;
    item.release = RequestRelease::of(callback != nullptr);
    // Nothing may be queued between this and the insertion below: the staged buffer is chosen by
    // the index of the node that the queue gives out next.
    if (takesItsWordsAlong) {
        stageRequestersWords(item);
    }
    const Handle handle = queue_.addItemToWorkingQueue(item, 0);
    return {DeviceApiResult::RequestPending, handle.id};
}

// A requester reaches its own requests alone: the PLC, which may name any id, those placed
// for it; the module's requesters theirs. Another's id answers as one not found, and the
// request it names stays its requester's.
AtomicServiceChannel::Handle AtomicServiceChannel::requestOf(unsigned int id, bool plc) const
{
    try {
        const Handle handle = queue_.findById(id);
        if (handle.node->item.requester.plc == plc) {
            return handle;
        }
    } catch (...) {
        // An id not found.
    }
    return {};
}

DeviceAPI::DeviceApiResult::Type AtomicServiceChannel::readSVCResultAndRemoveFinishedElementFromQueue(unsigned int id)
{
    return fetch(requestOf(id, false));
}

DeviceAPI::DeviceApiResult::Type AtomicServiceChannel::readPlcRequestResult(unsigned int id)
{
    return fetch(requestOf(id, true));
}

void AtomicServiceChannel::abortRequestCauseOfTimeout(unsigned int id) { abort(requestOf(id, false)); }

void AtomicServiceChannel::abortPlcRequest(unsigned int id) { abort(requestOf(id, true)); }

void AtomicServiceChannel::abandonRequest(unsigned int id) { abandon(requestOf(id, false)); }

// Both queues are gone through, as a request may be waiting, running or finished. abandon can
// remove the visited node, so the traversal must allow for that. It also catches its own
// exceptions, which matters because this method is noexcept.
void AtomicServiceChannel::abandonPlcRequests(DeviceAPI::PlcRequestsLetGo which) noexcept
{
    const auto letGo = [&](const Handle& handle, ServiceChannelRequestCommandItem& item) {
        if (which.takes(item.requester)) {
            abandon(handle);
        }
    };
    queue_.forEachInWorkingQueue(letGo);
    queue_.forEachInDoneQueue(letGo);
}

// A request that has started or ended is answered as readPlcRequestResult would answer it. One
// that is still waiting is dropped and answered with RequestAbortedByPhaseDown, so the PLC has a
// final result and need not poll on.
DeviceAPI::DeviceApiResult::Type AtomicServiceChannel::fetchOrDropPlcRequest(unsigned int id)
{
    const Handle handle = requestOf(id, true);
    if (handle.node == nullptr || handle.node->inDoneQueue || handle.node->item.started) {
        // Ended, or in the hardware: it may still run, so it is answered as it stands.
        return fetch(handle);
    }
    // Never started: it never will be. Its place and id are free once its requester is told.
    queue_.moveItemFromWorkingQueueToDoneQueue(handle);
    queue_.removeItemFromDoneQueue(handle);
    if (queue_.getWorkingCount() == 0) {
        // It may have been the head, taken up but not yet started: nothing is in work now.
        active_ = false;
    }
    return DeviceApiResult::RequestAbortedByPhaseDown;
}

// A finished request is removed as it is answered, so its result can be fetched once. One in the
// working queue stays there and answers RequestPending, or the result an abort has marked it with.
DeviceAPI::DeviceApiResult::Type AtomicServiceChannel::fetch(const Handle& handle)
{
    try {
        ServiceChannelRequestCommandItem& item = queue_.getItemData(handle);
        const DeviceApiResult::Type result = item.result;
        if (handle.node->inDoneQueue) {
            if (result == DeviceApiResult::Success && item.staged != nullptr && item.data != nullptr &&
                readsIntoBuffer(item.operation)) {
                // The answer reaches the requester in its own call, which vouches for its words.
                const auto* answer = reinterpret_cast<const std::uint8_t*>(item.staged);
                // A fixed length is copied whole. A list copies its 4-byte header and the length
                // stated there, 24 bytes for a length of 20, but never more than the staged room.
                const std::uint32_t bytes = item.length != 0
                                                ? std::min(item.length, HardwareBufferBytes)
                                                : std::min<std::uint32_t>(4u + wordAt(answer), item.stagedCapacity);
                std::memcpy(item.data, answer, bytes);
            }
            queue_.removeItemFromDoneQueue(handle);
        } else if (result != DeviceApiResult::RequestPending) {
            // Aborted, and not yet ended: a poller now has its final result and will not ask
            // again.
            item.release.givenUp();
        }
        return result;
    } catch (...) {
        return DeviceApiResult::RequestNotFound;
    }
}

// A request in the working queue is only marked here. The hardware is told by a later
// processServiceChannel, which finds the changed result at the head. A request that has already
// ended keeps its result and is removed if its release says so.
void AtomicServiceChannel::abort(const Handle& handle)
{
    try {
        ServiceChannelRequestCommandItem& item = queue_.getItemData(handle);
        item.release.givenUp();
        if (handle.node->inDoneQueue) {
            if (item.release.asItEnds()) {
                queue_.removeItemFromDoneQueue(handle);
            }
            return;
        }
        if (item.result == DeviceApiResult::RequestPending || item.result == DeviceApiResult::Success) {
            item.result = DeviceApiResult::RequestTimedOut;
        }
    } catch (...) {
        // No such request: nothing to abort.
    }
}

// This is for a requester that will not ask again. A finished request is removed at once, while a
// waiting or running one loses its callback, so that its end calls into no object that may be gone
// by then.
void AtomicServiceChannel::abandon(const Handle& handle)
{
    try {
        ServiceChannelRequestCommandItem& item = queue_.getItemData(handle);
        item.release.letGo();
        if (handle.node->inDoneQueue) {
            queue_.removeItemFromDoneQueue(handle);
            return;
        }
        // Its requester has left: nobody is told of its end.
        item.callback = nullptr;
        if (item.staged == nullptr && item.data != nullptr) {
            // Its requester has left and its words with it: the request ends as an aborted
            // one does, never sent from them nor answered into them. One that carries its own
            // copy runs to its end.
            abort(handle);
        }
    } catch (...) {
        // Already gone.
    }
}

// Has to run before the callback object is destroyed; it clears or removes the items in both
// queues that point to it. Null is turned away first, because it would match every request placed
// without a callback.
void AtomicServiceChannel::abandonRequestsCalling(const ServiceChannelCallbackableIf* callback)
{
    if (callback == nullptr) {
        return;
    }
    const auto letGo = [&](const Handle& handle, ServiceChannelRequestCommandItem& item) {
        if (item.callback == callback) {
            abandon(handle);
        }
    };
    queue_.forEachInWorkingQueue(letGo);
    queue_.forEachInDoneQueue(letGo);
}

bool AtomicServiceChannel::isItAllowedToAcceptRequest()
{
    return enabled_ && !disableInitiated_ && !phaseDownInitiated_;
}

void AtomicServiceChannel::enable()
{
    enabled_ = true;
    disableInitiated_ = false;
}

// Resets the state flags and leaves the queued items alone. phaseDownInitiated_ is cleared here
// and not in enable, so after a phase-down this must run first and enable second, or requests stay
// refused.
void AtomicServiceChannel::resetRequestQueue()
{
    active_ = false;
    enabled_ = false;
    disableInitiated_ = false;
    phaseDownInitiated_ = false;
}

// New requests are refused at once, while the one in work is still brought to its end;
// finishServiceChannelCommand then switches the channel off.
void AtomicServiceChannel::initiateDisable() { disableInitiated_ = true; }

// The phase-down flag outlives the disable, so that finishServiceChannelCommand, having ended the
// running request, also aborts those waiting behind it.
void AtomicServiceChannel::initiatePhaseDown()
{
    phaseDownInitiated_ = true;
    initiateDisable();
}

// Each call deals with the head alone: it is started if that has not happened yet, then polled,
// and finished once the hardware is no longer busy. Start and end can fall into the same call, but
// the request behind it waits for the next one.
void AtomicServiceChannel::processServiceChannel()
{
    if (!enabled_) {
        return;
    }
    if (disableInitiated_ && !active_ && queue_.getWorkingCount() != 0) {
        enabled_ = false;
        disableInitiated_ = false;
        return;
    }
    if (queue_.getWorkingCount() == 0) {
        return;
    }
    try {
        active_ = true;
        const Handle handle = queue_.getWorkingHead();
        ServiceChannelRequestCommandItem& item = queue_.getItemData(handle);
        const bool endedBeforeStart = item.result == DeviceApiResult::RequestTimedOut ||
                                      item.result == DeviceApiResult::RequestAbortedByPhaseDown;
        if (!item.started) {
            if (endedBeforeStart) {
                // Its requester left (or the bus went down) before it reached the hardware:
                // it ends with that result, and no poll may turn it into a success.
                finishServiceChannelCommand(handle, item.result);
                return;
            }
            startInHardware(item);
        }
        DeviceApiResult::Type result = DeviceApiResult::Success;
        if (item.started && (item.result == DeviceApiResult::RequestTimedOut ||
                             item.result == DeviceApiResult::RequestAbortedByPhaseDown)) {
            // The request ends as timed out whatever svcAbort answers; that answer is only traced.
            // The result set here also skips the poll below, so no late data is copied for a
            // requester that has given up.
            const DeviceApiResult::Type aborted =
                DeviceApiResult::translateCoSeMaErrorToErrorCode(coSeMaFacade_->svcAbort(deviceIndex_));
            ZV_TRACE_VERBOSE(TraceInstance) << "Index: " << deviceIndex_ << " IDN: " << item.idn
                                            << " Aborted active request with result: " << aborted;
            result = DeviceApiResult::RequestTimedOut;
        }
        if (result == DeviceApiResult::Success) {
            result = DeviceApiResult::translateCoSeMaErrorToErrorCode(coSeMaFacade_->svcPoll(deviceIndex_));
            if (result == DeviceApiResult::HardwareManagerBusy) {
                return;
            }
            if (result == DeviceApiResult::Success && readsIntoBuffer(item.operation)) {
                copyReadDataToRequester(item);
            }
        }
        finishServiceChannelCommand(handle, result);
    } catch (...) {
        // A failing step ends here; the next cycle tries again.
    }
}

void AtomicServiceChannel::stageRequestersWords(ServiceChannelRequestCommandItem& item)
{
    if (item.operation != Operation::Write && !readsIntoBuffer(item.operation)) {
        return;
    }
    const auto* requester = reinterpret_cast<const std::uint8_t*>(item.data);
    if (requester == nullptr) {
        return;
    }
    const Extent extent = extentOf(item.operation, requester, item.length);
    // A read needs room for the whole answer and not just for the words it takes along: a list
    // read with a maximum of 100 takes 4 bytes but needs 104.
    const std::uint32_t needed = readsIntoBuffer(item.operation) ? extent.capacity : extent.taken;
    StagedWords& staged = staged_[queue_.nextFreeIndex()];
    if (staged.capacity < needed) {
        // Only a requester's own call gets here (the motion task's requests fit as made);
        // a failure leaves nothing queued.
        staged.words.reset(new std::uint16_t[(needed + 1u) / 2u]());
        staged.capacity = needed;
    }
    std::memcpy(staged.words.get(), requester, extent.taken);
    item.staged = staged.words.get();
    item.stagedCapacity = needed;
}

void AtomicServiceChannel::startInHardware(ServiceChannelRequestCommandItem& item)
{
    item.started = true;
    ZV_TRACE_VERBOSE(TraceInstance) << "Index: " << deviceIndex_ << " IDN: " << item.idn
                                    << " Started with type: " << static_cast<std::uint32_t>(item.operation);
    const auto* source = reinterpret_cast<const std::uint8_t*>(item.staged != nullptr ? item.staged : item.data);
    std::uint16_t* handedOver = hardwareBuffer_.get();
    std::uint32_t length = item.length;
    requesterListMaximum_ = 0;
    if (source == nullptr) {
        handedOver = nullptr;
    } else {
        if (length == 0) {
            // Kept apart because the answer arrives in the same buffer and may overwrite the
            // header; copyReadDataToRequester still has to know the requester's room.
            requesterListMaximum_ = wordAt(source + 2);
        } else {
            length = std::min(length, HardwareBufferBytes);
        }
        std::memcpy(hardwareBuffer_.get(), source, extentOf(item.operation, source, item.length).taken);
    }
    coSeMaFacade_->svcStart(deviceIndex_, item.operation, item.idn.getIdnNumber(),
                            static_cast<std::uint16_t>(item.element), handedOver, length);
}

// With a staged copy the answer stops there, and fetch passes it on during the requester's own
// call. Without one it goes straight into the requester's words.
void AtomicServiceChannel::copyReadDataToRequester(const ServiceChannelRequestCommandItem& item)
{
    auto* requester = reinterpret_cast<std::uint8_t*>(item.staged != nullptr ? item.staged : item.data);
    if (requester == nullptr) {
        return;
    }
    const auto* answer = reinterpret_cast<const std::uint8_t*>(hardwareBuffer_.get());
    if (item.length == 0) {
        // The length the answer states is capped by the requester's maximum: 300 stated against a
        // maximum of 100 copies 4 + 100 bytes.
        const std::uint32_t data = std::min<std::uint32_t>(wordAt(answer), requesterListMaximum_);
        std::memcpy(requester, answer, 4u + data);
    } else {
        std::memcpy(requester, answer, std::min(item.length, HardwareBufferBytes));
    }
}

// The result is stored before the callback runs, so a callback that asks for this request finds
// the final value and not RequestPending.
void AtomicServiceChannel::finishServiceChannelCommand(const Handle& handle, DeviceAPI::DeviceApiResult::Type result)
{
    ServiceChannelRequestCommandItem& item = queue_.getItemData(handle);
    ZV_TRACE_VERBOSE(TraceInstance) << "Index: " << deviceIndex_ << " id: " << handle.id << " IDN: " << item.idn
                                    << " Finished with result: " << result;
    item.result = result;
    if (item.callback != nullptr) {
        item.callback->serviceChannelDone(result, handle.id);
    }
    if (result != DeviceApiResult::Success) {
        printLogForFailingRequest(item);
    }
    // A disable takes effect here, between two requests. Those behind stay queued until the
    // channel is enabled again, unless a phase-down aborts them below.
    if (disableInitiated_) {
        active_ = false;
        enabled_ = false;
        disableInitiated_ = false;
    }
    queue_.moveFirstItemFromWorkingQueueToDoneQueue();
    if (item.release.asItEnds()) {
        queue_.removeItemFromDoneQueue(handle);
    }
    if (queue_.getWorkingCount() == 0) {
        active_ = false;
        return;
    }
    if (phaseDownInitiated_) {
        abortAllRemaindRequestsInWorkingQueueDueToPhaseDown();
    }
}

// Runs after the head has left the working queue, so none of the remaining requests has reached
// the hardware and no svcAbort is needed. Each gets its result before its callback is told.
void AtomicServiceChannel::abortAllRemaindRequestsInWorkingQueueDueToPhaseDown()
{
    queue_.forEachInWorkingQueue([this](const Handle& handle, ServiceChannelRequestCommandItem& item) {
        item.result = DeviceApiResult::RequestAbortedByPhaseDown;
        queue_.moveItemFromWorkingQueueToDoneQueue(handle);
        // A blocking requester learns of the phase-down at once rather than by its time-out.
        if (item.callback != nullptr) {
            item.callback->serviceChannelDone(item.result, handle.id);
        }
        if (item.release.asItEnds()) {
            queue_.removeItemFromDoneQueue(handle);
        }
    });
    active_ = false;
}

// Called before the item can be removed from the queues, as it reads the item's fields. Whatever
// is not a plain write or read, ReadProcedureCommandStatus included, is logged as a procedure
// command.
void AtomicServiceChannel::printLogForFailingRequest(const ServiceChannelRequestCommandItem& item) const
{
    ZV_TRACE_ERROR(TraceInstance) << "-----------------ServiceChannelRequest Failed on " << deviceIndex_
                                  << "! Result: " << item.result;
    if (item.operation == Operation::Write) {
        ZV_TRACE_VERBOSE(TraceInstance) << "Write Command";
    } else if (item.operation == Operation::Read) {
        ZV_TRACE_VERBOSE(TraceInstance) << "Read Command";
    } else {
        ZV_TRACE_VERBOSE(TraceInstance) << "Procedure Command";
    }
    ZV_TRACE_INFO(TraceInstance) << "IDN: " << item.idn.getIdnNumber();
    ZV_TRACE_VERBOSE(TraceInstance) << "Element: " << static_cast<std::uint32_t>(item.element);
    ZV_TRACE_VERBOSE(TraceInstance) << "DataPointer: " << static_cast<const void*>(item.data);
    ZV_TRACE_VERBOSE(TraceInstance) << "DataLength: " << item.length;
    ZV_TRACE_VERBOSE(TraceInstance) << "CallbackTarget: " << static_cast<const void*>(item.callback);
}

} // namespace Sercos::Master
