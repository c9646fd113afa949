#pragma once

namespace DeviceAPI::Drives {

// What a drive reports to its axis each cycle.
struct AxisSpecificDriveStatus {
    bool error = false;
    bool wasInOperationStateInLastCycle = false;
    bool readyAndPowerApplied = false;
    // The axis must follow the drive's actual values (the drive cannot follow set-points).
    bool hasToBeFollowed = false;
    bool statusActive = false;
    bool enabled = false;
};

} // namespace DeviceAPI::Drives
