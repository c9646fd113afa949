#pragma once

#include "Cds/MotionInterfaceResults.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"

namespace RefValueChain {

class AxisIf;
class MotionJobIf;

// A follower's view of its master axis: the master's values scaled, offset, and shifted by
// phasing jobs that run in a job chain of their own. Updated once per motion cycle, by the
// first follower that asks.
class MasterAsSeenBySlaveGeneratorIf {
public:
    virtual void connectToMaster(AxisIf* master, unsigned int cycleCounter, double scaling, double offset) = 0;
    virtual void disconnectFromMaster() = 0;
    virtual void setAbsolutePosition(double position) = 0;
    virtual void setRelativePosition(double distance) = 0;
    virtual void updateCycle(double cycleTime, unsigned int cycleCounter) = 0;
    virtual void setMasterScalingAndUpdateCycle(double cycleTime, unsigned int cycleCounter, double scaling) = 0;
    virtual void setMasterScalingAndRecalculate(double scaling, double masterPosition) = 0;
    virtual void startPhasingJob(MotionJobIf* job) = 0;
    virtual void resetPhasingCalculator() = 0;
    // Ends every running phasing job; with error set, with that error and result.
    virtual void terminatePhasingJobs(bool error, Cds::MotionInterfaceResults::Type result) = 0;
    virtual bool isPhasingActive() const = 0;
    virtual bool isMovingForward() = 0;
    virtual const Physics::MovementValues& getCurrentMovementValues() const = 0;
    // Its position is the absolute phase shift.
    virtual Physics::MovementValues getPhasingMovementValues() const = 0;
    virtual double getMovementDistanceLastCycle() const = 0;
    virtual bool isConnectedToSameMaster(AxisIf* master) const = 0;
    // The view becomes offset + scaling x the master's values of cycleCounter, which the
    // master has calculated already: the view counts as updated for that cycle.
    virtual void resetMasterAsSeenBySlaveToMasterValues(double scaling, double offset, unsigned int cycleCounter) = 0;
    virtual bool isPreviousConnectedJobAborted() const = 0;
    virtual void setPreviousJobAbortedFlag(bool aborted) = 0;
    virtual void setMasterScaling(double scaling) = 0;
    virtual double getMasterScaling() const = 0;
    virtual double getMasterOffset() const = 0;

    virtual ~MasterAsSeenBySlaveGeneratorIf() = default;
};

} // namespace RefValueChain
