/*
 * Builds the record of a homing by the drive's own procedure. The arguments are checked first,
 * then the record is placed in the caller's memory, its constructor finding the bus drive under
 * the axis lock. A missing bus drive is no error here: the record then carries null.
 */
#include "RefValueChain/Algorithms/DriveBasedHomingParameters.hpp"

#include "DeviceAPI/Drives/AxisSpecificDriveIf.hpp"
#include "RefValueChain/Algorithms/HomingRecordChecks.hpp"
#include "RefValueChain/Axis/AxisCommon.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <cmath>
#include <new>

namespace RefValueChain {

// Dereferences axis, so checkParameters must have refused a null one before.
DriveBasedHomingParameters::DriveBasedHomingParameters(AxisIf* axis, double homePosition)
    : axis_(axis), drive_(lookUpBusDriveHeldByAxis(*axis)), homePosition_(homePosition)
{
}

DriveBasedHomingParameters* DriveBasedHomingParameters::createInstance(void* memory, AxisIf* axis,
                                                                       double homePosition)
{
    checkParameters(axis, homePosition);
    return ::new (memory) DriveBasedHomingParameters(axis, homePosition);
}

void DriveBasedHomingParameters::checkParameters(AxisIf* axis, double homePosition)
{
    HomingRecordChecks::requireAxis(axis);
    HomingRecordChecks::checkHomePositionInModuloRange(*axis, homePosition);
    // Catches NaN and the infinities; the axis's limits are not asked here.
    if (!std::isfinite(homePosition)) {
        throw RefPosGeneratorException_HomePositionOutsideLimits("Home position out of limits!");
    }
    // Like every other homing record: one homing at a time.
    HomingRecordChecks::checkAxisNotHoming(*axis);
}

DeviceAPI::Drives::AxisSpecificDriveIf* DriveBasedHomingParameters::lookUpBusDrive(AxisIf& axis)
{
    if (!axis.isAxisDeviceConnected()) {
        return nullptr;
    }
    DeviceAPI::AxisSpecificDeviceIf* const device = axis.getConnectedDevice();
    if (device == nullptr || device->getCurrentWorkingMode() != DeviceAPI::WorkingMode::Activated) {
        return nullptr;
    }
    // An activated device that is not such a drive also gives null.
    return dynamic_cast<DeviceAPI::Drives::AxisSpecificDriveIf*>(device);
}

DeviceAPI::Drives::AxisSpecificDriveIf* DriveBasedHomingParameters::lookUpBusDriveHeldByAxis(AxisIf& axis)
{
    // The lock is reached through AxisCommon; an axis of another type is looked up without it.
    if (const auto* const common = dynamic_cast<const AxisCommon*>(&axis)) {
        return common->withDeviceHeld([&axis] { return lookUpBusDrive(axis); });
    }
    return lookUpBusDrive(axis);
}

} // namespace RefValueChain
