#pragma once

#include <string>

namespace OpenSafety {

// What a safe node read of its module's identity, as texts; all empty until it has read
// them (its device is configured as a real bus device at CP2).
struct SafeNodeIdentity {
    std::string firmwareVersion;
    std::string hardwareVersion;
    std::string vendorDeviceId;
};

} // namespace OpenSafety
