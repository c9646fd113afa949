#pragma once

// Test hooks of the device interface component. Module code never includes this.

namespace Cds {
class DeviceApiFunctionWrapper;
class DriveApiFunctionWrapper;
} // namespace Cds

namespace Cds::Components::MotionDeviceInterface::testing {

// The externals call these two wrappers from now on; the component neither builds nor
// releases them. Either one null: none, until the next load builds the component's own.
void installWrappers(Cds::DeviceApiFunctionWrapper* devices, Cds::DriveApiFunctionWrapper* drives) noexcept;

} // namespace Cds::Components::MotionDeviceInterface::testing
