/*
 * Writes up to two drive parameters through non-blocking bus requests, as a small state machine.
 * start() loads the values, the entry state and the channel; a step then places a write, polls the
 * outstanding request or, at rest, carries out a pending drive restart. One handle and one
 * follow-up state serve both writes, because the second is placed after the first has succeeded.
 * The channel and the drive are borrowed, so letGoOfDrive() has to run before either goes away.
 */
#include "RefValueChain/Axis/AdditionalAction.hpp"

#include "DeviceAPI/AsyncBusCommunicationIf.hpp"
#include "DeviceAPI/BusParameterElement.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "DeviceAPI/Drives/AxisSpecificDriveIf.hpp"
#include "RefValueChain/Axis/AdditionalActionParameters.hpp"
#include "Support/Exception.hpp"
#include "Util/Trace.hpp"

#include <cstring>
#include <exception>

namespace RefValueChain {

using DeviceAPI::DeviceApiResult;

void AdditionalAction::start(const AdditionalActionParameters* parameters)
{
    // A null pointer leaves the previous run untouched, including its state and a pending restart.
    if (parameters == nullptr) {
        return;
    }
    ctrlIMaxValue_ = parameters->ctrlIMaxValue;
    positionDiffLoadValue_ = parameters->positionDiffLoadValue;
    requestHandle_ = parameters->requestHandle;
    restartAfterHalt_ = parameters->restartAfterHalt;
    state_ = parameters->initialState;
    stateAfterWait_ = parameters->stateAfterWait;
    drive_ = parameters->drive;
    communication_ = drive_ != nullptr ? drive_->getSlaveAsyncBusCommunicationAspect() : nullptr;
    if (communication_ == nullptr) {
        state_ = AtRestAfterFailure;
    }
}

void AdditionalAction::step()
{
    // start() takes initialState as it comes, so a number beyond the enum can arrive here. With 7
    // the state becomes AtRest, and a requested restart follows in the next step, because
    // restartAfterHalt_ is still set.
    if (state_ > AtRestAfterFailure) {
        state_ = AtRest;
        return;
    }
    // The write states use communication_ without a check of their own. Changing the state before
    // the switch lets a requested restart run in this same step.
    if (state_ != AtRest && state_ != AtRestAfterFailure && communication_ == nullptr) {
        state_ = AtRestAfterFailure;
    }
    switch (state_) {
    case WaitingForRequest:
        waitTillCompletedAndSetNewAdditionalActionState();
        break;
    case WriteCtrlIMax:
        ctrlIMaxData_ = ctrlIMaxValue_;
        // The length counts bytes although data points to words: 2 for this one word, 4 for the
        // two words of PositionDiffLoad.
        write(DeviceAPI::BusParameterListHandleType::CtrlIMax, &ctrlIMaxData_, sizeof(ctrlIMaxValue_),
              WritePositionDiffLoad);
        break;
    case WritePositionDiffLoad:
        // The parameter's four bytes as they lie in memory, handed over as two words.
        std::memcpy(positionDiffLoadData_.data(), &positionDiffLoadValue_, sizeof(positionDiffLoadValue_));
        write(DeviceAPI::BusParameterListHandleType::PositionDiffLoad, positionDiffLoadData_.data(),
              sizeof(positionDiffLoadValue_), AtRest);
        break;
    default:
        restartDriveIfRequested();
        break;
    }
}

void AdditionalAction::restartDriveIfRequested()
{
    if (restartAfterHalt_) {
        // Cleared before the call, so one start() gives at most one restart even if the drive
        // throws.
        restartAfterHalt_ = false;
        if (drive_ != nullptr) {
            drive_->restartAfterHalt();
        }
    }
}

void AdditionalAction::write(DeviceAPI::BusParameterListHandleType parameter, unsigned short* data,
                             unsigned int lengthInBytes, std::uint32_t stateAfterWait)
{
    DeviceAPI::AsyncBusCommunicationResult placed{};
    try {
        placed = communication_->writeAsyncDataNonBlocking(parameter, DeviceAPI::BusParameterElement::OperationData,
                                                           data, lengthInBytes);
    } catch (const Util::Exception& failure) {
        // A device without its slave refuses every write in the same way: trying again in
        // each cycle would only repeat the failure, so the run ends as with a refused write.
        ZV_TRACE_ERROR(8) << "Additional action: write of bus parameter " << static_cast<unsigned>(parameter)
                          << " failed: " << failure.what();
        state_ = AtRestAfterFailure;
        return;
    }
    requestHandle_ = placed.second;
    switch (placed.first) {
    case DeviceApiResult::RequestStillRunning:
        break; // placed again in the next cycle
    // An immediate Success also passes through the waiting state, so its result is read in the
    // next step like that of a pending request.
    case DeviceApiResult::Success:
    case DeviceApiResult::RequestPending:
        stateAfterWait_ = stateAfterWait;
        state_ = WaitingForRequest;
        break;
    default:
        state_ = AtRestAfterFailure;
        break;
    }
}

void AdditionalAction::waitTillCompletedAndSetNewAdditionalActionState()
{
    if (communication_ == nullptr) {
        state_ = AtRestAfterFailure;
        return;
    }
    const DeviceApiResult::Type result = communication_->readAsyncBusCommunicationResult(requestHandle_);
    if (result == DeviceApiResult::RequestPending) {
        return;
    }
    // Anything but Success or RequestPending fails the run here, even RequestStillRunning, which
    // write() treats as a reason to try again.
    state_ = result == DeviceApiResult::Success ? stateAfterWait_ : AtRestAfterFailure;
}

bool AdditionalAction::isInProgress() const noexcept
{
    // A pending restart counts as progress even in the rest states, so the caller must go on
    // stepping until it has been issued.
    return state_ == WaitingForRequest || state_ == WritePositionDiffLoad || state_ == WriteCtrlIMax ||
           restartAfterHalt_;
}

void AdditionalAction::abortCurrentRun() noexcept
{
    restartAfterHalt_ = false;
    state_ = AtRest;
    stateAfterWait_ = AtRest;
}

void AdditionalAction::letGoOfDrive() noexcept
{
    // The channel takes what it writes from the action's own words when it sends it: a write
    // on its way must not outlive the axis, which may be deleted next.
    if (state_ == WaitingForRequest && communication_ != nullptr) {
        // The function is noexcept: an exception leaving it would terminate the program, so a
        // failed abort is logged and the release goes on.
        try {
            communication_->abortAsyncBusCommunicationRequestCauseOfTimeout(requestHandle_);
        } catch (const std::exception& failure) {
            ZV_TRACE_ERROR(8) << "Additional action: abort of request " << requestHandle_ << " failed: " << failure.what();
        } catch (...) {
            ZV_TRACE_ERROR(8) << "Additional action: abort of request " << requestHandle_ << " failed";
        }
    }
    // Must follow the abort, whose condition needs the state WaitingForRequest that this call
    // overwrites.
    abortCurrentRun();
    drive_ = nullptr;
    communication_ = nullptr;
}

} // namespace RefValueChain
