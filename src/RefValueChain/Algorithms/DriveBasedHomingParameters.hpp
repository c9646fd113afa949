#pragma once

#include "RefValueChain/Algorithms/MotionAlgorithmParameters.hpp"

namespace DeviceAPI::Drives {
class AxisSpecificDriveIf;
}

namespace RefValueChain {

class AxisIf;

// The settings of a homing by the drive's own procedure: the axis, its bus drive (none on
// a drive without bus data, which is homed by setting the position) and the home position.
class DriveBasedHomingParameters : public MotionAlgorithmParameters {
public:
    DriveBasedHomingParameters() = default;

    // checkParameters, then builds the record in memory with the axis's bus drive.
    static DriveBasedHomingParameters* createInstance(void* memory, AxisIf* axis, double homePosition);
    static void checkParameters(AxisIf* axis, double homePosition);
    // The axis's connected drive when it works over its bus (working mode 1), else null. For
    // the axis's own cycle (a homing job's start), which holds the axis's device.
    static DeviceAPI::Drives::AxisSpecificDriveIf* lookUpBusDrive(AxisIf& axis);
    // The same from a PLC task making a record, under the axis lock: the motion task may
    // delete a drive as soon as the axis lets go of it. The drive found names the one of
    // that moment; the job takes the axis's drive again when it starts.
    static DeviceAPI::Drives::AxisSpecificDriveIf* lookUpBusDriveHeldByAxis(AxisIf& axis);

    AxisIf* getAxis() const { return axis_; }
    DeviceAPI::Drives::AxisSpecificDriveIf* getDrive() const { return drive_; }
    double getHomePosition() const { return homePosition_; }

private:
    DriveBasedHomingParameters(AxisIf* axis, double homePosition);

    AxisIf* axis_ = nullptr;
    DeviceAPI::Drives::AxisSpecificDriveIf* drive_ = nullptr;
    double homePosition_ = 0.0;
};

} // namespace RefValueChain
