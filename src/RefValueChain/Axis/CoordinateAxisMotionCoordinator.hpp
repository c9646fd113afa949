#pragma once

#include "RefValueChain/Axis/AxisMotionCoordinatorIf.hpp"
#include "RefValueChain/Axis/MovementValuesDeliverer.hpp"
#include "RefValueChain/Axis/PositionInMovementRangeVerifierAdapter.hpp"
#include "RefValueChain/Jobs/DefaultErrorStopJob.hpp"
#include "RefValueChain/Jobs/DefaultHoldStopJob.hpp"
#include "RefValueChain/Jobs/IdleJob.hpp"
#include "RefValueChain/MasterAsSeenBySlave/MasterAsSeenBySlaveGenerator.hpp"

#include <cstdint>
#include <memory>

namespace RefValueChain {

class AxisInternalContextIf;
class RefValueChainFacadeIf;

namespace Axis {
class AxisSynchronousMotionReferenceCounter;
class JobExecuteCommandRefCounter;
} // namespace Axis

// The motion coordinator of a coordinate axis. It owns the main job chain, a second chain
// for superimposed jobs, the axis's own hold and error stop, and the axis's range
// verifier. Once per cycle it lets the main chain and then the superimposed chain
// calculate, folds superimposed motion into the main chain where jobs end or change their
// operation mode, checks limits on the sum of both, divides a modulo wrap between the
// chains, ends phasing whose cam has gone, and moves the PLCopen state to the one the jobs
// ask for.
//
// The axis always reports main plus superimposed position: every operation here that moves
// the superimposed offset keeps that sum.
//
// No lock of its own: the cyclic operations run while the internal context holds the axis
// lock; the PLC operations that change the chains, the range or the error-stop ramp take
// the same (recursive) lock. Nothing is allocated after construction: the superimposed
// chain and the master-as-seen-by-slave generator with its phasing chain are members.
class CoordinateAxisMotionCoordinator final : public virtual AxisMotionCoordinatorIf {
public:
    // Two doubles closer than this count as equal (the spacing of doubles at 1.0).
    static constexpr double Epsilon = 2.220446049250313e-16;
    // Passes of one chain in one cycle before its calculation counts as stuck.
    static constexpr int MaximumPassesPerCycle = 11;

    // Takes ownership of the verifier, both counters and the main deliverer. The main
    // deliverer's idle job belongs to the caller and must outlive the coordinator. The
    // axis's own master-as-seen-by-slave generator is built here, over the main chain.
    CoordinateAxisMotionCoordinator(RefValueChainFacadeIf& facade, AxisInternalContextIf& context,
                                    PositionInMovementRangeVerifierAdapter* verifier,
                                    Axis::AxisSynchronousMotionReferenceCounter* synchronousMotionCounter,
                                    Axis::JobExecuteCommandRefCounter* jobExecuteCommandCounter,
                                    MovementValuesDeliverer* mainDeliverer);
    CoordinateAxisMotionCoordinator(const CoordinateAxisMotionCoordinator&) = delete;
    CoordinateAxisMotionCoordinator& operator=(const CoordinateAxisMotionCoordinator&) = delete;
    ~CoordinateAxisMotionCoordinator() override;

    // Cycle.
    void performCyclicCalculationByActiveCommunication(double cycleTime, unsigned int cycleCounter) override;
    void recalculateLastCycleByActiveCommunication(double cycleTime, unsigned int cycleCounter) override;
    void checkAndTakeCurrentMovementValues() override;

    // Ends the jobs of every chain of the axis: main and superimposed jobs end with 28 and
    // are marked for deletion, phasing jobs are released.
    void prepareForDeletion() override;
    double getPositionChangeSeenByAxis() const override;
    double getPositionChangeSeenByDrive() const override;
    void reactToUnintendedNoActiveCommunication() override;
    void resetVelocityAndAcceleration() override;
    void freezePositionWhenNoActiveCommunication() override;
    void resetSetposMarker() override;
    void resetModuloOverflowOccuredInThisCycleFlag() override;

    // Jobs.
    void startJob(MotionJobIf* job, Axis::BufferMode::Type bufferMode, double masterStartPosition) override;
    // Nothing happens while the hold job, or another stop job, is already in the main
    // chain: it holds the axis there already.
    void abortWithDefaultHoldJob() override;
    void setErrorStopJobToDoneAndActivateIdleJob() override;
    void terminateJobChain(const Physics::MovementValues& values, bool withError,
                           Cds::MotionInterfaceResults::Type result,
                           Cds::MotionInterfaceErrorSource::Type source) override;
    void terminateJobChainAndAddErrorJob(const Physics::MovementValues& values,
                                         Cds::MotionInterfaceResults::Type result,
                                         Cds::MotionInterfaceErrorSource::Type source) override;
    bool jobOnAxisIsActive() override;
    bool isActiveJobDifferentToIdleJob() const override;
    MotionJobIf* getActiveJob() const override;
    bool isSubsequentJobDifferentToIdleJob() const override;
    MotionJobIf* getSubsequentJob() const override;
    // Only a superimposed job (type 6) is taken; any other kind is refused with
    // AxisException_InvalidJobReference (19) before anything changes.
    void startSuperimposedJob(MotionJobIf* job) override;
    MotionJobIf* getSuperimposedJob() const override;
    double getSuperimposedCoveredDistance() const override;
    void startPhasingJob(MotionJobIf* job, AxisIf* master) override;
    double getAbsolutePhaseShift() const override;
    int getNumberOfBufferedJobs() const override;
    void immediatePrepareAndChangeToSubsequentJob(double cycleTime, unsigned int cycleCounter) override;
    // Not while a superimposed move runs: the start of the job withdrawn may have sent it on
    // its way into the main chain.
    bool resumeActiveJob(MotionJobIf* active, MotionJobIf* withdrawn) override;
    void setIdleJobToCsp() override;
    void setStateOfIdleJob(Axis::PlcOpen::State::Type state) override;

    // Movement values from outside the job chains.
    void takeNewDeviceMovementValues(Physics::MovementValues values) override;
    void takeNewFeedbackMovementValues(const Physics::MovementValues& values) override;
    void checkAndTakeNewPosition(double position) override;
    void adaptMovementValuesOfActiveJob(Physics::MovementValues& values) override;
    void setInitialPosition(double position) override;
    void setRelativePosition(double shift) override;

    // Range.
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
    double getModuloOverflowHeight() const override;
    void activateMovementLimits(MovementLimitType::Type type, double a, double b) override;
    MovementLimitType::Type getMovementLimitType() const override;
    double getNegativeDirectionLimit() const override;
    double getPositiveDirectionLimit() const override;
    bool islimitbroken() const override;

    // Error stop and counters.
    void setErrorStopRamp(double deceleration, double jerk) override;
    double getErrorStopDeceleration() const override;
    double getErrorStopJerk() const override;
    void addStopJobFbExecuteFlag() override;
    void removeAddStopJobFbExecuteFlag() override;
    bool isAnyStopJobFbExecuteFlagActive() const override;
    void resetStopJobFbExecuteFlagCounter() override;
    void registerSynchronousMotion(Axis::FollowType followType) override;
    void deregisterSynchronousMotion(Axis::FollowType followType) override;
    unsigned int getNumberOfRegisteredSynchronousMotion() const override;

    // Master-as-seen-by-slave generator.
    bool isMasterAsSeenBySlaveGeneratorActive() override;
    void disconnectMasterAsSeenBySlaveGeneratorFromMaster() override;
    void resetMasterAsSeenBySlaveToInternalGenerator() override;

    void setIecId(unsigned int iecId) override;
    void updateCycleTime() override;
    void terminateJobsFollowingMaster(const AxisIf& master, const char* what,
                                      Cds::MotionInterfaceResults::Type code) override;
    // The axis works with another drive from now on (connected, or the stand-by drive for
    // one let go of): the jobs of the main chain and the axis's own error stop are handed it,
    // so that none of them reaches a drive the axis no longer holds. Under the axis lock.
    void handDriveToJobs(DeviceAPI::Drives::MotionJobSpecificDriveIf& drive);

    // Superimposed chain on its own.
    void resetSuperimposingAxis();
    bool isOnlySuperimposedActive() const;
    bool hasSuperimposedFinishedAndStateChangeIsNecesssary() const;

    // For the owner and the tests.
    MovementValuesDeliverer& getMainDeliverer() const noexcept { return *mainDeliverer_; }
    MovementValuesDeliverer& getSuperimposedDeliverer() noexcept { return superimposedDeliverer_; }
    DefaultErrorStopJob& getDefaultErrorStopJob() noexcept { return errorStopJob_; }
    DefaultHoldStopJob& getDefaultHoldStopJob() noexcept { return holdStopJob_; }
    MasterAsSeenBySlaveGeneratorIf* getCurrentGenerator() const noexcept { return currentGenerator_; }
    MasterAsSeenBySlaveGenerator& getInternalGenerator() noexcept { return internalGenerator_; }
    bool isFusePending() const noexcept { return fusePending_; }

private:
    // A started cam follows the axis's own view of its master, or a logical encoder's.
    void connectCamToMasterView(MotionJobIf& job);
    static bool chainHoldsJob(const MovementValuesDeliverer& deliverer);
    // A stop job (or hold job) is the main chain's active or next job.
    bool isStopJobInMainChain() const;
    bool isMainActiveJobIdle() const;

    void calculateMainMovementValues(std::uint32_t cycleCounter);
    void fuseSuperimposeIntoMainMovementValuesIfNeccessary(MotionJobIf* previousActiveJob);
    void fuseSuperimposedIntoMainJob();
    // After a main pass: superimposed values held for a preparation went into the prepared
    // job (the superimposed move ends) or were dropped with a refused one (it goes on).
    void settleFusionAwaitingPreparation();
    void endSuperimposedMotionFusedIntoMainChain();
    void calculateSuperimposedMovementValues(std::uint32_t cycleCounter);
    bool isSuperimposedRestCycleWithoutEffect();
    void finalizeSuperimposedCalculation(MotionJobIf* previousActiveJob);
    void handlePossibleModuloOverflow(double mainSnapshotPosition);
    void changeAxisStateIfNecessary();
    [[noreturn]] void throwCalculationDoesNotEnd() const;

    // The parts handed over by the owner come first, so they are destroyed last: the
    // superimposed chain, the generator's phasing chain and the stop jobs refer to the
    // main chain's bus and counters until they are gone themselves. Adopted only at the end
    // of the constructor; until then a failed construction leaves them with the caller.
    std::unique_ptr<Axis::JobExecuteCommandRefCounter> jobExecuteCommandCounter_;
    std::unique_ptr<Axis::AxisSynchronousMotionReferenceCounter> synchronousMotionCounter_;
    std::unique_ptr<PositionInMovementRangeVerifierAdapter> verifier_;
    std::unique_ptr<MovementValuesDeliverer> mainDeliverer_;
    RefValueChainFacadeIf& facade_;
    AxisInternalContextIf& context_;
    // The verifier's values at the end of the last calculated cycle; the recalculation
    // starts from them. The same with the velocity and acceleration at which their positions
    // moved then.
    Physics::MovementValues currentMovementValues_;
    Physics::MovementValues currentMovementValuesOfPositions_;
    // Both as the cycle now calculated found them: what a recalculation of it starts from.
    Physics::MovementValues handedOutBeforeThisCycle_;
    Physics::MovementValues handedOutBeforeThisCycleOfPositions_;
    // The values the chains' jobs handed out, as the verifier took them in the last
    // calculated cycle, and the same with the velocity and acceleration their positions
    // move at.
    Physics::MovementValues takenFromTheChains_;
    Physics::MovementValues motionOfPositions_;
    bool limitBroken_ = false;
    PositionInMovementRangeVerifierAdapter superimposedVerifier_;
    IdleJob superimposedIdleJob_;
    MovementValuesDeliverer superimposedDeliverer_;
    // The superimposed chain's values at the start of the cycle's superimposed calculation.
    Physics::MovementValues superimposedSnapshot_;
    double superimposedCoveredDistance_ = 0.0;
    // The superimposed motion is folded into the main chain after the next main pass.
    bool fusePending_ = false;
    PositionInMovementRangeVerifierAdapter generatorVerifier_;
    MasterAsSeenBySlaveGenerator internalGenerator_;
    // The internal generator, or the generator of a logical encoder that is the master of
    // the running cam. Never null.
    MasterAsSeenBySlaveGeneratorIf* currentGenerator_;
    // Both stops carry their algorithm in their own algorithm area, so an error stop never
    // needs the job pool.
    DefaultHoldStopJob holdStopJob_;
    DefaultErrorStopJob errorStopJob_;
    std::uint32_t iecId_ = 0;
};

} // namespace RefValueChain
