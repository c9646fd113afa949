#pragma once

// The encoder's exceptions: EncoderException takes the code from the thrower (the code its
// data source reports), as the family's base does; its subclasses fix theirs.

#include "DeviceAPI/DeviceApiException.hpp"

namespace DeviceAPI::Encoders {

class EncoderException : public DeviceApiException {
public:
    EncoderException(DeviceApiResult::Type code, const char* message) noexcept : DeviceApiException(code, message) {}
};

ZV_DECLARE_DEVICE_API_EXCEPTION(EncoderException_InvalidBusDevice, EncoderException, EncoderInvalidBusDevice);
ZV_DECLARE_DEVICE_API_EXCEPTION(EncoderException_AlreadyConfigured, EncoderException, EncoderAlreadyConfigured);

} // namespace DeviceAPI::Encoders
