#pragma once

// The drive's exceptions: DriveException takes the code from the thrower, as the family's
// base does; its subclasses fix theirs.

#include "DeviceAPI/DeviceApiException.hpp"

namespace DeviceAPI::Drives {

class DriveException : public DeviceApiException {
public:
    DriveException(DeviceApiResult::Type code, const char* message) noexcept : DeviceApiException(code, message) {}
};

ZV_DECLARE_DEVICE_API_EXCEPTION(DriveApiException_InvalidStallTorque, DriveException, InvalidStallTorque);

} // namespace DeviceAPI::Drives
