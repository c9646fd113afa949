#pragma once

#include "DeviceAPI/BusParameterListHandleType.hpp"
#include "DeviceAPI/DeviceBuses.hpp"
#include "DeviceAPI/DeviceUseGuard.hpp"
#include "DeviceAPI/MasterCommunicationType.hpp"
#include "DeviceAPI/ReadingSpan.hpp"

#include <cstdint>
#include <functional>

namespace OpenSafety {
class OpenSafetyAspectIf;
class SafeLogicControllerIf;
} // namespace OpenSafety

namespace DeviceAPI {

class AsyncBusCommunicationIf;
class AxisSpecificDeviceIf;
class BusAspectIf;
class DeviceIf;
class MotionAspectIf;
namespace Drives {
class DriveIf;
}
namespace Encoders {
class EncoderIf;
}

// The entry of the device layer. The PLC binding creates devices, finds them by handle
// and edits the bus parameter list; the phase control of the bus master adapts working
// modes, binds the devices to their slaves and releases them; the motion cycle updates,
// sweeps and controls the devices once per cycle.
//
// A lookup hands out a guard: the device cannot be destroyed while the caller holds it,
// and the caller holds no lock meanwhile.
class DeviceFacadeIf {
public:
    virtual ~DeviceFacadeIf() = default;

    virtual std::uint32_t createBusDeviceAndReturnHandle() = 0;
    virtual std::uint32_t createBusSafeLogicControllerAndReturnHandle() = 0;
    virtual std::uint32_t createBusDriveAndReturnHandle() = 0;
    virtual std::uint32_t createStaticBusDriveAndReturnHandle() = 0;
    virtual std::uint32_t createEncoderFedByEventAndReturnHandle() = 0;
    virtual std::uint32_t createEncoderFedByBusDeviceAndReturnHandle() = 0;
    virtual DeviceUseGuard<DeviceIf> getDeviceByHandle(const std::uint32_t& handle) const = 0;
    virtual DeviceUseGuard<BusAspectIf> getBusAspectByHandle(const std::uint32_t& handle) const = 0;
    virtual DeviceUseGuard<AsyncBusCommunicationIf>
    getAsyncBusCommunicationAspectByHandle(const std::uint32_t& handle) const = 0;
    virtual DeviceUseGuard<OpenSafety::SafeLogicControllerIf>
    getSafeLogicDeviceByHandle(const std::uint32_t& handle) const = 0;
    // 0 while no safety logic controller exists.
    virtual std::uint32_t getSafeLogicDeviceHandle() = 0;
    virtual DeviceUseGuard<Drives::DriveIf> getDriveByHandle(const std::uint32_t& handle) const = 0;
    virtual DeviceUseGuard<Encoders::EncoderIf> getEncoderByHandle(const std::uint32_t& handle) const = 0;
    virtual DeviceUseGuard<AxisSpecificDeviceIf> getAxisSpecificDeviceByHandle(const std::uint32_t& handle) const = 0;
    virtual DeviceUseGuard<MotionAspectIf> getMotionAspectByHandle(const std::uint32_t& handle) const = 0;
    virtual DeviceUseGuard<OpenSafety::OpenSafetyAspectIf>
    getOpenSafetyAspectByHandle(const std::uint32_t& handle) const = 0;

    // Marked devices included.
    virtual std::uint32_t getNumberOfAllAvailableDevices() const = 0;
    // Bus devices whose desired working mode is activated.
    virtual std::uint32_t getNumberOfDesiredActivatedBusDevices() const = 0;
    virtual void reactOnPlcResetCold() = 0;
    virtual void adaptWorkingModeForAllDevices() = 0;
    virtual void resetCurrentWorkingModeForAllDevices() = 0;
    virtual void connectPhysicalSlaves() = 0;
    virtual void disconnectPhysicalSlaves() = 0;
    virtual void configureSafeCommunicationForSlc() = 0;
    // Once per motion cycle, after the motion calculation. sinceLastReading: as below.
    virtual void controlDeviceObjects(ReadingSpan sinceLastReading, std::uint32_t cycleNumber) = 0;
    // Once per motion cycle, before the motion calculation. sinceLastReading: the ring cycles
    // since the devices' feedback was last read, and their time; ofAPlcWrite: what one of the
    // PLC's writes stands for (one motion cycle's cycles and time), taken by the devices fed by
    // the PLC.
    virtual void updateOrDeleteDeviceObjects(ReadingSpan sinceLastReading, std::uint32_t cycleNumber,
                                             ReadingSpan ofAPlcWrite) = 0;
    virtual void saveIpAddressInDevices() = 0;
    virtual void discardIpAddressOfAllBusDevices() = 0;
    // Of the first bus device bound to the slave at that address; never empty.
    virtual DeviceUseGuard<OpenSafety::OpenSafetyAspectIf> getOpenSafetyAspectByTopologicalAddress(
        std::uint32_t topologicalAddress) = 0;
    virtual void updateDeviceConnections() = 0;
    // The device whose bus aspect `boundAspect` names, claimed as a lookup by handle claims
    // it; empty when it names none. `boundAspect` is asked under "DeviceLock", under which a
    // device is bound to its slave, let go of and deleted: what it names then is a device
    // that lives. For a task that finds a device by the slave it is bound to (the bus
    // master's parameter access by slave address), not by its handle.
    virtual DeviceUseGuard<BusAspectIf> claimBoundBusAspect(const std::function<BusAspectIf*()>& boundAspect) = 0;
    // As the last connectPhysicalSlaves counted them.
    virtual std::uint32_t getNumberOfAllConnectedDevices() const = 0;
    virtual std::uint32_t getNumberOfAllConnectedDrives() const = 0;
    // Blocks the caller for a moment first: not for the motion task.
    virtual void clearMasterCyclicConfigurationWithShortIdleTime(const std::uint32_t& handle,
                                                                 MasterCommunicationType::Type direction) = 0;

    virtual BusParameterListHandleType createEntryInBusParameterList() = 0;
    virtual void registerBusSpecificParameterId(BusParameterListHandleType handle, DeviceBuses::Type busType,
                                                std::uint32_t busSpecificParameterId) = 0;
    virtual void deleteEntryInBusParameterList(BusParameterListHandleType handle) = 0;
    virtual std::uint32_t getBusSpecificParameterId(BusParameterListHandleType handle,
                                                    DeviceBuses::Type busType) = 0;
};

} // namespace DeviceAPI
