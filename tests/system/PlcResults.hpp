#pragma once

// The result code a PLC wrapper hands to the PLC for an exception that leaves a call of the
// device facade or of the Sercos master facade: by the family of the wrapper that makes the
// call. The device, drive and safe-node wrappers pass a device-layer exception's code on
// (the safe-node wrapper also a Sercos range exception's); the hard-master wrapper answers
// by class and otherwise with its generic code.

#include "DeviceAPI/DeviceApiException.hpp"
#include "Sercos/Master/SercosPhysicalSlaveException.hpp"
#include "Sercos/Master/ServiceChannelException.hpp"
#include "Sercos/SercosDataTypeExceptions.hpp"
#include "Util/Exceptions.hpp"

#include <cstdint>
#include <exception>

namespace SystemTest::PlcResults {

enum class Wrapper {
    // Devices and bus devices, type plates, scaling, encoders: a device-layer code, else -8000.
    device,
    // fc_busdevicesetconfiguredtopologicaladdress: a range refusal of the device layer is -11.
    deviceTopologicalAddress,
    // Drives: as devices, with a Util::Exception also -8000.
    drive,
    // fc_addsafenodetoslave: a device-layer or a Sercos range code, else -8000.
    safeNode,
    // IDN and service-channel methods of the hard master: no slave there -305, else -399.
    hardMasterIdn,
    // Phase, state, configuration and identification methods of the hard master: -399.
    hardMasterPhase,
    // Procedure commands of the hard master: by class, else -8000.
    hardMasterProcedure,
};

constexpr std::int32_t Generic = -8000;
constexpr std::int32_t HardMasterGeneric = -399;
constexpr std::int32_t NoSlaveAtAddress = -305;

// The code for the exception in flight; call it inside a catch handler or with a caught
// exception_ptr.
inline std::int32_t resultOf(Wrapper wrapper, const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DeviceAPI::DeviceApiException& e) {
        switch (wrapper) {
        case Wrapper::device:
        case Wrapper::deviceTopologicalAddress:
        case Wrapper::drive:
        case Wrapper::safeNode:
            return e.getResultCode();
        case Wrapper::hardMasterIdn:
        case Wrapper::hardMasterPhase:
            return HardMasterGeneric;
        case Wrapper::hardMasterProcedure:
            return e.getResultCode() == DeviceAPI::DeviceApiResult::NoPhysicalSlaveConnected ? -2 : Generic;
        }
    } catch (const Sercos::DataTypeExceptionWithError& e) {
        switch (wrapper) {
        case Wrapper::safeNode:
            return e.getErrorNumber();
        case Wrapper::hardMasterIdn:
        case Wrapper::hardMasterPhase:
            return HardMasterGeneric;
        default:
            return Generic;
        }
    } catch (const Util::DataTypeException& e) {
        switch (wrapper) {
        case Wrapper::deviceTopologicalAddress:
            return -11;
        case Wrapper::hardMasterIdn:
        case Wrapper::hardMasterPhase:
            return HardMasterGeneric;
        default:
            return Generic;
        }
    } catch (const Sercos::Master::SercosPhysicalSlaveException_NoSlaveAtIndex&) {
        switch (wrapper) {
        case Wrapper::hardMasterIdn:
            return NoSlaveAtAddress;
        case Wrapper::hardMasterPhase:
            return HardMasterGeneric;
        case Wrapper::hardMasterProcedure:
            return -11;
        default:
            return Generic;
        }
    } catch (const Sercos::Master::ServiceChannelException_Timeout&) {
        switch (wrapper) {
        case Wrapper::hardMasterIdn:
        case Wrapper::hardMasterPhase:
            return HardMasterGeneric;
        case Wrapper::hardMasterProcedure:
            return -12;
        default:
            return Generic;
        }
    } catch (const Util::TimeoutException_InvalidTimeoutValue&) {
        switch (wrapper) {
        case Wrapper::hardMasterIdn:
        case Wrapper::hardMasterPhase:
            return HardMasterGeneric;
        case Wrapper::hardMasterProcedure:
            return -13;
        default:
            return Generic;
        }
    } catch (...) {
        return wrapper == Wrapper::hardMasterIdn || wrapper == Wrapper::hardMasterPhase ? HardMasterGeneric : Generic;
    }
    return Generic;
}

} // namespace SystemTest::PlcResults
