#pragma once

#include "DeviceAPI/DeviceManagerIf.hpp"

#include <atomic>
#include <cstdint>
#include <unordered_map>

namespace Os {
class MutexIf;
class OsFacadeIf;
} // namespace Os

namespace DeviceAPI {

class DeviceFactoryIf;

// The device registry. It owns the devices it registers. "DeviceLock" guards the map:
// creation, lookup and removal hold it for their own step, the facade's walks for the
// whole walk; the factory builds a new device outside it.
//
// Deletion comes in three stages: the PLC marks the device (from then on its handle is
// invalid), the motion cycle sweeps marked devices while the bus is offline, and the
// sweep deletes them here after telling their axes. A device still connected to its
// slave, or still held by a caller of a lookup, refuses to go and is tried again later.
class DeviceManager : public DeviceManagerIf {
public:
    DeviceManager(DeviceFactoryIf& factory, Os::OsFacadeIf& os);
    // Tells the axes and destroys every remaining device.
    ~DeviceManager() override;
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    std::uint32_t createBusDeviceAndReturnHandle() override;
    // Refused with SecondSafeLogicController while one exists.
    std::uint32_t createBusSafeLogicControllerAndReturnHandle() override;
    std::uint32_t createBusDriveAndReturnHandle() override;
    std::uint32_t createStaticBusDriveAndReturnHandle() override;
    std::uint32_t createEncoderFedByEventAndReturnHandle() override;
    std::uint32_t createEncoderFedByBusDeviceAndReturnHandle() override;
    // Refuses a static device.
    Position deleteDevice(Position position) override;
    Position deleteStaticDevice(Position position) override;
    DeviceUseGuard<DeviceIf> getDeviceByHandle(const std::uint32_t& handle) const override;
    DeviceUseGuard<BusAspectIf> getBusAspectByHandle(const std::uint32_t& handle) const override;
    DeviceUseGuard<AsyncBusCommunicationIf>
    getAsyncBusCommunicationAspectByHandle(const std::uint32_t& handle) const override;
    DeviceUseGuard<OpenSafety::SafeLogicControllerIf>
    getSafeLogicDeviceByHandle(const std::uint32_t& handle) const override;
    std::uint32_t getSafeLogicDeviceHandle() override;
    DeviceUseGuard<OpenSafety::OpenSafetyAspectIf>
    getOpenSafetyAspectByHandle(const std::uint32_t& handle) const override;
    DeviceUseGuard<MotionAspectIf> getMotionAspectByHandle(const std::uint32_t& handle) const override;
    DeviceUseGuard<Drives::DriveIf> getDriveByHandle(const std::uint32_t& handle) const override;
    DeviceUseGuard<Encoders::EncoderIf> getEncoderByHandle(const std::uint32_t& handle) const override;
    DeviceUseGuard<AxisSpecificDeviceIf> getAxisSpecificDeviceByHandle(const std::uint32_t& handle) const override;
    // Every device, marked ones included, in creation order; the first that throws ends it.
    void reactOnPlcResetCold() override;
    Position beginDevice() override;
    Position endDevice() override;
    void takeDeviceLock() const override;
    void giveDeviceLock() const override;

    // Registers the device under the next handle and returns the handle. Takes ownership:
    // a device that cannot be registered is destroyed.
    std::uint32_t addNewElement(Device* device);
    // The position of a registered device that is not marked for deletion.
    Position getIteratorForHandle(const std::uint32_t& handle) const;
    // Refuses a device that is still connected to its slave or still in use, frees the
    // safety logic controller's place, and tells the axis that the device goes.
    void prepareDeviceForDeletion(Position position);
    // Encoders fed by the device forget it first, as after a cold reset.
    Position removeAndDeleteElement(Position position);
    // As deleteStaticDevice, for a device of any kind.
    Position deleteAnyDevice(Position position);
    // Where the count of handles goes on from: tests start it near its wrap.
    void setNextHandleForTest(std::uint32_t handle) { nextHandle = handle; }

private:
    std::uint32_t registerDevice(Device* device, bool isSafeLogicController);
    // Encoders fed by the device drop it, holding their last value. Under the lock.
    void forgetDeviceAsEncoderPartner(const Device& partner);
    template <typename Role, typename ReadRole>
    DeviceUseGuard<Role> lookUp(const std::uint32_t& handle, ReadRole readRole, const char* noRoleText) const;

    DeviceFactoryIf& factory;
    // Mutable: a lookup is const but hands out a position into it.
    mutable DeviceList devices;
    // Each handle's entry in devices.
    std::unordered_map<std::uint32_t, Position> positions;
    Os::MutexIf* deviceLock;
    Os::OsFacadeIf& os;
    std::uint32_t nextHandle = 1;
    // Read without the lock by the facade and the binding.
    std::atomic<std::uint32_t> safeLogicDeviceHandle{0};
};

} // namespace DeviceAPI
