#pragma once

#include "DeviceAPI/Device.hpp"

#include <atomic>
#include <cstdint>

namespace DeviceAPI {

class DeviceBusAspectIf;

// A device on a field bus: it owns its bus aspect and forwards its bus matters to it.
class BusDevice : public Device {
public:
    // Takes ownership of the aspect, which may be null (a bus device without a bus).
    explicit BusDevice(DeviceBusAspectIf* aspect);
    ~BusDevice() override;

    void setDiagnosticComponentId(std::uint32_t componentId) override;
    void setDeviceInformation(const std::string& vendorDeviceId, std::uint16_t vendorCode, bool check) override;
    void updateDeviceStatus(ReadingSpan span, std::uint32_t cycleNumber) override;
    DeviceBuses::Type getBusType() const override;
    std::uint64_t getInstanceIdForLogging() const override;
    // Takes the bound slave's topological address; keeps the old id while no slave is bound.
    void initializeInstanceIdForLogging() override;
    void cleanInstanceIdForLogging() override;
    void resetCurrentWorkingMode() override;
    void adaptWorkingMode() override;
    void resetDeviceControl() override;
    void reactOnPlcResetCold() override;
    std::uint32_t getDeviceCommunicationState() const override;

protected:
    DeviceBusAspectIf* getDeviceBusAspect() const noexcept { return deviceBusAspect; }

private:
    DeviceBusAspectIf* deviceBusAspect;
    // Written by the task that connects the slaves, read by the motion task's traces.
    std::atomic<std::uint64_t> instanceIdForLogging{0};
};

} // namespace DeviceAPI
