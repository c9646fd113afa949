#pragma once

#include "DeviceAPI/MotionAspectIf.hpp"
#include "DeviceAPI/Scaler.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

namespace Os {
class MutexIf;
class OsFacadeIf;
} // namespace Os

namespace DeviceAPI {

class AxisSpecificDeviceIf;
class CallBackOfDeviceEventsIf;

// What drives and encoders share of their motion side: the device's scaler, the link to
// the axis that uses the device and the scaled feedback. Only reading the device's raw
// position is left to the kind of device.
//
// One lock, "Axis lock in motion device", guards the scaler against every caller: the
// PLC's tasks that change its parameters, convert units or set positions, and the motion
// task that updates it and takes set-points and feedback from it every cycle. The lock is
// recursive, and nothing is called under it that takes another lock.
//
// A parameter change is checked first (refused while changes are blocked, and a value the
// scaler refuses), then the axis is told, then the scaler changes; a value equal to the
// current one is ignored without any of that.
class AbstractMotionAspect : public MotionAspectIf {
public:
    // The device owns the aspect and outlives it.
    AbstractMotionAspect(AxisSpecificDeviceIf& device, Os::OsFacadeIf& os);
    ~AbstractMotionAspect() override;
    AbstractMotionAspect(const AbstractMotionAspect&) = delete;
    AbstractMotionAspect& operator=(const AbstractMotionAspect&) = delete;

    double getScaledPositionFeedback() const override;
    double getScaledPositionFeedbackInLimits() const override;
    double getScaledPositionFeedbackLastCycle() const override;
    double getScaledVelocityFeedback() const override;
    double getScaledAccelerationFeedback() const override;
    void setPositionResolution(double resolution) override;
    double getPositionResolution() const override;
    void setIncrementResolution(double resolution) override;
    double getIncrementResolution() const override;
    void setInvertDirection(bool invert) override;
    bool getInvertDirection() const override;
    void setGearFactor(std::uint32_t gearIn, std::uint32_t gearOut) override;
    std::uint32_t getGearIn() const override;
    std::uint32_t getGearOut() const override;
    void setFilterWindowSize(std::uint32_t size) override;
    std::uint32_t getFilterWindowSize() const override;
    void setDeadTimeCompensationDelay(double delay) override;
    double getDeadTimeCompensationDelay() const override;
    double convertIncrementsToUserUnits(std::int32_t increments) override;
    std::int32_t convertUserUnitToIncrements(double position) override;
    // The listener is called without the lock held: the axis it tells takes its own locks,
    // which its cycle holds while it asks this aspect for feedback.
    void informAxisAboutDeviceDeletion() override;
    void setRelativePosition(double distance) override;
    double convertIncrementsToUserUnitsWithoutScalerOffset(std::int32_t increments) override;
    void throwExceptionIfScalerParametersAreNotAllowedToBeChanged() const override;
    void resetDeviceScalerMovementValues() override;
    void updateScaler(ReadingSpan span, std::uint32_t cycleNumber, std::int32_t increments) override;
    void resetFilterForStateChange() override;
    std::int32_t performRelativeMovement(double distance) override;
    void configureScaler(double position, std::int32_t increments) override;
    std::int32_t calculateTargetIncrementsFromHomingTargetAxisPos(double position) const override;
    double calculateHomingPositionOverflow(double axisPosition, std::int32_t increments) const override;
    void setFeedbackAsRefPosition() override;
    void initializeWithCurrentDeviceIncrements(std::int32_t increments) override;
    void resetScalerForCleanConnection() override;
    void setExternalEventListener(CallBackOfDeviceEventsIf* listener) override;
    std::int32_t getScaledVelocityFeedbackInRevolutionsPerMinute() const override;
    std::int32_t performVelocityBasedMovement(double velocity) override;
    std::int32_t addTorqueAndReturnCyclicIntegralTorqueValue(double torque) override;
    void setReferencePositionToFeedbackPosition() override;
    void setAbsolutePositionInUserCoordinates(double position) override;
    void setScalerParameterChangeBlock(bool block) override;
    std::int32_t getReferencePositionInIncrements() const override;

    // The scaler's reference increments become the drive's unfiltered feedback; returns them.
    std::int32_t takeFeedbackAsReferenceIncrements();
    // The scaled feedback shows a standing device where it stands (Scaler::hasFeedbackSettled).
    bool hasScaledFeedbackSettled() const;
    void setReferencePosition(double position);
    void moveReferencePosition(double distance);
    void setReferenceVelocity(double velocity);
    void setReferenceAcceleration(double acceleration);
    void noticeScalerParameterChanged();
    // A failure throws DeviceApiException_FatalException naming the operation.
    void takeAxisLock() const;
    void giveAxisLock() const;
    // The motion task's pass over its drive holds the axis lock across the pass: the
    // aspect's calls within it take nothing more. False when the lock was not taken (a
    // failure, or a pass of this thread already open); end only after a true begin.
    bool beginCyclicPass();
    void endCyclicPass() noexcept;

protected:
    // Holds the axis lock for a scope; an exception on its way out gives it back.
    class AxisLock {
    public:
        explicit AxisLock(const AbstractMotionAspect& aspect);
        ~AxisLock();
        AxisLock(const AxisLock&) = delete;
        AxisLock& operator=(const AxisLock&) = delete;
        // Reports a failed give.
        void give();

    private:
        const AbstractMotionAspect& aspect_;
        bool held_;
    };

    // Only under the axis lock.
    Scaler& scaler() noexcept { return scaler_; }
    const Scaler& scaler() const noexcept { return scaler_; }
    AxisSpecificDeviceIf& device() const noexcept { return device_; }
    CallBackOfDeviceEventsIf* getExternalEventListener() const noexcept { return listener_.load(); }

private:
    // Runs the call on the scaler under the axis lock and returns its result.
    template <typename Call>
    auto withScaler(Call call) const -> decltype(call(std::declval<const Scaler&>()));
    template <typename Call>
    auto withScaler(Call call) -> decltype(call(std::declval<Scaler&>()));

    // Calls notice(listener) with the listener marked as called (DeviceEventCall); no
    // listener, no call.
    template <typename Notice>
    void callListener(Notice notice);

    bool isSimulated() const;
    // The steps of a checked parameter change.
    void prepareScalerParameterChange();
    // A change refused (blocked, or a value the scaler refuses) before the axis hears of it:
    // a refused value leaves the axis as it was, its homed state too.
    template <typename Check>
    void throwIfChangesBlockedOrRefused(Check check) const;
    void throwIfChangesBlocked() const;

    Scaler scaler_;
    AxisSpecificDeviceIf& device_;
    Os::OsFacadeIf& os_;
    Os::MutexIf* axisLock_;
    std::atomic<bool> scalerParameterChangeBlock_{false};
    std::atomic<CallBackOfDeviceEventsIf*> listener_{nullptr};
    // Kept while the listener is taken and marked as called, and while it is changed: an
    // axis that has let go of the device is no longer called once it is told so.
    mutable std::mutex listenerLock_;
};

} // namespace DeviceAPI
