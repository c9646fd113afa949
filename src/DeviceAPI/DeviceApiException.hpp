/*
 * Gives a device-layer failure both a C++ type and a numeric result code, so a handler can catch
 * one failure by its class, or catch DeviceApiException and ask getResultCode. The base class
 * takes code and message; a class made by the macro supplies the code itself and leaves only the
 * message to the thrower. For that reason the Base given to the macro must have a constructor
 * taking a code and a message, which DeviceApiException has and the generated classes do not. Some
 * codes share a value, so the number alone does not always identify the class.
 */
#pragma once

// The device layer's exception family. Every exception carries the result code that the
// PLC binding hands to the PLC (also the exception's error number); a concrete class
// fixes its code and takes the thrower's message.

#include "DeviceAPI/DeviceApiResult.hpp"
#include "Support/Exception.hpp"

namespace DeviceAPI {

// Can also be thrown directly, for a code that has no class of its own, such as
// StaticDeviceNotDeletable.
class DeviceApiException : public Util::Exception {
public:
    // Success is not kept: it becomes UnknownHardwareManagerError (-8000), both in code_ and in
    // the base's error number, so the two agree. Every other code passes unchanged, even a
    // positive one such as RequestPending (298).
    DeviceApiException(DeviceApiResult::Type code, const char* message) noexcept;

    // Does not return Success, because the constructor has already replaced it.
    DeviceApiResult::Type getResultCode() const noexcept { return code_; }

private:
    DeviceApiResult::Type code_;
};

} // namespace DeviceAPI

// A class of the family with a fixed code (a DeviceApiResult enumerator).
#define ZV_DECLARE_DEVICE_API_EXCEPTION(Name, Base, Code)                                   \
    class Name : public Base {                                                              \
    public:                                                                                 \
        explicit Name(const char* message) noexcept : Base(DeviceApiResult::Code, message) {} \
    }

namespace DeviceAPI {

// clang-format off
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_InvalidDeviceHandle, DeviceApiException, InvalidDeviceHandle);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_NoPhysicalSlaveConnected, DeviceApiException, NoPhysicalSlaveConnected);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_DeviceInUse, DeviceApiException, DeviceInUse);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_NoTopologicalAddressConfigured, DeviceApiException, NoTopologicalAddressConfigured);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_TimeoutValueInvalid, DeviceApiException, TimeoutValueInvalid);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_InvalidSafeDeviceHandle, DeviceApiException, InvalidSafeDeviceHandle);
// The value -34 is also DriveConnectedToAxis, so a receiver of the number cannot tell the two
// names apart.
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_DeviceIsConnectedToAxis, DeviceApiException, DeviceIsConnectedToAxis);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_InvalidPositionResolution, DeviceApiException, InvalidPositionResolution);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_InvalidGearValue, DeviceApiException, InvalidGearValue);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_NoSercosAddressConfigured, DeviceApiException, NoSercosAddressConfigured);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_UnidentifiedDeviceAddressingMode, DeviceApiException, UnidentifiedDeviceAddressingMode);
// The class name and the code are separate macro arguments and need not match; here only the class
// carries "Failure_". The code must be an existing enumerator, or the line does not compile.
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_Failure_NoDeviceForTopologicalAddressFound, DeviceApiException, NoDeviceForTopologicalAddressFound);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_DeviceIsNotConnectedToAxis, DeviceApiException, DeviceIsNotConnectedToAxis);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_InvalidIncrementResolution, DeviceApiException, InvalidIncrementResolution);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_InvalidFilterValue, DeviceApiException, InvalidFilterValue);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_InvalidDeadTimeValue, DeviceApiException, InvalidDeadTimeValue);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_DeviceInfoDoesNotMatchTypePlate, DeviceApiException, DeviceInfoDoesNotMatchTypePlate);
// Code -63, which CstDataNotPrepared shares; DeviceApiResult::meaning has one text for both.
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_ActualTorqueInCyclicCommunicationNotMapped, DeviceApiException, ActualTorqueNotMapped);
// Code -66, the same as the next class. The two stay distinct in a catch clause, but their result
// codes are equal and DeviceApiResult::meaning describes both as "not possible in the device's
// working mode".
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_NoActualValuesWithSimulatedDrive, DeviceApiException, NoActualValuesWithSimulatedDrive);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_InvalidWorkingMode, DeviceApiException, InvalidWorkingMode);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_FatalException, DeviceApiException, FatalError);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_NoFreeEntryAvailable, DeviceApiException, NoFreeEntryAvailable);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_InvalidHandle, DeviceApiException, InvalidHandle);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_InvalidParameter, DeviceApiException, InvalidParameter);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_BusParameterListLock, DeviceApiException, BusParameterListLock);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_BusParameterDataHandle, DeviceApiException, BusParameterDataHandle);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_SlaveToMasterData, DeviceApiException, SlaveToMasterDataMissing);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_MasterToSlaveData, DeviceApiException, MasterToSlaveDataMissing);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiDataTypeException_StringRepresentsNoIpAddress, DeviceApiException, StringRepresentsNoIpAddress);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_BusIsNotOperational, DeviceApiException, BusIsNotOperational);
ZV_DECLARE_DEVICE_API_EXCEPTION(DeviceApiException_DeviceNotAssociatedWithMotion, DeviceApiException, DeviceNotAssociatedWithMotion);
// clang-format on

} // namespace DeviceAPI
