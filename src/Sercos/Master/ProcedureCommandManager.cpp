/*
 * Runs Sercos procedure commands one after another on a slave's service channel. addRequest()
 * queues a command, and repeated calls of process() carry the head of the working queue through
 * the steps of the Steps table, either queueing a step or fetching its result. The finish and
 * handle methods then choose the next state, until the command moves to the done queue, where its
 * result waits to be fetched unless its release says that it can go at once. One buffer,
 * stepData_, serves all steps, which works because only the head has a step under way.
 */
#include "Sercos/Master/ProcedureCommandManager.hpp"

#include "Sercos/Master/ServiceChannelCallbackableIf.hpp"
#include "Util/Exceptions.hpp"
#include "Util/Trace.hpp"

#include <algorithm>
#include <limits>

namespace Sercos::Master {

namespace {

constexpr int TraceInstance = 3;
// Mask 0x80000 in the attribute word read in state 0; an IDN without this bit is refused as
// InvalidIdn before anything is set or cleared.
constexpr std::uint32_t ProcedureCommandAttributeBit = 1u << 19;

using DeviceAPI::DeviceApiResult;
using Operation = CoSeMa::ServiceChannelOperation;
using Element = DeviceAPI::BusParameterElement;

// One row of the table below. The row number is the command's state, so rows and the state switch
// must be changed together.
struct Step {
    Operation::Type operation;
    Element::Type element;
};

// What each state queues on the service channel.
constexpr Step Steps[] = {
    {Operation::Read, Element::Attribute},
    {Operation::ClearProcedureCommand, Element::DataStatus},
    {Operation::SetProcedureCommand, Element::DataStatus},
    {Operation::ReadProcedureCommandStatus, Element::DataStatus},
    {Operation::ClearProcedureCommand, Element::DataStatus},
};
// Both the last valid index of Steps and the state in which the closing clear is sent. Failures
// after the attribute check lead here too, so that a command is cleared before it ends.
constexpr std::uint32_t EndState = 4;

} // namespace

// Accepts only the listed values. The exception for others is caught in
// handleReadProcedureCmdStatus(), which ends the command as StatusUndefined.
ProcedureCommandManager::CommandDataStatus::Type ProcedureCommandManager::CommandDataStatus::fromInt(std::uint32_t value)
{
    switch (value) {
    case NotSet:
    case Executed:
    case InterruptedOrNotExecutable:
    case Running:
    case Error:
    case Interrupted:
        return static_cast<Type>(value);
    default:
        throw Util::EnumException_BadIntToEnumConversion("CommandDataStatus type could not be converted");
    }
}

// Returns the larger of the wanted time and the time the cycles take, rounded up to whole
// milliseconds. With 1 ms wanted and 5 cycles of 250000 ns, 1250000 ns round up to 2 ms, so 2 is
// returned. The product of two 32-bit values plus the rounding term still fits 64 bits, and the
// result is capped at the largest unsigned int instead of being cut off by the cast.
unsigned int ProcedureCommandManager::timeoutCoveringCycles(unsigned int milliseconds, std::uint32_t cycleTimeNs,
                                                            std::uint32_t cycles) noexcept
{
    constexpr std::uint64_t NanosecondsPerMillisecond = 1000000;
    const std::uint64_t covering =
        (std::uint64_t{cycles} * cycleTimeNs + NanosecondsPerMillisecond - 1) / NanosecondsPerMillisecond;
    const std::uint64_t timeout = std::max<std::uint64_t>(milliseconds, covering);
    return static_cast<unsigned int>(std::min<std::uint64_t>(timeout, std::numeric_limits<unsigned int>::max()));
}

ProcedureCommandManager::ProcedureCommandManager(DeviceIndex deviceIndex, AtomicServiceChannelIf& atomicChannel)
    : deviceIndex_(deviceIndex), atomicChannel_(atomicChannel)
{
}

DeviceAPI::AsyncBusCommunicationResult ProcedureCommandManager::addRequest(const Sercos::IDN& idn,
                                                                           ServiceChannelCallbackableIf* callback)
{
    // Both refusals return id 0 and queue nothing, so the callback is not called for them; the
    // result code tells the caller that no command exists.
    if (!queue_.hasFreeItem()) {
        ZV_TRACE_VERBOSE(TraceInstance) << "ProcCmd index: " << deviceIndex_ << " queue is full";
        return {DeviceApiResult::ServiceChannelQueueFull, 0u};
    }
    if (!atomicChannel_.isItAllowedToAcceptRequest()) {
        return {DeviceApiResult::ChannelNotAcceptingRequests, 0u};
    }
    ProcedureCommandItem item;
    item.commandIdn = idn;
    item.callback = callback;
    item.release = RequestRelease::of(callback != nullptr);
    const Handle handle = queue_.addItemToWorkingQueue(item, 0);
    ZV_TRACE_DEBUG(TraceInstance) << "ProcCmd index: " << deviceIndex_ << " id: " << handle.id << " IDN: " << idn
                                  << " -- ADDED -- ";
    return {DeviceApiResult::RequestPending, handle.id};
}

// Does one thing per call and does not wait, so it has to be called again and again. A command
// whose steps each finish by the next call, and whose first status read says Executed, takes ten
// calls: five that queue a step and five that fetch its result.
void ProcedureCommandManager::process()
{
    if (queue_.getWorkingCount() == 0) {
        return;
    }
    const Handle handle = queue_.getWorkingHead();
    ProcedureCommandItem& command = queue_.getItemData(handle);
    if (!command.atomicPending) {
        // Reset before each step so that a value left by the previous step is not taken for the
        // answer to this one.
        stepData_ = StepDataUnset;
        // A state beyond the table would read past its end; state 7, for instance, is treated as
        // the closing clear.
        const Step& step = Steps[command.state <= EndState ? command.state : EndState];
        const DeviceAPI::AsyncBusCommunicationResult queued =
            atomicChannel_.addRequest(step.operation, command.commandIdn, step.element,
                                      reinterpret_cast<std::uint16_t*>(&stepData_), sizeof(stepData_), nullptr);
        // If the channel does not take the step, the command stays as it is and the same step is
        // offered again on the next call.
        if (queued.first == DeviceApiResult::RequestPending) {
            command.atomicPending = true;
            command.atomicId = queued.second;
            ZV_TRACE_VERBOSE(TraceInstance) << "ProcCmd index: " << deviceIndex_ << " id: " << handle.id
                                            << " atomic add: atomicID: " << command.atomicId
                                            << " IDN: " << command.commandIdn << " State: " << command.state;
        }
        return;
    }
    const DeviceApiResult::Type stepResult = atomicChannel_.readSVCResultAndRemoveFinishedElementFromQueue(command.atomicId);
    // A busy hardware manager counts as not finished yet: the step keeps its id and is asked for
    // again on the next call.
    if (stepResult == DeviceApiResult::RequestPending || stepResult == DeviceApiResult::HardwareManagerBusy) {
        return;
    }
    finishServiceChannelCommand(handle, stepResult);
}

void ProcedureCommandManager::finishServiceChannelCommand(const Handle& handle, DeviceApiResult::Type stepResult)
{
    ProcedureCommandItem& command = queue_.getItemData(handle);
    if (stepResult == DeviceApiResult::Success) {
        ZV_TRACE_VERBOSE(TraceInstance) << "ProcCmd index: " << deviceIndex_ << " id: " << handle.id
                                        << " atomic finished, atomicID: " << command.atomicId
                                        << " IDN: " << command.commandIdn << " State: " << command.state;
    } else {
        // RequestPending means that no outcome is known yet. Only then is the error stored, so a
        // later failing step does not hide the first one.
        if (command.result == DeviceApiResult::RequestPending) {
            command.result = stepResult;
        }
        ZV_TRACE_ERROR(TraceInstance) << "ProcCmd index: " << deviceIndex_ << " id: " << handle.id
                                      << " atomic error, atomicID: " << command.atomicId << " IDN:" << command.commandIdn
                                      << " Result: " << stepResult;
    }
    command.atomicPending = false;
    prepareNextStateOfCommandAfterAtomicOperationFinished(handle, stepResult);
}

// Chooses the next state from the current one and the step's result. The next step is not queued
// here but by the following process() call.
void ProcedureCommandManager::prepareNextStateOfCommandAfterAtomicOperationFinished(const Handle& handle,
                                                                                    DeviceApiResult::Type stepResult)
{
    ProcedureCommandItem& command = queue_.getItemData(handle);
    // An abort takes effect only between steps. Requested during the attribute check, it lets that
    // check and the first clear finish; then state 1 jumps to 4 with RequestTimedOut, and the set
    // step is not sent. In state 3 the status just read is no longer evaluated. In state 4 the
    // closing clear is already due, so the abort changes nothing here.
    if (command.abortRequested && command.state >= 1 && command.state <= 3 && stepResult == DeviceApiResult::Success &&
        command.result == DeviceApiResult::RequestPending) {
        command.result = DeviceApiResult::RequestTimedOut;
        command.state = EndState;
        return;
    }
    switch (command.state) {
    case 0:
        handleCheckForValidProcCmdIdnState(handle);
        break;
    case 1:
        command.state = stepResult == DeviceApiResult::Success ? 2u : EndState;
        break;
    case 2:
        command.state = stepResult == DeviceApiResult::Success ? 3u : EndState;
        break;
    case 3:
        handleReadProcedureCmdStatus(handle);
        break;
    case EndState:
        handleClearProcedureCmd(handle);
        break;
    default:
        ZV_TRACE_ERROR(TraceInstance) << "ProcCmd index: " << deviceIndex_ << " id: " << handle.id
                                      << " IDN: " << command.commandIdn << " invalid state";
        command.state = EndState;
        break;
    }
}

void ProcedureCommandManager::handleCheckForValidProcCmdIdnState(const Handle& handle)
{
    ProcedureCommandItem& command = queue_.getItemData(handle);
    if ((stepData_ & ProcedureCommandAttributeBit) != 0) {
        command.state = 1;
        return;
    }
    ZV_TRACE_ERROR(TraceInstance) << "ProcCmd index: " << deviceIndex_ << " id: " << handle.id
                                  << " IDN: " << command.commandIdn << " is not a procedure cmd: " << stepData_;
    ZV_TRACE_ERROR(TraceInstance) << "ProcCmd index: " << deviceIndex_ << " id: " << handle.id
                                  << " IDN: " << command.commandIdn << " -- DONE-- ";
    command.result = DeviceApiResult::InvalidIdn;
    if (command.callback != nullptr) {
        command.callback->serviceChannelDone(command.result, handle.id);
    }
    moveHeadToDoneQueue(handle);
}

void ProcedureCommandManager::handleReadProcedureCmdStatus(const Handle& handle)
{
    ProcedureCommandItem& command = queue_.getItemData(handle);
    try {
        const CommandDataStatus::Type status = CommandDataStatus::fromInt(stepData_);
        switch (status) {
        case CommandDataStatus::Executed:
            command.state = EndState;
            return;
        // State 3 queues another status read, so the command is polled for as long as it reports
        // Running.
        case CommandDataStatus::Running:
            command.state = 3;
            return;
        default:
            break;
        }
        ZV_TRACE_ERROR(TraceInstance) << "ProcCmd index: " << deviceIndex_ << " id: " << handle.id
                                      << " IDN: " << command.commandIdn
                                      << " readCmdStatus failed with status: " << stepData_;
        switch (status) {
        case CommandDataStatus::NotSet:
            command.result = StatusNotSet;
            break;
        case CommandDataStatus::Error:
            command.result = StatusError;
            break;
        case CommandDataStatus::InterruptedOrNotExecutable:
            command.result = StatusNotExecutable;
            break;
        default:
            // An interrupted command has no result of its own: it ends as a status out of
            // the defined ones, and is cleared like every other failed command.
            command.result = StatusUndefined;
            break;
        }
        command.state = EndState;
    } catch (const Util::Exception& error) {
        ZV_TRACE_ERROR(TraceInstance) << "ProcCmd index: " << deviceIndex_ << " id: " << handle.id
                                      << " IDN: " << command.commandIdn
                                      << "  EnumException_BadIntToEnumConversion: " << error.what();
        command.result = StatusUndefined;
        command.state = EndState;
    }
}

// Ends the command whatever the closing clear returned; the clear is not repeated.
void ProcedureCommandManager::handleClearProcedureCmd(const Handle& handle)
{
    ProcedureCommandItem& command = queue_.getItemData(handle);
    ZV_TRACE_DEBUG(TraceInstance) << "ProcCmd index: " << deviceIndex_ << " id: " << handle.id
                                  << " IDN: " << command.commandIdn << " -- DONE-- ";
    // Still pending here means that neither a step, nor the command's status, nor an abort has set
    // another outcome.
    if (command.result == DeviceApiResult::RequestPending) {
        command.result = DeviceApiResult::Success;
    }
    // The command's outcome, not that of the clear step that ended it.
    if (command.callback != nullptr) {
        command.callback->serviceChannelDone(command.result, handle.id);
    }
    moveHeadToDoneQueue(handle);
}

// The queue moves its first item, so the handle must be that of the working head, as it is when
// the call comes down from process(). lastEnded_ keeps the outcome for
// getCurrentProcedureCommandStatus() even if the item is removed right away.
void ProcedureCommandManager::moveHeadToDoneQueue(const Handle& handle)
{
    const ProcedureCommandItem& command = queue_.getItemData(handle);
    const bool freed = command.release.asItEnds();
    lastEnded_ = command.result;
    queue_.moveFirstItemFromWorkingQueueToDoneQueue();
    if (freed) {
        queue_.removeItemFromDoneQueue(handle);
    }
}

void ProcedureCommandManager::abortProcedureCommandAsync(DeviceAPI::AsyncBusComHandle id)
{
    try {
        const Handle handle = queue_.findById(id);
        ProcedureCommandItem& command = queue_.getItemData(handle);
        // The head may already have a step on the service channel, so it is only marked here and
        // process() brings it to its closing clear.
        if (queue_.getWorkingHead().node == handle.node) {
            ZV_TRACE_INFO(TraceInstance) << "ProcCmd index: " << deviceIndex_ << " id: " << id
                                         << " -- ABORT -> clear on SVC -- ";
            command.abortRequested = true;
            // An aborted command is not fetched, unless a blocking requester waits for it.
            command.release.givenUp();
            return;
        }
        // A finished command keeps the result it has.
        if (handle.node->inDoneQueue) {
            return;
        }
        ZV_TRACE_INFO(TraceInstance) << "ProcCmd index: " << deviceIndex_ << " id: " << id << " -- ABORTED -- ";
        // Only the head sends steps, so a command still waiting behind it has nothing to clear and
        // can end at once.
        command.abortRequested = true;
        command.result = DeviceApiResult::RequestTimedOut;
        queue_.moveItemFromWorkingQueueToDoneQueue(handle);
        // A blocking requester learns of it at once rather than by its time-out.
        if (command.callback != nullptr) {
            command.callback->serviceChannelDone(command.result, id);
        }
        if (command.release.asItEnds()) {
            queue_.removeItemFromDoneQueue(handle);
        }
    } catch (...) {
        ZV_TRACE_ERROR(TraceInstance) << "ProcCmd index: " << deviceIndex_ << " id: " << id << " Exception occured";
    }
}

// The first query after the command has ended takes the result and removes the item, so a result
// can be fetched only once. While the command is in the working queue the query leaves it there;
// after a failed step it can already return the error although the closing clear is still to come.
DeviceAPI::DeviceApiResult::Type ProcedureCommandManager::getProcedureCommandStatus(DeviceAPI::AsyncBusComHandle id)
{
    try {
        const Handle handle = queue_.findById(id);
        const DeviceApiResult::Type result = queue_.getItemData(handle).result;
        if (handle.node->inDoneQueue) {
            queue_.removeItemFromDoneQueue(handle);
        }
        return result;
    } catch (...) {
        return DeviceApiResult::RequestNotFound;
    }
}

// Reports on the head of the working queue without removing anything; with an empty queue it gives
// the outcome of the last command that ended as head.
DeviceAPI::DeviceApiResult::Type ProcedureCommandManager::getCurrentProcedureCommandStatus()
{
    if (queue_.getWorkingCount() == 0) {
        ZV_TRACE_VERBOSE(TraceInstance) << "ProcCmd index: " << deviceIndex_
                                        << " no active procedure command -> already finished";
        return lastEnded_;
    }
    return queue_.getItemData(queue_.getWorkingHead()).result;
}

void ProcedureCommandManager::abandonCommand(DeviceAPI::AsyncBusComHandle id)
{
    try {
        abandon(queue_.findById(id));
    } catch (...) {
        // Already gone.
    }
}

void ProcedureCommandManager::abandonCommandsCalling(const ServiceChannelCallbackableIf* callback)
{
    // Without this check a null argument would match each command that was queued without a
    // callback.
    if (callback == nullptr) {
        return;
    }
    const auto letGo = [&](const Handle& handle, ProcedureCommandItem& command) {
        if (command.callback == callback) {
            abandon(handle);
        }
    };
    // The requester's commands may be waiting, running or already finished, so both queues are
    // searched.
    queue_.forEachInWorkingQueue(letGo);
    queue_.forEachInDoneQueue(letGo);
}

// Gives up a requester's interest, not the command itself: a finished item is removed, while one
// in the working queue stays there and still runs through its steps, including the closing clear.
// Dropping the callback keeps a later end from calling an object that may be gone.
void ProcedureCommandManager::abandon(const Handle& handle)
{
    ProcedureCommandItem& command = queue_.getItemData(handle);
    command.release.letGo();
    if (handle.node->inDoneQueue) {
        queue_.removeItemFromDoneQueue(handle);
        return;
    }
    // Its requester has left: nobody is told of its end.
    command.callback = nullptr;
}

} // namespace Sercos::Master
