/*
 * Adds the drive's own mocks to those of FakeAxisSpecificDeviceMethods, which takes the drive
 * interface as its base, so that one object answers both the device and the drive calls. The mocks
 * are independent of each other: a command such as halt changes no state, and a query such as
 * isHaltCommanded keeps its default answer until a test gives it another. A test therefore has to
 * script each state change that the code under test should see.
 */
#pragma once

#include "DeviceAPI/Drives/AxisSpecificDriveIf.hpp"
#include "fakes/FakeAxisSpecificDevice.hpp"

#include <gmock/gmock.h>

namespace Fakes {

// A drive as an axis and its jobs see it. By default it reports type 2 (drive), working
// mode 1, reset done, operation mode Position in both words and a default status record;
// everything else returns zero/false/null.
class FakeAxisSpecificDrive : public FakeAxisSpecificDeviceMethods<DeviceAPI::Drives::AxisSpecificDriveIf> {
public:
    // Defined in the source file, so that the code which sets up and tears down all these mocks is
    // compiled once and not in each test that includes this header.
    FakeAxisSpecificDrive();
    ~FakeAxisSpecificDrive() override;

    // MotionJobSpecificDriveIf
    MOCK_METHOD(double, getScaledPositionFeedbackDrive, (), (const, override));
    MOCK_METHOD(void, halt, (), (override));
    MOCK_METHOD(bool, isDriveInStandstill, (), (const, override));
    MOCK_METHOD(bool, isDriveStatusActive, (), (const, override));
    MOCK_METHOD(bool, isDriveStatusHalt, (), (const, override));
    MOCK_METHOD(bool, isHaltCommanded, (), (const, override));
    MOCK_METHOD(void, restartAfterHalt, (), (override));
    MOCK_METHOD(void, updateAccumulatedVelocities, (), (override));

    // AxisSpecificDriveIf
    MOCK_METHOD(void, setFeedbackAsRefPosition, (), (override));
    MOCK_METHOD(void, enable, (bool), (override));
    MOCK_METHOD(bool, hasToBeFollowed, (), (const, override));
    MOCK_METHOD(void, moveRelative, (double), (override));
    // The argument refers to the caller's values, so a test that checks them after the call has to
    // copy them, for example with SaveArg.
    MOCK_METHOD(void, moveWithVelocityOrTorque, (const RefValueChain::Physics::MovementValues&), (override));
    MOCK_METHOD(void, setCsxOperationMode, (unsigned int), (override));
    MOCK_METHOD(std::uint8_t, getMappedDatasForCyclicSynchronousDriveModes, (), (const, override));
    MOCK_METHOD(std::uint8_t, getTriedMappedDatasForCyclicSynchronousDriveModes, (), (const, override));
    MOCK_METHOD(RefValueChain::OperationMode::Type, getOperationModeFromCommandWord, (), (const, override));
    MOCK_METHOD(RefValueChain::OperationModeStatus::Type, getOperationModeFromStatusWord, (), (const, override));
    MOCK_METHOD(void, leaveOperationStateWithStop, (), (override));
    MOCK_METHOD(void, setReferencePosition, (double), (override));
    MOCK_METHOD(void, setReferenceVelocity, (double), (override));
    MOCK_METHOD(void, setReferenceAcceleration, (double), (override));
    MOCK_METHOD(void, performFirstCycleInOperationStateInitialization, (), (override));
    MOCK_METHOD(void, resetWasInOperationStateInLastCycle, (), (override));
    MOCK_METHOD(bool, wasDriveInOperationStateInLastCycle, (), (const, override));
    MOCK_METHOD(bool, getTimeoutError, (), (const, override));
    MOCK_METHOD(void, resetTimeoutError, (), (override));
    MOCK_METHOD(bool, hasOperationModeSwitchTakenTooLong, (), (const, override));
    MOCK_METHOD(bool, isDriveReadyAndPowerApplied, (), (const, override));
    // Needs no ON_CALL in the constructor: without an action gMock returns a default-constructed
    // record.
    MOCK_METHOD(DeviceAPI::Drives::AxisSpecificDriveStatus, getCurrentAxisSpecificDriveStatus, (), (const, override));
    // Null until a test supplies an object. An action set with Return keeps the bare pointer, so
    // that object has to outlive the calls.
    MOCK_METHOD(DeviceAPI::AsyncBusCommunicationIf*, getSlaveAsyncBusCommunicationAspect, (), (override));
    MOCK_METHOD(std::int32_t, readPositionFeedbackValue, (), (const, override));
    MOCK_METHOD(std::int32_t, readPositionCommandValue, (), (const, override));
    // Stores nothing: the conversions below return 0 until a test scripts them, whatever scaler
    // was configured.
    MOCK_METHOD(void, configureScaler, (double, std::int32_t), (override));
    MOCK_METHOD(std::int32_t, calculateTargetIncrementsFromHomingTargetAxisPos, (double), (const, override));
    MOCK_METHOD(double, calculateHomingPositionOverflow, (double, std::int32_t), (const, override));
    MOCK_METHOD(double, convertIncrementsToUserUnitsWithoutScalerOffset, (std::int32_t), (const, override));
    MOCK_METHOD(double, getContinuousStallTorqueInNm, (), (const, override));
    MOCK_METHOD(void, updatePositionCommandValue, (), (override));
    // This query and the next are not const; adding const would make override fail to compile.
    MOCK_METHOD(bool, isActualTorqueMappedInCyclicCommunication, (), (override));
    MOCK_METHOD(double, getActualTorque, (), (override));
};

} // namespace Fakes
