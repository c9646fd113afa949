#pragma once

#include "RefValueChain/Axis/ConnectedDeviceCalls.hpp"
#include "RefValueChain/Axis/CoordinateAxisDriveEventListener.hpp"
#include "RefValueChain/Axis/VirtualDrive.hpp"

#include <atomic>
#include <cstdint>

namespace DeviceAPI {
class AxisSpecificDeviceIf;
}
namespace Os {
class MutexIf;
class OsFacadeIf;
} // namespace Os

namespace RefValueChain {

class AxisCommon;
class AxisInternalContext;
class AxisInternalContextIf;
class AxisMotionCoordinatorIf;

namespace Axis {
class AxisSynchronousMotionReferenceCounter;
}

// The drive side of a coordinate axis: the drive it works with, chosen by the PLC through
// a device handle, or its embedded stand-by drive while none is connected; the listener
// the connected drive calls back; and the "CoordinateAxis lock" that serialises
// connecting and disconnecting from PLC calls, the device layer's deletion notice and the
// motion task's own check.
//
// Every drive change is told to the axis's internal context and to the synchronous-motion
// counter (which carries the scaler block of a master axis over to the new drive). The
// change is made under the axis lock as well, so that the cycle of the axis never sees a
// drive change halfway.
//
// A drive let go of (deleted by the device layer, disconnected) hands the axis to the
// stand-by drive where the axis stands, at rest: neither the axis nor what follows or
// watches it steps. The axis cannot ramp down what follows it from there, so the jobs that
// follow it synchronously end as for a deleted master (error stop, 25), with the chain held
// so that no follower calculates a cycle in between. A newly connected drive is taken up in
// the axis's next cycle as at the start of operation: its position as a position setting.
//
// Lock order: the chain, then "CoordinateAxis lock", then the axis lock, then the counter's
// lock. The
// queries of the drive made outside them (whether its values hold, whether it left the
// axis) are counted calls (ConnectedDeviceCalls): a drive let go of is not left to the
// motion task's deletion before every such call on it has ended.
class CoordinateAxisDriveConnection {
public:
    // Nothing is owned. axis: the one the connection belongs to, whose followers end when its
    // drive goes (null: none are told). A context that is an AxisInternalContext gets the
    // stand-by drive at once.
    CoordinateAxisDriveConnection(const AxisCommon* axis, AxisInternalContextIf& context,
                                  AxisMotionCoordinatorIf& coordinator,
                                  Axis::AxisSynchronousMotionReferenceCounter& counter, Os::OsFacadeIf& os);
    CoordinateAxisDriveConnection(const CoordinateAxisDriveConnection&) = delete;
    CoordinateAxisDriveConnection& operator=(const CoordinateAxisDriveConnection&) = delete;
    ~CoordinateAxisDriveConnection();

    // Connects a disabled drive to a Disabled axis that has no real drive yet. A refusal
    // throws an AxisException_ConnectDriveException and changes nothing.
    void connectDevice(DeviceAPI::AxisSpecificDeviceIf* device, unsigned int deviceHandle);
    // Back to the stand-by drive, handle 0.
    void disconnectDevice();
    // The device layer is about to delete this drive: back to the stand-by drive as
    // disconnectDevice does, if the axis still works with it; a drive given since stays.
    void letGoOfDeletedDrive(const DeviceAPI::AxisSpecificDeviceIf& drive);
    // The motion task's check before the axis's cycle: a real drive that no longer reports
    // itself connected to the axis is let go of. The followers are not ended from here (the
    // axis may be calculated for one of them right now): they see the axis stand.
    void disconnectIfDriveLeftAxis();

    // A real drive, not the stand-by drive, is connected. The pointers below are for the
    // axis's own cycle and for callers that hold the axis lock: without it the drive may be
    // let go of and deleted at once.
    bool isAxisDeviceConnected() const noexcept;
    DeviceAPI::AxisSpecificDeviceIf* getConnectedDevice() const noexcept;
    // Never null.
    DeviceAPI::Drives::AxisSpecificDriveIf* getConnectedDrive() const noexcept { return connectedDrive_.load(); }
    // 0 while on the stand-by drive.
    unsigned int getConnectedDeviceHandle() const noexcept { return connectedDeviceHandle_.load(); }
    // False while the communication to the connected drive is lost.
    bool areMovementValuesValid() const;
    VirtualDrive& getVirtualDrive() noexcept { return virtualDrive_; }
    DeviceAPI::CallBackOfDeviceEventsIf& getDriveEventListener() noexcept { return driveEventListener_; }
    // Given to the exceptions of the connection.
    void setIecId(unsigned int iecId) noexcept { iecId_.store(iecId, std::memory_order_relaxed); }

    // The "CoordinateAxis lock"; a failure throws CoordinateAxisLock.
    void takeAxisLock();
    void giveAxisLock();

private:
    class ConnectionLock;

    void checkConnectionAllowed(DeviceAPI::Drives::AxisSpecificDriveIf* drive) const;
    // Back to the stand-by drive; with `only`, only if that is the drive in use; with
    // `endFollowers`, the followers end when a real drive is let go of.
    void letGoOfDrive(const DeviceAPI::AxisSpecificDeviceIf* only, bool endFollowers);
    unsigned int getIecId() const noexcept { return iecId_.load(std::memory_order_relaxed); }

    const AxisCommon* axis_;
    AxisInternalContextIf& context_;
    AxisMotionCoordinatorIf& coordinator_;
    Axis::AxisSynchronousMotionReferenceCounter& counter_;
    Os::OsFacadeIf& os_;
    // Told of every drive change; null for a context of another kind.
    AxisInternalContext* driveUsingContext_;
    VirtualDrive virtualDrive_;
    CoordinateAxisDriveEventListener driveEventListener_;
    std::atomic<DeviceAPI::Drives::AxisSpecificDriveIf*> connectedDrive_;
    std::atomic<unsigned int> connectedDeviceHandle_{0};
    std::atomic<unsigned int> iecId_{0};
    Os::MutexIf* lock_;
    ConnectedDeviceCalls driveCalls_;
};

} // namespace RefValueChain
