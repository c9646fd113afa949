/*
 * Answers the encoder interface from one atomic position and one atomic connection flag;
 * everything else is constant or empty. Because both fields are atomic, one thread may shift the
 * position while another reads it.
 */
#include "RefValueChain/Axis/VirtualEncoder.hpp"

namespace RefValueChain {

namespace {

constexpr std::int32_t EncoderDeviceType = 3;

} // namespace

bool VirtualEncoder::isEnabled() const { return false; }

bool VirtualEncoder::getError() const { return false; }

// Ready although isEnabled answers false; the two are independent constants.
bool VirtualEncoder::isReadyToOperate() const { return true; }

void VirtualEncoder::setRelativePosition(double distance)
{
    double current = position_.load();
    // A failed exchange loads the value now stored into current, so the sum is formed anew and no
    // concurrent shift is lost: if another thread turns 10 into 15 first, a shift by 2 ends at 17,
    // not 12.
    while (!position_.compare_exchange_weak(current, current + distance)) {
    }
}

void VirtualEncoder::initializeWithCurrentDeviceIncrements() {}

void VirtualEncoder::setAbsolutePositionInUserCoordinates(double /*position*/) {}

std::int32_t VirtualEncoder::getType() const { return EncoderDeviceType; }

void VirtualEncoder::resetDeviceScalerMovementValues() {}

double VirtualEncoder::getScaledPositionFeedback() const { return position_.load(); }

double VirtualEncoder::getScaledPositionFeedbackInLimits() const { return position_.load(); }

// Same value as the current position, which fits the constant velocity of 0.
double VirtualEncoder::getScaledPositionFeedbackLastCycle() const { return position_.load(); }

double VirtualEncoder::getScaledVelocityFeedback() const { return 0.0; }

double VirtualEncoder::getScaledAccelerationFeedback() const { return 0.0; }

DeviceAPI::WorkingMode::type VirtualEncoder::getCurrentWorkingMode() const
{
    return DeviceAPI::WorkingMode::Activated;
}

void VirtualEncoder::setScalerParameterChangeBlock(bool /*block*/) {}

void VirtualEncoder::startReset() {}

DeviceAPI::PlcLibDefined::DeviceResetState::Type VirtualEncoder::checkAndExecuteDeviceReset()
{
    return DeviceAPI::PlcLibDefined::DeviceResetState::Done;
}

bool VirtualEncoder::isConnectedToAxis() { return connectedToAxis_.load(); }

void VirtualEncoder::connectToAxis(DeviceAPI::CallBackOfDeviceEventsIf* /*listener*/) { connectedToAxis_ = true; }

void VirtualEncoder::disconnectFromAxis() { connectedToAxis_ = false; }

bool VirtualEncoder::isCommunicationToDeviceLost() { return false; }

void VirtualEncoder::throwExceptionOnDeviceError() {}

void VirtualEncoder::setModuloPeriod(double /*period*/) {}

double VirtualEncoder::getModuloPeriod() const { return 0.0; }

std::uint32_t VirtualEncoder::getDeviceCommunicationState() const { return 0; }

} // namespace RefValueChain
