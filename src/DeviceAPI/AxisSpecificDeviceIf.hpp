#pragma once

#include "DeviceAPI/PlcLibDefinedDeviceResetState.hpp"
#include "DeviceAPI/WorkingMode.hpp"

#include <cstdint>

namespace DeviceAPI {

class CallBackOfDeviceEventsIf;

// What an axis needs of the device it is connected to, a drive or an encoder. Positions
// and velocities are in the axis's user units (per second, per second squared).
class AxisSpecificDeviceIf {
public:
    virtual bool isEnabled() const = 0;
    virtual bool getError() const = 0;
    virtual bool isReadyToOperate() const = 0;
    // Shifts the device's user-unit position by the distance.
    virtual void setRelativePosition(double distance) = 0;
    virtual void initializeWithCurrentDeviceIncrements() = 0;
    virtual void setAbsolutePositionInUserCoordinates(double position) = 0;
    // 0 plain device, 1 safety logic controller, 2 drive, 3 encoder.
    virtual std::int32_t getType() const = 0;
    virtual void resetDeviceScalerMovementValues() = 0;
    virtual double getScaledPositionFeedback() const = 0;
    virtual double getScaledPositionFeedbackInLimits() const = 0;
    virtual double getScaledPositionFeedbackLastCycle() const = 0;
    virtual double getScaledVelocityFeedback() const = 0;
    virtual double getScaledAccelerationFeedback() const = 0;
    virtual WorkingMode::type getCurrentWorkingMode() const = 0;
    // While set, the device refuses changes of its scaler parameters (the axis is the
    // master of followers).
    virtual void setScalerParameterChangeBlock(bool block) = 0;
    virtual void startReset() = 0;
    virtual PlcLibDefined::DeviceResetState::Type checkAndExecuteDeviceReset() = 0;
    virtual bool isConnectedToAxis() = 0;
    // The listener is told of scaler changes and of the device's deletion; not owned.
    virtual void connectToAxis(CallBackOfDeviceEventsIf* listener) = 0;
    virtual void disconnectFromAxis() = 0;
    virtual bool isCommunicationToDeviceLost() = 0;
    // Whether the position of the last update is the device's own: false while a data
    // source has none to give yet (an encoder fed by PLC code that still initialises, one
    // fed by a bus device that has not been read), whose stand-in value is no position an
    // axis may take. A device whose feedback is its own from the first update keeps this.
    virtual bool deliversPosition() const { return true; }
    virtual void throwExceptionOnDeviceError() = 0;
    // 0.0 for a linear axis.
    virtual void setModuloPeriod(double period) = 0;
    virtual double getModuloPeriod() const = 0;

    virtual ~AxisSpecificDeviceIf() = default;
};

} // namespace DeviceAPI
