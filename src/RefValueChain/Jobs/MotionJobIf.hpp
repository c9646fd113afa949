#pragma once

#include "Cds/MotionInterfaceResults.hpp"
#include "RefValueChain/Axis/PlcOpenState.hpp"
#include "RefValueChain/Jobs/BufferMode.hpp"
#include "RefValueChain/Jobs/JobState.hpp"
#include "RefValueChain/Jobs/MotionJobType.hpp"
#include "RefValueChain/Physics/MovementValues.hpp"

#include <cstdint>

namespace DeviceAPI::Drives {
class MotionJobSpecificDriveIf;
}

namespace RefValueChain {

class MotionAlgorithmIf;
class MotionJobManagerIf;
class PositionInMovementRangeVerifierAdapter;
class RefChainElementIf;

namespace Axis {
class AxisStateMachine;
class AxisSynchronousMotionReferenceCounter;
class JobExecuteCommandRefCounter;
} // namespace Axis

// One PLCopen command executed by one axis. A job lives in a slot of the job pool, holds
// its algorithm in place, and is linked to the job that follows it on its axis: the
// active job, at most one buffered job, then the axis's idle job.
class MotionJobIf {
public:
    // The job's one-slot area in which its algorithm is constructed.
    virtual void* reserveAndGetMemoryForAlgorithm() = 0;
    virtual void prepareForDeletion(MotionJobManagerIf* manager) = 0;
    virtual void destroyAndFreeAlgorithm() = 0;
    // Null while the job has none.
    virtual MotionAlgorithmIf* getMotionAlgorithm() = 0;
    virtual const Physics::MovementValues& getMovementValues() const = 0;
    // What a job that takes over from this one starts from: the values handed out, with the
    // velocity and acceleration at which their positions move. The two differ where a move
    // is stretched to whole cycles: it hands out its profile's velocity while its positions
    // move at the stretched one.
    virtual Physics::MovementValues getMovementValuesOfPositions() const = 0;
    virtual void forceMovementValues(const Physics::MovementValues& movementValues) = 0;
    virtual JobState::Type getState() const = 0;
    // True when the job could be switched to done.
    virtual bool switchToDoneState() = 0;
    // The PLCopen state the job wants for its axis.
    virtual Axis::PlcOpen::State::Type getTargetPlcState() const = 0;
    virtual bool hasFixedTargetPlcState() const = 0;
    virtual bool needsHomedAxis() const = 0;
    // False only for the error-stop jobs and the hold-stop job.
    virtual bool isNoReactiveStopMovement() const = 0;
    virtual bool isSynchronousMovement() const = 0;
    virtual void disconnectFromMaster() = 0;
    virtual bool checkIfJobTypeIsHoming() const = 0;
    // Prepares the job to start from the given values.
    virtual void prepare(const Physics::MovementValues& start, PositionInMovementRangeVerifierAdapter& verifier,
                         unsigned int cycleCounter, MotionJobIf* previousJob) = 0;
    virtual void prepareSubsequentJob(unsigned int cycleCounter) = 0;
    // One step: true when this job calculated the cycle (*activeJob then holds the job for
    // the next cycle); false when the chain moved on (*activeJob holds the subsequent job,
    // which the caller steps next within the same cycle).
    virtual bool performCyclicCalculationAndTraceActiveJob(unsigned int cycleCounter, MotionJobIf** activeJob) = 0;
    virtual void setMotionAlgorithm(MotionAlgorithmIf* algorithm) = 0;
    // The drive the job runs on, handed over before every start.
    virtual void setMotionJobSpecificDriveIf(DeviceAPI::Drives::MotionJobSpecificDriveIf& drive) = 0;
    virtual void setTargetPlcState(Axis::PlcOpen::State::Type state) = 0;
    virtual void forceTermination(bool withError, Cds::MotionInterfaceResults::Type result, bool release) = 0;
    virtual void forceTerminationAndMarkForDeletion(bool withError, Cds::MotionInterfaceResults::Type result) = 0;
    virtual void abortJob() = 0;
    virtual void setMotionJobManager(MotionJobManagerIf* manager) = 0;
    virtual void setJobAsScheduledToBeExecuted() = 0;
    virtual Cds::MotionInterfaceResults::Type getMotionInterfaceErrorId() const = 0;
    virtual bool isNotUsedAndDeletable() = 0;
    virtual void blockDeletion() = 0;
    virtual void unblockDeletion() = 0;
    virtual bool isUserSetPositionAllowed() const = 0;
    // Shifts the job's coordinates.
    virtual void setPositionRelative(const double& distance) = 0;
    virtual void setPositionAbsolute(const double& position) = 0;
    virtual bool hasTargetPosition() = 0;
    virtual double getTargetPosition() = 0;
    virtual void setBufferMode(Axis::BufferMode::Type bufferMode) = 0;
    virtual Axis::BufferMode::Type getBufferMode() const = 0;
    virtual bool isAllowedToBeBuffered() const = 0;
    virtual bool isJobParameterPreventingBuffering() const = 0;
    virtual bool readyToBeInterruptedBySubsequentJob() const = 0;
    virtual void prepareToBeTerminatedByBufferedJob() = 0;
    // Part of the check that following jobs form no loop: origin is the element where the
    // check began; with onlyDirectMaster the job compares its own master and goes no
    // further (it was reached as a buffered job).
    virtual void continueRecursiveLoopCheck(const RefChainElementIf* origin, bool onlyDirectMaster) const = 0;
    virtual std::uint32_t getCallbackEventID() const = 0;
    virtual MotionJobType::Type getMotionJobType() const = 0;
    // The cyclic operation mode (an OperationMode value) the job needs of the drive.
    virtual unsigned int getCsxOperationMode() const = 0;
    virtual void checkAndAdaptToOperationModeOfPreviousJobOnAborting(MotionJobIf* previousJob) = 0;
    virtual void checkAndAdaptToOperationModeOfPreviousJobOnBuffered(MotionJobIf* previousJob) = 0;
    virtual bool isActive() const = 0;
    virtual bool isPrepared() const = 0;
    virtual void removePreparedFlag() = 0;
    // Links a new job into the chain by buffer mode; masterStartPosition is used with
    // StartAtMasterPosition only.
    virtual void appendToJobChain(MotionJobIf* newJob, Axis::BufferMode::Type bufferMode,
                                  double masterStartPosition) = 0;
    // Refuses a job whose target PLCopen state may not follow this job's.
    virtual void setSubsequentJob(MotionJobIf* job) = 0;
    // Null when none.
    virtual MotionJobIf* getSubsequentJob() = 0;
    virtual void resetSubsequentJob() = 0;
    virtual bool automaticSwitchToStandstillWhenFinished() const = 0;
    virtual const MotionJobIf* getConstReferenceToSubsequentJob() const = 0;
    virtual bool isChangeToIdleJobImminent() const = 0;
    virtual void setConnectionToExecutingAxis(PositionInMovementRangeVerifierAdapter* verifier,
                                              Axis::JobExecuteCommandRefCounter* jobExecuteCommandCounter,
                                              Axis::AxisSynchronousMotionReferenceCounter* synchronousMotionCounter,
                                              Axis::AxisStateMachine* stateMachine) = 0;
    virtual PositionInMovementRangeVerifierAdapter* getPositionInRangeVerifier() = 0;
    virtual int getNumberOfBufferedJobs() const = 0;
    virtual bool isNeitherHaltNorIdle() const = 0;
    // A job that hands its axis over to the job after it (a step that returns false) keeps
    // what it holds (its place in the pool, its registration with its master, its master's
    // view, its actions to come) until the chain has prepared that job: then the chain has
    // it give all of that back. Does nothing for a job that is not handing over.
    virtual void completeHandOver() = 0;
    // The job after it was refused in its preparation: the job runs on as it ran, holding
    // what it held.
    virtual void continueExecuting() = 0;
    virtual void setIecId(unsigned int iecId) = 0;
    virtual unsigned int getIecId() const = 0;
    // The drive's continuous stall torque in Nm, handed over before every start.
    virtual void setContinuousStallTorqueOfDrive(double torque) = 0;
    virtual void notifyRequestOfStartAtMasterPosition(double masterStartPosition, MotionJobIf* newJob) = 0;
    // In seconds.
    virtual void setCycleTime(double cycleTime) = 0;
    virtual double getCycleTime() const = 0;
    virtual void startAdditionalActionIfNeeded() = 0;
    virtual bool isJobRequiringAdditionalAction() const = 0;

    // The job lives in a pool slot: destruction frees nothing.
    virtual ~MotionJobIf() = default;
};

} // namespace RefValueChain
