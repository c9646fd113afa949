#pragma once

#include "RefValueChain/Axis/AxisDeletionReactionIf.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/Axis/MovementValuesDeliverer.hpp"
#include "RefValueChain/Jobs/IdleJob.hpp"
#include "RefValueChain/MasterAsSeenBySlave/MasterAsSeenBySlaveGeneratorIf.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"
#include "Util/Handle.hpp"
#include "Util/WrappingCount.hpp"

#include <atomic>
#include <cstdint>

namespace MotionBus {
class BusIf;
}
namespace Os {
class MutexIf;
class OsFacadeIf;
} // namespace Os

namespace RefValueChain {

class PositionInMovementRangeVerifierAdapter;

namespace Axis {
class AxisStateMachine;
class AxisSynchronousMotionReferenceCounter;
class JobExecuteCommandRefCounter;
} // namespace Axis

// An axis without a device: a virtual master that other axes follow. Its position is what
// the PLC's position settings make it; once connected to a master axis it moves with that
// master plus the phase shift of the phasing jobs that its followers run in it. So it is
// both an axis (listed, queried and deleted like any) and the view of the master that all
// its cam followers share. It is always powered and homed and never in error; everything
// that needs a drive, a job chain, power or error handling is refused.
//
// Once an absolute follower follows it, no further follower is accepted; while any
// follower is registered, its master and its movement range stay as they are.
//
// "LogicalEncoder-lock" (recursive) keeps the motion task's calculation and the PLC's
// changes (master, position, range, followers, phasing jobs) apart. The calculation gives it
// while its master calculates: the master's calculation holds the master's own lock and may
// reach this encoder again under it (a group whose master the encoder is, calculated by its
// slave), so the encoder's lock comes after its master's, whatever the axes were to the
// encoder before. Once the encoder's values of a cycle are handed out, a later call in that
// cycle takes no lock at all. The calculation allocates nothing.
class LogicalEncoder : public AxisIf, public MasterAsSeenBySlaveGeneratorIf, public AxisDeletionReactionIf {
public:
    // Passes of the phasing chain in one cycle before its calculation counts as stuck.
    static constexpr int MaximumPassesPerCycle = 11;
    // How far connectToMaster follows a chain of logical encoders looking for itself.
    static constexpr int LongestMasterChain = 1024;

    // Takes ownership of the state machine, the verifier and both counters (also when the
    // constructor throws). A null state machine throws AxisException "Logical encoder cannot
    // be initialized properly".
    LogicalEncoder(Os::OsFacadeIf& os, Axis::AxisStateMachine* stateMachine,
                   PositionInMovementRangeVerifierAdapter* verifier,
                   Axis::AxisSynchronousMotionReferenceCounter* syncCounter,
                   Axis::JobExecuteCommandRefCounter* jobCounter, const MotionBus::BusIf& bus);
    LogicalEncoder(const LogicalEncoder&) = delete;
    LogicalEncoder& operator=(const LogicalEncoder&) = delete;
    ~LogicalEncoder() override;

    // RefChainElementIf
    void performCyclicCalculation(double cycleTime, unsigned int cycleCounter) override;
    const double& getCurrentPosition() const override;
    const double& getCurrentVelocity() const override;
    const double& getCurrentAcceleration() const override;
    const Physics::MovementValues& getCurrentMovementValues() const override;
    Physics::MovementValues getCurrentMovementValuesOfPositions() const override;
    bool areMovementValuesValid() const override;
    Physics::MovementValues getSuperimposedMovementValues() const override;
    double getPositionChangeSeenByAxis() const override;
    double getPositionDifferenceInLastRealTimeCycle() const override;

    // AxisIf
    // The cycle whose values the encoder's record carries (see calculatedCycle_).
    std::uint64_t getLastCalculatedCycle() const override;
    double getVelocityBeforeLastCalculatedCycle() const override;
    // Ends the phasing jobs and releases them for deletion.
    void prepareForDeletion() override;
    void setErrorStopRamp(double deceleration, double jerk) override;
    Axis::PlcOpen::State::Type getCurrentStateEnum() const override;
    double getErrorStopDeceleration() const override;
    double getErrorStopJerk() const override;
    void startJob(MotionJobIf* job, Axis::BufferMode::Type bufferMode, double masterStartPosition) override;
    bool isActiveJobDifferentToIdleJob() const override;
    MotionJobIf* getActiveJob() const override;
    // False: the encoder has no job chain.
    bool isSubsequentJobDifferentToIdleJob() const override;
    MotionJobIf* getSubsequentJob() const override;
    void startSuperimposedJob(MotionJobIf* job) override;
    double getSuperimposedCoveredDistance() const override;
    MotionJobIf* getSuperimposedJob() const override;
    void startPhasingJob(MotionJobIf* job, AxisIf* master) override;
    double getAbsolutePhaseShift() const override;
    void setHomed(double position) override;
    void setRelativePosition(double distance) override;
    void setAbsolutePosition(double position, bool homed) override;
    bool isAxisLinearOrPositionInsideModuloRange(double position) const override;
    bool isTargetPositionOutsideLimits(double position) const override;
    bool getPowerStatus() override;
    Cds::MotionInterfaceResults::Type getPowerError() override;
    void setPowerState(bool on) override;
    void startReset() override;
    Axis::PlcLibDefined::ResetState::Type getResetState() override;
    void triggerExternalError(const char* message, Cds::MotionInterfaceResults::Type result,
                              Cds::MotionInterfaceErrorSource::Type source) override;
    void addMovementLock() override;
    void removeMovementLock() override;
    bool isHomed() const override;
    void setHomedState(bool homed) override;
    bool isCommunicationActive() override;
    void setMovementRangeLinearWithoutLimits() override;
    void setMovementRangeWithModuloPeriod(double period) override;
    bool isModulo() const override;
    double getModuloPeriod() const override;
    void setMovementRangeLinearWithLimits(double negativeLimit, double positiveLimit) override;
    void immediatePrepareAndChangeToSubsequentJob(double cycleTime, unsigned int cycleCounter) override;
    MovementLimitType::Type getMovementLimitType() const override;
    double getNegativeDirectionLimit() const override;
    double getPositiveDirectionLimit() const override;
    void connectDevice(DeviceAPI::AxisSpecificDeviceIf* device, unsigned int deviceHandle) override;
    void disconnectDevice() override;
    unsigned int getConnectedDeviceHandle() const override;
    void setBus(MotionBus::BusIf* bus) override;
    double convertLinearPositionToCurrentLimitType(double position) const override;
    double convertCurrentLimitTypePositionToLinear(double position) const override;
    Axes::Type getMotionInterfaceType() override;
    // No follower after an absolute one.
    void registerSynchronousMotion(Axis::FollowType followType) override;
    void deregisterSynchronousMotion(Axis::FollowType followType) override;
    unsigned int getNumberOfRegisteredSynchronousMotion() const override;
    Cds::MotionInterfaceResults::Type getAxisErrorID() override;
    Cds::MotionInterfaceErrorSource::Type getAxisErrorSource() override;
    void showAxisInformation() const override;
    void setIecId(unsigned int iecId) override;
    OperationMode::Type getOperationMode() const override;
    bool isAxisDeviceConnected() const override;
    DeviceAPI::AxisSpecificDeviceIf* getConnectedDevice() override;
    void startAdditionalAction(AdditionalActionParameters* parameters) override;

    // MasterAsSeenBySlaveGeneratorIf
    // Refused, and nothing changes: while followers are registered (95); a null master
    // (28); the encoder itself, or a master that leads back to it through logical encoders
    // (123). Otherwise the encoder takes the master's values at once and its phasing jobs
    // end. Counter, scaling and offset are not used.
    void connectToMaster(AxisIf* master, unsigned int cycleCounter, double scaling, double offset) override;
    void disconnectFromMaster() override;
    // A position outside the modulo range, or no finite number, is refused with
    // AxisException_PositionOutsideLimits (5).
    void setAbsolutePosition(double position) override;
    void updateCycle(double cycleTime, unsigned int cycleCounter) override;
    void setMasterScalingAndUpdateCycle(double cycleTime, unsigned int cycleCounter, double scaling) override;
    void setMasterScalingAndRecalculate(double scaling, double masterPosition) override;
    void startPhasingJob(MotionJobIf* job) override;
    void resetPhasingCalculator() override;
    void terminatePhasingJobs(bool error, Cds::MotionInterfaceResults::Type result) override;
    bool isPhasingActive() const override;
    bool isMovingForward() override;
    Physics::MovementValues getPhasingMovementValues() const override;
    double getMovementDistanceLastCycle() const override;
    bool isConnectedToSameMaster(AxisIf* master) const override;
    void resetMasterAsSeenBySlaveToMasterValues(double scaling, double offset, unsigned int cycleCounter) override;
    bool isPreviousConnectedJobAborted() const override;
    void setPreviousJobAbortedFlag(bool aborted) override;
    void setMasterScaling(double scaling) override;
    double getMasterScaling() const override;
    double getMasterOffset() const override;

    // AxisDeletionReactionIf: the master being deleted is let go (the encoder rests where it
    // is, in Standstill, reporting no movement, and its phasing jobs end with 25), whatever
    // followers it has; the kernel ends those as for a deleted master.
    void reactOnDeletionOfAxis(const AxisIf& deletedAxis) override;

    // Refused while followers are registered (95); nothing happens without master. Without
    // its master the encoder rests where it is and reports no movement.
    void disconnectLogicalEncoderFromMaster();
    void reactOnPlcApplicationStop(Util::Handle<AxisIf> handle);
    void setCycleTime(double cycleTime);
    // Runs the phasing chain for the cycle and returns how far the phase shift moved.
    double calculatePhasingDistanceThisCycle(double cycleTime, unsigned int cycleCounter);
    // "LogicalEncoder-lock"; a failure throws AxisException_MovementChangeLock.
    void takeMovementValuesChangeLock();
    void giveMovementValuesChangeLock();
    void setRelativePositionWithoutLock(double distance);

    // Null while not connected.
    AxisIf* getMasterAxis() const noexcept { return master_.load(); }
    MovementValuesDeliverer& getPhasingDeliverer() noexcept { return phasingDeliverer_; }

private:
    class Lock;

    unsigned int iecId() const noexcept { return iecId_.load(std::memory_order_relaxed); }
    void refuseWhileFollowed(const char* message) const;
    void refuseCascading(AxisIf* master) const;
    // The calculation under the lock, once the master (null: none) calculated its cycle.
    void calculateCycle(double cycleTime, unsigned int cycleCounter, const AxisIf* calculatedMaster);
    void letGoOfMaster(Cds::MotionInterfaceResults::Type result, bool withError);

    Axis::AxisStateMachine* stateMachine_;
    Os::OsFacadeIf& os_;
    Os::MutexIf* lock_ = nullptr;
    std::atomic<AxisIf*> master_{nullptr};
    PositionInMovementRangeVerifierAdapter* verifier_;
    Axis::AxisSynchronousMotionReferenceCounter* syncCounter_;
    Axis::JobExecuteCommandRefCounter* jobCounter_;
    Physics::MovementValues movementValues_;
    std::atomic<unsigned int> iecId_{0};
    Cds::MotionInterfaceResults::Type axisErrorId_ = Cds::MotionInterfaceResults::NoError;
    Cds::MotionInterfaceErrorSource::Type axisErrorSource_ = Cds::MotionInterfaceErrorSource::NoErrorSource;
    IdleJob phasingIdleJob_;
    MovementValuesDeliverer phasingDeliverer_;
    double phasingPositionBeforeCycle_ = 0.0;
    bool previousConnectedJobAborted_ = false;
    // Set while the motion task calculates the encoder: a master that follows the encoder
    // itself reaches it again inside its own calculation and must not recurse.
    std::atomic<bool> calculating_{false};
    // The cycle whose values the reported record carries: one the encoder calculated, or
    // its master's at the connection. None for a new encoder's record and once its master
    // let go of it: a record no cycle stamped names no cycle, not even 0 once the counter
    // has wrapped. Read without the lock.
    std::atomic<std::uint64_t> calculatedCycle_{Util::NoCountYet};
    // The velocity the record carried when the calculation of calculatedCycle_ began, kept
    // at every calculation (one that does not end in a calculated cycle leaves the record as
    // it found it). Motion task only.
    double velocityBeforeLastCalculatedCycle_ = 0.0;
    bool velocityBeforeKept_ = false;
};

} // namespace RefValueChain
