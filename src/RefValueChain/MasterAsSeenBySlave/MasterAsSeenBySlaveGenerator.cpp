#include "RefValueChain/MasterAsSeenBySlave/MasterAsSeenBySlaveGenerator.hpp"

#include "Cds/MotionInterfaceErrorSource.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/RefPosGeneratorException.hpp"
#include "Util/Trace.hpp"

#include <cmath>

namespace RefValueChain {

namespace {

using Results = Cds::MotionInterfaceResults;

constexpr const char* WrongMasterScalingText = "Wrong master scaling";

// A NaN or infinite scaling would carry into every value of the view and the cam that
// follows it.
void refuseNonFiniteScaling(double scaling)
{
    if (!std::isfinite(scaling)) {
        throw RefPosGeneratorException(WrongMasterScalingText);
    }
}

} // namespace

MasterAsSeenBySlaveGenerator::MasterAsSeenBySlaveGenerator(MovementValuesDeliverer& slaveDeliverer,
                                                           Axis::AxisStateMachine& stateMachine,
                                                           PositionInMovementRangeVerifierAdapter& verifier)
    : phasingCalculator_(slaveDeliverer, stateMachine, verifier, phasingIdleJob_)
{
    phasingCalculator_.setHomedState(true);
    // The idle job learns the axis's state only when the chain first runs; until then a
    // phasing job must not be refused as if it followed a disabled axis. Whether the axis
    // may move at all is the start check's matter.
    phasingIdleJob_.setTargetPlcState(Axis::PlcOpen::State::Standstill);
}

// ---------------------------------------------------------------------------------------
// Master

void MasterAsSeenBySlaveGenerator::takeScaledMasterValues(double scaling, double offset)
{
    const Physics::MovementValues& master = master_->getCurrentMovementValues();
    masterAsSeenBySlave_.position = offset + scaling * master.position;
    masterAsSeenBySlave_.velocity = scaling * master.velocity;
    masterAsSeenBySlave_.acceleration = scaling * master.acceleration;
    movementDistanceLastCycle_ = scaling * master_->getPositionDifferenceInLastRealTimeCycle();
}

void MasterAsSeenBySlaveGenerator::connectToMaster(AxisIf* master, unsigned int cycleCounter, double scaling,
                                                   double offset)
{
    if (master == nullptr) {
        throw AxisException_InvalidAxisHandle("Axis given for positionSource is a null pointer", 0);
    }
    if (master == master_) {
        return;
    }
    refuseNonFiniteScaling(scaling);
    master_ = master;
    masterScaling_ = scaling;
    masterOffset_ = offset;
    takeScaledMasterValues(scaling, offset);
    // Phase shifts meant for the old master have no meaning for the new one.
    terminatePhasingJobs(true, Results::MasterViewChanged);
    markCycleComputed(cycleCounter);
}

void MasterAsSeenBySlaveGenerator::markCycleComputed(unsigned int cycleCounter)
{
    // The values just taken from the master already hold its movement of this cycle: a
    // further update in the same cycle must not add it a second time.
    masterAsSeenBySlave_.timeStamp = cycleCounter;
    computedCycle_ = cycleCounter;
}

void MasterAsSeenBySlaveGenerator::disconnectFromMaster()
{
    if (master_ == nullptr) {
        return;
    }
    masterAsSeenBySlave_ = Physics::MovementValues{};
    movementDistanceLastCycle_ = 0.0;
    computedCycle_ = Util::NoCountYet;
    master_ = nullptr;
    terminatePhasingJobs(true, Results::MasterViewChanged);
}

bool MasterAsSeenBySlaveGenerator::isConnectedToSameMaster(AxisIf* master) const
{
    return master_ == master;
}

void MasterAsSeenBySlaveGenerator::resetMasterAsSeenBySlaveToMasterValues(double scaling, double offset,
                                                                          unsigned int cycleCounter)
{
    refuseNonFiniteScaling(scaling);
    masterScaling_ = scaling;
    masterOffset_ = offset;
    if (master_ != nullptr) {
        takeScaledMasterValues(scaling, offset);
        markCycleComputed(cycleCounter);
    }
    previousConnectedJobAborted_ = false;
}

void MasterAsSeenBySlaveGenerator::calculateMasterForThisCycle(double cycleTime, unsigned int timeStamp)
{
    // The master always calculates its cycle before its followers read it.
    master_->performCyclicCalculation(cycleTime, timeStamp);
    if (!master_->areMovementValuesValid()) {
        ZV_TRACE_ERROR(8) << "Master of the master view provides no valid values in cycle " << timeStamp;
        throw RefPosGeneratorMasterMovementDataInvalid("Axis for master seen by slave in error",
                                                       Cds::MotionInterfaceErrorSource::McCamIn);
    }
}

// ---------------------------------------------------------------------------------------
// Position

void MasterAsSeenBySlaveGenerator::setAbsolutePosition(double position)
{
    if (master_ != nullptr) {
        masterAsSeenBySlave_.position = position;
    }
}

void MasterAsSeenBySlaveGenerator::setRelativePosition(double distance)
{
    if (master_ != nullptr) {
        masterAsSeenBySlave_.position += distance;
    }
}

// ---------------------------------------------------------------------------------------
// Cycle

bool MasterAsSeenBySlaveGenerator::isCycleComputed(unsigned int timeStamp) const
{
    return computedCycle_ == timeStamp;
}

double MasterAsSeenBySlaveGenerator::calculatePhasingDistanceThisCycle(double /*cycleTime*/, unsigned int timeStamp)
{
    phasingPositionAtCycleStart_ = phasingCalculator_.getMovementValues().position;
    for (int pass = 0; pass < MaximumPassesPerCycle; ++pass) {
        if (phasingCalculator_.processActiveJob(timeStamp) == MotionJobCalculationState::MovementValuesCalculated) {
            phasingDistanceThisCycle_ = phasingCalculator_.getMovementValues().position - phasingPositionAtCycleStart_;
            return phasingDistanceThisCycle_;
        }
    }
    ZV_TRACE_ERROR(8) << "Phasing calculation took too long";
    throw AxisException_InvalidJobReference("job calculation does not end in two cycles", 0);
}

void MasterAsSeenBySlaveGenerator::updateMovementValues(double scaling, unsigned int timeStamp, bool runPhasing)
{
    // A second update in the same cycle must not run the phasing jobs again: they would
    // move the phase shift a second cycle's worth.
    const double phasingDistance =
        runPhasing ? calculatePhasingDistanceThisCycle(cycleTime_, timeStamp) : phasingDistanceThisCycle_;
    const double distance = (phasingDistance + master_->getPositionDifferenceInLastRealTimeCycle()) * scaling;
    movementDistanceLastCycle_ = distance;
    masterAsSeenBySlave_.position += distance;

    const Physics::MovementValues& master = master_->getCurrentMovementValues();
    const Physics::MovementValues& phasing = phasingCalculator_.getMovementValues();
    masterAsSeenBySlave_.velocity = masterScaling_ * (master.velocity + phasing.velocity);
    masterAsSeenBySlave_.acceleration = masterScaling_ * (master.acceleration + phasing.acceleration);
    masterAsSeenBySlave_.torque = 0.0;
    masterAsSeenBySlave_.timeStamp = timeStamp;
    computedCycle_ = timeStamp;
}

void MasterAsSeenBySlaveGenerator::updateCycle(double cycleTime, unsigned int cycleCounter)
{
    if (master_ == nullptr) {
        movementDistanceLastCycle_ = 0.0;
        return;
    }
    if (isCycleComputed(cycleCounter)) {
        return;
    }
    calculateMasterForThisCycle(cycleTime, cycleCounter);
    updateMovementValues(masterScaling_, cycleCounter, true);
}

void MasterAsSeenBySlaveGenerator::setMasterScalingAndUpdateCycle(double cycleTime, unsigned int cycleCounter,
                                                                  double scaling)
{
    // Written so that a NaN is refused as well; an infinite scaling would make every value
    // infinite.
    if (!(scaling >= 0.0) || !std::isfinite(scaling)) {
        throw RefPosGeneratorException(WrongMasterScalingText);
    }
    if (master_ == nullptr) {
        movementDistanceLastCycle_ = 0.0;
        masterScaling_ = scaling;
        return;
    }
    if (isCycleComputed(cycleCounter)) {
        // The cycle's movement was added at the old scaling: add what the new scaling
        // makes of it on top.
        const double distanceAtOldScaling = movementDistanceLastCycle_;
        const double oldScaling = masterScaling_;
        masterScaling_ = scaling;
        updateMovementValues(scaling - oldScaling, cycleCounter, false);
        movementDistanceLastCycle_ += distanceAtOldScaling;
        return;
    }
    masterScaling_ = scaling;
    calculateMasterForThisCycle(cycleTime, cycleCounter);
    updateMovementValues(masterScaling_, cycleCounter, true);
}

void MasterAsSeenBySlaveGenerator::setMasterScalingAndRecalculate(double scaling, double masterPosition)
{
    refuseNonFiniteScaling(scaling);
    const double oldScaling = masterScaling_;
    const double shift = masterPosition * (scaling - oldScaling);
    masterAsSeenBySlave_.position += shift;
    const double ratio = scaling / oldScaling;
    if (std::isfinite(ratio)) {
        masterAsSeenBySlave_.velocity *= ratio;
        masterAsSeenBySlave_.acceleration *= ratio;
    } else if (master_ != nullptr) {
        // From a scaling of 0 (or one so small that the ratio overflows) nothing can be
        // rescaled: the values are taken anew from the master and the phase shift.
        const Physics::MovementValues& master = master_->getCurrentMovementValues();
        const Physics::MovementValues& phasing = phasingCalculator_.getMovementValues();
        masterAsSeenBySlave_.velocity = scaling * (master.velocity + phasing.velocity);
        masterAsSeenBySlave_.acceleration = scaling * (master.acceleration + phasing.acceleration);
    } else {
        masterAsSeenBySlave_.velocity = 0.0;
        masterAsSeenBySlave_.acceleration = 0.0;
    }
    masterAsSeenBySlave_.torque = 0.0;
    movementDistanceLastCycle_ += shift;
    masterScaling_ = scaling;
}

// ---------------------------------------------------------------------------------------
// Phasing

void MasterAsSeenBySlaveGenerator::startPhasingJob(MotionJobIf* job)
{
    phasingCalculator_.startJob(job, Axis::BufferMode::Aborting, 0.0);
}

void MasterAsSeenBySlaveGenerator::resetPhasingCalculator()
{
    phasingCalculator_.terminateActiveAndAllSubsequentJobsAndSwitchToIdleJob(false, Cds::MotionInterfaceResults::NoError,
                                                                             Physics::MovementValues{});
    phasingDistanceThisCycle_ = 0.0;
}

void MasterAsSeenBySlaveGenerator::terminatePhasingJobs(bool error, Cds::MotionInterfaceResults::Type result)
{
    phasingCalculator_.terminateActiveAndAllSubsequentJobsAndSwitchToIdleJob(error, result, Physics::MovementValues{});
    phasingCalculator_.setMovementValues(Physics::MovementValues{});
    phasingPositionAtCycleStart_ = 0.0;
    phasingDistanceThisCycle_ = 0.0;
}

bool MasterAsSeenBySlaveGenerator::isPhasingActive() const
{
    return phasingCalculator_.getActiveJob() != &phasingIdleJob_;
}

Physics::MovementValues MasterAsSeenBySlaveGenerator::getPhasingMovementValues() const
{
    return phasingCalculator_.getMovementValues();
}

void MasterAsSeenBySlaveGenerator::setCurrentCycleTime(double cycleTime)
{
    phasingCalculator_.setCurrentCycleTime(cycleTime);
    cycleTime_ = cycleTime;
}

// ---------------------------------------------------------------------------------------
// Queries and settings

bool MasterAsSeenBySlaveGenerator::isMovingForward()
{
    return movementDistanceLastCycle_ >= 0.0;
}

const Physics::MovementValues& MasterAsSeenBySlaveGenerator::getCurrentMovementValues() const
{
    return masterAsSeenBySlave_;
}

double MasterAsSeenBySlaveGenerator::getMovementDistanceLastCycle() const
{
    return movementDistanceLastCycle_;
}

bool MasterAsSeenBySlaveGenerator::isPreviousConnectedJobAborted() const
{
    return previousConnectedJobAborted_;
}

void MasterAsSeenBySlaveGenerator::setPreviousJobAbortedFlag(bool aborted)
{
    previousConnectedJobAborted_ = aborted;
}

void MasterAsSeenBySlaveGenerator::setMasterScaling(double scaling)
{
    // Written so that a NaN is refused as well.
    if (!(std::fabs(scaling) >= SmallestMasterScaling) || !std::isfinite(scaling)) {
        throw RefPosGeneratorException(WrongMasterScalingText);
    }
    masterScaling_ = scaling;
}

double MasterAsSeenBySlaveGenerator::getMasterScaling() const
{
    return masterScaling_;
}

double MasterAsSeenBySlaveGenerator::getMasterOffset() const
{
    return masterOffset_;
}

} // namespace RefValueChain
