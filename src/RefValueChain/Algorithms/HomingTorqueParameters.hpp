#pragma once

#include "RefValueChain/Algorithms/HomingTorqueMovementParameters.hpp"
#include "RefValueChain/Algorithms/MotionAlgorithmParameters.hpp"

namespace DeviceAPI::Drives {
class AxisSpecificDriveIf;
}

namespace RefValueChain {

class AxisIf;

// The settings of a homing against a mechanical block with reduced torque. Needs a drive
// that works over its bus.
class HomingTorqueParameters : public MotionAlgorithmParameters {
public:
    HomingTorqueParameters() = default;

    // checkParameters, then the drive lookup (none: RefPosGeneratorException_DriveInvalid,
    // 29), then builds the record in memory; a refused record builds nothing.
    static HomingTorqueParameters* createInstance(void* memory, AxisIf* axis, double homePosition,
                                                  const HomingTorqueMovementParameters& movement);
    static void checkParameters(AxisIf* axis, double homePosition, const HomingTorqueMovementParameters& movement);
    // Above or below 0: not 0, not NaN.
    static bool travelDistanceIsValid(double distance);

    AxisIf* getAxis() const { return axis_; }
    double getHomePosition() const { return homePosition_; }
    const HomingTorqueMovementParameters& getHomingTorqueMovementParameters() const { return movement_; }
    DeviceAPI::Drives::AxisSpecificDriveIf* getDrive() const { return drive_; }

private:
    AxisIf* axis_ = nullptr;
    double homePosition_ = 0.0;
    HomingTorqueMovementParameters movement_;
    DeviceAPI::Drives::AxisSpecificDriveIf* drive_ = nullptr;
};

} // namespace RefValueChain
