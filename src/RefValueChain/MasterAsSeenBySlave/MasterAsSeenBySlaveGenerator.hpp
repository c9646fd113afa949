#pragma once

#include "RefValueChain/Axis/MovementValuesDeliverer.hpp"
#include "RefValueChain/Jobs/IdleJob.hpp"
#include "RefValueChain/MasterAsSeenBySlave/MasterAsSeenBySlaveGeneratorIf.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"
#include "Util/WrappingCount.hpp"

#include <cstdint>

namespace RefValueChain {

class PositionInMovementRangeVerifierAdapter;

namespace Axis {
class AxisStateMachine;
}

// The master of a slave axis's cam as the slave sees it: the master's values times the
// master scaling, plus the master offset, plus the phase shift of the phasing jobs that
// the PLC starts on the slave. The phasing jobs run in a job chain of their own (the
// phasing calculator), aborting each other, whose position is the absolute phase shift.
//
// The view moves once per motion cycle: the first follower that asks makes the master
// calculate its cycle, runs the phasing chain for the cycle and adds the scaled sum of both
// movements. Later requests in the same cycle change nothing, except a change of the
// master scaling, which adds only what the new scaling makes of the cycle's movement.
//
// Runs in the motion task only; no lock. Nothing is allocated after construction.
class MasterAsSeenBySlaveGenerator : public MasterAsSeenBySlaveGeneratorIf {
public:
    // Magnitudes of a master scaling below this are refused by setMasterScaling.
    static constexpr double SmallestMasterScaling = 2.220446049250313e-16;
    // Passes of the phasing chain in one cycle before its calculation counts as stuck.
    static constexpr int MaximumPassesPerCycle = 11;

    // The phasing calculator is a second chain of the slave axis: it uses the bus and the
    // counters of the slave's main chain, the slave's state machine and its own verifier.
    // Phasing shifts are relative, so the calculator counts as homed.
    MasterAsSeenBySlaveGenerator(MovementValuesDeliverer& slaveDeliverer, Axis::AxisStateMachine& stateMachine,
                                 PositionInMovementRangeVerifierAdapter& verifier);
    MasterAsSeenBySlaveGenerator(const MasterAsSeenBySlaveGenerator&) = delete;
    MasterAsSeenBySlaveGenerator& operator=(const MasterAsSeenBySlaveGenerator&) = delete;
    ~MasterAsSeenBySlaveGenerator() override = default;

    // A null master is refused with AxisException_InvalidAxisHandle (28). Connecting to
    // another master ends the running phasing jobs with result 143; the same master again
    // changes nothing. A NaN or infinite scaling is refused with "Wrong master scaling"
    // (here and in resetMasterAsSeenBySlaveToMasterValues) before anything changes. The
    // master is expected to have calculated cycleCounter already: the view counts as
    // updated for it.
    void connectToMaster(AxisIf* master, unsigned int cycleCounter, double scaling, double offset) override;
    void disconnectFromMaster() override;
    void setAbsolutePosition(double position) override;
    void setRelativePosition(double distance) override;
    // A master without valid values throws RefPosGeneratorMasterMovementDataInvalid (88,
    // source McCamIn) and leaves the view as it was.
    void updateCycle(double cycleTime, unsigned int cycleCounter) override;
    // A negative or non-finite scaling is refused with "Wrong master scaling"; 0 is
    // accepted.
    void setMasterScalingAndUpdateCycle(double cycleTime, unsigned int cycleCounter, double scaling) override;
    void setMasterScalingAndRecalculate(double scaling, double masterPosition) override;
    void startPhasingJob(MotionJobIf* job) override;
    void resetPhasingCalculator() override;
    void terminatePhasingJobs(bool error, Cds::MotionInterfaceResults::Type result) override;
    bool isPhasingActive() const override;
    bool isMovingForward() override;
    const Physics::MovementValues& getCurrentMovementValues() const override;
    Physics::MovementValues getPhasingMovementValues() const override;
    double getMovementDistanceLastCycle() const override;
    bool isConnectedToSameMaster(AxisIf* master) const override;
    void resetMasterAsSeenBySlaveToMasterValues(double scaling, double offset, unsigned int cycleCounter) override;
    bool isPreviousConnectedJobAborted() const override;
    void setPreviousJobAbortedFlag(bool aborted) override;
    // A magnitude below SmallestMasterScaling (or a non-finite value) is refused with
    // "Wrong master scaling".
    void setMasterScaling(double scaling) override;
    double getMasterScaling() const override;
    double getMasterOffset() const override;

    // The cycle time the phasing jobs are started with; a non-positive one is refused with
    // "Non-positve cycle time".
    void setCurrentCycleTime(double cycleTime);
    // Runs the phasing chain for the cycle and returns how far the phase shift moved.
    double calculatePhasingDistanceThisCycle(double cycleTime, unsigned int timeStamp);
    // The slave axis's cycle begins, before any of its cams reads the view. The view forgets
    // an update of an earlier cycle: kept while no cam uses the view (a job between two cams
    // on the same master), it would count as this cycle's once the counter has come round
    // to its number, and the next cam would start from a view that missed the cycle.
    void beginCycle(unsigned int cycleCounter) noexcept
    {
        if (computedCycle_ != cycleCounter) {
            computedCycle_ = Util::NoCountYet;
        }
    }

    // Null while not connected.
    AxisIf* getMasterAxis() const noexcept { return master_; }
    MovementValuesDeliverer& getPhasingCalculator() noexcept { return phasingCalculator_; }

private:
    void takeScaledMasterValues(double scaling, double offset);
    void markCycleComputed(unsigned int cycleCounter);
    void calculateMasterForThisCycle(double cycleTime, unsigned int timeStamp);
    // The view moves by the scaled master and phasing movement of the cycle. With
    // runPhasing clear the cycle's phasing movement is the one already calculated.
    void updateMovementValues(double scaling, unsigned int timeStamp, bool runPhasing);
    bool isCycleComputed(unsigned int timeStamp) const;

    Physics::MovementValues masterAsSeenBySlave_;
    AxisIf* master_ = nullptr;
    IdleJob phasingIdleJob_;
    MovementValuesDeliverer phasingCalculator_;
    double phasingPositionAtCycleStart_ = 0.0;
    // How far the phase shift moved in the last calculated cycle.
    double phasingDistanceThisCycle_ = 0.0;
    double movementDistanceLastCycle_ = 0.0;
    bool previousConnectedJobAborted_ = false;
    // The cycle whose values the view carries, none before its first update and after its
    // master let go of it or a cycle passed without an update.
    std::uint64_t computedCycle_ = Util::NoCountYet;
    double masterScaling_ = 1.0;
    double masterOffset_ = 0.0;
    double cycleTime_ = 0.001;
};

} // namespace RefValueChain
