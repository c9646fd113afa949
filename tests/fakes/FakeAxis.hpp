/*
 * Replaces an axis by a gMock object whose shown movement comes from two public fields. A test
 * writes the fields, and code that reads the axis through AxisIf sees the new values at its next
 * call. The commands (jobs, power, homing, limits, device connection) have no effect by default
 * and do not feed the getters that would report them. A test that needs a command to show in a
 * getter gives an action to one of the two. Methods without an action from the constructor return
 * gMock's default: false, zero, a null pointer or a value-initialized object.
 */
#pragma once

#include "RefValueChain/Axis/AxisIf.hpp"

#include <gmock/gmock.h>

#include <cstdint>

namespace Fakes {

// An axis as jobs, groups and the kernel facade see it. By default it reports the public
// `movementValues` (valid), state Standstill, kind coordinate axis and the public
// `lastCalculatedCycle` (no cycle yet).
class FakeAxis : public RefValueChain::AxisIf {
public:
    FakeAxis();
    ~FakeAxis() override;

    // The position, velocity and acceleration getters return references into this object, so it
    // has to outlive any reference a caller keeps, and a kept reference sees later writes.
    RefValueChain::Physics::MovementValues movementValues;
    // Changes when a test writes it: performCyclicCalculation has no default action and does not
    // advance it.
    std::uint64_t lastCalculatedCycle = Util::NoCountYet;

    using State = RefValueChain::Axis::PlcOpen::State::Type;
    using Result = Cds::MotionInterfaceResults::Type;
    using Source = Cds::MotionInterfaceErrorSource::Type;

    // RefChainElementIf
    MOCK_METHOD(void, performCyclicCalculation, (double, unsigned int), (override));
    // gMock has no built-in default for a reference return, so the constructor has to give this
    // getter and the next three an action; without one a call would fail instead of returning
    // zero.
    MOCK_METHOD(const double&, getCurrentPosition, (), (const, override));
    MOCK_METHOD(const double&, getCurrentVelocity, (), (const, override));
    MOCK_METHOD(const double&, getCurrentAcceleration, (), (const, override));
    MOCK_METHOD(const RefValueChain::Physics::MovementValues&, getCurrentMovementValues, (), (const, override));
    // Not tied to movementValues: by default it returns a fresh value-initialized object, even
    // after a test has set a position.
    MOCK_METHOD(RefValueChain::Physics::MovementValues, getCurrentMovementValuesOfPositions, (), (const, override));
    MOCK_METHOD(bool, areMovementValuesValid, (), (const, override));
    MOCK_METHOD(RefValueChain::Physics::MovementValues, getSuperimposedMovementValues, (), (const, override));
    MOCK_METHOD(double, getPositionChangeSeenByAxis, (), (const, override));
    MOCK_METHOD(double, getPositionDifferenceInLastRealTimeCycle, (), (const, override));
    MOCK_METHOD(std::uint64_t, getLastCalculatedCycle, (), (const, override));
    MOCK_METHOD(double, getVelocityBeforeLastCalculatedCycle, (), (const, override));

    // AxisIf
    MOCK_METHOD(void, prepareForDeletion, (), (override));
    MOCK_METHOD(void, setErrorStopRamp, (double, double), (override));
    MOCK_METHOD(State, getCurrentStateEnum, (), (const, override));
    MOCK_METHOD(double, getErrorStopDeceleration, (), (const, override));
    MOCK_METHOD(double, getErrorStopJerk, (), (const, override));
    // The job pointer is not stored by default. After startJob, getActiveJob still returns null
    // and isActiveJobDifferentToIdleJob still returns false until the test sets them.
    MOCK_METHOD(void, startJob, (RefValueChain::MotionJobIf*, RefValueChain::Axis::BufferMode::Type, double),
                (override));
    MOCK_METHOD(bool, isActiveJobDifferentToIdleJob, (), (const, override));
    MOCK_METHOD(RefValueChain::MotionJobIf*, getActiveJob, (), (const, override));
    MOCK_METHOD(bool, isSubsequentJobDifferentToIdleJob, (), (const, override));
    MOCK_METHOD(RefValueChain::MotionJobIf*, getSubsequentJob, (), (const, override));
    MOCK_METHOD(void, startSuperimposedJob, (RefValueChain::MotionJobIf*), (override));
    MOCK_METHOD(double, getSuperimposedCoveredDistance, (), (const, override));
    MOCK_METHOD(RefValueChain::MotionJobIf*, getSuperimposedJob, (), (const, override));
    MOCK_METHOD(void, startPhasingJob, (RefValueChain::MotionJobIf*, RefValueChain::AxisIf*), (override));
    MOCK_METHOD(double, getAbsolutePhaseShift, (), (const, override));
    MOCK_METHOD(void, setHomed, (double), (override));
    MOCK_METHOD(void, setRelativePosition, (double), (override));
    MOCK_METHOD(void, setAbsolutePosition, (double, bool), (override));
    // False by default, for any position, so code that checks a target through this method takes
    // the rejecting branch unless the test returns true.
    MOCK_METHOD(bool, isAxisLinearOrPositionInsideModuloRange, (double), (const, override));
    MOCK_METHOD(bool, isTargetPositionOutsideLimits, (double), (const, override));
    // Stays false after setPowerState(true), as the two mocks share no state; a powered axis has
    // to be set up here.
    MOCK_METHOD(bool, getPowerStatus, (), (override));
    MOCK_METHOD(Result, getPowerError, (), (override));
    MOCK_METHOD(void, setPowerState, (bool), (override));
    MOCK_METHOD(void, startReset, (), (override));
    MOCK_METHOD(RefValueChain::Axis::PlcLibDefined::ResetState::Type, getResetState, (), (override));
    MOCK_METHOD(void, triggerExternalError, (const char*, Result, Source), (override));
    MOCK_METHOD(void, addMovementLock, (), (override));
    MOCK_METHOD(void, removeMovementLock, (), (override));
    MOCK_METHOD(bool, isHomed, (), (const, override));
    MOCK_METHOD(void, setHomedState, (bool), (override));
    MOCK_METHOD(bool, isCommunicationActive, (), (override));
    MOCK_METHOD(void, setMovementRangeLinearWithoutLimits, (), (override));
    MOCK_METHOD(void, setMovementRangeWithModuloPeriod, (double), (override));
    // Returns false, and getModuloPeriod 0.0, even after setMovementRangeWithModuloPeriod(360.0).
    // A modulo axis needs actions for both getters, or a caller may divide by a zero period.
    MOCK_METHOD(bool, isModulo, (), (const, override));
    MOCK_METHOD(double, getModuloPeriod, (), (const, override));
    MOCK_METHOD(void, setMovementRangeLinearWithLimits, (double, double), (override));
    MOCK_METHOD(void, immediatePrepareAndChangeToSubsequentJob, (double, unsigned int), (override));
    MOCK_METHOD(RefValueChain::MovementLimitType::Type, getMovementLimitType, (), (const, override));
    MOCK_METHOD(double, getNegativeDirectionLimit, (), (const, override));
    MOCK_METHOD(double, getPositiveDirectionLimit, (), (const, override));
    // Leaves isAxisDeviceConnected false and getConnectedDevice null by default; the device
    // pointer is neither kept nor used.
    MOCK_METHOD(void, connectDevice, (DeviceAPI::AxisSpecificDeviceIf*, unsigned int), (override));
    MOCK_METHOD(void, disconnectDevice, (), (override));
    MOCK_METHOD(unsigned int, getConnectedDeviceHandle, (), (const, override));
    MOCK_METHOD(void, setBus, (MotionBus::BusIf*), (override));
    // Does not pass its argument through: by default 12.5 comes back as 0.0, here and in the
    // reverse conversion below. A test that relies on positions surviving the conversion sets
    // ReturnArg<0>().
    MOCK_METHOD(double, convertLinearPositionToCurrentLimitType, (double), (const, override));
    MOCK_METHOD(double, convertCurrentLimitTypePositionToLinear, (double), (const, override));
    MOCK_METHOD(RefValueChain::Axes::Type, getMotionInterfaceType, (), (override));
    // Calls are not counted into getNumberOfRegisteredSynchronousMotion, which stays 0; a test
    // checks registration and deregistration through expectations on the calls.
    MOCK_METHOD(void, registerSynchronousMotion, (RefValueChain::Axis::FollowType), (override));
    MOCK_METHOD(void, deregisterSynchronousMotion, (RefValueChain::Axis::FollowType), (override));
    MOCK_METHOD(unsigned int, getNumberOfRegisteredSynchronousMotion, (), (const, override));
    MOCK_METHOD(Result, getAxisErrorID, (), (override));
    MOCK_METHOD(Source, getAxisErrorSource, (), (override));
    MOCK_METHOD(void, showAxisInformation, (), (const, override));
    MOCK_METHOD(void, setIecId, (unsigned int), (override));
    MOCK_METHOD(RefValueChain::OperationMode::Type, getOperationMode, (), (const, override));
    MOCK_METHOD(bool, isAxisDeviceConnected, (), (const, override));
    MOCK_METHOD(DeviceAPI::AxisSpecificDeviceIf*, getConnectedDevice, (), (override));
    MOCK_METHOD(void, startAdditionalAction, (RefValueChain::AdditionalActionParameters*), (override));
};

} // namespace Fakes
