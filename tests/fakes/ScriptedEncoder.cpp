/*
 * Plays an encoder whose readings the test sets directly, and tells the connected axis about
 * scaling changes and deletion. Both notices go through callListener(), which picks up the
 * listener under the lock and calls it after releasing it. Injected errors stay in one code that
 * the reset and the exception both read.
 */
#include "fakes/ScriptedEncoder.hpp"

#include "DeviceAPI/CallBackOfDeviceEventsIf.hpp"
#include "DeviceAPI/DeviceEventCall.hpp"
#include "DeviceAPI/Encoders/EncoderException.hpp"

#include <optional>

namespace Fakes {

// An earlier announceDeletion() does not silence this one: a listener still connected is told
// again.
ScriptedEncoder::~ScriptedEncoder() { announceDeletion(); }

void ScriptedEncoder::moveTo(double position, double velocity, double acceleration)
{
    position_ = position;
    velocity_ = velocity;
    acceleration_ = acceleration;
}

void ScriptedEncoder::moveBy(double distance, double velocity)
{
    position_ = position_.load() + distance;
    velocity_ = velocity;
}

void ScriptedEncoder::setRelativePosition(double distance)
{
    // Position 10 shifted by 5 reads 15, and the sum grows by 5; moveBy() leaves that sum alone.
    position_ = position_.load() + distance;
    shiftedBy_ = shiftedBy_.load() + distance;
}

template <typename Notice>
void ScriptedEncoder::callListener(Notice notice)
{
    std::optional<DeviceAPI::DeviceEventCall> call;
    {
        const std::lock_guard lock(listenerLock_);
        call.emplace(listener_.load());
    }
    // Held here, outside the lock, so another task can still enter disconnectFromAxis(). The
    // listener was already taken, so clearing listener_ now does not change the choice made above.
    noticeHeld.passThrough();
    if (DeviceAPI::CallBackOfDeviceEventsIf* const axis = call->listener()) {
        notice(*axis);
    }
}

void ScriptedEncoder::connectToAxis(DeviceAPI::CallBackOfDeviceEventsIf* listener)
{
    const std::lock_guard lock(listenerLock_);
    listener_ = listener;
}

void ScriptedEncoder::disconnectFromAxis()
{
    const std::lock_guard lock(listenerLock_);
    listener_ = nullptr;
}

void ScriptedEncoder::changeScaling()
{
    callListener([](DeviceAPI::CallBackOfDeviceEventsIf& axis) { axis.noticeScalerParameterChanged(); });
}

void ScriptedEncoder::announceDeletion()
{
    callListener([this](DeviceAPI::CallBackOfDeviceEventsIf& axis) { axis.noticeDeviceWillBeDeleted(*this); });
}

void ScriptedEncoder::startReset()
{
    ++resetsStarted_;
    if (!keepErrorOnReset_.load()) {
        errorCode_ = 0;
    }
}

DeviceAPI::PlcLibDefined::DeviceResetState::Type ScriptedEncoder::checkAndExecuteDeviceReset()
{
    // Only reads the code, so startReset() has to come first to clear it.
    return errorCode_.load() != 0 ? DeviceAPI::PlcLibDefined::DeviceResetState::Failed
                                  : DeviceAPI::PlcLibDefined::DeviceResetState::Done;
}

void ScriptedEncoder::throwExceptionOnDeviceError()
{
    const std::int32_t code = errorCode_.load();
    if (code != 0) {
        throw DeviceAPI::Encoders::EncoderException(static_cast<DeviceAPI::DeviceApiResult::Type>(code),
                                                    "Error on encoder detected!");
    }
}

} // namespace Fakes
