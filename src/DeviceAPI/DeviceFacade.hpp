#pragma once

#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "Os/TaskBlocker.hpp"

#include <atomic>
#include <cstdint>

namespace Diagnostic {
class DiagnosticLogger;
}
namespace Os {
class OsFacadeIf;
}

namespace DeviceAPI {

class BusMasterIf;
class BusParameterList;
class DeviceManagerIf;

// The device layer's one facade. It owns no device: creation and lookups go to the device
// manager, bus parameter operations to the bus parameter list. The walks over all devices
// are its own, each under "DeviceLock" for the whole walk; no path out of a walk keeps the
// lock.
//
// The two cyclic walks run in the motion task: one pass each, one take and one give of
// the lock, no allocation. A device that throws there is traced and skipped for that
// cycle, so it neither stops the others nor the motion cycle.
class DeviceFacade : public virtual DeviceFacadeIf {
public:
    // The manager, the logger and the list belong to the caller and must outlive the
    // facade; the logger may be null (nothing is published then).
    DeviceFacade(BusMasterIf& busMaster, Os::OsFacadeIf& os, DeviceManagerIf* deviceManager,
                 Diagnostic::DiagnosticLogger* diagnosticLogger, BusParameterList* busParameterList);
    ~DeviceFacade() override = default;
    DeviceFacade(const DeviceFacade&) = delete;
    DeviceFacade& operator=(const DeviceFacade&) = delete;

    std::uint32_t createBusDeviceAndReturnHandle() override;
    std::uint32_t createBusSafeLogicControllerAndReturnHandle() override;
    std::uint32_t createBusDriveAndReturnHandle() override;
    std::uint32_t createStaticBusDriveAndReturnHandle() override;
    std::uint32_t createEncoderFedByEventAndReturnHandle() override;
    std::uint32_t createEncoderFedByBusDeviceAndReturnHandle() override;
    DeviceUseGuard<DeviceIf> getDeviceByHandle(const std::uint32_t& handle) const override;
    DeviceUseGuard<BusAspectIf> getBusAspectByHandle(const std::uint32_t& handle) const override;
    DeviceUseGuard<AsyncBusCommunicationIf>
    getAsyncBusCommunicationAspectByHandle(const std::uint32_t& handle) const override;
    DeviceUseGuard<OpenSafety::SafeLogicControllerIf>
    getSafeLogicDeviceByHandle(const std::uint32_t& handle) const override;
    std::uint32_t getSafeLogicDeviceHandle() override;
    DeviceUseGuard<Drives::DriveIf> getDriveByHandle(const std::uint32_t& handle) const override;
    DeviceUseGuard<Encoders::EncoderIf> getEncoderByHandle(const std::uint32_t& handle) const override;
    DeviceUseGuard<AxisSpecificDeviceIf> getAxisSpecificDeviceByHandle(const std::uint32_t& handle) const override;
    DeviceUseGuard<MotionAspectIf> getMotionAspectByHandle(const std::uint32_t& handle) const override;
    DeviceUseGuard<OpenSafety::OpenSafetyAspectIf>
    getOpenSafetyAspectByHandle(const std::uint32_t& handle) const override;

    std::uint32_t getNumberOfAllAvailableDevices() const override;
    // A failure anywhere ends the count with what it had reached; nothing is thrown.
    std::uint32_t getNumberOfDesiredActivatedBusDevices() const override;
    void reactOnPlcResetCold() override;
    void adaptWorkingModeForAllDevices() override;
    void resetCurrentWorkingModeForAllDevices() override;
    // Binds every bus device to its slave and counts the devices that are ready: bound, or
    // simulated (a simulated device needs no slave). Publishes the counts.
    void connectPhysicalSlaves() override;
    void disconnectPhysicalSlaves() override;
    // Without a safety logic controller nothing happens.
    void configureSafeCommunicationForSlc() override;
    void controlDeviceObjects(ReadingSpan sinceLastReading, std::uint32_t cycleNumber) override;
    // Marked devices are deleted only while the bus is offline (asked once per cycle) and
    // no caller holds them; until then they keep being updated.
    void updateOrDeleteDeviceObjects(ReadingSpan sinceLastReading, std::uint32_t cycleNumber,
                                     ReadingSpan ofAPlcWrite) override;
    void saveIpAddressInDevices() override;
    void discardIpAddressOfAllBusDevices() override;
    // Devices not bound to a slave have no topological address and are passed over.
    DeviceUseGuard<OpenSafety::OpenSafetyAspectIf>
    getOpenSafetyAspectByTopologicalAddress(std::uint32_t topologicalAddress) override;
    void updateDeviceConnections() override;
    DeviceUseGuard<BusAspectIf> claimBoundBusAspect(const std::function<BusAspectIf*()>& boundAspect) override;
    std::uint32_t getNumberOfAllConnectedDevices() const override;
    std::uint32_t getNumberOfAllConnectedDrives() const override;
    void clearMasterCyclicConfigurationWithShortIdleTime(const std::uint32_t& handle,
                                                         MasterCommunicationType::Type direction) override;

    BusParameterListHandleType createEntryInBusParameterList() override;
    void registerBusSpecificParameterId(BusParameterListHandleType handle, DeviceBuses::Type busType,
                                        std::uint32_t busSpecificParameterId) override;
    void deleteEntryInBusParameterList(BusParameterListHandleType handle) override;
    std::uint32_t getBusSpecificParameterId(BusParameterListHandleType handle, DeviceBuses::Type busType) override;

    // Before binding, the master reports the slaves that hold each Sercos address a device
    // is to be found by.
    void checkIdentifiedDevicesForDuplicateBusAddresses();

private:
    // Visits every device that has a bus aspect, under the lock.
    template <typename Visit>
    void forEachBusDevice(Visit visit);

    DeviceManagerIf* deviceManager;
    BusMasterIf& busMaster;
    Diagnostic::DiagnosticLogger* diagnosticLogger;
    // Written under the lock by the phase control, read without it.
    std::atomic<std::uint32_t> numberOfConnectedDevices{0};
    std::atomic<std::uint32_t> numberOfConnectedDrives{0};
    Os::TaskBlocker taskBlocker;
    std::uint16_t shortIdleTime = 1; // milliseconds
    BusParameterList* busParameterList;
};

} // namespace DeviceAPI
