#pragma once

#include "RefValueChain/Axis/AxisMotionCoordinatorIf.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"

#include <atomic>
#include <cstdint>

namespace RefValueChain {

class AxisInternalContextIf;
class PositionInMovementRangeVerifierAdapter;

namespace Axis {
class AxisSynchronousMotionReferenceCounter;
}

// The motion coordinator of a feedback axis. A feedback axis runs no jobs: its coordinator
// holds no job chain and refuses every job operation. What it keeps is the axis's movement
// range and reported values (in its verifier), the followers that use the axis as their
// master, whether the axis is homed, and whether the encoder has carried a homed axis past
// its limits in this cycle, so that the context can roll that cycle back.
//
// The cycle reaches it from the context under the axis lock; the PLC's range changes reach
// it through the axis, which takes the same lock. The homed flag is also set by the
// encoder's scaler-change notice from the device layer, so it is kept atomic.
class FeedbackAxisMotionCoordinator final : public virtual AxisMotionCoordinatorIf {
public:
    // Takes ownership of the verifier and the counter; the context is not owned.
    FeedbackAxisMotionCoordinator(AxisInternalContextIf& context, PositionInMovementRangeVerifierAdapter* verifier,
                                  Axis::AxisSynchronousMotionReferenceCounter* counter);
    FeedbackAxisMotionCoordinator(const FeedbackAxisMotionCoordinator&) = delete;
    FeedbackAxisMotionCoordinator& operator=(const FeedbackAxisMotionCoordinator&) = delete;
    ~FeedbackAxisMotionCoordinator() override;

    void prepareForDeletion() override;
    // Latches limit broken when a homed axis has left its movement range.
    void performCyclicCalculationByActiveCommunication(double cycleTime, unsigned int cycleCounter) override;
    // Makes the values reported before the latest take the current ones again.
    void recalculateLastCycleByActiveCommunication(double cycleTime, unsigned int cycleCounter) override;
    double getPositionChangeSeenByAxis() const override;
    double getPositionChangeSeenByDrive() const override;
    void reactToUnintendedNoActiveCommunication() override;
    void resetVelocityAndAcceleration() override;
    void freezePositionWhenNoActiveCommunication() override;
    void resetSetposMarker() override;
    void resetModuloOverflowOccuredInThisCycleFlag() override;
    void startJob(MotionJobIf* job, Axis::BufferMode::Type bufferMode, double masterStartPosition) override;
    void abortWithDefaultHoldJob() override;
    void setErrorStopJobToDoneAndActivateIdleJob() override;
    void terminateJobChain(const Physics::MovementValues& values, bool withError,
                           Cds::MotionInterfaceResults::Type result,
                           Cds::MotionInterfaceErrorSource::Type source) override;
    void terminateJobChainAndAddErrorJob(const Physics::MovementValues& values, Cds::MotionInterfaceResults::Type result,
                                         Cds::MotionInterfaceErrorSource::Type source) override;
    // The encoder's values of this cycle; the values reported so far are kept for a roll-back.
    void takeNewDeviceMovementValues(Physics::MovementValues values) override;
    void takeNewFeedbackMovementValues(const Physics::MovementValues& values) override;
    void checkAndTakeNewPosition(double position) override;
    void checkAndTakeCurrentMovementValues() override;
    bool jobOnAxisIsActive() override;
    bool isActiveJobDifferentToIdleJob() const override;
    MotionJobIf* getActiveJob() const override;
    bool isSubsequentJobDifferentToIdleJob() const override;
    MotionJobIf* getSubsequentJob() const override;
    void startSuperimposedJob(MotionJobIf* job) override;
    MotionJobIf* getSuperimposedJob() const override;
    double getSuperimposedCoveredDistance() const override;
    void startPhasingJob(MotionJobIf* job, AxisIf* master) override;
    double getAbsolutePhaseShift() const override;
    bool isModulo() const override;
    double getModuloPeriod() const override;
    double getEquivalentSetposIntoModuloRange(double shift) const override;
    double getEquivalentPositionInModuloRange(double position) const override;
    double convertLinearPositionToCurrentLimitType(double position) const override;
    double convertCurrentLimitTypePositionToLinear(double position) const override;
    bool isHomed() const override;
    void setHomedState(bool homed) override;
    const Physics::MovementValues& getVerifiedMovementValuesForAxis() const override;
    Physics::MovementValues getVerifiedMovementValuesOfPositions() const override;
    Physics::MovementValues getSuperimposedMovementValues() const override;
    bool isAxisLinearOrPositionInsideModuloRange(double position) const override;
    bool isTargetPositionOutsideLimits(double position) const override;
    void setRelativePosition(double shift) override;
    double getModuloOverflowHeight() const override;
    // Only while the axis is Disabled and no follower uses it; every change unhomes it.
    void activateMovementLimits(MovementLimitType::Type type, double a, double b) override;
    MovementLimitType::Type getMovementLimitType() const override;
    double getNegativeDirectionLimit() const override;
    double getPositiveDirectionLimit() const override;
    int getNumberOfBufferedJobs() const override;
    bool islimitbroken() const override;
    void setErrorStopRamp(double deceleration, double jerk) override;
    double getErrorStopDeceleration() const override;
    double getErrorStopJerk() const override;
    void addStopJobFbExecuteFlag() override;
    void removeAddStopJobFbExecuteFlag() override;
    bool isAnyStopJobFbExecuteFlagActive() const override;
    // Every follower counts as absolute, whatever it asks for.
    void registerSynchronousMotion(Axis::FollowType followType) override;
    void deregisterSynchronousMotion(Axis::FollowType followType) override;
    unsigned int getNumberOfRegisteredSynchronousMotion() const override;
    void immediatePrepareAndChangeToSubsequentJob(double cycleTime, unsigned int cycleCounter) override;
    void setIecId(unsigned int iecId) override;
    void adaptMovementValuesOfActiveJob(Physics::MovementValues& values) override;
    void setInitialPosition(double position) override;
    void setIdleJobToCsp() override;
    bool isMasterAsSeenBySlaveGeneratorActive() override;
    void disconnectMasterAsSeenBySlaveGeneratorFromMaster() override;
    void resetMasterAsSeenBySlaveToInternalGenerator() override;
    void setStateOfIdleJob(Axis::PlcOpen::State::Type state) override;
    void resetStopJobFbExecuteFlagCounter() override;
    void updateCycleTime() override;
    // No job follows anything here.
    void terminateJobsFollowingMaster(const AxisIf& master, const char* what,
                                      Cds::MotionInterfaceResults::Type code) override;

    PositionInMovementRangeVerifierAdapter& getVerifier() const noexcept { return *verifier_; }

private:
    unsigned int iecId() const noexcept { return iecId_.load(std::memory_order_relaxed); }

    AxisInternalContextIf& context_;
    PositionInMovementRangeVerifierAdapter* verifier_;
    Axis::AxisSynchronousMotionReferenceCounter* counter_;
    Physics::MovementValues lastMovementValues_;
    bool limitBroken_ = false;
    std::atomic<bool> homed_{false};
    std::atomic<unsigned int> iecId_{0};
};

} // namespace RefValueChain
