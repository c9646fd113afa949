#pragma once

// The openSAFETY exception family: failures of the safety logic controller's registry and
// lock, of the safety configuration writes and of the safe nodes' identity. Each carries
// only its text; the range failures of safety values are the Sercos range exceptions.

#include "Util/DeclareException.hpp"

namespace OpenSafety {

ZV_DECLARE_EXCEPTION(OpenSafetyException, Util::Exception);

// The registry's semaphore refused a take or a give ("takeLock", "giveLock").
ZV_DECLARE_EXCEPTION(OpenSafetyException_safeNodelock, OpenSafetyException);
// The slave refused a write of a safety parameter as an invalid IDN.
ZV_DECLARE_EXCEPTION(OpenSafetyException_IdnInvalid, OpenSafetyException);
// Any other failed write of a safety parameter.
ZV_DECLARE_EXCEPTION(OpenSafetyException_IdnWriteFailed, OpenSafetyException);

class OpenSafetyException_InvalidSafetyAddress : public OpenSafetyException {
public:
    static constexpr const char* defaultText = "No safe node registered with this safety address.";
    explicit OpenSafetyException_InvalidSafetyAddress(const char* message = defaultText) noexcept
        : OpenSafetyException(message)
    {
    }
};

class OpenSafetyException_IncompatibleFirmwareVersionOfSafeNode : public OpenSafetyException {
public:
    static constexpr const char* defaultText = "Incompatible firmware version of slice with SLC device.";
    explicit OpenSafetyException_IncompatibleFirmwareVersionOfSafeNode(const char* message = defaultText) noexcept
        : OpenSafetyException(message)
    {
    }
};

} // namespace OpenSafety
