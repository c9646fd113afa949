#pragma once

#include "DeviceAPI/AbstractMotionAspect.hpp"

namespace DeviceAPI::Drives {

class BusDrive;

// The motion aspect of a bus drive: its raw position is the drive's position feedback, its
// scaler cannot change while the drive is enabled, its movement values are reset only
// while an axis holds the drive, and its dead-time compensation is narrower than the
// compensator's own range.
class DriveMotionAspect : public AbstractMotionAspect {
public:
    static constexpr double MaximumDeadTimeCompensationDelay = 0.025; // seconds

    // The drive owns the aspect.
    DriveMotionAspect(BusDrive& drive, Os::OsFacadeIf& os);
    ~DriveMotionAspect() override = default;

    // NotInPhase4 outside the operational phase.
    std::int32_t readPositionFeedbackValue() const override;
    // Refused outside [-0.025, 0.025] s (bounds included).
    void setDeadTimeCompensationDelay(double delay) override;
    // Refused with DriveEnabled while the drive is enabled, then as any motion aspect.
    void throwExceptionIfScalerParametersAreNotAllowedToBeChanged() const override;
    // Only while an axis holds the drive.
    void resetDeviceScalerMovementValues() override;

private:
    BusDrive* drive;
};

} // namespace DeviceAPI::Drives
