/*
 * Simulates a drive and its service channel in motion cycles, without a bus. Setters and
 * placements only change the command, flags and request slots; step() then moves the feedback,
 * answers due requests and last updates whether the drive ignores its commands. Non-blocking
 * reads, writes and procedures all go through place() into one fixed array of slots, and
 * complete() delivers their effect when their cycles have run out. Kernel and PLC requests share
 * the slots and the id counter and are told apart by a flag. A caller therefore sees an answer
 * only after further steps, except for parameters held in the cyclic data.
 */
#include "fakes/ScriptedBusDrive.hpp"

#include "DeviceAPI/CallBackOfDeviceEventsIf.hpp"
#include "DeviceAPI/DeviceEventCall.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Fakes {

using DeviceAPI::DeviceApiResult;

ScriptedBusDrive::ScriptedBusDrive() = default;

// Works on the plant's own count, without positionCounterOffset. With the scaler at 10.0 for 2000
// increments and 1000 increments per unit, 2500 increments give 10.5.
double ScriptedBusDrive::toUser(std::int32_t increments) const noexcept
{
    return static_cast<double>(increments - scalerIncrements_) / incrementsPerUnit + scalerPosition_;
}

// ---------------------------------------------------------------------------------------
// The plant

void ScriptedBusDrive::announceDeletion()
{
    // Marked while still held, as the device layer marks the listener it calls.
    const DeviceAPI::DeviceEventCall call(listener_);
    // Without a listener nobody is told. The call object stays in scope until the axis has
    // returned.
    if (DeviceAPI::CallBackOfDeviceEventsIf* const axis = call.listener()) {
        axis->noticeDeviceWillBeDeleted(*this);
    }
}

void ScriptedBusDrive::step()
{
    // Taken before anything moves, so standstill and velocity compare exactly one step.
    lastFeedback_ = feedback_;
    if (ignoringCommands_) {
        stepOnItsOwn();
    } else {
        followCommand();
    }

    // Requests are served after the movement, so a procedure that ends in this step overrides the
    // feedback just calculated.
    for (Request& request : requests_) {
        if (request.kind == Kind::None || request.answered) {
            continue;
        }
        if (request.cyclesLeft > 0) {
            --request.cyclesLeft;
        }
        // A request placed with 0 cycles is also answered in the next step and not at placement,
        // so 0 and 1 act alike.
        if (request.cyclesLeft == 0) {
            complete(request);
        }
    }

    // Decided after the requests, so a change takes effect in the next step. A procedure of one
    // cycle has already ended here and never makes the drive ignore commands. With resumeSteps 2
    // the step that ends the procedure counts 2 to 1, the next 1 to 0, and the one after clears
    // the flag.
    if (procedureIgnoresCommands && procedureRunning) {
        ignoringCommands_ = true;
        stepsToResume_ = resumeSteps;
    } else if (ignoringCommands_) {
        if (stepsToResume_ == 0) {
            ignoringCommands_ = false;
        } else {
            --stepsToResume_;
        }
    }
}

// Leaves command_ alone: moveRelative still adds to it meanwhile. Unless the command is set to the
// feedback before the drive follows again, the first following step jumps to the sum.
void ScriptedBusDrive::stepOnItsOwn()
{
    if (procedureRunning) {
        feedback_ += procedureIncrementsPerStep;
    }
    torque_ = 0.0;
}

void ScriptedBusDrive::followCommand()
{
    if (halted) {
        // The drive brakes by itself and stays where it is.
        command_ = feedback_;
    }
    // The drift is added after the halt has pinned the command, so a drive that runs away does so
    // even when halted.
    double target = command_ + static_cast<double>(feedbackDrift);
    // Compared in user units and strictly: a target exactly on the block is not pushing and raises
    // no torque.
    const bool pushing =
        blockActive && (blockDirection > 0 ? toUser(static_cast<std::int32_t>(std::lround(target))) > blockPosition
                                           : toUser(static_cast<std::int32_t>(std::lround(target))) < blockPosition);
    if (pushing) {
        // The block's position turned back into increments, the inverse of toUser. Only the
        // feedback is held here; command_ keeps running ahead, so the following error grows as it
        // would at a real stop.
        target = (blockPosition - scalerPosition_) * incrementsPerUnit + scalerIncrements_;
        // The torque scales with the current limit: a limit of 500 at a stall current of 1000 and
        // a stall torque of 2.0 Nm gives 1.0 Nm. A stall current of 0 would divide by zero and
        // gives no torque instead.
        const double limitTorque =
            stallCurrent == 0 ? 0.0 : static_cast<double>(currentLimit) * stallTorque / static_cast<double>(stallCurrent);
        torque_ = blockDirection * limitTorque;
    } else {
        torque_ = (feedbackDrift != 0 || target != static_cast<double>(feedback_)) ? frictionTorque : 0.0;
    }
    feedback_ = static_cast<std::int32_t>(std::lround(target));
    // Carried into the command as well, so the drift adds up: 5 per step is 15 after three steps.
    if (feedbackDrift != 0) {
        command_ += feedbackDrift;
    }
}

// Uses the unrounded command, so fractions of an increment show here but not in the feedback.
double ScriptedBusDrive::commandPosition() const noexcept
{
    return (command_ - static_cast<double>(scalerIncrements_)) / incrementsPerUnit + scalerPosition_;
}

// Dropped while halted. Fractions are kept in command_: two moves of 0.0004 at 1000 increments per
// unit make 0.8, which the next step rounds to 1 increment of feedback.
void ScriptedBusDrive::moveRelative(double distance)
{
    if (!halted) {
        command_ += distance * incrementsPerUnit;
    }
}

// Inverse of commandPosition(). While halted, the next followed step replaces the value with the
// feedback.
void ScriptedBusDrive::setReferencePosition(double position)
{
    command_ = (position - scalerPosition_) * incrementsPerUnit + scalerIncrements_;
}

// Only sets the flag; followCommand() pins the command to the feedback in the next step.
void ScriptedBusDrive::halt()
{
    ++haltCalls;
    halted = true;
}

// Steps followed while halted have left the command at the feedback, so motion resumes without a
// jump.
void ScriptedBusDrive::restartAfterHalt()
{
    ++restartCalls;
    halted = false;
}

// Exact comparison over the last step; a drive that has not been stepped yet counts as standing.
bool ScriptedBusDrive::isDriveInStandstill() const
{
    return feedback_ == lastFeedback_;
}

// Increments of one step turned into units per second: 5 increments at 1000 per unit and a cycle
// of 0.001 s are 5 units per second.
double ScriptedBusDrive::getScaledVelocityFeedback() const
{
    return static_cast<double>(feedback_ - lastFeedback_) / incrementsPerUnit / cycleTime;
}

RefValueChain::OperationMode::Type ScriptedBusDrive::getOperationModeFromCommandWord() const
{
    return static_cast<RefValueChain::OperationMode::Type>(operationMode_);
}

// Reports the commanded mode back at once, so a mode switch takes no time.
RefValueChain::OperationModeStatus::Type ScriptedBusDrive::getOperationModeFromStatusWord() const
{
    return static_cast<RefValueChain::OperationModeStatus::Type>(operationMode_);
}

DeviceAPI::Drives::AxisSpecificDriveStatus ScriptedBusDrive::getCurrentAxisSpecificDriveStatus() const
{
    DeviceAPI::Drives::AxisSpecificDriveStatus status;
    status.error = driveError;
    status.wasInOperationStateInLastCycle = true;
    status.readyAndPowerApplied = false;
    // While the drive ignores commands it is still enabled but not active, and so has to be
    // followed.
    status.statusActive = isDriveStatusActive();
    status.hasToBeFollowed = !status.statusActive;
    status.enabled = enabled_;
    return status;
}

DeviceAPI::AsyncBusCommunicationIf* ScriptedBusDrive::getSlaveAsyncBusCommunicationAspect()
{
    // Null tells the caller that the drive has no service channel.
    return hasServiceChannel ? this : nullptr;
}

std::int32_t ScriptedBusDrive::readPositionFeedbackValue() const
{
    // Added unsigned so that the counter wraps instead of overflowing a signed value: feedback 1
    // with an offset of 2147483647 reads as -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(feedback_) + positionCounterOffset);
}

std::int32_t ScriptedBusDrive::readPositionCommandValue() const
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::lround(command_)) + positionCounterOffset);
}

void ScriptedBusDrive::configureScaler(double position, std::int32_t increments)
{
    scalerPosition_ = position;
    scalerIncrements_ = increments;
}

std::int32_t ScriptedBusDrive::calculateTargetIncrementsFromHomingTargetAxisPos(double position) const
{
    // Leaves the scaler out: 1.5 units at 1000 increments per unit are 1500, wherever the axis
    // zero lies.
    return static_cast<std::int32_t>(std::lround(position * incrementsPerUnit));
}

// The part of the axis position that the increments do not cover: 12.0 against 2000 increments at
// 1000 per unit leaves 10.0.
double ScriptedBusDrive::calculateHomingPositionOverflow(double axisPosition, std::int32_t increments) const
{
    return axisPosition - convertIncrementsToUserUnitsWithoutScalerOffset(increments);
}

double ScriptedBusDrive::convertIncrementsToUserUnitsWithoutScalerOffset(std::int32_t increments) const
{
    return static_cast<double>(increments) / incrementsPerUnit;
}

// Moves the coordinates and not the drive: feedback and command keep their increments, and both
// positions in user units shift by the same amount.
void ScriptedBusDrive::setAbsolutePositionInUserCoordinates(double position)
{
    scalerPosition_ = position;
    scalerIncrements_ = feedback_;
}

DeviceAPI::PlcLibDefined::DeviceResetState::Type ScriptedBusDrive::checkAndExecuteDeviceReset()
{
    return DeviceAPI::PlcLibDefined::DeviceResetState::Done;
}

// ---------------------------------------------------------------------------------------
// The service channel

unsigned int ScriptedBusDrive::openRequests() const noexcept
{
    return static_cast<unsigned int>(std::count_if(requests_.begin(), requests_.end(), [](const Request& request) {
        return request.kind != Kind::None && !request.answered;
    }));
}

ScriptedBusDrive::AsyncResult ScriptedBusDrive::place(Kind kind, Handle parameter, unsigned short* data,
                                                      unsigned int length)
{
    // Served before the refusal and failure scripts are looked at, so it uses up neither and no
    // counter of placements changes. A procedure needs a real request and goes on below.
    if (parametersInCyclicData && kind != Kind::Procedure) {
        copyParameter(parameter, data, length, kind == Kind::Write);
        return {DeviceApiResult::Success, 0};
    }
    if (busyPlacements > 0) {
        --busyPlacements;
        ++refusedPlacements;
        return {DeviceApiResult::RequestStillRunning, 0};
    }
    // The oldest answered request makes room.
    auto slot = std::find_if(requests_.begin(), requests_.end(),
                             [](const Request& request) { return request.kind == Kind::None; });
    if (slot == requests_.end()) {
        // The answer in the reused slot is lost: asking for its id afterwards finds nothing.
        slot = std::find_if(requests_.begin(), requests_.end(), [](const Request& request) { return request.answered; });
    }
    // All 16 slots hold unanswered requests.
    if (slot == requests_.end()) {
        ++refusedPlacements;
        return {DeviceApiResult::RequestStillRunning, 0};
    }
    Request& request = *slot;
    // Clears the flags of the previous request; a leftover abandoned or plc flag would hide or
    // drop the new one.
    request = Request{};
    request.kind = kind;
    request.id = nextId_++;
    request.parameter = parameter;
    request.data = data;
    request.length = length;
    request.cyclesLeft = kind == Kind::Procedure ? procedureCycles : requestCycles;
    // Applies to one accepted request: a refused placement returns earlier and leaves it armed.
    // The result is fixed now but reported only once the request is answered.
    if (failNextRequestWith != DeviceApiResult::Success) {
        request.result = failNextRequestWith;
        failNextRequestWith = DeviceApiResult::Success;
    } else {
        request.result = kind == Kind::Procedure ? procedureResult : DeviceApiResult::Success;
    }
    ++placedRequests;
    if (kind == Kind::Write && request.result == DeviceApiResult::Success) {
        // A write takes its words when placed.
        copyParameter(parameter, data, length, true);
        // The caller's words are not needed any more and may go before the answer comes. A write
        // scripted to fail changes no parameter.
        request.data = nullptr;
    }
    if (kind == Kind::Procedure) {
        procedureRunning = true;
    }
    return {DeviceApiResult::RequestPending, request.id};
}

// Free slots are skipped, so id 0, returned when no request was made, matches nothing. Answered
// requests are still found until their slot is freed or reused.
ScriptedBusDrive::Request* ScriptedBusDrive::find(DeviceAPI::AsyncBusComHandle id, bool plc)
{
    for (Request& request : requests_) {
        if (request.kind != Kind::None && request.id == id && request.plc == plc) {
            return &request;
        }
    }
    return nullptr;
}

void ScriptedBusDrive::complete(Request& request)
{
    request.answered = true;
    // The requester's words may be gone, so nothing is copied, and an abandoned procedure leaves
    // the position as it is.
    if (request.abandoned) {
        if (request.kind == Kind::Procedure) {
            procedureRunning = false;
        }
        request = Request{};
        return;
    }
    // A failed procedure stops without moving the feedback to the set position; a failed read
    // leaves the caller's words as they were.
    if (request.result != DeviceApiResult::Success) {
        if (request.kind == Kind::Procedure) {
            procedureRunning = false;
        }
        return;
    }
    switch (request.kind) {
    case Kind::Read:
        // A read lands in the caller's words when it completes.
        copyParameter(request.parameter, request.data, request.length, false);
        break;
    case Kind::Procedure:
        procedureRunning = false;
        // All three are set together: an old lastFeedback_ would show the jump as velocity, and an
        // old command_ would pull the drive back in the next step.
        feedback_ = homingSetPosition;
        lastFeedback_ = feedback_;
        command_ = feedback_;
        break;
    default:
        break;
    }
}

void ScriptedBusDrive::copyParameter(Handle parameter, unsigned short* data, unsigned int length, bool toDrive)
{
    if (data == nullptr) {
        return;
    }
    // Generic because the fields are 16 or 32 bits wide. The length counts bytes and is capped at
    // the field: 4 bytes for currentLimit copy 2, and 2 bytes for positionDiffLoad replace only
    // half of it.
    auto transfer = [&](auto& field) {
        const unsigned int bytes = std::min<unsigned int>(length, sizeof(field));
        if (toDrive) {
            std::memcpy(&field, data, bytes);
        } else {
            std::memcpy(data, &field, bytes);
        }
    };
    switch (parameter) {
    case Handle::ContinuousStallCurrent:
        transfer(stallCurrent);
        break;
    case Handle::CtrlIMax:
        transfer(currentLimit);
        if (toDrive) {
            ++currentLimitWrites;
        }
        break;
    case Handle::PositionDiffLoad:
        transfer(positionDiffLoad);
        if (toDrive) {
            ++positionDiffLoadWrites;
        }
        break;
    case Handle::Vt64SHomingSetPosition:
        transfer(homingSetPosition);
        break;
    // A parameter that is not simulated moves no data, yet its request can still end with Success.
    default:
        break;
    }
}

ScriptedBusDrive::Result ScriptedBusDrive::readAsyncDataBlocking(unsigned int /*idn*/, Element /*element*/,
                                                                 unsigned short* /*data*/,
                                                                 unsigned int /*length*/) const
{
    // By number nothing is simulated: the caller's words stay untouched.
    return DeviceApiResult::Success;
}

ScriptedBusDrive::Result ScriptedBusDrive::readAsyncDataBlocking(Handle handle, Element /*element*/,
                                                                 unsigned short* data, unsigned int length) const
{
    // With toDrive false the members are only read, so the cast changes no state. Blocking access
    // makes no request and ignores the scripted refusals and failures.
    const_cast<ScriptedBusDrive*>(this)->copyParameter(handle, data, length, false);
    return DeviceApiResult::Success;
}

ScriptedBusDrive::AsyncResult ScriptedBusDrive::readAsyncDataNonBlocking(unsigned int /*idn*/, Element /*element*/,
                                                                         unsigned short* data, unsigned int length)
{
    // The number itself is dropped: the request runs its cycles and is answered, but
    // copyParameter() has no field for this handle.
    return place(Kind::Read, Handle::SercosAddressParameter, data, length);
}

ScriptedBusDrive::AsyncResult ScriptedBusDrive::readAsyncDataNonBlocking(Handle handle, Element /*element*/,
                                                                         unsigned short* data, unsigned int length)
{
    return place(Kind::Read, handle, data, length);
}

// Asking does not free the slot, so the answer can be fetched repeatedly. An unknown id gives -1,
// and so does an aborted procedure.
ScriptedBusDrive::Result ScriptedBusDrive::readAsyncBusCommunicationResult(DeviceAPI::AsyncBusComHandle requestId)
{
    const Request* const request = find(requestId);
    if (request == nullptr) {
        return DeviceApiResult::Type{-1};
    }
    return request->answered ? request->result : DeviceApiResult::RequestPending;
}

ScriptedBusDrive::Result ScriptedBusDrive::writeAsyncDataBlocking(unsigned int /*idn*/, Element /*element*/,
                                                                  unsigned short* /*data*/, unsigned int /*length*/)
{
    return DeviceApiResult::Success;
}

ScriptedBusDrive::Result ScriptedBusDrive::writeAsyncDataBlocking(Handle handle, Element /*element*/,
                                                                  unsigned short* data, unsigned int length)
{
    copyParameter(handle, data, length, true);
    return DeviceApiResult::Success;
}

ScriptedBusDrive::AsyncResult ScriptedBusDrive::writeAsyncDataNonBlocking(unsigned int /*idn*/, Element /*element*/,
                                                                          unsigned short* data, unsigned int length)
{
    return place(Kind::Write, Handle::SercosAddressParameter, data, length);
}

ScriptedBusDrive::AsyncResult ScriptedBusDrive::writeAsyncDataNonBlocking(Handle handle, Element /*element*/,
                                                                          unsigned short* data, unsigned int length)
{
    return place(Kind::Write, handle, data, length);
}

ScriptedBusDrive::Result ScriptedBusDrive::executeAsyncFunctionBlocking(unsigned int /*idn*/,
                                                                        Util::Timeout<unsigned int> /*timeout*/)
{
    return DeviceApiResult::Success;
}

ScriptedBusDrive::Result ScriptedBusDrive::executeAsyncFunctionBlocking(Handle /*handle*/,
                                                                        Util::Timeout<unsigned int> /*timeout*/)
{
    // Reports success without running anything; only the non-blocking call starts the simulated
    // procedure.
    return DeviceApiResult::Success;
}

ScriptedBusDrive::AsyncResult ScriptedBusDrive::executeAsyncFunctionNonBlocking(unsigned int /*idn*/)
{
    return place(Kind::Procedure, Handle::SercosAddressParameter, nullptr, 0);
}

ScriptedBusDrive::AsyncResult ScriptedBusDrive::executeAsyncFunctionNonBlocking(Handle handle)
{
    return place(Kind::Procedure, handle, nullptr, 0);
}

void ScriptedBusDrive::abortAsyncFunction(DeviceAPI::AsyncBusComHandle requestId)
{
    if (Request* const request = find(requestId); request != nullptr && !request->answered) {
        ++abortedProcedures;
        // Marked answered but kept, so the requester can still fetch the -1. step() passes over
        // it, and the set position is never applied.
        request->answered = true;
        request->result = DeviceApiResult::Type{-1};
        procedureRunning = false;
    }
}

ScriptedBusDrive::Result ScriptedBusDrive::getAsyncFunctionStatus(DeviceAPI::AsyncBusComHandle requestId)
{
    return readAsyncBusCommunicationResult(requestId);
}

// Frees the slot at once, so a pending read no longer writes to the caller's words. A request
// already answered is freed without being counted as aborted.
void ScriptedBusDrive::abortAsyncBusCommunicationRequestCauseOfTimeout(DeviceAPI::AsyncBusComHandle requestId)
{
    if (Request* const request = find(requestId); request != nullptr) {
        if (!request->answered) {
            ++abortedRequests;
        }
        *request = Request{};
    }
}

void ScriptedBusDrive::abandonAsyncBusCommunicationRequest(DeviceAPI::AsyncBusComHandle requestId)
{
    // Counts the call even when the id is no longer known.
    ++abandonedRequests;
    if (Request* const request = find(requestId); request != nullptr) {
        if (request->answered) {
            *request = Request{};
        } else {
            // Runs on to its end; complete() then frees the slot, as nobody will fetch the answer.
            request->abandoned = true;
        }
    }
}

void ScriptedBusDrive::abandonAsyncFunction(DeviceAPI::AsyncBusComHandle requestId)
{
    abandonAsyncBusCommunicationRequest(requestId);
}

ScriptedBusDrive::Result ScriptedBusDrive::getCurrentAsyncFunctionStatus()
{
    return DeviceApiResult::Success;
}

ScriptedBusDrive::AsyncResult ScriptedBusDrive::readAsyncDataNonBlockingForPlc(unsigned int idn, Element element,
                                                                               unsigned short* data,
                                                                               unsigned int length,
                                                                               DeviceAPI::PlcRequestRoute /*route*/,
                                                                               DeviceAPI::PlcApplicationId /*application*/)
{
    const AsyncResult placed = readAsyncDataNonBlocking(idn, element, data, length);
    // Still found as a kernel request, because place() knows nothing of the PLC; from here on only
    // the PLC's calls reach it. A refused or directly served read has id 0 and marks nothing.
    if (Request* const request = find(placed.second); request != nullptr) {
        request->plc = true;
    }
    return placed;
}

ScriptedBusDrive::AsyncResult ScriptedBusDrive::writeAsyncDataNonBlockingForPlc(unsigned int idn, Element element,
                                                                                unsigned short* data,
                                                                                unsigned int length,
                                                                                DeviceAPI::PlcRequestRoute /*route*/,
                                                                                DeviceAPI::PlcApplicationId /*application*/)
{
    const AsyncResult placed = writeAsyncDataNonBlocking(idn, element, data, length);
    if (Request* const request = find(placed.second); request != nullptr) {
        request->plc = true;
    }
    return placed;
}

ScriptedBusDrive::Result ScriptedBusDrive::readPlcAsyncBusCommunicationResult(DeviceAPI::AsyncBusComHandle requestId)
{
    const Request* const request = find(requestId, true);
    if (request == nullptr) {
        // Unlike the kernel's query, an unknown id has its own code here. A kernel request's id
        // also ends up here.
        return DeviceApiResult::RequestNotFound;
    }
    return request->answered ? request->result : DeviceApiResult::RequestPending;
}

void ScriptedBusDrive::abortPlcAsyncBusCommunicationRequest(DeviceAPI::AsyncBusComHandle requestId)
{
    if (Request* const request = find(requestId, true); request != nullptr) {
        *request = Request{};
    }
}

void ScriptedBusDrive::letGoOfPlcRequests() noexcept
{
    for (Request& request : requests_) {
        if (request.plc) {
            // Open requests are freed when they are answered. One already answered keeps its slot
            // until place() reuses it, since step() passes over it.
            request.abandoned = true;
        }
    }
}

} // namespace Fakes
