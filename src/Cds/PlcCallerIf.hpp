#pragma once

#include "DeviceAPI/AsyncBusRequester.hpp"

namespace Cds {

// Which PLC application calls an external now: the application of the IEC task that runs in
// the calling thread, as the runtime numbers its applications. A runtime component answers
// it for the wrappers of its externals from the runtime's IEC tasks; a wrapper given none
// (a detached one, a test's) knows no caller, and its requests are then let go at the end of
// any application's program.
class PlcCallerIf {
public:
    virtual ~PlcCallerIf() = default;

    // DeviceAPI::UnknownPlcApplication where the runtime does not tell.
    virtual DeviceAPI::PlcApplicationId callingApplication() const noexcept = 0;

    // Knows no caller.
    static const PlcCallerIf& unknown() noexcept;
};

namespace PlcCallerDetail {

class UnknownCaller final : public PlcCallerIf {
public:
    DeviceAPI::PlcApplicationId callingApplication() const noexcept override { return DeviceAPI::UnknownPlcApplication; }
};

} // namespace PlcCallerDetail

inline const PlcCallerIf& PlcCallerIf::unknown() noexcept
{
    static const PlcCallerDetail::UnknownCaller none;
    return none;
}

} // namespace Cds
