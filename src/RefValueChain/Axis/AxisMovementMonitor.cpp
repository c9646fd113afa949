/*
 * Follows a master axis by adding up the master's position steps from the moment of connecting,
 * and mirrors its velocity and acceleration. Reading a value through one of the AfterUpdate
 * methods first runs the cycle, which updates the master and then takes over its values, at most
 * once per cycle counter. While the master's motion cannot be used, the position is held and the
 * stored result tells why.
 */
#include "RefValueChain/Axis/AxisMovementMonitor.hpp"

#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Jobs/MotionJobIf.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"

#include <cstdint>

namespace RefValueChain {

namespace {

using Results = Cds::MotionInterfaceResults;

} // namespace

void AxisMovementMonitor::performCyclicCalculation(double cycleTime, unsigned int cycleCounter)
{
    // Without a master the stored values stay as they are. The first calculation after a plain
    // connect skips the counter check, since the time stamp was then copied from the master. After
    // that, a stamp of 4294967295 followed by counter 2 gives a difference of 3 and is calculated,
    // while an equal counter gives 0 and is not.
    if (master_ == nullptr) {
        return;
    }
    // Only a later counter counts, wherever it wrapped: the difference read as signed.
    if (updatedSinceConnect_ && static_cast<std::int32_t>(cycleCounter - movementValues_.timeStamp) <= 0) {
        return;
    }
    updatedSinceConnect_ = true;
    master_->performCyclicCalculation(cycleTime, cycleCounter);
    // Stamped before the early returns below, so a cycle with homing or invalid data also counts
    // as done and is not repeated by a second query.
    movementValues_.timeStamp = cycleCounter;

    if (checkIfDriveBasedHomingIsActiveOnMaster()) {
        movementValues_.velocity = 0.0;
        movementValues_.acceleration = 0.0;
        result_ = Results::MasterHomedByDrive;
        return;
    }
    // The master's values do not count while its drive or encoder is out of touch: the monitor
    // adds none of them (nor the step by which they catch up once valid again), so it stands
    // where it was, and says why, instead of reporting the last speed it saw as its own.
    if (!master_->areMovementValuesValid()) {
        movementValues_.velocity = 0.0;
        movementValues_.acceleration = 0.0;
        result_ = Results::MasterMovementDataInvalid;
        return;
    }
    // Adds the step instead of copying the master's position, so steps left out above stay left
    // out: from 100.0, steps of 0.5, one skipped, and 0.5 give 101.0.
    movementValues_.position += master_->getPositionDifferenceInLastRealTimeCycle();
    movementValues_.velocity = master_->getCurrentVelocity();
    movementValues_.acceleration = master_->getCurrentAcceleration();
    movementValues_.torque = 0.0;
    result_ = Cds::MotionInterfaceResults::NoError;
}

bool AxisMovementMonitor::areMovementValuesValid() const { throw RefPosGeneratorException("not implemented"); }

Physics::MovementValues AxisMovementMonitor::getSuperimposedMovementValues() const
{
    throw RefPosGeneratorException("not implemented");
}

double AxisMovementMonitor::getPositionChangeSeenByAxis() const { throw RefPosGeneratorException("not implemented"); }

double AxisMovementMonitor::getPositionDifferenceInLastRealTimeCycle() const
{
    throw RefPosGeneratorException("not implemented");
}

double AxisMovementMonitor::getCurrentPositionAfterUpdate(double cycleTime, unsigned int cycleCounter)
{
    // Several getters may be called in one cycle: the first one calculates, the others return the
    // values it stored.
    performCyclicCalculation(cycleTime, cycleCounter);
    return movementValues_.position;
}

double AxisMovementMonitor::getCurrentVelocityAfterUpdate(double cycleTime, unsigned int cycleCounter)
{
    performCyclicCalculation(cycleTime, cycleCounter);
    return movementValues_.velocity;
}

double AxisMovementMonitor::getCurrentAccelerationAfterUpdate(double cycleTime, unsigned int cycleCounter)
{
    performCyclicCalculation(cycleTime, cycleCounter);
    return movementValues_.acceleration;
}

Physics::MovementValues AxisMovementMonitor::getCurrentMovementValuesAfterUpdate(double cycleTime,
                                                                                 unsigned int cycleCounter)
{
    performCyclicCalculation(cycleTime, cycleCounter);
    return movementValues_;
}

void AxisMovementMonitor::connectToMaster(AxisIf* master)
{
    // A connected monitor ignores the call, even for another master, and keeps its result;
    // disconnectFromMaster has to come first.
    if (master_ != nullptr) {
        return;
    }
    if (master == nullptr) {
        result_ = Results::NullPointerAsObject;
        return;
    }
    movementValues_ = master->getCurrentMovementValues();
    updatedSinceConnect_ = false;
    master_ = master;
    result_ = Cds::MotionInterfaceResults::NoError;
}

void AxisMovementMonitor::connectToMaster(AxisIf* master, unsigned int lastCycleCounter)
{
    // Decided before the call, which sets master_ and would make the test fail. The given cycle
    // then counts as done: with 500, a query at 500 adds nothing and 501 is the first cycle
    // calculated.
    const bool connects = master_ == nullptr && master != nullptr;
    connectToMaster(master);
    if (connects) {
        movementValues_.timeStamp = lastCycleCounter;
        updatedSinceConnect_ = true;
    }
}

void AxisMovementMonitor::disconnectFromMaster()
{
    // result_ is left alone, so the last error can still be read after disconnecting.
    movementValues_.position = 0.0;
    movementValues_.velocity = 0.0;
    movementValues_.acceleration = 0.0;
    master_ = nullptr;
}

void AxisMovementMonitor::reactOnDeletionOfAxis(const AxisIf& deletedAxis)
{
    // Compares addresses only and does not call the axis being deleted. The result is set after
    // disconnecting, so getError reports the loss.
    if (master_ == &deletedAxis) {
        disconnectFromMaster();
        result_ = Results::NullPointerAsObject;
    }
}

bool AxisMovementMonitor::getError() const
{
    // Homing by the drive is a passing state, not an error, although the monitor stands still
    // meanwhile; invalid master data does count as one.
    return result_ != Cds::MotionInterfaceResults::NoError && result_ != Results::MasterHomedByDrive;
}

void AxisMovementMonitor::setPosition(bool relative, double value)
{
    if (relative) {
        setRelativePosition(value);
    } else {
        setAbsolutePosition(value);
    }
}

bool AxisMovementMonitor::checkIfDriveBasedHomingIsActiveOnMaster() const
{
    if (master_ == nullptr || master_->getCurrentStateEnum() != Axis::PlcOpen::State::Homing) {
        return false;
    }
    const MotionJobIf* const job = master_->getActiveJob();
    if (job == nullptr) {
        return false;
    }
    // The listed types are homing motions the monitor follows like any other movement. Every other
    // type run in the Homing state, including one added later, counts as homing by the drive and
    // holds the position.
    switch (job->getMotionJobType()) {
    case MotionJobType::ControllerBasedHomingDigitalInput:
    case MotionJobType::ControllerBasedHomingTouchProbe:
    case MotionJobType::TorqueHoming:
        return false;
    default:
        return true;
    }
}

} // namespace RefValueChain
