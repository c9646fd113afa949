#pragma once

#include "Cds/MotionInterfaceErrorSource.hpp"
#include "Cds/MotionInterfaceResults.hpp"
#include "RefValueChain/Axis/Axes.hpp"
#include "RefValueChain/Axis/FollowType.hpp"
#include "RefValueChain/Axis/MovementLimitType.hpp"
#include "RefValueChain/Axis/PlcLibDefinedResetState.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/OperationMode.hpp"
#include "RefValueChain/RefChainElementIf.hpp"
#include "Util/WrappingCount.hpp"

#include <cstdint>

namespace DeviceAPI {
class AxisSpecificDeviceIf;
}
namespace MotionBus {
class BusIf;
}

namespace RefValueChain {

class AdditionalActionParameters;
class MotionJobIf;

// One axis as jobs, multi-axis groups, the motion kernel facade and the PLC binding see
// it. Operations that an axis kind cannot perform throw that kind's not-supported
// exception. PLC calls reach an axis from the IEC tasks at any time; those that change its
// jobs, positions or reset take the axis's own lock, which the axis also holds across its
// cyclic calculation.
class AxisIf : public virtual RefChainElementIf {
public:
    // Ends all jobs of the axis before it is deleted.
    virtual void prepareForDeletion() = 0;
    virtual void setErrorStopRamp(double deceleration, double jerk) = 0;
    virtual Axis::PlcOpen::State::Type getCurrentStateEnum() const = 0;
    virtual double getErrorStopDeceleration() const = 0;
    virtual double getErrorStopJerk() const = 0;
    // masterStartPosition is used with buffer mode StartAtMasterPosition only.
    virtual void startJob(MotionJobIf* job, Axis::BufferMode::Type bufferMode, double masterStartPosition) = 0;
    virtual bool isActiveJobDifferentToIdleJob() const = 0;
    virtual MotionJobIf* getActiveJob() const = 0;
    virtual bool isSubsequentJobDifferentToIdleJob() const = 0;
    virtual MotionJobIf* getSubsequentJob() const = 0;
    virtual void startSuperimposedJob(MotionJobIf* job) = 0;
    virtual double getSuperimposedCoveredDistance() const = 0;
    virtual MotionJobIf* getSuperimposedJob() const = 0;
    virtual void startPhasingJob(MotionJobIf* job, AxisIf* master) = 0;
    virtual double getAbsolutePhaseShift() const = 0;
    // Sets the absolute position and marks the axis homed.
    virtual void setHomed(double position) = 0;
    // Shifts the axis coordinates by the distance.
    virtual void setRelativePosition(double distance) = 0;
    virtual void setAbsolutePosition(double position, bool homed) = 0;
    virtual bool isAxisLinearOrPositionInsideModuloRange(double position) const = 0;
    virtual bool isTargetPositionOutsideLimits(double position) const = 0;
    virtual bool getPowerStatus() = 0;
    virtual Cds::MotionInterfaceResults::Type getPowerError() = 0;
    // The power request of the PLC.
    virtual void setPowerState(bool on) = 0;
    virtual void startReset() = 0;
    virtual Axis::PlcLibDefined::ResetState::Type getResetState() = 0;
    // Puts the axis into error stop from outside. The message is only traced: it is
    // passed as it is, so that the motion cycle can report errors without the heap.
    virtual void triggerExternalError(const char* message, Cds::MotionInterfaceResults::Type result,
                                      Cds::MotionInterfaceErrorSource::Type source) = 0;
    // Counts the stop commands executing on the axis (not counted while Disabled; never
    // below 0).
    virtual void addMovementLock() = 0;
    virtual void removeMovementLock() = 0;
    virtual bool isHomed() const = 0;
    virtual void setHomedState(bool homed) = 0;
    // The bus the axis follows is in operation.
    virtual bool isCommunicationActive() = 0;
    virtual void setMovementRangeLinearWithoutLimits() = 0;
    virtual void setMovementRangeWithModuloPeriod(double period) = 0;
    virtual bool isModulo() const = 0;
    virtual double getModuloPeriod() const = 0;
    virtual void setMovementRangeLinearWithLimits(double negativeLimit, double positiveLimit) = 0;
    // Prepares the buffered job and switches to it at once.
    virtual void immediatePrepareAndChangeToSubsequentJob(double cycleTime, unsigned int cycleCounter) = 0;
    // Where `active` is the job the axis runs (its run ended or not) and nothing waits behind
    // it but the idle job or `withdrawn` (started to take the axis over, not yet prepared,
    // with nothing behind it): `withdrawn` is taken back, free to be started again, and
    // `active` executes on from where it is; true. False, and nothing changes, otherwise (or
    // where the axis kind runs no such jobs).
    virtual bool resumeActiveJob(MotionJobIf* /*active*/, MotionJobIf* /*withdrawn*/) { return false; }
    virtual MovementLimitType::Type getMovementLimitType() const = 0;
    virtual double getNegativeDirectionLimit() const = 0;
    virtual double getPositiveDirectionLimit() const = 0;
    // Binds a drive or an encoder and remembers its device handle.
    virtual void connectDevice(DeviceAPI::AxisSpecificDeviceIf* device, unsigned int deviceHandle) = 0;
    virtual void disconnectDevice() = 0;
    // 0 when no device is connected.
    virtual unsigned int getConnectedDeviceHandle() const = 0;
    virtual void setBus(MotionBus::BusIf* bus) = 0;
    virtual double convertLinearPositionToCurrentLimitType(double position) const = 0;
    virtual double convertCurrentLimitTypePositionToLinear(double position) const = 0;
    virtual Axes::Type getMotionInterfaceType() = 0;
    // A follower starts or stops using this axis as its master.
    virtual void registerSynchronousMotion(Axis::FollowType followType) = 0;
    virtual void deregisterSynchronousMotion(Axis::FollowType followType) = 0;
    virtual unsigned int getNumberOfRegisteredSynchronousMotion() const = 0;
    // The code and source of the error that put the axis into error stop.
    virtual Cds::MotionInterfaceResults::Type getAxisErrorID() = 0;
    virtual Cds::MotionInterfaceErrorSource::Type getAxisErrorSource() = 0;
    virtual void showAxisInformation() const = 0;
    // The PLC's id of the axis, used in log texts.
    virtual void setIecId(unsigned int iecId) = 0;
    // The cyclic operation mode of the active job.
    virtual OperationMode::Type getOperationMode() const = 0;
    // A real device, not the built-in stand-by device, is connected.
    virtual bool isAxisDeviceConnected() const = 0;
    virtual DeviceAPI::AxisSpecificDeviceIf* getConnectedDevice() = 0;
    virtual void startAdditionalAction(AdditionalActionParameters* parameters) = 0;
    // The axis's present movement values with the velocity and acceleration its positions
    // move at: a move stretched to whole cycles hands out its profile's instead. What takes
    // the axis over from outside its chain (a multi-axis group) goes on from these.
    virtual Physics::MovementValues getCurrentMovementValuesOfPositions() const = 0;
    // The motion cycle whose calculation the axis's present values come from: the counter of
    // its last cyclic calculation, Util::NoCountYet before its first. What takes the values
    // over between two calculations (a logical encoder that connects to the axis) learns
    // from it whether they hold the coming cycle already; a stamp in the values cannot say
    // so, as a record no cycle calculated carries 0, the counter's first value after a wrap.
    virtual std::uint64_t getLastCalculatedCycle() const = 0;
    // The velocity the axis reported when its calculation of that cycle began: where it
    // entered the cycle. What follows the axis and calculates its own cycle after it learns
    // from it how the axis moved over the cycle, whichever of the two the kernel calculated
    // first; the present velocity before the axis's first calculation. Motion task only.
    virtual double getVelocityBeforeLastCalculatedCycle() const = 0;
    // The axis has a position to report: not while a feedback axis stands for want of a
    // position from its encoder (none yet, or none since it fell silent). Its values then
    // are where it stood, not valid for the PLC; what follows it goes on and sees it stand.
    virtual bool hasPosition() const { return true; }

    ~AxisIf() override = default;
};

} // namespace RefValueChain
