#include "RefValueChain/Axis/CoordinateAxisDriveConnection.hpp"

#include "DeviceAPI/DeviceEventCall.hpp"
#include "Os/OsFacadeIf.hpp"
#include "RefValueChain/Axis/AxisCommon.hpp"
#include "RefValueChain/Axis/AxisFollowersIf.hpp"
#include "RefValueChain/Axis/AxisInternalContext.hpp"
#include "RefValueChain/Axis/AxisMotionCoordinatorIf.hpp"
#include "RefValueChain/Axis/AxisSynchronousMotionReferenceCounter.hpp"
#include "RefValueChain/AxisException.hpp"

namespace RefValueChain {

namespace {

constexpr std::int32_t DriveDeviceType = 2;

} // namespace

// Holds the "CoordinateAxis lock" and then the axis lock for a scope; both are released on
// every way out, whatever was thrown.
class CoordinateAxisDriveConnection::ConnectionLock {
public:
    explicit ConnectionLock(CoordinateAxisDriveConnection& connection) : connection_(connection)
    {
        connection_.takeAxisLock();
        try {
            connection_.context_.takeMovementValuesChangeLock();
        } catch (...) {
            giveConnectionLockQuietly();
            throw;
        }
        held_ = true;
    }
    ConnectionLock(const ConnectionLock&) = delete;
    ConnectionLock& operator=(const ConnectionLock&) = delete;

    ~ConnectionLock()
    {
        if (held_) {
            try {
                connection_.context_.giveMovementValuesChangeLock();
            } catch (...) {
                // Already on an exception's way out.
            }
            giveConnectionLockQuietly();
        }
    }

    // Reports a failed release; the other lock is released all the same.
    void give()
    {
        held_ = false;
        try {
            connection_.context_.giveMovementValuesChangeLock();
        } catch (...) {
            giveConnectionLockQuietly();
            throw;
        }
        connection_.giveAxisLock();
    }

private:
    void giveConnectionLockQuietly() noexcept
    {
        try {
            connection_.giveAxisLock();
        } catch (...) {
            // Already on an exception's way out.
        }
    }

    CoordinateAxisDriveConnection& connection_;
    bool held_ = false;
};

CoordinateAxisDriveConnection::CoordinateAxisDriveConnection(const AxisCommon* axis, AxisInternalContextIf& context,
                                                             AxisMotionCoordinatorIf& coordinator,
                                                             Axis::AxisSynchronousMotionReferenceCounter& counter,
                                                             Os::OsFacadeIf& os)
    : axis_(axis), context_(context), coordinator_(coordinator), counter_(counter), os_(os),
      driveUsingContext_(dynamic_cast<AxisInternalContext*>(&context)), driveEventListener_(&coordinator, this),
      connectedDrive_(&virtualDrive_), lock_(os.createMutex("CoordinateAxis lock"))
{
    if (driveUsingContext_ != nullptr) {
        driveUsingContext_->setConnectedDrive(&virtualDrive_);
    }
}

CoordinateAxisDriveConnection::~CoordinateAxisDriveConnection()
{
    if (lock_ != nullptr) {
        os_.deleteMutex(lock_);
    }
}

void CoordinateAxisDriveConnection::connectDevice(DeviceAPI::AxisSpecificDeviceIf* device, unsigned int deviceHandle)
{
    ConnectionLock lock(*this);

    auto* drive = dynamic_cast<DeviceAPI::Drives::AxisSpecificDriveIf*>(device);
    checkConnectionAllowed(drive);

    connectedDeviceHandle_ = deviceHandle;
    connectedDrive_.load()->disconnectFromAxis();
    // Taken up as at the start of operation, whatever axis had it before: its position is
    // the axis's as a position setting, no step of the axis.
    drive->resetWasInOperationStateInLastCycle();
    connectedDrive_.store(drive);
    drive->connectToAxis(&driveEventListener_);
    if (driveUsingContext_ != nullptr) {
        driveUsingContext_->setConnectedDrive(drive);
    }
    counter_.connectDevice(drive);
    drive->setModuloPeriod(coordinator_.isModulo() ? coordinator_.getModuloPeriod() : 0.0);

    lock.give();
}

// A drive let go of is the device layer's: the motion task deletes a drive marked for
// deletion as soon as no axis holds it. So whatever the axis set on the drive (the scaler
// block) is undone, and the axis moved to its virtual drive, while it still holds the drive;
// letting it go is the last the axis does with it, and the drive is left to the device layer
// only once no other task still queries it.
void CoordinateAxisDriveConnection::disconnectDevice() { letGoOfDrive(nullptr, true); }

void CoordinateAxisDriveConnection::letGoOfDeletedDrive(const DeviceAPI::AxisSpecificDeviceIf& drive)
{
    letGoOfDrive(&drive, true);
}

void CoordinateAxisDriveConnection::letGoOfDrive(const DeviceAPI::AxisSpecificDeviceIf* only, bool endFollowers)
{
    // The chain before the axis's locks, the order of the cycle.
    AxisFollowersIf* const followers = endFollowers && axis_ != nullptr ? axis_->getFollowers() : nullptr;
    FollowersChainHold chain(followers);
    ConnectionLock lock(*this);

    DeviceAPI::Drives::AxisSpecificDriveIf* const released = connectedDrive_.load();
    // Decided under the lock under which drives change: a drive given to the axis since
    // stays.
    if (only != nullptr && static_cast<const DeviceAPI::AxisSpecificDeviceIf*>(released) != only) {
        lock.give();
        chain.release();
        return;
    }
    const bool lettingGo = released != &virtualDrive_;
    if (lettingGo) {
        // Where the stand-by drive stood when the real one took over is long gone: it takes
        // over where the axis stands (where it holds in its error stop), so that the axis
        // neither jumps back there nor runs on.
        virtualDrive_.standAt(coordinator_.getVerifiedMovementValuesForAxis().position);
    }
    counter_.connectDevice(&virtualDrive_);
    if (driveUsingContext_ != nullptr) {
        driveUsingContext_->setConnectedDrive(&virtualDrive_);
    }
    connectedDrive_.store(&virtualDrive_);
    connectedDeviceHandle_ = 0;
    released->disconnectFromAxis();
    virtualDrive_.connectToAxis(&driveEventListener_);

    lock.give();
    if (lettingGo && followers != nullptr) {
        // The followers' axes take their own locks: not under this axis's.
        followers->endFollowersOfAxisStoppingAtOnce(*axis_, "Master axis lost its drive");
    }
    chain.release();
    // A query that took the drive before the switch (a monitor's read from a PLC task) ends
    // on the drive it took, which stays until it has.
    driveCalls_.waitUntilNoneInProgress();
    // A notice of the drive's deletion that took the listener before the drive let go waits
    // for the lock just given; the axis may be deleted as soon as this returns.
    DeviceAPI::DeviceEventCall::waitUntilNotCalled(&driveEventListener_);
}

void CoordinateAxisDriveConnection::disconnectIfDriveLeftAxis()
{
    // A PLC task runs this too, through a monitor's read: the query is a counted call, and
    // the disconnection comes after it.
    const bool left = driveCalls_.call(connectedDrive_, [this](DeviceAPI::Drives::AxisSpecificDriveIf& drive) {
        return &drive != &virtualDrive_ && !drive.isConnectedToAxis();
    });
    if (left) {
        letGoOfDrive(nullptr, false);
    }
}

bool CoordinateAxisDriveConnection::isAxisDeviceConnected() const noexcept
{
    return connectedDrive_.load() != &virtualDrive_;
}

DeviceAPI::AxisSpecificDeviceIf* CoordinateAxisDriveConnection::getConnectedDevice() const noexcept
{
    return connectedDrive_.load();
}

bool CoordinateAxisDriveConnection::areMovementValuesValid() const
{
    return !driveCalls_.call(connectedDrive_, [](DeviceAPI::Drives::AxisSpecificDriveIf& drive) {
        return drive.isCommunicationToDeviceLost();
    });
}

void CoordinateAxisDriveConnection::takeAxisLock()
{
    if (lock_ == nullptr || lock_->lock() != 0) {
        throw CoordinateAxisLock("takeAxisLock", getIecId());
    }
}

void CoordinateAxisDriveConnection::giveAxisLock()
{
    if (lock_ == nullptr || lock_->unlock() != 0) {
        throw CoordinateAxisLock("giveAxisLock", getIecId());
    }
}

void CoordinateAxisDriveConnection::checkConnectionAllowed(DeviceAPI::Drives::AxisSpecificDriveIf* drive) const
{
    if (drive == nullptr) {
        throw AxisException_InvalidDeviceHandle("Device pointer given is nullptr", getIecId());
    }
    if (drive->getType() != DriveDeviceType) {
        throw AxisException_InvalidDeviceHandle("Not a drive", getIecId());
    }
    if (drive->isEnabled()) {
        throw AxisException_DeviceIsNotDisabled("Drive is already in enabled state", getIecId());
    }
    if (context_.getCurrentStateEnum() != Axis::PlcOpen::State::Disabled) {
        throw AxisException_AxisIsNotDisabled("Axis is not in disabled state", getIecId());
    }
    if (isAxisDeviceConnected()) {
        throw AxisException_ExistingConnection("Axis is already connected", getIecId());
    }
    if (drive->isConnectedToAxis()) {
        throw AxisException_ExistingConnection("Drive is already connected", getIecId());
    }
}

} // namespace RefValueChain
