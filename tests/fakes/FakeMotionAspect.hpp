/*
 * Gives code that reads an axis's feedback fixed figures instead of a scaler's results. The test
 * writes the public fields and the getters return them unchanged, with no scaling, filtering or
 * wrapping between them. Setters drop their arguments, so a value set through the interface does
 * not come back from its getter; the event listener is the exception and is kept for the test.
 */
#pragma once

#include "DeviceAPI/MotionAspectIf.hpp"

#include <atomic>
#include <functional>

namespace Fakes {

// A motion aspect in plain C++: the feedback a test sets, and the call that tells the axis
// of the device's deletion. Everything else does nothing and returns zero.
class FakeMotionAspect : public DeviceAPI::MotionAspectIf {
public:
    double getScaledPositionFeedback() const override { return scaledPosition; }
    // Not derived from scaledPosition: a test that needs both positions to agree has to set both
    // fields.
    double getScaledPositionFeedbackInLimits() const override { return scaledPositionInLimits; }
    // Same field as the current position, so the difference between this cycle and the last one is
    // always zero, even when scaledVelocity is not.
    double getScaledPositionFeedbackLastCycle() const override { return scaledPosition; }
    double getScaledVelocityFeedback() const override { return scaledVelocity; }
    double getScaledAccelerationFeedback() const override { return 0.0; }
    std::int32_t readPositionFeedbackValue() const override { return 0; }
    void setPositionResolution(double) override {}
    // Stays at 1.0 whatever the setter was given, as do the increment resolution and both gear
    // values, so a ratio built from them neither divides by zero nor scales.
    double getPositionResolution() const override { return 1.0; }
    void setIncrementResolution(double) override {}
    double getIncrementResolution() const override { return 1.0; }
    void setInvertDirection(bool) override {}
    bool getInvertDirection() const override { return false; }
    void setGearFactor(std::uint32_t, std::uint32_t) override {}
    std::uint32_t getGearIn() const override { return 1; }
    std::uint32_t getGearOut() const override { return 1; }
    void setFilterWindowSize(std::uint32_t) override {}
    std::uint32_t getFilterWindowSize() const override { return 1; }
    void setDeadTimeCompensationDelay(double) override {}
    double getDeadTimeCompensationDelay() const override { return 0.0; }
    // Returns zero for every input and does not apply the resolution of 1.0: 500 increments also
    // give 0.0.
    double convertIncrementsToUserUnits(std::int32_t) override { return 0.0; }
    std::int32_t convertUserUnitToIncrements(double) override { return 0; }
    // Counts, then runs the hook when set.
    void informAxisAboutDeviceDeletion() override
    {
        // Counted before the hook runs, so the hook already sees its own call: it reads 1 during
        // the first one.
        ++informAxisCalls;
        // Calling an empty std::function would throw std::bad_function_call.
        if (onInformAxis) {
            onInformAxis();
        }
    }
    void setRelativePosition(double) override {}
    double convertIncrementsToUserUnitsWithoutScalerOffset(std::int32_t) override { return 0.0; }
    void throwExceptionIfScalerParametersAreNotAllowedToBeChanged() const override {}
    void resetDeviceScalerMovementValues() override {}
    void updateScaler(DeviceAPI::ReadingSpan, std::uint32_t, std::int32_t) override {}
    void resetFilterForStateChange() override {}
    std::int32_t performRelativeMovement(double) override { return 0; }
    void configureScaler(double, std::int32_t) override {}
    std::int32_t calculateTargetIncrementsFromHomingTargetAxisPos(double) const override { return 0; }
    double calculateHomingPositionOverflow(double, std::int32_t) const override { return 0.0; }
    void setFeedbackAsRefPosition() override {}
    void initializeWithCurrentDeviceIncrements(std::int32_t) override {}
    void resetScalerForCleanConnection() override {}
    void setExternalEventListener(DeviceAPI::CallBackOfDeviceEventsIf* newListener) override
    {
        // Only the latest pointer is kept, and null clears it. The fake neither calls nor deletes
        // the listener.
        listener = newListener;
    }
    std::int32_t getScaledVelocityFeedbackInRevolutionsPerMinute() const override { return 0; }
    std::int32_t performVelocityBasedMovement(double) override { return 0; }
    std::int32_t addTorqueAndReturnCyclicIntegralTorqueValue(double) override { return 0; }
    void setReferencePositionToFeedbackPosition() override {}
    void setAbsolutePositionInUserCoordinates(double) override {}
    void setScalerParameterChangeBlock(bool) override {}
    std::int32_t getReferencePositionInIncrements() const override { return 0; }

    double scaledPosition = 0.0;
    double scaledPositionInLimits = 0.0;
    double scaledVelocity = 0.0;
    DeviceAPI::CallBackOfDeviceEventsIf* listener = nullptr;
    std::function<void()> onInformAxis;
    std::atomic<unsigned int> informAxisCalls{0};
};

} // namespace Fakes
