#pragma once

namespace DeviceAPI {

// Who placed a request of the asynchronous bus communication, and so who may reach it by
// its id until it ends. The module's own requesters (a blocking call, a job, the restore
// after a torque homing, a procedure command's steps, the phase control) keep their ids to
// themselves. A PLC program is handed the ids of the requests it places through the
// externals and reaches those alone: any other id names no request for it. A PLC's request
// placed through one of its bus device objects is that object's as well: it is let go when
// the PLC deletes the object.
struct AsyncBusRequester {
    bool plc = false;
    // The PLC's bus device object the request was placed through; null for one placed
    // through the hard master's externals, and for the module's own.
    const void* plcObject = nullptr;

    static constexpr AsyncBusRequester module() noexcept { return {}; }
    static constexpr AsyncBusRequester plcProgram() noexcept { return {true, nullptr}; }
    static constexpr AsyncBusRequester plcObjectAt(const void* object) noexcept { return {true, object}; }
};

// The externals a PLC's non-blocking read or write comes through: a bus device's own (the
// request is then that device object's as well) or the hard master's.
enum class PlcRequestRoute { busDeviceExternals, hardMasterExternals };

} // namespace DeviceAPI
