#pragma once

#include <cstdint>

namespace DeviceAPI {

// The PLC application a request was placed for: the application of the IEC task that called
// the external, as the runtime numbers its applications (an application keeps its number
// through every download of a new program into it). UnknownPlcApplication where the caller
// ran in no IEC task the runtime could name.
using PlcApplicationId = std::uint32_t;
inline constexpr PlcApplicationId UnknownPlcApplication = 0;

// Who placed a request of the asynchronous bus communication, and so who may reach it by
// its id until it ends. The module's own requesters (a blocking call, a job, the restore
// after a torque homing, a procedure command's steps, the phase control) keep their ids to
// themselves. A PLC program is handed the ids of the requests it places through the
// externals and reaches those alone: any other id names no request for it. A PLC's request
// is its application's: it is let go when that application's program ends. One placed
// through one of the PLC's bus device objects is that object's as well: it is let go when
// the PLC deletes the object.
struct AsyncBusRequester {
    bool plc = false;
    // The PLC's bus device object the request was placed through; null for one placed
    // through the hard master's externals, and for the module's own.
    const void* plcObject = nullptr;
    // The PLC application it was placed for; unknown for the module's own.
    PlcApplicationId plcApplication = UnknownPlcApplication;

    static constexpr AsyncBusRequester module() noexcept { return {}; }
    static constexpr AsyncBusRequester plcProgram(PlcApplicationId application) noexcept
    {
        return {true, nullptr, application};
    }
    static constexpr AsyncBusRequester plcObjectAt(const void* object, PlcApplicationId application) noexcept
    {
        return {true, object, application};
    }
};

// Which of the PLC's requests are let go at once: those placed through one of its bus device
// objects (the PLC deleted it), or those an application's program took with it when it
// ended (a cold reset, a new program downloaded). A program's end takes its application's
// requests and every request whose application is not known; the end of a program whose
// application is not known takes every request of the PLC's.
class PlcRequestsLetGo {
public:
    static constexpr PlcRequestsLetGo placedThrough(const void* plcObject) noexcept
    {
        return PlcRequestsLetGo(plcObject, UnknownPlcApplication);
    }
    static constexpr PlcRequestsLetGo ofTheProgramOf(PlcApplicationId application) noexcept
    {
        return PlcRequestsLetGo(nullptr, application);
    }

    constexpr bool takes(const AsyncBusRequester& requester) const noexcept
    {
        if (!requester.plc) {
            return false;
        }
        if (plcObject_ != nullptr) {
            return requester.plcObject == plcObject_;
        }
        return application_ == UnknownPlcApplication || requester.plcApplication == UnknownPlcApplication ||
               requester.plcApplication == application_;
    }

    constexpr const void* plcObject() const noexcept { return plcObject_; }
    constexpr PlcApplicationId application() const noexcept { return application_; }

private:
    constexpr PlcRequestsLetGo(const void* plcObject, PlcApplicationId application) noexcept
        : plcObject_(plcObject), application_(application)
    {
    }

    const void* plcObject_;
    PlcApplicationId application_;
};

// The externals a PLC's non-blocking read or write comes through: a bus device's own (the
// request is then that device object's as well) or the hard master's.
enum class PlcRequestRoute { busDeviceExternals, hardMasterExternals };

} // namespace DeviceAPI
