/*
 * Replaces the part of an axis that manages its jobs, so that the device-bound part can be tested
 * without real jobs or motion. The values it reports as verified come from one public field that
 * the test writes. Cyclic calculation, job starts, terminations and limit changes do nothing by
 * default, so the order and arguments of these calls are what a test checks through expectations.
 * State getters are independent of those commands and keep their defaults until the test gives
 * them an action.
 */
#pragma once

#include "RefValueChain/Axis/AxisMotionCoordinatorIf.hpp"

#include <gmock/gmock.h>

namespace Fakes {

// The job half of a drive-bound axis. By default it reports the public
// `verifiedMovementValues`, a linear axis without limits, and every position inside the
// movement range; a set-position shift comes back unchanged.
class FakeAxisMotionCoordinator : public RefValueChain::AxisMotionCoordinatorIf {
public:
    FakeAxisMotionCoordinator();
    ~FakeAxisMotionCoordinator() override;

    // The sole source of getVerifiedMovementValuesForAxis by default. None of the mocked commands
    // writes it, so a test that simulates a cycle changes it itself, between calls or in an
    // action.
    RefValueChain::Physics::MovementValues verifiedMovementValues;

    using MovementValues = RefValueChain::Physics::MovementValues;
    using Result = Cds::MotionInterfaceResults::Type;
    using Source = Cds::MotionInterfaceErrorSource::Type;

    MOCK_METHOD(void, prepareForDeletion, (), (override));
    // Has no default action, so the verified values stand still however often it is called. A test
    // that wants motion adds to verifiedMovementValues.position in an action here.
    MOCK_METHOD(void, performCyclicCalculationByActiveCommunication, (double, unsigned int), (override));
    MOCK_METHOD(void, recalculateLastCycleByActiveCommunication, (double, unsigned int), (override));
    MOCK_METHOD(double, getPositionChangeSeenByAxis, (), (const, override));
    MOCK_METHOD(double, getPositionChangeSeenByDrive, (), (const, override));
    MOCK_METHOD(void, reactToUnintendedNoActiveCommunication, (), (override));
    MOCK_METHOD(void, resetVelocityAndAcceleration, (), (override));
    MOCK_METHOD(void, freezePositionWhenNoActiveCommunication, (), (override));
    MOCK_METHOD(void, resetSetposMarker, (), (override));
    MOCK_METHOD(void, resetModuloOverflowOccuredInThisCycleFlag, (), (override));
    // The fake takes no ownership of the job and does not remember it: getActiveJob and
    // getSubsequentJob stay null, and getNumberOfBufferedJobs stays 0.
    MOCK_METHOD(void, startJob, (RefValueChain::MotionJobIf*, RefValueChain::Axis::BufferMode::Type, double),
                (override));
    MOCK_METHOD(void, abortWithDefaultHoldJob, (), (override));
    MOCK_METHOD(void, setErrorStopJobToDoneAndActivateIdleJob, (), (override));
    // Ends nothing by default: if a test has made getActiveJob return a job, it goes on returning
    // it after this call until the test changes that action.
    MOCK_METHOD(void, terminateJobChain, (const MovementValues&, bool, Result, Source), (override));
    MOCK_METHOD(void, terminateJobChainAndAddErrorJob, (const MovementValues&, Result, Source), (override));
    // The values handed over are dropped by default, as in the three methods below, and do not
    // appear in verifiedMovementValues. A test that needs the round trip stores them there in its
    // action.
    MOCK_METHOD(void, takeNewDeviceMovementValues, (MovementValues), (override));
    MOCK_METHOD(void, takeNewFeedbackMovementValues, (const MovementValues&), (override));
    MOCK_METHOD(void, checkAndTakeNewPosition, (double), (override));
    MOCK_METHOD(void, checkAndTakeCurrentMovementValues, (), (override));
    // Not const, unlike isActiveJobDifferentToIdleJob, and set separately from it: both are false
    // by default, and a test that simulates a running job sets whichever the code under test asks.
    MOCK_METHOD(bool, jobOnAxisIsActive, (), (override));
    MOCK_METHOD(bool, isActiveJobDifferentToIdleJob, (), (const, override));
    MOCK_METHOD(RefValueChain::MotionJobIf*, getActiveJob, (), (const, override));
    MOCK_METHOD(bool, isSubsequentJobDifferentToIdleJob, (), (const, override));
    MOCK_METHOD(RefValueChain::MotionJobIf*, getSubsequentJob, (), (const, override));
    MOCK_METHOD(void, startSuperimposedJob, (RefValueChain::MotionJobIf*), (override));
    MOCK_METHOD(RefValueChain::MotionJobIf*, getSuperimposedJob, (), (const, override));
    MOCK_METHOD(double, getSuperimposedCoveredDistance, (), (const, override));
    MOCK_METHOD(void, startPhasingJob, (RefValueChain::MotionJobIf*, RefValueChain::AxisIf*), (override));
    MOCK_METHOD(double, getAbsolutePhaseShift, (), (const, override));
    MOCK_METHOD(bool, isModulo, (), (const, override));
    MOCK_METHOD(double, getModuloPeriod, (), (const, override));
    MOCK_METHOD(double, getEquivalentSetposIntoModuloRange, (double), (const, override));
    // Unlike getEquivalentSetposIntoModuloRange, which returns its argument, this has no action
    // from the constructor: for 370.0 the former gives 370.0 and this one 0.0.
    MOCK_METHOD(double, getEquivalentPositionInModuloRange, (double), (const, override));
    MOCK_METHOD(double, convertLinearPositionToCurrentLimitType, (double), (const, override));
    MOCK_METHOD(double, convertCurrentLimitTypePositionToLinear, (double), (const, override));
    MOCK_METHOD(bool, isHomed, (), (const, override));
    MOCK_METHOD(void, setHomedState, (bool), (override));
    // Returns a reference, for which gMock has no built-in default, so the constructor's action is
    // required. The reference stays bound to the field and shows later writes to it.
    MOCK_METHOD(const MovementValues&, getVerifiedMovementValuesForAxis, (), (const, override));
    // Returns by value and is not tied to the field: a value-initialized object comes back unless
    // the test sets an action.
    MOCK_METHOD(MovementValues, getVerifiedMovementValuesOfPositions, (), (const, override));
    MOCK_METHOD(MovementValues, getSuperimposedMovementValues, (), (const, override));
    MOCK_METHOD(bool, isAxisLinearOrPositionInsideModuloRange, (double), (const, override));
    // False by default, which agrees with the limit type the constructor reports, a linear range
    // without limits.
    MOCK_METHOD(bool, isTargetPositionOutsideLimits, (double), (const, override));
    MOCK_METHOD(void, setRelativePosition, (double), (override));
    MOCK_METHOD(double, getModuloOverflowHeight, (), (const, override));
    // Does not change what the limit getters report: the type stays linear without limits and both
    // direction limits stay 0.0, whatever was passed in.
    MOCK_METHOD(void, activateMovementLimits, (RefValueChain::MovementLimitType::Type, double, double), (override));
    MOCK_METHOD(RefValueChain::MovementLimitType::Type, getMovementLimitType, (), (const, override));
    MOCK_METHOD(double, getNegativeDirectionLimit, (), (const, override));
    MOCK_METHOD(double, getPositiveDirectionLimit, (), (const, override));
    MOCK_METHOD(int, getNumberOfBufferedJobs, (), (const, override));
    MOCK_METHOD(bool, islimitbroken, (), (const, override));
    MOCK_METHOD(void, setErrorStopRamp, (double, double), (override));
    MOCK_METHOD(double, getErrorStopDeceleration, (), (const, override));
    MOCK_METHOD(double, getErrorStopJerk, (), (const, override));
    // Does not raise a counter in the fake: isAnyStopJobFbExecuteFlagActive stays false after it,
    // so a test sets that getter itself to simulate a stop job still held.
    MOCK_METHOD(void, addStopJobFbExecuteFlag, (), (override));
    MOCK_METHOD(void, removeAddStopJobFbExecuteFlag, (), (override));
    MOCK_METHOD(bool, isAnyStopJobFbExecuteFlagActive, (), (const, override));
    MOCK_METHOD(void, registerSynchronousMotion, (RefValueChain::Axis::FollowType), (override));
    MOCK_METHOD(void, deregisterSynchronousMotion, (RefValueChain::Axis::FollowType), (override));
    MOCK_METHOD(unsigned int, getNumberOfRegisteredSynchronousMotion, (), (const, override));
    MOCK_METHOD(void, immediatePrepareAndChangeToSubsequentJob, (double, unsigned int), (override));
    MOCK_METHOD(void, setIecId, (unsigned int), (override));
    MOCK_METHOD(void, terminateJobsFollowingMaster,
                (const RefValueChain::AxisIf&, const char*, Cds::MotionInterfaceResults::Type), (override));
    // The argument is an in-out parameter. With no action it is left as the caller passed it, so
    // the caller goes on with unadapted values; a test changes them through SetArgReferee<0>.
    MOCK_METHOD(void, adaptMovementValuesOfActiveJob, (MovementValues&), (override));
    MOCK_METHOD(void, setInitialPosition, (double), (override));
    MOCK_METHOD(void, setIdleJobToCsp, (), (override));
    // Stays false whatever the disconnect and reset methods below are told, since they share no
    // state with it.
    MOCK_METHOD(bool, isMasterAsSeenBySlaveGeneratorActive, (), (override));
    MOCK_METHOD(void, disconnectMasterAsSeenBySlaveGeneratorFromMaster, (), (override));
    MOCK_METHOD(void, resetMasterAsSeenBySlaveToInternalGenerator, (), (override));
    MOCK_METHOD(void, setStateOfIdleJob, (RefValueChain::Axis::PlcOpen::State::Type), (override));
    MOCK_METHOD(void, resetStopJobFbExecuteFlagCounter, (), (override));
    MOCK_METHOD(void, updateCycleTime, (), (override));
};

} // namespace Fakes
