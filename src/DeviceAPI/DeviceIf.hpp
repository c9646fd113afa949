#pragma once

#include "DeviceAPI/DeviceBuses.hpp"
#include "DeviceAPI/ReadingSpan.hpp"
#include "DeviceAPI/WorkingMode.hpp"

#include <cstdint>
#include <string>

namespace Diagnostic {
class DiagnosticLogger;
}

namespace DeviceAPI {

// A device the PLC program created: a plain bus device, a drive, an encoder or a safety
// logic controller. The role interfaces of the device kinds derive from it virtually, so a
// device reached through any of them is one DeviceIf.
class DeviceIf {
public:
    // The codes of getType.
    static constexpr std::int32_t PlainDevice = 0;
    static constexpr std::int32_t SafeLogicController = 1;
    static constexpr std::int32_t Drive = 2;
    static constexpr std::int32_t Encoder = 3;

    virtual ~DeviceIf() = default;

    virtual std::string getName() const = 0;
    virtual void setName(const std::string& name) = 0;
    virtual void setDiagnosticComponentId(std::uint32_t componentId) = 0;
    // The identity the device's slave must show (a bus device hands it to its aspect).
    virtual void setDeviceInformation(const std::string& vendorDeviceId, std::uint16_t vendorCode, bool check) = 0;
    // Once per motion cycle, after the motion calculation, for devices with cyclic control.
    // span: the ring cycles since the bus's data was last read, and their time.
    virtual void controlDevice(ReadingSpan span, std::uint32_t cycleNumber) = 0;
    // Once per motion cycle, before the motion calculation. span: the cycles the device's
    // feedback took to move since its last update, and their time.
    virtual void updateDeviceStatus(ReadingSpan span, std::uint32_t cycleNumber) = 0;
    // Its feedback comes from the PLC's writes, once a motion cycle, not from the bus.
    virtual bool isFedByThePlc() const = 0;
    virtual std::int32_t getType() const = 0;
    virtual DeviceBuses::Type getBusType() const = 0;
    // Names the device in trace lines: the slave's position while it is bound, else 0.
    virtual std::uint64_t getInstanceIdForLogging() const = 0;
    virtual void initializeInstanceIdForLogging() = 0;
    virtual void cleanInstanceIdForLogging() = 0;
    virtual bool isStatic() const = 0;
    // The mode the PLC wants; it becomes current only with adaptWorkingMode.
    virtual void setDesiredWorkingMode(WorkingMode::type mode) = 0;
    virtual WorkingMode::type getDesiredWorkingMode() const = 0;
    virtual WorkingMode::type getCurrentWorkingMode() const = 0;
    // Back to simulated.
    virtual void resetCurrentWorkingMode() = 0;
    // The desired mode becomes the current one.
    virtual void adaptWorkingMode() = 0;
    virtual void resetDeviceControl() = 0;
    // Final: from then on the device cannot be reached by its handle and is deleted by a
    // later motion cycle in which the bus is offline. Refused for a static device.
    virtual void markForDeletion() = 0;
    // Marks a static device (or any other) for deletion.
    virtual void prepareStaticDeviceForDelete() = 0;
    virtual bool isDeviceMarkedForDelete() const = 0;
    virtual void reactOnPlcResetCold() = 0;
    virtual Diagnostic::DiagnosticLogger* getDiagLogger() = 0;
    // In user units; refused while there are no actual values to give.
    virtual double getActualVelocity() const = 0;
    virtual double getActualPosition() const = 0;
    virtual std::uint32_t getDeviceCommunicationState() const = 0;
};

} // namespace DeviceAPI
