#pragma once

#include "DeviceAPI/AxisSpecificDeviceIf.hpp"

#include <atomic>
#include <cstdint>

namespace RefValueChain {

// The stand-by encoder of a feedback axis while no real encoder is connected. It reports
// one position, which only relative shifts move, at rest, never in error and always ready,
// so the axis's cycle runs unchanged without hardware. It reports the encoder type, but it
// is never handed to the PLC as a device.
class VirtualEncoder final : public DeviceAPI::AxisSpecificDeviceIf {
public:
    VirtualEncoder() = default;
    VirtualEncoder(const VirtualEncoder&) = delete;
    VirtualEncoder& operator=(const VirtualEncoder&) = delete;
    ~VirtualEncoder() override = default;

    bool isEnabled() const override;
    bool getError() const override;
    bool isReadyToOperate() const override;
    void setRelativePosition(double distance) override;
    void initializeWithCurrentDeviceIncrements() override;
    void setAbsolutePositionInUserCoordinates(double position) override;
    std::int32_t getType() const override;
    void resetDeviceScalerMovementValues() override;
    double getScaledPositionFeedback() const override;
    double getScaledPositionFeedbackInLimits() const override;
    double getScaledPositionFeedbackLastCycle() const override;
    double getScaledVelocityFeedback() const override;
    double getScaledAccelerationFeedback() const override;
    DeviceAPI::WorkingMode::type getCurrentWorkingMode() const override;
    void setScalerParameterChangeBlock(bool block) override;
    void startReset() override;
    DeviceAPI::PlcLibDefined::DeviceResetState::Type checkAndExecuteDeviceReset() override;
    bool isConnectedToAxis() override;
    // The listener is not kept: a stand-by encoder has nothing to report.
    void connectToAxis(DeviceAPI::CallBackOfDeviceEventsIf* listener) override;
    void disconnectFromAxis() override;
    bool isCommunicationToDeviceLost() override;
    void throwExceptionOnDeviceError() override;
    void setModuloPeriod(double period) override;
    double getModuloPeriod() const override;

    std::uint32_t getDeviceCommunicationState() const;
    // The position it reports from now on: where its axis stands when it takes over.
    void standAt(double position) noexcept { position_.store(position); }

private:
    // Shifted by the PLC's position settings and by the modulo wraps of the motion task.
    std::atomic<double> position_{0.0};
    std::atomic<bool> connectedToAxis_{false};
};

} // namespace RefValueChain
