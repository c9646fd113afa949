/*
 * Keeps the registered devices in a list in creation order, with a hash map from handle to list
 * position, and changes both together under one lock. A creation lets the factory build the device
 * and then registers it under the next free handle. A lookup finds the position, picks the wanted
 * role and returns a guard that holds the device against deletion. A deletion first checks and
 * prepares, and only then unlinks and destroys. The handle of the single safety logic controller
 * sits in an atomic beside the containers, set at registration and cleared when that controller is
 * prepared for deletion.
 */
#include "DeviceAPI/DeviceManager.hpp"

#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/Device.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceFactoryIf.hpp"
#include "DeviceAPI/DeviceLockGuard.hpp"
#include "DeviceAPI/Encoders/EncoderBusConnector.hpp"
#include "DeviceAPI/Encoders/EncoderIf.hpp"
#include "DeviceAPI/MotionAspectIf.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Util/HandleManagerException.hpp"
#include "Util/Trace.hpp"

#include <iterator>
#include <memory>

namespace DeviceAPI {

namespace {

constexpr int TraceInstance = 4;

} // namespace

// The mutex is created through the parameter, not the member os, because os is declared after
// deviceLock and is not yet bound at that point.
DeviceManager::DeviceManager(DeviceFactoryIf& deviceFactory, Os::OsFacadeIf& osFacade)
    : factory(deviceFactory), deviceLock(osFacade.createMutex("DeviceLock")), os(osFacade)
{
}

// At module unload. Like the sweep, each device's axis hears of the deletion first, so
// that no axis is left pointing at a destroyed drive.
DeviceManager::~DeviceManager()
{
    // Remembers whether the lock was obtained: teardown goes on without it, but then it must not
    // be given back.
    bool locked = false;
    try {
        takeDeviceLock();
        locked = true;
    } catch (...) {
    }
    for (auto& [handle, device] : devices) {
        if (MotionAspectIf* const motion = device->getMotionAspect(); motion != nullptr) {
            // Caught for each device on its own: an exception leaving a destructor would end the
            // program, and the remaining devices must still be told and destroyed.
            try {
                motion->informAxisAboutDeviceDeletion();
            } catch (...) {
                ZV_TRACE_ERROR(TraceInstance) << "Axis could not be told of the deletion of device " << handle;
            }
        }
        delete device;
    }
    positions.clear();
    devices.clear();
    if (locked) {
        try {
            giveDeviceLock();
        } catch (...) {
        }
    }
    // Last, because giving the lock still needs the mutex.
    os.deleteMutex(deviceLock);
}

std::uint32_t DeviceManager::createBusDeviceAndReturnHandle() { return addNewElement(factory.createBusDevice()); }

std::uint32_t DeviceManager::createBusSafeLogicControllerAndReturnHandle()
{
    // An early test without the lock, which spares building a controller that would be refused.
    // The deciding test is the one in registerDevice.
    if (safeLogicDeviceHandle.load() != 0) {
        throw DeviceApiException(DeviceApiResult::SecondSafeLogicController, "createBusSafeLogicController");
    }
    return registerDevice(factory.createBusSafeLogicController(), true);
}

std::uint32_t DeviceManager::createBusDriveAndReturnHandle() { return addNewElement(factory.createBusDrive()); }

std::uint32_t DeviceManager::createStaticBusDriveAndReturnHandle()
{
    return addNewElement(factory.createStaticBusDrive());
}

std::uint32_t DeviceManager::createEncoderFedByEventAndReturnHandle()
{
    return addNewElement(factory.createEncoderFedByEvent());
}

std::uint32_t DeviceManager::createEncoderFedByBusDeviceAndReturnHandle()
{
    return addNewElement(factory.createEncoderFedByBusDevice());
}

// Passing false means the handle is not recorded as that of the safety logic controller, whatever
// the device is.
std::uint32_t DeviceManager::addNewElement(Device* device) { return registerDevice(device, false); }

// Ownership passes to the map at the insertion; before it, every way out destroys the
// device, after it none does (a failing give of the lock leaves the device registered).
// Two controllers built at once by two tasks: the second is refused here, under the lock.
std::uint32_t DeviceManager::registerDevice(Device* created, bool isSafeLogicController)
{
    // Declared before the lock guard, so a failing take still destroys the device, and on later
    // failures the lock is given back before the device is destroyed.
    std::unique_ptr<Device> device(created);
    DeviceLockGuard lock(*this);
    if (!device) {
        throw Util::HandleManagerException_AddElementIsNullPointer("To be added element is NULL");
    }
    if (isSafeLogicController && safeLogicDeviceHandle.load() != 0) {
        throw DeviceApiException(DeviceApiResult::SecondSafeLogicController, "createBusSafeLogicController");
    }
    // Handles count up and are not handed out twice until the 32-bit count wraps, after
    // 4294967295 devices; from then on 0, which names no device, and every handle still
    // registered are passed over, so that no device takes another's handle.
    std::uint32_t handle = nextHandle;
    // Example: after handle 4294967295 is handed out, nextHandle wraps to 0. The next creation
    // skips 0, skips 1 if that device is still registered, and takes 2 if it is free; nextHandle
    // is then 3.
    while (handle == 0 || positions.find(handle) != positions.end()) {
        ++handle;
    }
    // Walks go in creation order, whatever the handles: a device made later comes later.
    devices.emplace_back(handle, device.get());
    // If the map cannot take the entry, the list entry is removed again, so both containers always
    // name the same devices; the unique_ptr then destroys the device.
    try {
        positions.emplace(handle, std::prev(devices.end()));
    } catch (...) {
        devices.pop_back();
        throw;
    }
    device.release();
    nextHandle = handle + 1;
    if (isSafeLogicController) {
        safeLogicDeviceHandle.store(handle);
    }
    lock.release();
    return handle;
}

// Unknown and marked devices fail alike. The returned position outlives the lock taken here: list
// iterators survive insertions and the removal of other entries, but not the removal of their own.
// A caller that needs the device to stay must therefore hold the lock around this call, as lookUp
// does.
DeviceManagerIf::Position DeviceManager::getIteratorForHandle(const std::uint32_t& handle) const
{
    takeDeviceLock();
    Position position = devices.end();
    bool valid = false;
    // Any exception in the search is turned into an invalid handle, so that control always reaches
    // the give below.
    try {
        const auto found = positions.find(handle);
        position = found != positions.end() ? found->second : devices.end();
        // The test against end comes first, because the end position must not be dereferenced.
        valid = position != devices.end() && !position->second->isDeviceMarkedForDelete();
    } catch (...) {
        valid = false;
    }
    giveDeviceLock();
    if (!valid) {
        throw DeviceApiException_InvalidDeviceHandle("Invalid Handle");
    }
    return position;
}

// The claim on the device is made before the lock is given, so the sweep, which holds
// the lock, sees it.
template <typename Role, typename ReadRole>
DeviceUseGuard<Role> DeviceManager::lookUp(const std::uint32_t& handle, ReadRole readRole,
                                           const char* noRoleText) const
{
    // Held across search and claim, so the device cannot be removed between them.
    // getIteratorForHandle takes the same lock again, which its holder may do.
    DeviceLockGuard lock(*this);
    Device& device = *getIteratorForHandle(handle)->second;
    Role* const role = readRole(device);
    // The device exists but does not play this role, for example a drive asked for its encoder;
    // the caller's text tells the cases apart.
    if (role == nullptr) {
        throw DeviceApiException_InvalidDeviceHandle(noRoleText);
    }
    DeviceUseGuard<Role> guard(role, device);
    lock.release();
    return guard;
}

DeviceUseGuard<DeviceIf> DeviceManager::getDeviceByHandle(const std::uint32_t& handle) const
{
    return lookUp<DeviceIf>(
        handle, [](Device& device) { return static_cast<DeviceIf*>(&device); },
        "Invalid DeviceHandle");
}

DeviceUseGuard<BusAspectIf> DeviceManager::getBusAspectByHandle(const std::uint32_t& handle) const
{
    return lookUp<BusAspectIf>(
        handle, [](Device& device) { return device.getBusAspect(); }, "Invalid BusAspectHandle");
}

DeviceUseGuard<AsyncBusCommunicationIf>
DeviceManager::getAsyncBusCommunicationAspectByHandle(const std::uint32_t& handle) const
{
    return lookUp<AsyncBusCommunicationIf>(
        handle, [](Device& device) { return device.getAsyncBusCommunicationAspect(); },
        "Invalid AsyncBusCommunicationAspect handle");
}

DeviceUseGuard<OpenSafety::SafeLogicControllerIf>
DeviceManager::getSafeLogicDeviceByHandle(const std::uint32_t& handle) const
{
    // Callers of this lookup get a exception type of its own, whether the handle is unknown,
    // marked for deletion or belongs to a device of another kind.
    try {
        return lookUp<OpenSafety::SafeLogicControllerIf>(
            handle, [](Device& device) { return device.getSafeLogicDevice(); }, "Invalid SafeLogicHandle");
    } catch (const DeviceApiException_InvalidDeviceHandle&) {
        throw DeviceApiException_InvalidSafeDeviceHandle("Invalid SafeLogicHandle");
    }
}

std::uint32_t DeviceManager::getSafeLogicDeviceHandle() { return safeLogicDeviceHandle.load(); }

DeviceUseGuard<OpenSafety::OpenSafetyAspectIf>
DeviceManager::getOpenSafetyAspectByHandle(const std::uint32_t& handle) const
{
    return lookUp<OpenSafety::OpenSafetyAspectIf>(
        handle, [](Device& device) { return device.getOpenSafetyAspect(); },
        "Invalid OpenSafetyAspect Handle");
}

DeviceUseGuard<MotionAspectIf> DeviceManager::getMotionAspectByHandle(const std::uint32_t& handle) const
{
    return lookUp<MotionAspectIf>(
        handle, [](Device& device) { return device.getMotionAspect(); }, "Invalid MotionAspectHandle");
}

DeviceUseGuard<Drives::DriveIf> DeviceManager::getDriveByHandle(const std::uint32_t& handle) const
{
    return lookUp<Drives::DriveIf>(
        handle, [](Device& device) { return device.getDrive(); }, "Invalid DriveByHandle");
}

DeviceUseGuard<Encoders::EncoderIf> DeviceManager::getEncoderByHandle(const std::uint32_t& handle) const
{
    return lookUp<Encoders::EncoderIf>(
        handle, [](Device& device) { return device.getEncoder(); }, "Invalid EncoderHandle");
}

DeviceUseGuard<AxisSpecificDeviceIf> DeviceManager::getAxisSpecificDeviceByHandle(const std::uint32_t& handle) const
{
    return lookUp<AxisSpecificDeviceIf>(
        handle, [](Device& device) { return device.getAxisSpecificDevice(); },
        "Invalid AxisSpecificDeviceHandle");
}

DeviceManagerIf::Position DeviceManager::deleteDevice(Position position)
{
    if (position == devices.end()) {
        throw Util::HandleManagerException_DeleteElementCouldNotBeenFound("Handle could not been removed (Not found)");
    }
    // Tested before the preparation, so a refused static device keeps its axis informed of nothing
    // and stays as it was.
    if (position->second->isStatic()) {
        throw DeviceApiException(DeviceApiResult::StaticDeviceNotDeletable, "cannot delete static device");
    }
    prepareDeviceForDeletion(position);
    return removeAndDeleteElement(position);
}

DeviceManagerIf::Position DeviceManager::deleteStaticDevice(Position position)
{
    if (position == devices.end()) {
        throw Util::HandleManagerException_DeleteElementCouldNotBeenFound("Handle could not been removed (Not found)");
    }
    // Differs from deleteDevice only in leaving out the static test; a device in use or connected
    // is still refused.
    prepareDeviceForDeletion(position);
    return removeAndDeleteElement(position);
}

DeviceManagerIf::Position DeviceManager::deleteAnyDevice(Position position) { return deleteStaticDevice(position); }

// Both refusals come before the first change, so a refused device stays registered and untouched
// and can be tried again at the same position.
void DeviceManager::prepareDeviceForDeletion(Position position)
{
    Device& device = *position->second;
    if (device.isInUse()) {
        throw DeviceApiException_DeviceInUse("deleteDevice");
    }
    // A device without a bus aspect has no slave connection to wait for.
    if (BusAspectIf* const aspect = device.getBusAspect(); aspect != nullptr) {
        if (aspect->getPhysicalSlaveConnectionState() == BusAspectIf::PhysicalSlaveConnected) {
            throw DeviceApiException_DeviceInUse("deleteDevice");
        }
    }
    // The handle is compared as well, so only the controller that holds the place frees it; after
    // that a new one can be registered.
    if (device.getSafeLogicDevice() != nullptr && safeLogicDeviceHandle.load() == position->first) {
        safeLogicDeviceHandle.store(0);
    }
    // The axis is told while the device still exists, since the motion aspect belongs to it.
    if (MotionAspectIf* const motion = device.getMotionAspect(); motion != nullptr) {
        motion->informAxisAboutDeviceDeletion();
    }
}

// An encoder fed by the device would otherwise go on reading through its aspect after the
// device is gone. Only under the lock.
void DeviceManager::forgetDeviceAsEncoderPartner(const Device& partner)
{
    // Without a bus aspect there is nothing an encoder could be reading through.
    const BusAspectIf* const aspect = partner.getBusAspect();
    if (aspect == nullptr) {
        return;
    }
    for (auto& [handle, device] : devices) {
        if (Encoders::EncoderIf* const encoder = device->getEncoder(); encoder != nullptr) {
            // The cast gives null for an encoder with another data source, such as one fed by
            // events, and that encoder is passed over. The walk does not stop at a match, as
            // several encoders may share one partner.
            if (auto* const connector = dynamic_cast<Encoders::EncoderBusConnector*>(encoder->getEncoderHardwareIf());
                connector != nullptr) {
                connector->forgetPartner(aspect);
            }
        }
    }
}

// The order matters: the encoders are told while the partner's aspect can still be read, and the
// handle is read from the list entry before that entry is erased. The returned position lets a
// walk go on, since the old one is no longer valid: with devices 5, 6 and 7, removing 6 returns
// the position of 7, and removing 7 returns the end.
DeviceManagerIf::Position DeviceManager::removeAndDeleteElement(Position position)
{
    DeviceLockGuard lock(*this);
    forgetDeviceAsEncoderPartner(*position->second);
    delete position->second;
    positions.erase(position->first);
    const Position next = devices.erase(position);
    lock.release();
    return next;
}

void DeviceManager::reactOnPlcResetCold()
{
    DeviceLockGuard lock(*this);
    try {
        for (auto& [handle, device] : devices) {
            device->reactOnPlcResetCold();
        }
    } catch (...) {
        // Traced here and thrown on to the caller; the guard gives the lock back on the way out.
        ZV_TRACE_ERROR(TraceInstance) << "Unexpected exception at reactOnPlcResetCold()";
        throw;
    }
    lock.release();
}

// With no devices registered this equals endDevice, so a walk does nothing. A walk that deletes
// must continue from the position the deletion returns.
DeviceManagerIf::Position DeviceManager::beginDevice() { return devices.begin(); }

DeviceManagerIf::Position DeviceManager::endDevice() { return devices.end(); }

void DeviceManager::takeDeviceLock() const
{
    // A missing mutex counts as a failed take. When this throws inside the constructor of
    // DeviceLockGuard, no guard exists, so nothing is given back that was not taken.
    if (deviceLock == nullptr || deviceLock->take() != 0) {
        throw Util::HandleManagerException_ContainerChangeLock("takeLock");
    }
}

void DeviceManager::giveDeviceLock() const
{
    // The exception reaches the caller through DeviceLockGuard::release, while the guard's
    // destructor swallows it.
    if (deviceLock == nullptr || deviceLock->give() != 0) {
        throw Util::HandleManagerException_ContainerChangeLock("giveLock");
    }
}

} // namespace DeviceAPI
