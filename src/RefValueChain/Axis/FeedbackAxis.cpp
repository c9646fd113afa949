#include "RefValueChain/Axis/FeedbackAxis.hpp"

#include "DeviceAPI/DeviceEventCall.hpp"
#include "RefValueChain/Axis/AxisFollowersIf.hpp"
#include "RefValueChain/Axis/AxisInternalContextIf.hpp"
#include "RefValueChain/Axis/AxisInternalContextLockGuard.hpp"
#include "RefValueChain/Axis/AxisMotionCoordinatorIf.hpp"
#include "RefValueChain/Axis/AxisSynchronousMotionReferenceCounter.hpp"
#include "RefValueChain/Axis/FeedbackAxisInternalContext.hpp"
#include "RefValueChain/AxisException.hpp"

#include <cmath>
#include <iostream>

namespace RefValueChain {

namespace {

constexpr std::int32_t EncoderDeviceType = 3;
constexpr const char* NoJobsText = "No jobs allowed on feedback axes!";

} // namespace

FeedbackAxis::FeedbackAxis(AxisInternalContextIf* context, AxisMotionCoordinatorIf* coordinator,
                           Axis::AxisSynchronousMotionReferenceCounter* counter)
    : AxisCommon(context, coordinator), connectedDevice_(&virtualEncoder_), counter_(counter),
      encoderEventListener_(coordinator, this), feedbackContext_(dynamic_cast<FeedbackAxisInternalContext*>(context))
{
    if (feedbackContext_ != nullptr) {
        feedbackContext_->setConnectedEncoder(&virtualEncoder_);
    }
}

FeedbackAxis::~FeedbackAxis()
{
    // A real encoder must not keep calling back an axis that is gone.
    DeviceAPI::AxisSpecificDeviceIf* const device = connectedDevice_.load();
    if (device != &virtualEncoder_) {
        try {
            device->disconnectFromAxis();
        } catch (...) {
            // Nothing more can be done for it here.
        }
    }
}

bool FeedbackAxis::areMovementValuesValid() const
{
    return !encoderCalls_.call(connectedDevice_, [](DeviceAPI::AxisSpecificDeviceIf& encoder) {
        return encoder.isCommunicationToDeviceLost();
    });
}

bool FeedbackAxis::hasPosition() const
{
    return feedbackContext_ == nullptr || !feedbackContext_->isAwaitingEncoderPosition();
}

void FeedbackAxis::startJob(MotionJobIf* /*job*/, Axis::BufferMode::Type /*bufferMode*/,
                            double /*masterStartPosition*/)
{
    throw AxisException_NotSupportedWithFeedbackAxis(NoJobsText, 0);
}

void FeedbackAxis::startSuperimposedJob(MotionJobIf* /*job*/)
{
    throw AxisException_NotSupportedWithFeedbackAxis(NoJobsText, 0);
}

void FeedbackAxis::startPhasingJob(MotionJobIf* /*job*/, AxisIf* /*master*/)
{
    throw AxisException_NotSupportedWithFeedbackAxis(NoJobsText, 0);
}

void FeedbackAxis::immediatePrepareAndChangeToSubsequentJob(double /*cycleTime*/, unsigned int /*cycleCounter*/)
{
    throw AxisException_NotSupportedWithDrive(NoJobsText, 0);
}

OperationMode::Type FeedbackAxis::getOperationMode() const
{
    throw AxisException_NotSupportedWithFeedbackAxis("No Operation Mode on feedback axes!", 0);
}

void FeedbackAxis::startAdditionalAction(AdditionalActionParameters* /*parameters*/)
{
    throw AxisException_NotSupportedWithFeedbackAxis("No additional action for feedback axes!", 0);
}

void FeedbackAxis::startHoming(double /*position*/)
{
    throw AxisException_NotSupportedWithFeedbackAxis("Homing not allowed on feedback axes!", 0);
}

void FeedbackAxis::setHomedState(bool homed)
{
    AxisInternalContextLockGuard lock(*getInternalContext());
    AxisCommon::setHomedState(homed);
    lock.give();
}

void FeedbackAxis::setMovementRangeLinearWithoutLimits()
{
    AxisInternalContextLockGuard lock(*getInternalContext());
    AxisCommon::setMovementRangeLinearWithoutLimits();
    connectedDevice_.load()->setModuloPeriod(0.0);
    lock.give();
}

void FeedbackAxis::setMovementRangeWithModuloPeriod(double period)
{
    AxisInternalContextLockGuard lock(*getInternalContext());
    DeviceAPI::AxisSpecificDeviceIf& encoder = *connectedDevice_.load();
    const double before = getMotionCoordinator()->getVerifiedMovementValuesForAxis().position;
    AxisCommon::setMovementRangeWithModuloPeriod(period);
    // The range wraps the axis's position at once: the encoder is moved by the same whole
    // periods, or the next cycle would report them as a step to what reads the axis.
    const double wrap = getMotionCoordinator()->getVerifiedMovementValuesForAxis().position - before;
    if (wrap != 0.0 && std::isfinite(wrap)) {
        encoder.setRelativePosition(wrap);
    }
    encoder.setModuloPeriod(period);
    lock.give();
}

void FeedbackAxis::setMovementRangeLinearWithLimits(double negativeLimit, double positiveLimit)
{
    AxisInternalContextLockGuard lock(*getInternalContext());
    AxisCommon::setMovementRangeLinearWithLimits(negativeLimit, positiveLimit);
    connectedDevice_.load()->setModuloPeriod(0.0);
    lock.give();
}

void FeedbackAxis::throwExceptionIfEncoderConnectIsNotPossible(DeviceAPI::AxisSpecificDeviceIf* device) const
{
    if (device == nullptr) {
        throw AxisException_InvalidDeviceHandle("Illegal device pointer type. Not a encoder", getIecId());
    }
    if (device->getType() != EncoderDeviceType) {
        throw AxisException_InvalidDeviceHandle("Not a encoder", getIecId());
    }
    if (getCurrentStateEnum() != Axis::PlcOpen::State::Disabled) {
        throw AxisException_AxisIsNotDisabled("Axis is not in disabled state", getIecId());
    }
    if (device->isConnectedToAxis()) {
        throw AxisException_ExistingConnection("Axis is already connected", getIecId());
    }
}

void FeedbackAxis::useEncoder(DeviceAPI::AxisSpecificDeviceIf* encoder)
{
    connectedDevice_.store(encoder);
    if (feedbackContext_ != nullptr) {
        feedbackContext_->setConnectedEncoder(encoder);
    }
}

void FeedbackAxis::endFollowers(const char* what)
{
    if (AxisFollowersIf* const followers = getFollowers()) {
        followers->endFollowersOfAxisStoppingAtOnce(*this, what);
    }
}

void FeedbackAxis::connectDevice(DeviceAPI::AxisSpecificDeviceIf* device, unsigned int deviceHandle)
{
    // The chain before the axis lock, the order of the cycle.
    FollowersChainHold chain(getFollowers());
    AxisInternalContextLockGuard lock(*getInternalContext());
    throwExceptionIfEncoderConnectIsNotPossible(device);

    setConnectedDeviceHandle(deviceHandle);
    DeviceAPI::AxisSpecificDeviceIf* const released = connectedDevice_.load();
    // Carries the scaler block of a master axis over to the new encoder while the axis still
    // holds the old one: an encoder let go of may be deleted by the motion task at once, so
    // letting it go is the last the axis does with it.
    counter_->connectDevice(device);
    useEncoder(device);
    device->connectToAxis(&encoderEventListener_);
    device->setModuloPeriod(isModulo() ? getModuloPeriod() : 0.0);
    if (device->deliversPosition()) {
        FeedbackAxisInternalContext::takePositionWithoutMovement(*getMotionCoordinator(), *device);
    } else if (feedbackContext_ != nullptr) {
        // What it reports now is a stand-in: its first position is taken once it has one.
        feedbackContext_->awaitFirstPositionOfEncoder();
    }
    released->disconnectFromAxis();
    lock.give();
    // The followers' axes take their own locks: not under this axis's.
    endFollowers("Master axis took another encoder");
    chain.release();
    // The encoder let go of stays until no query that took it before the change is left.
    encoderCalls_.waitUntilNoneInProgress();
}

void FeedbackAxis::disconnectDevice() { letGoOfEncoder(nullptr); }

void FeedbackAxis::letGoOfDeletedEncoder(const DeviceAPI::AxisSpecificDeviceIf& encoder) { letGoOfEncoder(&encoder); }

void FeedbackAxis::letGoOfEncoder(const DeviceAPI::AxisSpecificDeviceIf* only)
{
    FollowersChainHold chain(getFollowers());
    AxisInternalContextLockGuard lock(*getInternalContext());
    DeviceAPI::AxisSpecificDeviceIf* const released = connectedDevice_.load();
    // Decided under the lock under which encoders change: an encoder given to the axis
    // since stays.
    if (only != nullptr && released != only) {
        lock.give();
        chain.release();
        return;
    }
    const bool lettingGo = released != &virtualEncoder_;
    if (lettingGo) {
        // The stand-by encoder takes over where the axis stands (where it holds in error
        // stop): the axis neither jumps nor runs on.
        virtualEncoder_.standAt(getMotionCoordinator()->getVerifiedMovementValuesForAxis().position);
    }
    counter_->connectDevice(&virtualEncoder_);
    useEncoder(&virtualEncoder_);
    setConnectedDeviceHandle(0);
    released->disconnectFromAxis();
    virtualEncoder_.connectToAxis(&encoderEventListener_);
    lock.give();
    if (lettingGo) {
        endFollowers("Master axis lost its encoder");
    }
    chain.release();
    encoderCalls_.waitUntilNoneInProgress();
    // A notice of the encoder's deletion that took the listener before the encoder let go
    // waits for the locks just given; the axis may be deleted as soon as this returns.
    DeviceAPI::DeviceEventCall::waitUntilNotCalled(&encoderEventListener_);
}

Axes::Type FeedbackAxis::getMotionInterfaceType() { return Axes::FeedbackAxis; }

void FeedbackAxis::showAxisInformation() const
{
    std::cout << "-- FeedbackAxis::show" << std::endl;
    AxisCommon::showAxisInformation();
}

bool FeedbackAxis::isAxisDeviceConnected() const { return connectedDevice_.load() != &virtualEncoder_; }

DeviceAPI::AxisSpecificDeviceIf* FeedbackAxis::getConnectedDevice() { return connectedDevice_.load(); }

} // namespace RefValueChain
