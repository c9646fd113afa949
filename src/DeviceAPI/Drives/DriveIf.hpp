#pragma once

#include "DeviceAPI/DeviceApiResult.hpp"
#include "DeviceAPI/DeviceIf.hpp"
#include "RefValueChain/Jobs/OperationModeStatus.hpp"

#include <cstdint>

namespace DeviceAPI::Drives {

// A drive as the PLC program reaches it by its device handle: the cyclic data of the
// velocity and torque modes, the stall torque, the raw words, direct set-points while no
// axis holds the drive, the power-enable time-out and the drive's own enable.
class DriveIf : public virtual DeviceIf {
public:
    ~DriveIf() override = default;

    virtual void mapCyclicDataForCSV(unsigned int idn) = 0;
    virtual void mapCyclicDataForCST(unsigned int idn) = 0;
    // Reads the drive's continuous stall torque parameter, from which torque set-points are
    // scaled.
    virtual void readContinuousStallTorque(unsigned int idn) = 0;
    // NotInPhase4 outside the operational phase, else ready to operate.
    virtual bool checkEnabled() const = 0;
    // NotInPhase4 outside the operational phase, else the drive's error.
    virtual bool checkError() = 0;
    virtual std::uint16_t getControlWord() const = 0;
    virtual std::uint16_t getStatusWord() const = 0;
    virtual std::uint32_t getModuloValue() = 0;
    // In increments; refused while an axis holds the drive.
    virtual void writePositionCommandValue(std::int32_t increments) = 0;
    virtual std::int32_t readPositionCommandValue() const = 0;
    // Per mille of the stall torque to Nm.
    virtual double convertTorqueFromDecipercentageToNm(std::int16_t torque) = 0;
    virtual std::uint32_t getPowerEnableTimeoutInMilliseconds() const = 0;
    // 0 to 5000; 0 switches the supervision off.
    virtual void setPowerEnableTimeoutInMilliseconds(std::uint32_t milliseconds) = 0;
    // Refused while an axis holds the drive.
    virtual void enableDriveOnlyIfNoAxisIsConnected(bool on) = 0;
    virtual RefValueChain::OperationModeStatus::Type getCsxModeFromStatusWord() const = 0;
    virtual bool isReadyForPowerOn() const = 0;
    virtual bool isDiagnosticNumberMappedInCyclicCommunication() const = 0;
    virtual DeviceApiResult::Type getErrorCodeFromDiagnosticNumber() const = 0;
    virtual bool isDriveWarningActive() const = 0;
    // In Nm, in the axis's direction (negated when the direction is inverted).
    virtual double getActualTorque() = 0;
};

} // namespace DeviceAPI::Drives
