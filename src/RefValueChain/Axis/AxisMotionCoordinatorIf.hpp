#pragma once

#include "Cds/MotionInterfaceErrorSource.hpp"
#include "Cds/MotionInterfaceResults.hpp"
#include "RefValueChain/Axis/FollowType.hpp"
#include "RefValueChain/Axis/MovementLimitType.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"

namespace RefValueChain {

class AxisIf;
class MotionJobIf;

// The half of a drive-bound axis that turns jobs into movement values: it owns the job
// chains and the range verifier of the axis, starts and ends jobs, and computes the
// axis's reference values once per cycle. The internal context calls the cyclic
// operations from the motion task while it holds the axis lock; PLC calls reach the
// others through the axis. The coordinate and the feedback axis implement it.
class AxisMotionCoordinatorIf {
public:
    virtual ~AxisMotionCoordinatorIf() = default;

    virtual void prepareForDeletion() = 0;
    virtual void performCyclicCalculationByActiveCommunication(double cycleTime, unsigned int cycleCounter) = 0;
    virtual void recalculateLastCycleByActiveCommunication(double cycleTime, unsigned int cycleCounter) = 0;
    virtual double getPositionChangeSeenByAxis() const = 0;
    virtual double getPositionChangeSeenByDrive() const = 0;
    virtual void reactToUnintendedNoActiveCommunication() = 0;
    virtual void resetVelocityAndAcceleration() = 0;
    virtual void freezePositionWhenNoActiveCommunication() = 0;
    virtual void resetSetposMarker() = 0;
    virtual void resetModuloOverflowOccuredInThisCycleFlag() = 0;
    virtual void startJob(MotionJobIf* job, Axis::BufferMode::Type bufferMode, double masterStartPosition) = 0;
    virtual void abortWithDefaultHoldJob() = 0;
    virtual void setErrorStopJobToDoneAndActivateIdleJob() = 0;
    // Ends every job of the chains; the idle job then holds the given values.
    virtual void terminateJobChain(const Physics::MovementValues& values, bool withError,
                                   Cds::MotionInterfaceResults::Type result,
                                   Cds::MotionInterfaceErrorSource::Type source) = 0;
    // As terminateJobChain with an error, then the error-stop job while the bus operates.
    virtual void terminateJobChainAndAddErrorJob(const Physics::MovementValues& values,
                                                 Cds::MotionInterfaceResults::Type result,
                                                 Cds::MotionInterfaceErrorSource::Type source) = 0;
    virtual void takeNewDeviceMovementValues(Physics::MovementValues values) = 0;
    virtual void takeNewFeedbackMovementValues(const Physics::MovementValues& values) = 0;
    virtual void checkAndTakeNewPosition(double position) = 0;
    virtual void checkAndTakeCurrentMovementValues() = 0;
    // The axis's own reactive stop (an error stop or a hold) is still executing; every
    // other job, the idle job among them, counts as not active.
    virtual bool jobOnAxisIsActive() = 0;
    virtual bool isActiveJobDifferentToIdleJob() const = 0;
    virtual MotionJobIf* getActiveJob() const = 0;
    virtual bool isSubsequentJobDifferentToIdleJob() const = 0;
    virtual MotionJobIf* getSubsequentJob() const = 0;
    virtual void startSuperimposedJob(MotionJobIf* job) = 0;
    virtual MotionJobIf* getSuperimposedJob() const = 0;
    virtual double getSuperimposedCoveredDistance() const = 0;
    virtual void startPhasingJob(MotionJobIf* job, AxisIf* master) = 0;
    virtual double getAbsolutePhaseShift() const = 0;
    virtual bool isModulo() const = 0;
    // 0.0 unless the axis is modulo.
    virtual double getModuloPeriod() const = 0;
    virtual double getEquivalentSetposIntoModuloRange(double shift) const = 0;
    virtual double getEquivalentPositionInModuloRange(double position) const = 0;
    virtual double convertLinearPositionToCurrentLimitType(double position) const = 0;
    virtual double convertCurrentLimitTypePositionToLinear(double position) const = 0;
    virtual bool isHomed() const = 0;
    virtual void setHomedState(bool homed) = 0;
    // The values the axis reports as its own.
    virtual const Physics::MovementValues& getVerifiedMovementValuesForAxis() const = 0;
    // The same with the velocity and acceleration the positions move at.
    virtual Physics::MovementValues getVerifiedMovementValuesOfPositions() const = 0;
    virtual Physics::MovementValues getSuperimposedMovementValues() const = 0;
    virtual bool isAxisLinearOrPositionInsideModuloRange(double position) const = 0;
    virtual bool isTargetPositionOutsideLimits(double position) const = 0;
    // Shifts the axis coordinates; the caller holds the axis lock and has reduced the
    // shift into the modulo range.
    virtual void setRelativePosition(double shift) = 0;
    virtual double getModuloOverflowHeight() const = 0;
    virtual void activateMovementLimits(MovementLimitType::Type type, double a, double b) = 0;
    virtual MovementLimitType::Type getMovementLimitType() const = 0;
    // 0.0 unless the axis is linear with limits.
    virtual double getNegativeDirectionLimit() const = 0;
    virtual double getPositiveDirectionLimit() const = 0;
    virtual int getNumberOfBufferedJobs() const = 0;
    virtual bool islimitbroken() const = 0;
    virtual void setErrorStopRamp(double deceleration, double jerk) = 0;
    virtual double getErrorStopDeceleration() const = 0;
    virtual double getErrorStopJerk() const = 0;
    // Counting of the stop commands executing on the axis.
    virtual void addStopJobFbExecuteFlag() = 0;
    virtual void removeAddStopJobFbExecuteFlag() = 0;
    virtual bool isAnyStopJobFbExecuteFlagActive() const = 0;
    virtual void registerSynchronousMotion(Axis::FollowType followType) = 0;
    virtual void deregisterSynchronousMotion(Axis::FollowType followType) = 0;
    virtual unsigned int getNumberOfRegisteredSynchronousMotion() const = 0;
    virtual void immediatePrepareAndChangeToSubsequentJob(double cycleTime, unsigned int cycleCounter) = 0;
    // As AxisIf's, under the axis lock; false where the chain runs no such jobs.
    virtual bool resumeActiveJob(MotionJobIf* /*active*/, MotionJobIf* /*withdrawn*/) { return false; }
    virtual void setIecId(unsigned int iecId) = 0;
    virtual void adaptMovementValuesOfActiveJob(Physics::MovementValues& values) = 0;
    virtual void setInitialPosition(double position) = 0;
    virtual void setIdleJobToCsp() = 0;
    virtual bool isMasterAsSeenBySlaveGeneratorActive() = 0;
    virtual void disconnectMasterAsSeenBySlaveGeneratorFromMaster() = 0;
    virtual void resetMasterAsSeenBySlaveToInternalGenerator() = 0;
    virtual void setStateOfIdleJob(Axis::PlcOpen::State::Type state) = 0;
    virtual void resetStopJobFbExecuteFlagCounter() = 0;
    virtual void updateCycleTime() = 0;
    // The axis master is deleted, or stopped at once: every job of the chains that follows
    // it ends with `code` (25 by the name of what happened) and leaves its chain; while such
    // a job runs, the axis goes into error stop, with `what` (what happened to the master)
    // as its trace text.
    virtual void terminateJobsFollowingMaster(const AxisIf& master, const char* what,
                                              Cds::MotionInterfaceResults::Type code) = 0;
};

} // namespace RefValueChain
