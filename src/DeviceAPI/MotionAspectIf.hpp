#pragma once

#include "DeviceAPI/ReadingSpan.hpp"

#include <cstdint>

namespace DeviceAPI {

class CallBackOfDeviceEventsIf;

// The part of a drive or an encoder that an axis sees: the device's scaling between
// increments and user units, serialised against the motion cycle by the axis lock, the
// link to the axis that uses the device, and the scaled feedback. Positions are in user
// units, velocities per second, accelerations per second squared.
class MotionAspectIf {
public:
    virtual ~MotionAspectIf() = default;

    // In simulation (current working mode 0) the reference values stand in for feedback.
    virtual double getScaledPositionFeedback() const = 0;
    // Reduced into [0, modulo period) when the device has one.
    virtual double getScaledPositionFeedbackInLimits() const = 0;
    virtual double getScaledPositionFeedbackLastCycle() const = 0;
    virtual double getScaledVelocityFeedback() const = 0;
    virtual double getScaledAccelerationFeedback() const = 0;
    // The device's raw position in increments.
    virtual std::int32_t readPositionFeedbackValue() const = 0;

    // The scaler parameters. A setter ignores a value equal to the current one; otherwise
    // it refuses while changes are blocked and tells the axis before it changes anything.
    virtual void setPositionResolution(double resolution) = 0;
    virtual double getPositionResolution() const = 0;
    virtual void setIncrementResolution(double resolution) = 0;
    virtual double getIncrementResolution() const = 0;
    virtual void setInvertDirection(bool invert) = 0;
    virtual bool getInvertDirection() const = 0;
    virtual void setGearFactor(std::uint32_t gearIn, std::uint32_t gearOut) = 0;
    virtual std::uint32_t getGearIn() const = 0;
    virtual std::uint32_t getGearOut() const = 0;
    virtual void setFilterWindowSize(std::uint32_t size) = 0;
    virtual std::uint32_t getFilterWindowSize() const = 0;
    virtual void setDeadTimeCompensationDelay(double delay) = 0;
    virtual double getDeadTimeCompensationDelay() const = 0;

    // Refused unless an axis is connected to the device.
    virtual double convertIncrementsToUserUnits(std::int32_t increments) = 0;
    virtual std::int32_t convertUserUnitToIncrements(double position) = 0;

    // Tells the connected axis that the device is about to be deleted.
    virtual void informAxisAboutDeviceDeletion() = 0;
    virtual void setRelativePosition(double distance) = 0;
    virtual double convertIncrementsToUserUnitsWithoutScalerOffset(std::int32_t increments) = 0;
    virtual void throwExceptionIfScalerParametersAreNotAllowedToBeChanged() const = 0;
    virtual void resetDeviceScalerMovementValues() = 0;
    // Once per motion cycle with the device's raw feedback.
    virtual void updateScaler(ReadingSpan span, std::uint32_t cycleNumber, std::int32_t increments) = 0;
    virtual void resetFilterForStateChange() = 0;
    virtual std::int32_t performRelativeMovement(double distance) = 0;
    // From now on the increments correspond to the position.
    virtual void configureScaler(double position, std::int32_t increments) = 0;
    virtual std::int32_t calculateTargetIncrementsFromHomingTargetAxisPos(double position) const = 0;
    virtual double calculateHomingPositionOverflow(double axisPosition, std::int32_t increments) const = 0;
    virtual void setFeedbackAsRefPosition() = 0;
    virtual void initializeWithCurrentDeviceIncrements(std::int32_t increments) = 0;
    virtual void resetScalerForCleanConnection() = 0;
    // Not owned; null disconnects the axis.
    virtual void setExternalEventListener(CallBackOfDeviceEventsIf* listener) = 0;
    // The velocity feedback in revolutions per minute at the drive, in the drive's direction.
    virtual std::int32_t getScaledVelocityFeedbackInRevolutionsPerMinute() const = 0;
    virtual std::int32_t performVelocityBasedMovement(double velocity) = 0;
    virtual std::int32_t addTorqueAndReturnCyclicIntegralTorqueValue(double torque) = 0;
    virtual void setReferencePositionToFeedbackPosition() = 0;
    virtual void setAbsolutePositionInUserCoordinates(double position) = 0;
    // While set, scaler parameter changes are refused (the axis is a master).
    virtual void setScalerParameterChangeBlock(bool block) = 0;
    virtual std::int32_t getReferencePositionInIncrements() const = 0;
};

} // namespace DeviceAPI
