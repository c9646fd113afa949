#include "DeviceAPI/DeviceApiException.hpp"

namespace DeviceAPI {

DeviceApiException::DeviceApiException(DeviceApiResult::Type code, const char* message) noexcept
    : Util::Exception(message, static_cast<int>(code)), code_(code)
{
}

} // namespace DeviceAPI
