#pragma once

#include "RefValueChain/Axis/AxisCommon.hpp"
#include "RefValueChain/Axis/ConnectedDeviceCalls.hpp"
#include "RefValueChain/Axis/FeedbackAxisEncoderEventListener.hpp"
#include "RefValueChain/Axis/VirtualEncoder.hpp"

#include <atomic>

namespace RefValueChain {

class FeedbackAxisInternalContext;

namespace Axis {
class AxisSynchronousMotionReferenceCounter;
}

// The axis that follows an encoder. It runs no jobs, is never powered and cannot be homed
// by a job: once per motion cycle its values are taken from the encoder, and other axes
// can follow it as their master. The PLC connects one encoder of the device layer to it by
// device handle; while none is connected the axis works on its embedded stand-by encoder.
//
// A change of encoder moves nothing that follows or watches the axis: letting go of an
// encoder (the device layer deleting it, or a disconnection) leaves the axis standing where
// it stood, on its stand-by encoder; a newly connected encoder's position is taken as a
// position setting is (one that has no position yet, a data source still initialising,
// leaves the axis standing where it stood, at no speed, until it delivers its first), and
// only the encoder's own movement from then on counts. The axis
// cannot ramp down what follows it, so on every change of encoder the jobs that follow it
// synchronously end as for a deleted master (error stop, 25); monitors see it stand.
//
// Connecting and disconnecting an encoder, and the range changes that reach the encoder,
// run under the axis lock, so the cycle never sees an encoder change halfway; a change of
// encoder and the end of the followers run while the chain is held (no element is
// calculated), so no follower calculates a cycle in between. The query made outside the
// axis lock (whether the encoder's values hold, asked by monitors and followers from any
// task) is a counted call (ConnectedDeviceCalls): an encoder let go of is left to the
// motion task's deletion only once every such call on it has ended.
class FeedbackAxis : public AxisCommon {
public:
    // Takes ownership of the context and the coordinator (which owns the counter).
    FeedbackAxis(AxisInternalContextIf* context, AxisMotionCoordinatorIf* coordinator,
                 Axis::AxisSynchronousMotionReferenceCounter* counter);
    ~FeedbackAxis() override;

    bool areMovementValuesValid() const override;
    // Not while it waits for a position of its encoder.
    bool hasPosition() const override;
    void startJob(MotionJobIf* job, Axis::BufferMode::Type bufferMode, double masterStartPosition) override;
    void startSuperimposedJob(MotionJobIf* job) override;
    void startPhasingJob(MotionJobIf* job, AxisIf* master) override;
    // Under the axis lock: the cycle reads the homed state to check the limits.
    void setHomedState(bool homed) override;
    void setMovementRangeLinearWithoutLimits() override;
    void setMovementRangeWithModuloPeriod(double period) override;
    void setMovementRangeLinearWithLimits(double negativeLimit, double positiveLimit) override;
    void immediatePrepareAndChangeToSubsequentJob(double cycleTime, unsigned int cycleCounter) override;
    // Checks, in this order: a device, an encoder, the axis Disabled, the encoder free. A
    // refusal changes nothing. An encoder already connected is let go.
    void connectDevice(DeviceAPI::AxisSpecificDeviceIf* device, unsigned int deviceHandle) override;
    // Back to the stand-by encoder, handle 0, standing where the axis stands. Also what the
    // axis does when it is deleted.
    void disconnectDevice() override;
    // The device layer is about to delete this encoder: the axis lets go of it as
    // disconnectDevice does, if it still reads it; an encoder given to the axis since stays.
    void letGoOfDeletedEncoder(const DeviceAPI::AxisSpecificDeviceIf& encoder);
    Axes::Type getMotionInterfaceType() override;
    void showAxisInformation() const override;
    OperationMode::Type getOperationMode() const override;
    bool isAxisDeviceConnected() const override;
    // For the axis's own cycle and for callers that hold the axis lock: without it the
    // encoder may be let go of and deleted at once.
    DeviceAPI::AxisSpecificDeviceIf* getConnectedDevice() override;
    void startAdditionalAction(AdditionalActionParameters* parameters) override;

    virtual void startHoming(double position);

    VirtualEncoder& getVirtualEncoder() noexcept { return virtualEncoder_; }

private:
    void throwExceptionIfEncoderConnectIsNotPossible(DeviceAPI::AxisSpecificDeviceIf* device) const;
    void useEncoder(DeviceAPI::AxisSpecificDeviceIf* encoder);
    // Back to the stand-by encoder; with `only`, only if that is the encoder in use.
    void letGoOfEncoder(const DeviceAPI::AxisSpecificDeviceIf* only);
    // Outside the axis lock, with the chain held; `what` happened to the axis.
    void endFollowers(const char* what);

    VirtualEncoder virtualEncoder_;
    std::atomic<DeviceAPI::AxisSpecificDeviceIf*> connectedDevice_;
    Axis::AxisSynchronousMotionReferenceCounter* counter_;
    FeedbackAxisEncoderEventListener encoderEventListener_;
    // Told of every encoder change; null for a context of another kind.
    FeedbackAxisInternalContext* feedbackContext_;
    ConnectedDeviceCalls encoderCalls_;
};

} // namespace RefValueChain
