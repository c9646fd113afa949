#pragma once

#include "DeviceAPI/DeviceApiResult.hpp"
#include "RefValueChain/Axis/AxisInternalContext.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"

#include <atomic>

namespace DeviceAPI {
class AxisSpecificDeviceIf;
}

namespace RefValueChain {

// The per-cycle control of a feedback axis. Once per motion cycle it feeds the power
// control with the encoder's state, watches the encoder for errors, takes the encoder's
// scaled position, velocity and acceleration, lets the coordinator verify them against
// the movement range (a homed axis that leaves its limits goes into error stop and its
// cycle is rolled back), passes modulo wraps back into the encoder, and runs the axis
// reset against the encoder. A feedback axis is never powered and runs no jobs, so its
// PLCopen state is only Disabled or ErrorStop.
//
// Where the axis has not read its encoder for a while (the bus was out of operation, the
// axis was in error stop), the encoder's position is taken as a position setting in the
// first cycle that reads it again: nothing that follows the axis steps by what the encoder
// did meanwhile. So is the first position an encoder delivers whenever it had none (connected
// before its first, silent after a cold reset, its partner gone or configured anew): until
// it delivers, the axis stands where it stood, at no speed. A position the PLC sets
// meanwhile is applied to that position: an absolute one is where the encoder is then
// taken to stand, a relative one is added to it.
//
// The cycle, the error paths and the PLC's position settings, reset, bus change and encoder
// change run under the (recursive) axis lock.
class FeedbackAxisInternalContext : public AxisInternalContext {
public:
    FeedbackAxisInternalContext(Os::OsFacadeIf& os, MotionBus::BusIf* bus, Axis::AxisStateMachine* stateMachine,
                                PositionInMovementRangeVerifierAdapter* verifier);
    ~FeedbackAxisInternalContext() override;

    // Called once by the factory, after the coordinator and the mode control exist; takes
    // ownership of the mode control.
    void init(AxisMotionCoordinatorIf* coordinator, AxisModeControl* modeControl) noexcept;
    // The encoder the axis works with from now on; never null once the axis exists.
    void setConnectedEncoder(DeviceAPI::AxisSpecificDeviceIf* encoder) noexcept;
    // The encoder just connected has no position of its own yet: the axis stands until it
    // delivers one and takes that as a position setting. Under the axis lock.
    void awaitFirstPositionOfEncoder() noexcept { awaitingEncoderPosition_ = true; }
    // The axis stands for want of a position from its encoder; its values are not valid.
    bool isAwaitingEncoderPosition() const noexcept { return awaitingEncoderPosition_.load(); }
    DeviceAPI::AxisSpecificDeviceIf* getConnectedEncoder() const noexcept { return encoder_.load(); }

    // A failure of the calculation stops this axis (ErrorStop with its code), never the
    // motion cycle of the axes after it.
    void performCyclicCalculation(double cycleTime, unsigned int cycleCounter) override;
    void startJob(MotionJobIf* job, Axis::BufferMode::Type bufferMode, double masterStartPosition) override;
    // The first error stays until a reset; the message is only traced.
    void triggerExternalError(const char* message, Cds::MotionInterfaceResults::Type result,
                              Cds::MotionInterfaceErrorSource::Type source) override;
    void checkAndExecuteAxisReset() override;
    bool getPowerStatus() override;
    Cds::MotionInterfaceResults::Type getPowerError() override;
    // Always refused: a feedback axis has no power.
    void setPowerState(bool on) override;
    void updateDeviceAndAxisStates() override;
    // Null is refused with AxisException_InvalidBus (97) and keeps the bus.
    void setBus(MotionBus::BusIf* bus) override;
    void startAdditionalAction(AdditionalActionParameters* parameters) override;

    // While the axis waits for a position of its encoder a setting is kept and applied to
    // the position the encoder delivers next (absolute: the axis reads the position set
    // there; relative: the position plus the distance); homed as the setting says.
    void setAbsolutePosition(double position, bool homed) override;
    void startResetOnDevice() override;
    void setRelativePositionOnDevice(double distance) override;
    bool getEnabledFromDevice() override;

    void performCyclicCalculationByActiveCommunication(double cycleTime, unsigned int cycleCounter);
    void performCyclicCalculationByNoActiveCommunication();
    // Maps the device layer's code of an encoder error to a motion result code, source Encoder.
    void triggerExternalEncoderError(const char* message, DeviceAPI::DeviceApiResult::Type deviceCode);
    void executeAxisReset();

    static Cds::MotionInterfaceResults::Type resultOfEncoderError(DeviceAPI::DeviceApiResult::Type deviceCode) noexcept;

    // The axis goes on from where the encoder stands, as after a position setting: no step
    // is reported, so nothing that follows the axis moves by it. A modulo axis moves the
    // encoder by whole periods into its range. Under the axis lock.
    static void takePositionWithoutMovement(AxisMotionCoordinatorIf& coordinator,
                                            DeviceAPI::AxisSpecificDeviceIf& encoder);
    // The same, the axis going on from `position` and the encoder shifted to it.
    static void takePositionWithoutMovement(AxisMotionCoordinatorIf& coordinator,
                                            DeviceAPI::AxisSpecificDeviceIf& encoder, double position);

private:
    // What the PLC set while the encoder had no position. Under the axis lock.
    struct PendingSetting {
        bool made = false;
        // An absolute setting was made: the axis's position is the one to take.
        bool absolute = false;
        // Without an absolute setting: the sum of the distances set.
        double distance = 0.0;
    };

    // Where the axis goes on from as it takes its encoder's position again.
    double positionToTake(const DeviceAPI::AxisSpecificDeviceIf& encoder) const;
    // A setting made now waits for the encoder's next position.
    bool settingWaitsForPosition() const;
    Physics::MovementValues encoderMovementValues(unsigned int cycleCounter) const;
    // The axis stands in this cycle: its last position again, with no step, no speed.
    void holdPosition(unsigned int cycleCounter);

    std::atomic<DeviceAPI::AxisSpecificDeviceIf*> encoder_{nullptr};
    // The next position the encoder delivers is taken as a position setting (after a gap,
    // or an encoder connected before it delivered); until then the axis stands.
    std::atomic<bool> awaitingEncoderPosition_{false};
    PendingSetting pendingSetting_;
    // An absolute setting with homed made since the axis last read its encoder: the first
    // cycle that reads it again keeps the axis homed. Under the axis lock.
    bool homedBySettingSinceGap_ = false;
};

} // namespace RefValueChain
