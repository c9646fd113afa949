#pragma once

#include "DeviceAPI/DeviceIf.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Diagnostic {
class DiagnosticLogger;
class DiagnosticPublisher;
} // namespace Diagnostic

namespace OpenSafety {
class OpenSafetyAspectIf;
class SafeLogicControllerIf;
} // namespace OpenSafety

namespace DeviceAPI {

class AsyncBusCommunicationIf;
class AxisSpecificDeviceIf;
class BusAspectIf;
class MotionAspectIf;
namespace Drives {
class DriveIf;
}
namespace Encoders {
class EncoderIf;
}

template <typename Role>
class DeviceUseGuard;

// The hub of every device kind: name, kind, working modes, static and deletion marks,
// diagnostic logger, and the aspects and roles that the concrete kind provides (null where
// it has none), which the device manager hands out by handle.
//
// The PLC's tasks call the setters and getters from their own threads; the motion task
// calls updateDeviceStatus and controlDevice. The marks and modes that cross those
// threads are atomic.
class Device : public virtual DeviceIf {
public:
    Device();
    ~Device() override;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    std::string getName() const override;
    void setName(const std::string& name) override;
    void setDiagnosticComponentId(std::uint32_t componentId) override;
    void setDeviceInformation(const std::string& vendorDeviceId, std::uint16_t vendorCode, bool check) override;
    void controlDevice(ReadingSpan span, std::uint32_t cycleNumber) override;
    void updateDeviceStatus(ReadingSpan span, std::uint32_t cycleNumber) override;
    bool isFedByThePlc() const override { return false; }
    std::int32_t getType() const override;
    DeviceBuses::Type getBusType() const override;
    std::uint64_t getInstanceIdForLogging() const override;
    void initializeInstanceIdForLogging() override;
    void cleanInstanceIdForLogging() override;
    bool isStatic() const override;
    void setDesiredWorkingMode(WorkingMode::type mode) override;
    WorkingMode::type getDesiredWorkingMode() const override;
    WorkingMode::type getCurrentWorkingMode() const override;
    void resetCurrentWorkingMode() override;
    void adaptWorkingMode() override;
    void markForDeletion() override;
    void prepareStaticDeviceForDelete() override;
    bool isDeviceMarkedForDelete() const override;
    Diagnostic::DiagnosticLogger* getDiagLogger() override;
    double getActualVelocity() const override;
    double getActualPosition() const override;
    std::uint32_t getDeviceCommunicationState() const override;

    // Passes while the bus is operational (and not about to leave operation) and the
    // device is not simulated; a device without a bus always passes.
    virtual void isBusInOperationNotLeavingAndWorkingModeNotSimulated() const;

    // The aspects and roles, for the device manager's lookups and the facade's walks.
    BusAspectIf* getBusAspect() const noexcept { return busAspect; }
    AsyncBusCommunicationIf* getAsyncBusCommunicationAspect() const noexcept { return asyncBusCommunicationAspect; }
    MotionAspectIf* getMotionAspect() const noexcept { return motionAspect; }
    OpenSafety::OpenSafetyAspectIf* getOpenSafetyAspect() const noexcept { return openSafetyAspect; }
    Drives::DriveIf* getDrive() const noexcept { return drive; }
    AxisSpecificDeviceIf* getAxisSpecificDevice() const noexcept { return axisSpecificDevice; }
    Encoders::EncoderIf* getEncoder() const noexcept { return encoder; }
    OpenSafety::SafeLogicControllerIf* getSafeLogicDevice() const noexcept { return safeLogicDevice; }
    // Whether controlDevice must run in every motion cycle.
    bool hasCyclicControl() const noexcept { return cyclicControl; }

    // Set by the factory before the device is registered.
    void setStaticDevice(bool isStatic) noexcept { isStaticDevice = isStatic; }

    // Whether a caller still holds the device from a lookup by handle. A device in use is
    // not destroyed; the sweep comes back for it in a later cycle.
    bool isInUse() const noexcept { return users.load(std::memory_order_acquire) != 0; }

    // The PLC has deleted the device (marked it) and no call holds it any more: no request
    // is placed through its externals from now on, and those it placed are let go. The
    // motion task's sweep, once per device; the bus may stay up long after the mark.
    void letGoOfPlcRequestsOnce() noexcept;

protected:
    // For the device kinds, which fill in their aspects and roles while they are built.
    BusAspectIf* busAspect = nullptr;
    AsyncBusCommunicationIf* asyncBusCommunicationAspect = nullptr;
    MotionAspectIf* motionAspect = nullptr;
    OpenSafety::OpenSafetyAspectIf* openSafetyAspect = nullptr;
    Drives::DriveIf* drive = nullptr;
    AxisSpecificDeviceIf* axisSpecificDevice = nullptr;
    Encoders::EncoderIf* encoder = nullptr;
    OpenSafety::SafeLogicControllerIf* safeLogicDevice = nullptr;
    bool cyclicControl = false;

private:
    template <typename Role>
    friend class DeviceUseGuard;

    std::string name;
    bool isStaticDevice = false;
    std::atomic<bool> markedForDelete{false};
    // The motion task's sweep only.
    bool plcRequestsLetGo = false;
    std::atomic<WorkingMode::type> desiredWorkingMode{WorkingMode::Activated};
    std::atomic<WorkingMode::type> currentWorkingMode{WorkingMode::Simulated};
    std::unique_ptr<Diagnostic::DiagnosticPublisher> diagnosticPublisher;
    std::unique_ptr<Diagnostic::DiagnosticLogger> diagnosticLogger;
    mutable std::atomic<std::uint32_t> users{0};
};

} // namespace DeviceAPI
