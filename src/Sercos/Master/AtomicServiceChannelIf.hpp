#pragma once

#include "DeviceAPI/AsyncBusCommunicationResult.hpp"
#include "DeviceAPI/AsyncBusRequester.hpp"
#include "DeviceAPI/BusParameterElement.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "Sercos/IDN.hpp"
#include "SercosHw/ServiceChannelOperation.hpp"

#include <cstdint>

namespace Sercos::Master {

class ServiceChannelCallbackableIf;

using DeviceIndex = std::uint32_t;

// The service channel of one slave: single read, write and procedure-command step
// requests, queued and worked off one per slave at a time, once per motion cycle.
class AtomicServiceChannelIf {
public:
    virtual DeviceIndex getDeviceIndex() const = 0;
    // (298, id) when queued; (-308, 0) when the pool is full; (-306, 0) when the channel
    // does not accept requests. For a length of 0 the buffer is in the Sercos list layout
    // and a read fills at most the maximum its header gives; otherwise the length is the
    // buffer's size. The buffer must stay valid until the request has ended or was
    // aborted: nothing is written to it after an abort.
    virtual DeviceAPI::AsyncBusCommunicationResult addRequest(CoSeMa::ServiceChannelOperation::Type operation,
                                                              const Sercos::IDN& idn,
                                                              DeviceAPI::BusParameterElement::Type element,
                                                              std::uint16_t* data, std::uint32_t length,
                                                              ServiceChannelCallbackableIf* callback) = 0;
    // As addRequest, for a requester the master never waits on (a job's or a PLC's
    // non-blocking read or write, fetched by id, perhaps never): it may not take the pool's
    // last nodes, which stay for the master's own requests. (-308, 0) when only those are
    // left. addRequest's requests are the module's own.
    virtual DeviceAPI::AsyncBusCommunicationResult addRequestLeavingReserve(CoSeMa::ServiceChannelOperation::Type operation,
                                                                            const Sercos::IDN& idn,
                                                                            DeviceAPI::BusParameterElement::Type element,
                                                                            std::uint16_t* data, std::uint32_t length,
                                                                            DeviceAPI::AsyncBusRequester requester) = 0;
    // The operations by id reach the module's own requests (those of the PLC forms below,
    // the PLC's alone): an id of the other's is not found.
    //
    // 298 while the request waits or runs; its result once it ended (and then the request
    // is gone); -309 for an id not found. An aborted request answers -301 until it has
    // ended and -309 after.
    virtual DeviceAPI::DeviceApiResult::Type readSVCResultAndRemoveFinishedElementFromQueue(unsigned int id) = 0;
    // The requester gave up waiting: an unfinished request ends with -301. Unless a blocking
    // requester waits for it (one queued with a callback), it is freed as it ends, fetched
    // or not, or at once if it has ended already. An id not found changes nothing.
    virtual void abortRequestCauseOfTimeout(unsigned int id) = 0;
    // As the two above, for the PLC, which reaches only the requests placed for it.
    virtual DeviceAPI::DeviceApiResult::Type readPlcRequestResult(unsigned int id) = 0;
    virtual void abortPlcRequest(unsigned int id) = 0;
    // As readPlcRequestResult, where the PLC is told that a request still queued was dropped:
    // one that never started is dropped now (taken out of the queue, never to run, its place
    // and id free at once) and answers -306; one in the hardware may still run and answers
    // 298 until it ends.
    virtual DeviceAPI::DeviceApiResult::Type fetchOrDropPlcRequest(unsigned int id) = 0;
    // The PLC has given up those of its requests (DeviceAPI::PlcRequestsLetGo: the ones placed
    // through a bus device object it deleted, or those of a program that ended): each is let
    // go as abandonRequest lets go of a request that carries its own copy. Never throws;
    // allocates nothing (the motion task lets go of a deleted device's).
    virtual void abandonPlcRequests(DeviceAPI::PlcRequestsLetGo which) noexcept = 0;
    virtual bool isItAllowedToAcceptRequest() = 0;
    virtual bool isActive() = 0;
    virtual void enable() = 0;
    virtual void resetRequestQueue() = 0;
    virtual void initiateDisable() = 0;
    virtual void initiatePhaseDown() = 0;
    // Motion task, once per cycle.
    virtual void processServiceChannel() = 0;
    // Whether processServiceChannel has anything to do (a request queued, in the hardware,
    // or ending a disable or a phase-down) or isActive() may be true. False only when
    // both would do nothing.
    virtual bool hasWork() = 0;
    // The requester will never fetch the result, and its words may be gone: an ended request
    // is freed now, one still in work is freed when it ends, and its callback is never
    // called after this returns. One that works on its requester's words in place
    // (addRequest) is aborted first, so its buffer is not touched again; one of
    // addRequestLeavingReserve, which carries its own copy, runs to its end.
    virtual void abandonRequest(unsigned int id) = 0;
    // As abandonRequest, for whichever request holds that callback: a blocking requester
    // leaving knows its callback even where a failed call left it without the id.
    virtual void abandonRequestsCalling(const ServiceChannelCallbackableIf* callback) = 0;
    // The id the next request is handed (or the first free one after it), and the same set
    // for a channel built anew for the slave: ids go on from where the old one stood.
    virtual std::uint32_t nextId() = 0;
    virtual void handOutIdsFrom(std::uint32_t id) = 0;

    virtual ~AtomicServiceChannelIf() = default;
};

} // namespace Sercos::Master
