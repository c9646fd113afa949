#pragma once

#include "DeviceAPI/AxisSpecificDeviceIf.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "common/HeldCall.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Fakes {

// An encoder of the device layer as a feedback axis sees it (type 3), moved by the test:
// its position, velocity and acceleration are what the test sets, and setRelativePosition
// shifts the position as a real encoder's scaler does. An error (with the device layer's
// code) and a lost communication can be injected; a reset clears the error unless the
// test keeps it. Plain code, no mock: the motion cycle reads it and must not touch the
// heap.
class ScriptedEncoder : public DeviceAPI::AxisSpecificDeviceIf {
public:
    ScriptedEncoder() = default;
    ScriptedEncoder(const ScriptedEncoder&) = delete;
    ScriptedEncoder& operator=(const ScriptedEncoder&) = delete;
    // Tells its axis, as the device layer does before it deletes a device.
    ~ScriptedEncoder() override;

    // --- the test's side ---
    void moveTo(double position, double velocity = 0.0, double acceleration = 0.0);
    void moveBy(double distance, double velocity = 0.0);
    // 0: no error.
    void injectError(DeviceAPI::DeviceApiResult::Type code) { errorCode_ = code; }
    void clearError() { errorCode_ = 0; }
    // The reset fails while this is set.
    void keepErrorOnReset(bool keep) { keepErrorOnReset_ = keep; }
    void loseCommunication(bool lost) { communicationLost_ = lost; }
    // While it does not deliver (a data source still initialising) it reports the stand-in
    // a real one reports, position 0 at rest; the position the test moves it to is kept.
    void deliver(bool delivers) { delivers_ = delivers; }
    void changeScaling();
    // The device layer is about to delete the encoder.
    void announceDeletion();

    DeviceAPI::CallBackOfDeviceEventsIf* listener() const { return listener_.load(); }
    // Holds a notice (of the deletion, of a scaling change) once it has taken the listener and
    // before it calls it: another task may meanwhile let the axis go of the encoder.
    TestSupport::HeldCall noticeHeld;
    bool scalerBlocked() const { return scalerBlocked_.load(); }
    double moduloPeriod() const { return moduloPeriod_.load(); }
    // Sum of every setRelativePosition the axis gave.
    double shiftedBy() const { return shiftedBy_.load(); }
    int resetsStarted() const { return resetsStarted_.load(); }

    // --- AxisSpecificDeviceIf ---
    bool isEnabled() const override { return false; }
    bool getError() const override { return errorCode_.load() != 0; }
    bool isReadyToOperate() const override { return true; }
    void setRelativePosition(double distance) override;
    void initializeWithCurrentDeviceIncrements() override {}
    void setAbsolutePositionInUserCoordinates(double position) override { position_ = position; }
    std::int32_t getType() const override { return 3; }
    void resetDeviceScalerMovementValues() override {}
    double getScaledPositionFeedback() const override { return delivers_.load() ? position_.load() : 0.0; }
    double getScaledPositionFeedbackInLimits() const override { return getScaledPositionFeedback(); }
    double getScaledPositionFeedbackLastCycle() const override { return getScaledPositionFeedback(); }
    double getScaledVelocityFeedback() const override { return delivers_.load() ? velocity_.load() : 0.0; }
    double getScaledAccelerationFeedback() const override { return delivers_.load() ? acceleration_.load() : 0.0; }
    bool deliversPosition() const override { return delivers_.load(); }
    DeviceAPI::WorkingMode::type getCurrentWorkingMode() const override { return DeviceAPI::WorkingMode::Activated; }
    void setScalerParameterChangeBlock(bool block) override { scalerBlocked_ = block; }
    void startReset() override;
    DeviceAPI::PlcLibDefined::DeviceResetState::Type checkAndExecuteDeviceReset() override;
    bool isConnectedToAxis() override { return listener_.load() != nullptr; }
    void connectToAxis(DeviceAPI::CallBackOfDeviceEventsIf* listener) override;
    void disconnectFromAxis() override;
    bool isCommunicationToDeviceLost() override { return communicationLost_.load(); }
    // Throws the encoder's exception, "Error on encoder detected!", with the injected code.
    void throwExceptionOnDeviceError() override;
    void setModuloPeriod(double period) override { moduloPeriod_ = period; }
    double getModuloPeriod() const override { return moduloPeriod_.load(); }

private:
    std::atomic<double> position_{0.0};
    std::atomic<double> velocity_{0.0};
    std::atomic<double> acceleration_{0.0};
    std::atomic<double> shiftedBy_{0.0};
    std::atomic<double> moduloPeriod_{0.0};
    std::atomic<std::int32_t> errorCode_{0};
    std::atomic<bool> keepErrorOnReset_{false};
    std::atomic<bool> communicationLost_{false};
    std::atomic<bool> delivers_{true};
    std::atomic<bool> scalerBlocked_{false};
    std::atomic<int> resetsStarted_{0};
    // As a device of the device layer does, a notice marks the listener it calls while it
    // still holds it under this lock (DeviceEventCall): an axis that lets go of the encoder
    // meanwhile waits for the notice before it may go.
    template <typename Notice>
    void callListener(Notice notice);
    std::mutex listenerLock_;
    std::atomic<DeviceAPI::CallBackOfDeviceEventsIf*> listener_{nullptr};
};

} // namespace Fakes
