/*
 * Looks up the controller's device id through the platform's global instance, tolerating its
 * absence.
 */
#include "DeviceAPI/IPlcPlatformWrapper.hpp"

#include "Runtime/IPlcPlatform.hpp"

namespace DeviceAPI {

std::uint32_t IPlcPlatformWrapper::getDeviceID()
{
    IPlcPlatform* const platform = IPlcPlatform::spInstance;
    return platform != nullptr ? platform->getDeviceID() : 0u;
}

} // namespace DeviceAPI
