#pragma once

// One slave's service channel: blocking and queued parameter access, procedure commands,
// and the switches the phases and the motion task drive.

#include "DeviceAPI/AsyncBusCommunicationResult.hpp"
#include "DeviceAPI/AsyncBusRequester.hpp"
#include "DeviceAPI/BusParameterElement.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "Sercos/Master/ServiceChannelIds.hpp"
#include "Util/Timeout.hpp"

#include <cstdint>

namespace Sercos {
class IDN;
}

namespace Sercos::Master {

class ServiceChannelFacadeIf {
public:
    // Block until the request is done; 0 is success.
    virtual DeviceAPI::DeviceApiResult::Type readDataSync(const Sercos::IDN& idn,
                                                          DeviceAPI::BusParameterElement::Type element,
                                                          unsigned short* data, unsigned int length) = 0;
    virtual DeviceAPI::DeviceApiResult::Type writeDataSync(const Sercos::IDN& idn,
                                                           DeviceAPI::BusParameterElement::Type element,
                                                           unsigned short* data, unsigned int length) = 0;
    // Runs the procedure command and waits at most the time-out (ms); 0 is success.
    virtual DeviceAPI::DeviceApiResult::Type executeProcedureCommandSync(const Sercos::IDN& idn,
                                                                         Util::Timeout<unsigned int> timeout) = 0;
    // Queue the request for the requester, who alone reaches it by its id: (298, id) once
    // queued; (-308, 0) when the slave's pool has no room left beside the nodes kept for the
    // blocking and procedure command requests.
    virtual DeviceAPI::AsyncBusCommunicationResult readDataAsync(const Sercos::IDN& idn,
                                                                 DeviceAPI::BusParameterElement::Type element,
                                                                 unsigned short* data, unsigned int length,
                                                                 DeviceAPI::AsyncBusRequester requester) = 0;
    virtual DeviceAPI::AsyncBusCommunicationResult writeDataAsync(const Sercos::IDN& idn,
                                                                  DeviceAPI::BusParameterElement::Type element,
                                                                  unsigned short* data, unsigned int length,
                                                                  DeviceAPI::AsyncBusRequester requester) = 0;
    virtual DeviceAPI::AsyncBusCommunicationResult executeProcedureCommandAsync(const Sercos::IDN& idn) = 0;
    // As executeProcedureCommandAsync, for a requester that never fetches the result by id
    // (it polls getCurrentProcedureCommandStatus): the command frees its node as it ends,
    // its outcome then being what getCurrentProcedureCommandStatus reads, so that such
    // requesters cannot fill the slave's three nodes for good. The id is for traces only.
    virtual DeviceAPI::AsyncBusCommunicationResult executeProcedureCommandAsyncUnfetched(const Sercos::IDN& idn) = 0;
    virtual void abortProcedureCommandAsync(unsigned int id) = 0;
    virtual DeviceAPI::DeviceApiResult::Type getProcedureCommandStatus(unsigned int id) = 0;
    virtual DeviceAPI::DeviceApiResult::Type getCurrentProcedureCommandStatus() = 0;
    // Drops a queued request after the caller's time-out: it ends with -301 and is freed as
    // it ends, fetched or not (AtomicServiceChannelIf::abortRequestCauseOfTimeout).
    virtual void abortServiceChannelRequestCauseOfTimeout(unsigned int id) = 0;
    // The requester of a read or write queued by readDataAsync or writeDataAsync will never
    // fetch its result: an ended request is freed now, one in work runs to its end (unless
    // aborted) and is freed then.
    virtual void abandonServiceChannelRequest(unsigned int id) = 0;
    // As abandonServiceChannelRequest, for a command of executeProcedureCommandAsync.
    virtual void abandonProcedureCommandAsync(unsigned int id) = 0;
    // 298 while the request is not finished; its result (and the request goes) once it is.
    virtual DeviceAPI::DeviceApiResult::Type readSVCResultAndRemoveFinishedElementFromQueue(unsigned int id) = 0;
    // The by-id operations above reach the module's own reads and writes; these the PLC's
    // alone (AtomicServiceChannelIf): another's id answers -309 and changes nothing.
    virtual DeviceAPI::DeviceApiResult::Type readPlcRequestResult(unsigned int id) = 0;
    virtual void abortPlcRequest(unsigned int id) = 0;
    // As readPlcRequestResult where the PLC is told that a queued request was dropped
    // (AtomicServiceChannelIf::fetchOrDropPlcRequest): -306 only for one that never runs.
    virtual DeviceAPI::DeviceApiResult::Type fetchOrDropPlcRequest(unsigned int id) = 0;
    // The PLC gave up those of its reads and writes (DeviceAPI::PlcRequestsLetGo): each is
    // freed as it ends, and nothing reaches the PLC's words. Never throws.
    virtual void letGoOfPlcRequests(DeviceAPI::PlcRequestsLetGo which) noexcept = 0;
    virtual std::uint32_t getDeviceIndex() const = 0;
    // Where its ids stand, and the same set for a stack built anew for the slave: a requester
    // that still holds an id of the old stack reaches no request of the new one by it (until
    // the ids come round).
    virtual ServiceChannelIds nextIds() = 0;
    virtual void handOutIdsFrom(const ServiceChannelIds& ids) = 0;
    virtual bool isActive() = 0;
    virtual void enable() = 0;
    virtual void initiateDisable() = 0;
    virtual void resetRequestQueue() = 0;
    virtual void initiatePhaseDown() = 0;
    // Motion task, once per cycle.
    virtual void processServiceChannel() = 0;

    virtual ~ServiceChannelFacadeIf() = default;
};

} // namespace Sercos::Master
