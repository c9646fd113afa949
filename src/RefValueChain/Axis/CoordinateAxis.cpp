/*
 * Ties the common axis behaviour to one exchangeable drive. Jobs go to the internal context or the
 * motion coordinator, while everything about the drive goes through the connection member, which
 * supplies either a real drive or the virtual one. Each cycle first lets go of a drive that has
 * left the axis and then runs the common calculation. Range changes are made on the axis first and
 * then on the connected drive, with the context's lock guard around both.
 */
#include "RefValueChain/Axis/CoordinateAxis.hpp"

#include "DeviceAPI/Drives/AxisSpecificDriveIf.hpp"
#include "RefValueChain/Axis/AxisInternalContextIf.hpp"
#include "RefValueChain/Axis/AxisInternalContextLockGuard.hpp"
#include "RefValueChain/Axis/AxisMotionCoordinatorIf.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Jobs/HomingJobAbstract.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "Util/Trace.hpp"

#include <iostream>

namespace RefValueChain {

namespace {

constexpr int AxisTrace = 7;

} // namespace

// All three pointers are dereferenced here, so none may be null. The base is built before the
// connection and destroyed after it, so the connection's references to the context and the
// coordinator are set up after the base has taken them.
CoordinateAxis::CoordinateAxis(AxisInternalContextIf* context, AxisMotionCoordinatorIf* coordinator,
                               Axis::AxisSynchronousMotionReferenceCounter* counter, Os::OsFacadeIf& os)
    : AxisCommon(context, coordinator), connection_(this, *context, *coordinator, *counter, os)
{
}

CoordinateAxis::~CoordinateAxis()
{
    ZV_TRACE_DEBUG(AxisTrace) << ">>>Axis Destructor - " << static_cast<const void*>(this);
    ZV_TRACE_DEBUG(AxisTrace) << "<<<Axis Destructor";
}

void CoordinateAxis::performCyclicCalculation(double cycleTime, unsigned int cycleCounter)
{
    // Must come before the calculation, so that this cycle already runs on the virtual drive,
    // placed at the axis's present position. Unlike disconnectDevice, this path does not end the
    // followers.
    connection_.disconnectIfDriveLeftAxis();
    AxisCommon::performCyclicCalculation(cycleTime, cycleCounter);
}

bool CoordinateAxis::areMovementValuesValid() const
{
    // False exactly while the connected drive reports its communication lost. The query is counted
    // rather than made under the axis lock, so a drive being let go of stays until it has ended.
    return connection_.areMovementValuesValid();
}

void CoordinateAxis::startJob(MotionJobIf* job, Axis::BufferMode::Type bufferMode, double masterStartPosition)
{
    // A homing job homes the axis its record names: on another axis it would set that
    // axis's position, even after that axis is gone.
    if (const auto* homing = dynamic_cast<const HomingJobAbstract*>(job);
        homing != nullptr && homing->getAxisToBeHomed() != this) {
        throw AxisException_InvalidJobReference("Homing job belongs to another axis", getIecId());
    }
    // A null job or one that is no homing job passes the check above and is handed on as it is.
    getInternalContext()->startJob(job, bufferMode, masterStartPosition);
}

void CoordinateAxis::startSuperimposedJob(MotionJobIf* job)
{
    getMotionCoordinator()->startSuperimposedJob(job);
}

void CoordinateAxis::startPhasingJob(MotionJobIf* job, AxisIf* master)
{
    // The phasing calculation of this axis's cycle must not see the start halfway.
    AxisInternalContextLockGuard lock(*getInternalContext());
    getMotionCoordinator()->startPhasingJob(job, master);
    lock.give();
}

void CoordinateAxis::setMovementRangeLinearWithoutLimits()
{
    AxisInternalContextLockGuard lock(*getInternalContext());
    AxisCommon::setMovementRangeLinearWithoutLimits();
    // A period of 0.0 tells the drive that there is no modulo range, as connecting a drive to a
    // non-modulo axis does. If the base call throws, the drive keeps its old period.
    connection_.getConnectedDrive()->setModuloPeriod(0.0);
    lock.give();
}

void CoordinateAxis::setMovementRangeWithModuloPeriod(double period)
{
    AxisInternalContextLockGuard lock(*getInternalContext());
    // Has to be read before the base call, which may move the position into the new range. If it
    // turns 370 into 10 for a period of 360, the drive is shifted by 10 - 370 = -360 and so keeps
    // its offset to the axis.
    const double before = getCurrentPosition();
    AxisCommon::setMovementRangeWithModuloPeriod(period);
    const double after = getCurrentPosition();
    DeviceAPI::Drives::AxisSpecificDriveIf* drive = connection_.getConnectedDrive();
    drive->setRelativePosition(after - before);
    drive->setModuloPeriod(period);
    lock.give();
}

void CoordinateAxis::setMovementRangeLinearWithLimits(double negativeLimit, double positiveLimit)
{
    AxisInternalContextLockGuard lock(*getInternalContext());
    AxisCommon::setMovementRangeLinearWithLimits(negativeLimit, positiveLimit);
    connection_.getConnectedDrive()->setModuloPeriod(0.0);
    lock.give();
}

void CoordinateAxis::immediatePrepareAndChangeToSubsequentJob(double cycleTime, unsigned int cycleCounter)
{
    getMotionCoordinator()->immediatePrepareAndChangeToSubsequentJob(cycleTime, cycleCounter);
}

bool CoordinateAxis::resumeActiveJob(MotionJobIf* active, MotionJobIf* withdrawn)
{
    return getMotionCoordinator()->resumeActiveJob(active, withdrawn);
}

void CoordinateAxis::connectDevice(DeviceAPI::AxisSpecificDeviceIf* device, unsigned int deviceHandle)
{
    // Throws before anything is changed unless the device is a drive that is neither enabled nor
    // connected, and the axis is disabled and without a real drive. Changing drives therefore
    // needs disconnectDevice first.
    connection_.connectDevice(device, deviceHandle);
}

void CoordinateAxis::disconnectDevice()
{
    // Also ends the followers if a real drive was connected, and waits until no counted query of a
    // drive is in progress, so it must not be called from inside such a query.
    connection_.disconnectDevice();
}

unsigned int CoordinateAxis::getConnectedDeviceHandle() const
{
    return connection_.getConnectedDeviceHandle();
}

Axes::Type CoordinateAxis::getMotionInterfaceType()
{
    return Axes::CoordinateAxis;
}

void CoordinateAxis::showAxisInformation() const
{
    std::cout << "-- CoordinateAxis::show" << '\n';
    AxisCommon::showAxisInformation();
}

OperationMode::Type CoordinateAxis::getOperationMode() const
{
    // Taken from the job active at this moment, so it needs one to exist and can change with each
    // job change.
    return static_cast<OperationMode::Type>(getMotionCoordinator()->getActiveJob()->getCsxOperationMode());
}

bool CoordinateAxis::isAxisDeviceConnected() const
{
    return connection_.isAxisDeviceConnected();
}

DeviceAPI::AxisSpecificDeviceIf* CoordinateAxis::getConnectedDevice()
{
    // Never null: without a real drive this is the virtual one, so use isAxisDeviceConnected to
    // tell them apart.
    return connection_.getConnectedDevice();
}

void CoordinateAxis::startAdditionalAction(AdditionalActionParameters* parameters)
{
    getInternalContext()->startAdditionalAction(parameters);
}

void CoordinateAxis::setIecId(unsigned int iecId)
{
    AxisCommon::setIecId(iecId);
    // The connection needs the ID as well, since the exceptions it throws carry one.
    connection_.setIecId(iecId);
}

std::int32_t CoordinateAxis::convertPositionToIncrements(double /*position*/) const
{
    // The exception carries 0, not the axis's IEC ID as in startJob.
    throw AxisException_NotSupportedWithFeedbackAxis("'convertPositionToIncremens' not implemented for CoordinateAxis yet!",
                                                     0);
}

double CoordinateAxis::convertIncrementsToPosition(std::int32_t /*increments*/) const
{
    throw AxisException_NotSupportedWithFeedbackAxis(
        "'convertIncrementsToPosition' not implemented for CoordinateAxis yet!", 0);
}

} // namespace RefValueChain
