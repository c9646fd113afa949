#pragma once

#include "DeviceAPI/AxisSpecificDeviceIf.hpp"

#include <gmock/gmock.h>

namespace Fakes {

// The mocks of every AxisSpecificDeviceIf method, on top of Interface (the device
// interface itself or one that extends it, such as the drive's), so that the device and
// the drive fakes declare them once.
template <typename Interface>
class FakeAxisSpecificDeviceMethods : public Interface {
public:
    MOCK_METHOD(bool, isEnabled, (), (const, override));
    MOCK_METHOD(bool, getError, (), (const, override));
    MOCK_METHOD(bool, isReadyToOperate, (), (const, override));
    MOCK_METHOD(void, setRelativePosition, (double), (override));
    MOCK_METHOD(void, initializeWithCurrentDeviceIncrements, (), (override));
    MOCK_METHOD(void, setAbsolutePositionInUserCoordinates, (double), (override));
    MOCK_METHOD(std::int32_t, getType, (), (const, override));
    MOCK_METHOD(void, resetDeviceScalerMovementValues, (), (override));
    MOCK_METHOD(double, getScaledPositionFeedback, (), (const, override));
    MOCK_METHOD(double, getScaledPositionFeedbackInLimits, (), (const, override));
    MOCK_METHOD(double, getScaledPositionFeedbackLastCycle, (), (const, override));
    MOCK_METHOD(double, getScaledVelocityFeedback, (), (const, override));
    MOCK_METHOD(double, getScaledAccelerationFeedback, (), (const, override));
    MOCK_METHOD(DeviceAPI::WorkingMode::type, getCurrentWorkingMode, (), (const, override));
    MOCK_METHOD(void, setScalerParameterChangeBlock, (bool), (override));
    MOCK_METHOD(void, startReset, (), (override));
    MOCK_METHOD(DeviceAPI::PlcLibDefined::DeviceResetState::Type, checkAndExecuteDeviceReset, (), (override));
    MOCK_METHOD(bool, isConnectedToAxis, (), (override));
    MOCK_METHOD(void, connectToAxis, (DeviceAPI::CallBackOfDeviceEventsIf*), (override));
    MOCK_METHOD(void, disconnectFromAxis, (), (override));
    MOCK_METHOD(bool, isCommunicationToDeviceLost, (), (override));
    MOCK_METHOD(void, throwExceptionOnDeviceError, (), (override));
    MOCK_METHOD(void, setModuloPeriod, (double), (override));
    MOCK_METHOD(double, getModuloPeriod, (), (const, override));
};

// A device as an axis sees it (an encoder, or any device). By default it reports
// type 3 (encoder), working mode 1 and reset done; everything else returns zero/false.
class FakeAxisSpecificDevice : public FakeAxisSpecificDeviceMethods<DeviceAPI::AxisSpecificDeviceIf> {
public:
    FakeAxisSpecificDevice();
    ~FakeAxisSpecificDevice() override;
};

} // namespace Fakes
