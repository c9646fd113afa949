#include "DeviceAPI/DeviceApiException.hpp"

namespace DeviceAPI {

namespace {

// The PLC binding hands the code on as the call's result, and 0 reads as success there: a
// failure built without a code of its own (a translated result of 0, a caller's slip) is
// the generic failure instead.
constexpr DeviceApiResult::Type failureCode(DeviceApiResult::Type code) noexcept
{
    return code == DeviceApiResult::Success ? DeviceApiResult::UnknownHardwareManagerError : code;
}

} // namespace

DeviceApiException::DeviceApiException(DeviceApiResult::Type code, const char* message) noexcept
    : Util::Exception(message, static_cast<int>(failureCode(code))), code_(failureCode(code))
{
}

} // namespace DeviceAPI
