/*
 * Replaces the whole device facade with gmock methods, so a test decides by expectations and
 * actions what the code under test gets from it. Nothing is linked between the methods: a handle
 * given by a create method is not known to the getters unless the test sets both. A call without
 * an action gets gmock's default for its return type, and a call without an expectation is
 * reported as uninteresting unless the test wraps the mock in NiceMock or StrictMock.
 */
#pragma once

#include "DeviceAPI/DeviceFacadeIf.hpp"

#include <gmock/gmock.h>

#include <cstdint>

namespace Fakes {

// The device facade as the motion cycle and the bus master see it.
class FakeDeviceFacade : public DeviceAPI::DeviceFacadeIf {
public:
    FakeDeviceFacade();
    ~FakeDeviceFacade() override;

    // Without an action gmock returns 0 from each create method. A test that needs to tell devices
    // apart must set distinct handles.
    MOCK_METHOD(std::uint32_t, createBusDeviceAndReturnHandle, (), (override));
    MOCK_METHOD(std::uint32_t, createBusSafeLogicControllerAndReturnHandle, (), (override));
    MOCK_METHOD(std::uint32_t, createBusDriveAndReturnHandle, (), (override));
    MOCK_METHOD(std::uint32_t, createStaticBusDriveAndReturnHandle, (), (override));
    MOCK_METHOD(std::uint32_t, createEncoderFedByEventAndReturnHandle, (), (override));
    MOCK_METHOD(std::uint32_t, createEncoderFedByBusDeviceAndReturnHandle, (), (override));
    // The handle arrives by reference, but a plain number in EXPECT_CALL matches by value. The
    // guard is a class type, so gmock's default needs it to be default constructible; otherwise a
    // call without an action fails.
    MOCK_METHOD(DeviceAPI::DeviceUseGuard<DeviceAPI::DeviceIf>, getDeviceByHandle, (const std::uint32_t&), (const, override));
    MOCK_METHOD(DeviceAPI::DeviceUseGuard<DeviceAPI::BusAspectIf>, getBusAspectByHandle, (const std::uint32_t&), (const, override));
    MOCK_METHOD(DeviceAPI::DeviceUseGuard<DeviceAPI::AsyncBusCommunicationIf>, getAsyncBusCommunicationAspectByHandle, (const std::uint32_t&), (const, override));
    MOCK_METHOD(DeviceAPI::DeviceUseGuard<OpenSafety::SafeLogicControllerIf>, getSafeLogicDeviceByHandle, (const std::uint32_t&), (const, override));
    MOCK_METHOD(std::uint32_t, getSafeLogicDeviceHandle, (), (override));
    MOCK_METHOD(DeviceAPI::DeviceUseGuard<DeviceAPI::Drives::DriveIf>, getDriveByHandle, (const std::uint32_t&), (const, override));
    MOCK_METHOD(DeviceAPI::DeviceUseGuard<DeviceAPI::Encoders::EncoderIf>, getEncoderByHandle, (const std::uint32_t&), (const, override));
    MOCK_METHOD(DeviceAPI::DeviceUseGuard<DeviceAPI::AxisSpecificDeviceIf>, getAxisSpecificDeviceByHandle, (const std::uint32_t&), (const, override));
    MOCK_METHOD(DeviceAPI::DeviceUseGuard<DeviceAPI::MotionAspectIf>, getMotionAspectByHandle, (const std::uint32_t&), (const, override));
    MOCK_METHOD(DeviceAPI::DeviceUseGuard<OpenSafety::OpenSafetyAspectIf>, getOpenSafetyAspectByHandle, (const std::uint32_t&), (const, override));
    // The const must be repeated in the last argument; with override, a mismatch with the
    // interface stops the build instead of adding a second method.
    MOCK_METHOD(std::uint32_t, getNumberOfAllAvailableDevices, (), (const, override));
    MOCK_METHOD(std::uint32_t, getNumberOfDesiredActivatedBusDevices, (), (const, override));
    MOCK_METHOD(void, reactOnPlcResetCold, (), (override));
    MOCK_METHOD(void, adaptWorkingModeForAllDevices, (), (override));
    MOCK_METHOD(void, resetCurrentWorkingModeForAllDevices, (), (override));
    MOCK_METHOD(void, connectPhysicalSlaves, (), (override));
    MOCK_METHOD(void, disconnectPhysicalSlaves, (), (override));
    MOCK_METHOD(void, configureSafeCommunicationForSlc, (), (override));
    // gmock does not check the order of calls on different methods by itself. A test about the
    // order of cycle steps needs InSequence or After.
    MOCK_METHOD(void, controlDeviceObjects, (DeviceAPI::ReadingSpan, std::uint32_t), (override));
    // The first and third arguments have the same type, so swapping them in an expectation still
    // compiles.
    MOCK_METHOD(void, updateOrDeleteDeviceObjects, (DeviceAPI::ReadingSpan, std::uint32_t, DeviceAPI::ReadingSpan),
                (override));
    MOCK_METHOD(void, saveIpAddressInDevices, (), (override));
    MOCK_METHOD(void, discardIpAddressOfAllBusDevices, (), (override));
    MOCK_METHOD(DeviceAPI::DeviceUseGuard<OpenSafety::OpenSafetyAspectIf>, getOpenSafetyAspectByTopologicalAddress, (std::uint32_t), (override));
    MOCK_METHOD(void, updateDeviceConnections, (), (override));
    // The mock does not run the function it is given. A test that relies on the search must set an
    // action that calls it and builds the guard from its result.
    MOCK_METHOD(DeviceAPI::DeviceUseGuard<DeviceAPI::BusAspectIf>, claimBoundBusAspect, (const std::function<DeviceAPI::BusAspectIf*()>&), (override));
    MOCK_METHOD(std::uint32_t, getNumberOfAllConnectedDevices, (), (const, override));
    MOCK_METHOD(std::uint32_t, getNumberOfAllConnectedDrives, (), (const, override));
    MOCK_METHOD(void, clearMasterCyclicConfigurationWithShortIdleTime, (const std::uint32_t&, DeviceAPI::MasterCommunicationType::Type), (override));
    MOCK_METHOD(DeviceAPI::BusParameterListHandleType, createEntryInBusParameterList, (), (override));
    MOCK_METHOD(void, registerBusSpecificParameterId, (DeviceAPI::BusParameterListHandleType, DeviceAPI::DeviceBuses::Type, std::uint32_t), (override));
    MOCK_METHOD(void, deleteEntryInBusParameterList, (DeviceAPI::BusParameterListHandleType), (override));
    // Entries made or registered through the methods above have no effect here: the id is 0 until
    // an action supplies one.
    MOCK_METHOD(std::uint32_t, getBusSpecificParameterId, (DeviceAPI::BusParameterListHandleType, DeviceAPI::DeviceBuses::Type), (override));
};

} // namespace Fakes
