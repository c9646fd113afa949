/*
 * Lets a test script and check a motion job's calls one by one through gmock. Most setters are
 * only recorded and do not feed the matching getters, so a test that needs a job to remember
 * something has to add the action itself. The real state is limited to two public fields, which
 * the default actions installed by the constructor read and write.
 */
#pragma once

#include "RefValueChain/Jobs/MotionJobIf.hpp"

#include <gmock/gmock.h>

namespace Fakes {

// A motion job. By default its movement values are the public `movementValues`, a step
// calculates the cycle and stays the active job, and the job is blocked from deletion (in
// a chain) as a real job is: from being scheduled or blocked until it is unblocked.
class FakeMotionJob : public RefValueChain::MotionJobIf {
public:
    // Installs defaults with ON_CALL only, so it expects nothing. A later ON_CALL or EXPECT_CALL
    // action of the test takes precedence, because gmock tries the newest first.
    FakeMotionJob();
    ~FakeMotionJob() override;

    // getMovementValues() returns a reference to this field, so a change takes effect at once,
    // without a new action.
    RefValueChain::Physics::MovementValues movementValues;
    // Set by blockDeletion, setJobAsScheduledToBeExecuted and continueExecuting, and cleared by
    // unblockDeletion. It is a flag and not a count: after two blocks, one unblock makes the job
    // deletable again.
    bool deletionBlocked = false;

    using State = RefValueChain::Axis::PlcOpen::State::Type;
    using BufferMode = RefValueChain::Axis::BufferMode::Type;
    using Result = Cds::MotionInterfaceResults::Type;

    // Returns null by default. Code that builds an algorithm in this memory needs an action that
    // supplies a buffer.
    MOCK_METHOD(void*, reserveAndGetMemoryForAlgorithm, (), (override));
    MOCK_METHOD(void, prepareForDeletion, (RefValueChain::MotionJobManagerIf*), (override));
    MOCK_METHOD(void, destroyAndFreeAlgorithm, (), (override));
    // Does not follow setMotionAlgorithm: it returns null until the test scripts it.
    MOCK_METHOD(RefValueChain::MotionAlgorithmIf*, getMotionAlgorithm, (), (override));
    // getMovementValuesOfPositions() below also goes through this mock, so its calls count towards
    // expectations set here and an action set here changes both results.
    MOCK_METHOD(const RefValueChain::Physics::MovementValues&, getMovementValues, (), (const, override));
    // A scripted job's positions move as it says.
    RefValueChain::Physics::MovementValues getMovementValuesOfPositions() const override { return getMovementValues(); }
    // Leaves movementValues as it is unless the test adds an action.
    MOCK_METHOD(void, forceMovementValues, (const RefValueChain::Physics::MovementValues&), (override));
    // No call on the fake moves this state, neither termination nor switchToDoneState. A test that
    // follows a job through its states has to script each value.
    MOCK_METHOD(RefValueChain::JobState::Type, getState, (), (const, override));
    // Reports false by default.
    MOCK_METHOD(bool, switchToDoneState, (), (override));
    // Independent of setTargetPlcState, which is only recorded.
    MOCK_METHOD(State, getTargetPlcState, (), (const, override));
    MOCK_METHOD(bool, hasFixedTargetPlcState, (), (const, override));
    MOCK_METHOD(bool, needsHomedAxis, (), (const, override));
    MOCK_METHOD(bool, isNoReactiveStopMovement, (), (const, override));
    MOCK_METHOD(bool, isSynchronousMovement, (), (const, override));
    MOCK_METHOD(void, disconnectFromMaster, (), (override));
    MOCK_METHOD(bool, checkIfJobTypeIsHoming, (), (const, override));
    MOCK_METHOD(void, prepare,
                (const RefValueChain::Physics::MovementValues&, RefValueChain::PositionInMovementRangeVerifierAdapter&,
                 unsigned int, RefValueChain::MotionJobIf*),
                (override));
    MOCK_METHOD(void, prepareSubsequentJob, (unsigned int), (override));
    // An action set by a test replaces the whole default. It then has to fill the active job
    // pointer itself as well as return the result, or the caller keeps what its pointer held
    // before.
    MOCK_METHOD(bool, performCyclicCalculationAndTraceActiveJob, (unsigned int, RefValueChain::MotionJobIf**),
                (override));
    MOCK_METHOD(void, setMotionAlgorithm, (RefValueChain::MotionAlgorithmIf*), (override));
    MOCK_METHOD(void, setMotionJobSpecificDriveIf, (DeviceAPI::Drives::MotionJobSpecificDriveIf&), (override));
    MOCK_METHOD(void, setTargetPlcState, (State), (override));
    MOCK_METHOD(void, forceTermination, (bool, Result, bool), (override));
    // Does not touch deletionBlocked, so a job that was blocked still reports itself as not
    // deletable after this call.
    MOCK_METHOD(void, forceTerminationAndMarkForDeletion, (bool, Result), (override));
    MOCK_METHOD(void, abortJob, (), (override));
    MOCK_METHOD(void, setMotionJobManager, (RefValueChain::MotionJobManagerIf*), (override));
    MOCK_METHOD(void, setJobAsScheduledToBeExecuted, (), (override));
    MOCK_METHOD(Result, getMotionInterfaceErrorId, (), (const, override));
    // True for a new fake, since nothing has blocked it yet.
    MOCK_METHOD(bool, isNotUsedAndDeletable, (), (override));
    MOCK_METHOD(void, blockDeletion, (), (override));
    MOCK_METHOD(void, unblockDeletion, (), (override));
    MOCK_METHOD(bool, isUserSetPositionAllowed, (), (const, override));
    MOCK_METHOD(void, setPositionRelative, (const double&), (override));
    MOCK_METHOD(void, setPositionAbsolute, (const double&), (override));
    MOCK_METHOD(bool, hasTargetPosition, (), (override));
    MOCK_METHOD(double, getTargetPosition, (), (override));
    MOCK_METHOD(void, setBufferMode, (BufferMode), (override));
    // Not linked to setBufferMode or to the mode passed to appendToJobChain.
    MOCK_METHOD(BufferMode, getBufferMode, (), (const, override));
    MOCK_METHOD(bool, isAllowedToBeBuffered, (), (const, override));
    MOCK_METHOD(bool, isJobParameterPreventingBuffering, (), (const, override));
    MOCK_METHOD(bool, readyToBeInterruptedBySubsequentJob, (), (const, override));
    MOCK_METHOD(void, prepareToBeTerminatedByBufferedJob, (), (override));
    MOCK_METHOD(void, continueRecursiveLoopCheck, (const RefValueChain::RefChainElementIf*, bool), (const, override));
    MOCK_METHOD(std::uint32_t, getCallbackEventID, (), (const, override));
    MOCK_METHOD(RefValueChain::MotionJobType::Type, getMotionJobType, (), (const, override));
    MOCK_METHOD(unsigned int, getCsxOperationMode, (), (const, override));
    MOCK_METHOD(void, checkAndAdaptToOperationModeOfPreviousJobOnAborting, (RefValueChain::MotionJobIf*), (override));
    MOCK_METHOD(void, checkAndAdaptToOperationModeOfPreviousJobOnBuffered, (RefValueChain::MotionJobIf*), (override));
    // False by default, even after the job was scheduled or has run a cyclic step.
    MOCK_METHOD(bool, isActive, (), (const, override));
    MOCK_METHOD(bool, isPrepared, (), (const, override));
    MOCK_METHOD(void, removePreparedFlag, (), (override));
    // Builds no chain: the job passed in is not linked, and getSubsequentJob() still returns null.
    MOCK_METHOD(void, appendToJobChain, (RefValueChain::MotionJobIf*, BufferMode, double), (override));
    MOCK_METHOD(void, setSubsequentJob, (RefValueChain::MotionJobIf*), (override));
    // Has to be scripted together with getConstReferenceToSubsequentJob() when a test needs a
    // chain, as the two mocks share no pointer.
    MOCK_METHOD(RefValueChain::MotionJobIf*, getSubsequentJob, (), (override));
    MOCK_METHOD(void, resetSubsequentJob, (), (override));
    MOCK_METHOD(bool, automaticSwitchToStandstillWhenFinished, (), (const, override));
    MOCK_METHOD(const RefValueChain::MotionJobIf*, getConstReferenceToSubsequentJob, (), (const, override));
    MOCK_METHOD(bool, isChangeToIdleJobImminent, (), (const, override));
    // The pointers are not kept, so getPositionInRangeVerifier() returns null afterwards unless
    // scripted.
    MOCK_METHOD(void, setConnectionToExecutingAxis,
                (RefValueChain::PositionInMovementRangeVerifierAdapter*,
                 RefValueChain::Axis::JobExecuteCommandRefCounter*,
                 RefValueChain::Axis::AxisSynchronousMotionReferenceCounter*, RefValueChain::Axis::AxisStateMachine*),
                (override));
    MOCK_METHOD(RefValueChain::PositionInMovementRangeVerifierAdapter*, getPositionInRangeVerifier, (), (override));
    MOCK_METHOD(int, getNumberOfBufferedJobs, (), (const, override));
    MOCK_METHOD(bool, isNeitherHaltNorIdle, (), (const, override));
    MOCK_METHOD(void, completeHandOver, (), (override));
    // Blocks deletion by default, so a job that was unblocked and then continues is not deletable
    // until the next unblock.
    MOCK_METHOD(void, continueExecuting, (), (override));
    MOCK_METHOD(void, setIecId, (unsigned int), (override));
    MOCK_METHOD(unsigned int, getIecId, (), (const, override));
    MOCK_METHOD(void, setContinuousStallTorqueOfDrive, (double), (override));
    MOCK_METHOD(void, notifyRequestOfStartAtMasterPosition, (double, RefValueChain::MotionJobIf*), (override));
    MOCK_METHOD(void, setCycleTime, (double), (override));
    // Returns 0.0 until scripted, whatever setCycleTime was given. Code that divides by the cycle
    // time needs an action here.
    MOCK_METHOD(double, getCycleTime, (), (const, override));
    MOCK_METHOD(void, startAdditionalActionIfNeeded, (), (override));
    MOCK_METHOD(bool, isJobRequiringAdditionalAction, (), (const, override));
};

} // namespace Fakes
