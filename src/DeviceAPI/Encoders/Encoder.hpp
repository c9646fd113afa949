#pragma once

#include "DeviceAPI/AxisSpecificDeviceIf.hpp"
#include "DeviceAPI/Device.hpp"
#include "DeviceAPI/Encoders/EncoderIf.hpp"

#include <atomic>
#include <cstdint>

class EncoderHardwareIf;

namespace Os {
class MutexIf;
class OsFacadeIf;
} // namespace Os

namespace DeviceAPI::Encoders {

class EncoderMotionAspect;

// The device that delivers an actual position and nothing else: it takes no set-points and
// is never enabled; its working mode is always activated. The raw increments come from its
// data source once per cycle; its motion aspect turns them into user units for the
// feedback axis that follows it.
class Encoder : public Device, public AxisSpecificDeviceIf, public EncoderIf {
public:
    // Takes ownership of the data source, which must not be null.
    Encoder(Os::OsFacadeIf& os, EncoderHardwareIf* hardware);
    ~Encoder() override;

    // Takes ownership of the motion aspect.
    virtual void init(EncoderMotionAspect* motion);
    // The increments read from the data source in the last cycle.
    virtual std::int32_t readPositionFeedbackValue() const;
    // Take and give "Encoder data lock"; a failure throws CyclicDataLock.
    void lockCyclicDataPointer();
    void unlockCyclicDataPointer();

    // DeviceIf
    void controlDevice(ReadingSpan span, std::uint32_t cycleNumber) override;
    // A failing data source leaves the scaled values of the last cycle; only a failure to
    // give "Encoder data lock" back leaves the operation. The first position a data source
    // delivers is where the encoder stands, not a movement from the stand-in it gave before:
    // the scaler starts its filter and its velocity afresh from it.
    void updateDeviceStatus(ReadingSpan span, std::uint32_t cycleNumber) override;
    bool isFedByThePlc() const override;
    std::int32_t getType() const override;
    DeviceBuses::Type getBusType() const override;
    std::uint64_t getInstanceIdForLogging() const override;
    bool isStatic() const override;
    // Always refused with InvalidWorkingMode.
    void setDesiredWorkingMode(WorkingMode::type mode) override;
    WorkingMode::type getDesiredWorkingMode() const override;
    WorkingMode::type getCurrentWorkingMode() const override;
    void resetDeviceControl() override;
    void reactOnPlcResetCold() override;
    std::uint32_t getDeviceCommunicationState() const override;

    // EncoderIf
    void initializeEncoderConfiguration(unsigned int incrementResolution, unsigned int incrementalRange) override;
    EncoderHardwareIf* getEncoderHardwareIf() override;

    // AxisSpecificDeviceIf
    bool isEnabled() const override;
    bool getError() const override;
    bool isReadyToOperate() const override;
    void setRelativePosition(double distance) override;
    void initializeWithCurrentDeviceIncrements() override;
    void setAbsolutePositionInUserCoordinates(double position) override;
    void resetDeviceScalerMovementValues() override;
    double getScaledPositionFeedback() const override;
    double getScaledPositionFeedbackInLimits() const override;
    double getScaledPositionFeedbackLastCycle() const override;
    double getScaledVelocityFeedback() const override;
    double getScaledAccelerationFeedback() const override;
    void setScalerParameterChangeBlock(bool block) override;
    // Resets the data source only while it reports an error.
    void startReset() override;
    // Failed while the data source still reports an error, else done.
    PlcLibDefined::DeviceResetState::Type checkAndExecuteDeviceReset() override;
    bool isConnectedToAxis() override;
    void connectToAxis(CallBackOfDeviceEventsIf* listener) override;
    void disconnectFromAxis() override;
    bool isCommunicationToDeviceLost() override;
    // The data source's, as of the last update, and no more once the source stops.
    bool deliversPosition() const override;
    // An EncoderException with the data source's error code, if it reports one.
    void throwExceptionOnDeviceError() override;
    void setModuloPeriod(double period) override;
    double getModuloPeriod() const override;

    // The motion aspect's, forwarded.
    virtual double convertIncrementsToUserUnitsWithoutScalerOffset(std::int32_t increments) const;
    virtual std::int32_t performRelativeMovement(double distance);
    virtual void configureScaler(double position, std::int32_t increments);
    virtual std::int32_t calculateTargetIncrementsFromHomingTargetAxisPos(double position) const;
    virtual double calculateHomingPositionOverflow(double axisPosition, std::int32_t increments) const;
    virtual void setFeedbackAsRefPosition();

private:
    EncoderMotionAspect& motion() const;

    Os::OsFacadeIf& os;
    EncoderMotionAspect* encoderMotionAspect = nullptr;
    Os::MutexIf* dataLock;
    EncoderHardwareIf* hardware;
    // Written by the motion task, read by the PLC's tasks.
    std::atomic<std::int32_t> rawIncrements{0};
    // The data source delivered its own position in the last update.
    std::atomic<bool> delivering{false};
    std::atomic<bool> connectedToAxis{false};
    std::atomic<double> moduloPeriod{0.0};
};

} // namespace DeviceAPI::Encoders
