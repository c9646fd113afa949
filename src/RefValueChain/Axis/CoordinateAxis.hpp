#pragma once

#include "RefValueChain/Axis/AxisCommon.hpp"
#include "RefValueChain/Axis/CoordinateAxisDriveConnection.hpp"

namespace Os {
class OsFacadeIf;
}

namespace RefValueChain {

namespace Axis {
class AxisSynchronousMotionReferenceCounter;
}

// The axis that drives a servo drive. It adds to the common axis the connection to one
// drive of the device layer, chosen by the PLC through a device handle, and hands range
// changes over to that drive. While no real drive is connected it works on its embedded
// stand-by drive, so its jobs and its state machine run unchanged without hardware.
class CoordinateAxis : public AxisCommon {
public:
    // Takes ownership of the context and the coordinator (which owns the counter).
    CoordinateAxis(AxisInternalContextIf* context, AxisMotionCoordinatorIf* coordinator,
                   Axis::AxisSynchronousMotionReferenceCounter* counter, Os::OsFacadeIf& os);
    ~CoordinateAxis() override;

    // A real drive that no longer reports itself connected is disconnected first.
    void performCyclicCalculation(double cycleTime, unsigned int cycleCounter) override;
    bool areMovementValuesValid() const override;
    void startJob(MotionJobIf* job, Axis::BufferMode::Type bufferMode, double masterStartPosition) override;
    void startSuperimposedJob(MotionJobIf* job) override;
    void startPhasingJob(MotionJobIf* job, AxisIf* master) override;
    void setMovementRangeLinearWithoutLimits() override;
    // The drive's position makes the same modulo jump as the axis's.
    void setMovementRangeWithModuloPeriod(double period) override;
    void setMovementRangeLinearWithLimits(double negativeLimit, double positiveLimit) override;
    void immediatePrepareAndChangeToSubsequentJob(double cycleTime, unsigned int cycleCounter) override;
    bool resumeActiveJob(MotionJobIf* active, MotionJobIf* withdrawn) override;
    void connectDevice(DeviceAPI::AxisSpecificDeviceIf* device, unsigned int deviceHandle) override;
    void disconnectDevice() override;
    unsigned int getConnectedDeviceHandle() const override;
    Axes::Type getMotionInterfaceType() override;
    void showAxisInformation() const override;
    OperationMode::Type getOperationMode() const override;
    bool isAxisDeviceConnected() const override;
    DeviceAPI::AxisSpecificDeviceIf* getConnectedDevice() override;
    void startAdditionalAction(AdditionalActionParameters* parameters) override;
    void setIecId(unsigned int iecId) override;

    // Not offered by a coordinate axis: always throw.
    virtual std::int32_t convertPositionToIncrements(double position) const;
    virtual double convertIncrementsToPosition(std::int32_t increments) const;

    VirtualDrive& getVirtualDrive() noexcept { return connection_.getVirtualDrive(); }

private:
    CoordinateAxisDriveConnection connection_;
};

} // namespace RefValueChain
