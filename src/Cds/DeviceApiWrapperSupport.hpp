#pragma once

// What the device and drive wrappers share: their result rules, their common catch table,
// the checks of the PLC's inputs and the translations of the function executions' results.
// Internal to the wrappers' source files.

#include "Cds/FunctionWrapperPattern.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "DeviceAPI/DeviceUseGuard.hpp"
#include "DeviceAPI/MasterCommunicationType.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Util/Exceptions.hpp"
#include "Util/Trace.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace Cds::DeviceWrapping {

namespace P = Pattern;

constexpr int TraceInstance = 5;
constexpr std::int32_t Ok = 0;
constexpr std::int32_t Generic = -8000;

// The traces of the device and bus-device externals, failures included, are informative;
// those of the scaling, actual values and drives are errors.
constexpr P::ResultRule InfoRule{Generic, TraceInstance, Util::Trace::Severity::info};
constexpr P::ResultRule ErrorRule{Generic, TraceInstance, Util::Trace::Severity::error};

// The device layer's code, else -8000.
constexpr auto DeviceCatches =
    P::catchTable(P::on<DeviceAPI::DeviceApiException>(P::carried()), P::onAnything(P::fixed(Generic)));

// The program of that PLC application has ended, and the ids it held with it: the
// non-blocking requests it left pending on the bus, through any of the externals, are let go
// (with those whose application is not known), each freed as it ends with nothing written for
// the PLC. Nothing without a master (a detached wrapper). Done twice (every component that
// follows the program's end does it), the second finds none.
inline void letGoOfTheEndedProgramsRequests(Sercos::Master::SercosMasterFacadeIf* master,
                                            DeviceAPI::PlcApplicationId application, const char* end) noexcept
{
    if (master == nullptr) {
        return;
    }
    try {
        ZV_TRACE_INFO(TraceInstance) << "The program of PLC application " << application << " ended (" << end
                                     << "): its bus requests are let go";
        master->letGoOfThePlcsRequests(application);
    } catch (const Util::Exception& e) {
        ZV_TRACE_ERROR(TraceInstance) << "letGoOfThePlcsRequests: " << e;
    } catch (...) {
        ZV_TRACE_ERROR(TraceInstance) << "letGoOfThePlcsRequests unexpected exception";
    }
}

// A lookup that answers no object (a device of another kind, or a facade that answers
// instead of throwing) is refused like an unknown handle: nothing is called through it.
template <typename Role>
DeviceAPI::DeviceUseGuard<Role> present(DeviceAPI::DeviceUseGuard<Role>&& guard)
{
    if (!guard) {
        throw DeviceAPI::DeviceApiException_InvalidDeviceHandle("No such role for the device handle");
    }
    return std::move(guard);
}

// The role as the narrower interface; -1 when the device does not offer it.
template <typename Narrow, typename Role>
Narrow& narrowed(const DeviceAPI::DeviceUseGuard<Role>& guard)
{
    Narrow* const narrow = dynamic_cast<Narrow*>(guard.get());
    if (narrow == nullptr) {
        throw DeviceAPI::DeviceApiException_InvalidDeviceHandle("Device does not offer the asked interface");
    }
    return *narrow;
}

// A pointer of the record that the call needs; null fails the call before anything is
// called.
template <typename T>
T* needed(T* pointer)
{
    if (pointer == nullptr) {
        throw Util::Exception("pointer in the parameter record is null");
    }
    return pointer;
}

// A PLC text field read only within its capacity (an unterminated one is cut).
template <std::size_t N>
std::string textOf(const char (&field)[N])
{
    const void* const end = std::memchr(field, '\0', N - 1);
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : N - 1;
    return std::string(field, length);
}

// A text into a PLC text field, cut to its capacity and always terminated.
template <std::size_t N>
void copyText(char (&field)[N], const std::string& text) noexcept
{
    const std::size_t length = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

template <std::size_t N>
void copyText(char (&field)[N], const char* text) noexcept
{
    const std::size_t length = strnlen(text, N - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

// An LREAL input that the device layer may compute with.
inline double finite(double value)
{
    if (!std::isfinite(value)) {
        throw Util::Exception("LREAL input is not a finite number");
    }
    return value;
}

// An LREAL truncated toward zero into a DINT; refused when it does not fit.
inline std::int32_t truncatedToDint(double value)
{
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        throw Util::Exception("LREAL value outside the DINT range");
    }
    return static_cast<std::int32_t>(value);
}

// The direction of a cyclic mapping as the PLC gives it; another value is refused with the
// device layer's code for it (-8).
inline DeviceAPI::MasterCommunicationType::Type validateConnectionType(unsigned int type)
{
    try {
        return DeviceAPI::MasterCommunicationType::fromInt(type);
    } catch (const Util::EnumException_BadIntToEnumConversion&) {
        throw DeviceAPI::DeviceApiException(DeviceAPI::DeviceApiResult::MasterCommunicationTypeInvalid,
                                            "MasterCommunicationType invalid");
    }
}

// How a function execution's device-layer result reaches the PLC.
struct Translation {
    std::int32_t deviceResult;
    std::int32_t plcResult;
};

template <std::size_t N>
constexpr std::int32_t translated(const Translation (&table)[N], std::int32_t deviceResult) noexcept
{
    for (const Translation& row : table) {
        if (row.deviceResult == deviceResult) {
            return row.plcResult;
        }
    }
    return Generic;
}

// What a function execution (a procedure command of the slave) answers the PLC in place of
// the device layer's result.
constexpr std::int32_t FunctionPending = 8;   // queued or running: poll again
constexpr std::int32_t NoSuchFunction = -15;  // the IDN is no procedure command, or the slave has no such IDN
constexpr std::int32_t FunctionsBusy = -43;   // the slave's queue of procedure commands is full
// A blocking execution ran out of time on the service channel.
constexpr std::int32_t ServiceChannelTimedOut = -12;
// The slave's service channel did not take the command or dropped it: the PLC reads it as
// the device layer's "no slave connected".
constexpr std::int32_t ProcedureCommandNotTaken = -2; // the bus was below CP2 or between phases, or went down a phase
static_assert(ProcedureCommandNotTaken == DeviceAPI::DeviceApiResult::NoPhysicalSlaveConnected);

// A blocking function execution: done, invalid IDN, no slave; everything else -8000.
inline constexpr Translation BlockingTranslation[] = {
    {0, Ok},
    {DeviceAPI::DeviceApiResult::InvalidIdn, NoSuchFunction},
    {DeviceAPI::DeviceApiResult::ChannelNotAcceptingRequests, ProcedureCommandNotTaken}};
// A non-blocking function start and its status poll: 8 while queued or running.
inline constexpr Translation NonBlockingTranslation[] = {{0, Ok},
                                                         {298, FunctionPending},
                                                         {299, FunctionPending},
                                                         {DeviceAPI::DeviceApiResult::InvalidIdn, NoSuchFunction},
                                                         {DeviceAPI::DeviceApiResult::ChannelNotAcceptingRequests, ProcedureCommandNotTaken},
                                                         {-307, FunctionsBusy},
                                                         {-308, FunctionsBusy}};

} // namespace Cds::DeviceWrapping
