/*
 * Plays a drive that lags its command by one step, so an axis can be run without a bus. Set-points
 * gather in the command, and step() later moves the feedback onto it and derives the velocity.
 * Connecting, disconnecting and the deletion notice share one lock around the listener.
 */
#include "fakes/ScriptedDrive.hpp"

#include "DeviceAPI/CallBackOfDeviceEventsIf.hpp"
#include "DeviceAPI/DeviceEventCall.hpp"

#include <optional>

namespace Fakes {

void ScriptedDrive::step(double cycleTime)
{
    // With feedback 3, command 5 and a cycle time of 0.5, the feedback becomes 5, the last
    // feedback 3 and the velocity 4.
    const double last = feedback_.load();
    const double now = command_.load();
    lastFeedback_ = last;
    feedback_ = now;
    velocity_ = (now - last) / cycleTime;
}

void ScriptedDrive::standAt(double position)
{
    command_ = position;
    feedback_ = position;
    lastFeedback_ = position;
    velocity_ = 0.0;
}

void ScriptedDrive::setRelativePosition(double distance)
{
    // Shifting all three values alike keeps the lag and the standstill result, and the velocity
    // stays untouched.
    command_ = command_.load() + distance;
    feedback_ = feedback_.load() + distance;
    lastFeedback_ = lastFeedback_.load() + distance;
}

void ScriptedDrive::setAbsolutePositionInUserCoordinates(double position)
{
    // Feedback 10 and command 12 set to 0 give a shift of -10, leaving the command at 2.
    setRelativePosition(position - feedback_.load());
}

RefValueChain::OperationMode::Type ScriptedDrive::getOperationModeFromCommandWord() const
{
    return RefValueChain::OperationMode::Position;
}

RefValueChain::OperationModeStatus::Type ScriptedDrive::getOperationModeFromStatusWord() const
{
    return RefValueChain::OperationModeStatus::Position;
}

DeviceAPI::Drives::AxisSpecificDriveStatus ScriptedDrive::getCurrentAxisSpecificDriveStatus() const
{
    DeviceAPI::Drives::AxisSpecificDriveStatus status;
    status.wasInOperationStateInLastCycle = wasInOperation_.load();
    status.statusActive = enabled_.load();
    status.hasToBeFollowed = !status.statusActive;
    status.enabled = enabled_.load();
    return status;
}

void ScriptedDrive::connectToAxis(DeviceAPI::CallBackOfDeviceEventsIf* listener)
{
    const std::lock_guard lock(listenerLock_);
    listener_ = listener;
    connected_ = true;
}

void ScriptedDrive::disconnectFromAxis()
{
    const std::lock_guard lock(listenerLock_);
    listener_ = nullptr;
    connected_ = false;
}

void ScriptedDrive::announceDeletion()
{
    // The optional lets the call be built under the lock yet outlive it.
    std::optional<DeviceAPI::DeviceEventCall> call;
    {
        const std::lock_guard lock(listenerLock_);
        call.emplace(listener_.load());
    }
    if (DeviceAPI::CallBackOfDeviceEventsIf* const axis = call->listener()) {
        axis->noticeDeviceWillBeDeleted(*this);
    }
}

} // namespace Fakes
