#pragma once

#include "DeviceAPI/DeviceUseGuard.hpp"

#include <cstdint>
#include <list>
#include <utility>

namespace OpenSafety {
class OpenSafetyAspectIf;
class SafeLogicControllerIf;
} // namespace OpenSafety

namespace DeviceAPI {

class AsyncBusCommunicationIf;
class AxisSpecificDeviceIf;
class BusAspectIf;
class Device;
class DeviceIf;
class MotionAspectIf;
namespace Drives {
class DriveIf;
}
namespace Encoders {
class EncoderIf;
}

// The registry of all devices: creates them through the factory, gives each a handle
// (counted up from 1, never reused, 0 names no device), finds a device or one of its
// roles by handle, deletes devices, and lets the device facade walk them all under
// "DeviceLock".
//
// A lookup fails for an unknown handle and for a device marked for deletion. It holds the
// lock only for the search and hands out a guard that keeps the device alive while the
// caller uses it.
class DeviceManagerIf {
public:
    // Handle and device, walked in creation order: once the 32-bit count of handles has
    // wrapped, a later device may have a smaller handle than an earlier one.
    using DeviceList = std::list<std::pair<const std::uint32_t, Device*>>;
    using Position = DeviceList::iterator;

    virtual ~DeviceManagerIf() = default;

    virtual std::uint32_t createBusDeviceAndReturnHandle() = 0;
    virtual std::uint32_t createBusSafeLogicControllerAndReturnHandle() = 0;
    virtual std::uint32_t createBusDriveAndReturnHandle() = 0;
    virtual std::uint32_t createStaticBusDriveAndReturnHandle() = 0;
    virtual std::uint32_t createEncoderFedByEventAndReturnHandle() = 0;
    virtual std::uint32_t createEncoderFedByBusDeviceAndReturnHandle() = 0;
    // Destroy the device at the position and return the position after it.
    virtual Position deleteDevice(Position position) = 0;
    virtual Position deleteStaticDevice(Position position) = 0;
    virtual DeviceUseGuard<DeviceIf> getDeviceByHandle(const std::uint32_t& handle) const = 0;
    virtual DeviceUseGuard<BusAspectIf> getBusAspectByHandle(const std::uint32_t& handle) const = 0;
    virtual DeviceUseGuard<AsyncBusCommunicationIf>
    getAsyncBusCommunicationAspectByHandle(const std::uint32_t& handle) const = 0;
    virtual DeviceUseGuard<OpenSafety::SafeLogicControllerIf>
    getSafeLogicDeviceByHandle(const std::uint32_t& handle) const = 0;
    // 0 while no safety logic controller exists.
    virtual std::uint32_t getSafeLogicDeviceHandle() = 0;
    virtual DeviceUseGuard<OpenSafety::OpenSafetyAspectIf>
    getOpenSafetyAspectByHandle(const std::uint32_t& handle) const = 0;
    virtual DeviceUseGuard<MotionAspectIf> getMotionAspectByHandle(const std::uint32_t& handle) const = 0;
    virtual DeviceUseGuard<Drives::DriveIf> getDriveByHandle(const std::uint32_t& handle) const = 0;
    virtual DeviceUseGuard<Encoders::EncoderIf> getEncoderByHandle(const std::uint32_t& handle) const = 0;
    virtual DeviceUseGuard<AxisSpecificDeviceIf> getAxisSpecificDeviceByHandle(const std::uint32_t& handle) const = 0;
    virtual void reactOnPlcResetCold() = 0;
    // Walk only while holding the lock.
    virtual Position beginDevice() = 0;
    virtual Position endDevice() = 0;
    // The holder may take it again.
    virtual void takeDeviceLock() const = 0;
    virtual void giveDeviceLock() const = 0;
};

} // namespace DeviceAPI
