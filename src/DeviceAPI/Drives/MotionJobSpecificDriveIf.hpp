#pragma once

namespace DeviceAPI::Drives {

// What a motion job needs of the drive it runs on.
class MotionJobSpecificDriveIf {
public:
    // The drive's actual position in user units.
    virtual double getScaledPositionFeedbackDrive() const = 0;
    // Asks the drive to halt by itself.
    virtual void halt() = 0;
    virtual bool isDriveInStandstill() const = 0;
    // False while the drive cannot follow set-points.
    virtual bool isDriveStatusActive() const = 0;
    virtual bool isDriveStatusHalt() const = 0;
    // Told to halt by itself and not released since, whoever told it: the drive brakes or
    // stands on its own and takes no set-points.
    virtual bool isHaltCommanded() const = 0;
    virtual void restartAfterHalt() = 0;
    // Refreshes the drive's velocity bookkeeping for this cycle (standstill detection).
    virtual void updateAccumulatedVelocities() = 0;

    virtual ~MotionJobSpecificDriveIf() = default;
};

} // namespace DeviceAPI::Drives
