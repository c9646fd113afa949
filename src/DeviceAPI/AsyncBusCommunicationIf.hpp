#pragma once

#include "DeviceAPI/AsyncBusCommunicationResult.hpp"
#include "DeviceAPI/AsyncBusRequester.hpp"
#include "DeviceAPI/BusParameterElement.hpp"
#include "DeviceAPI/BusParameterListHandleType.hpp"
#include "DeviceAPI/DeviceApiResult.hpp"
#include "Util/Timeout.hpp"

namespace DeviceAPI {

// Acyclic access to one device's parameters and procedure commands over its bus. A
// parameter is named either by its bus-specific number (the IDN on Sercos) or by its bus
// parameter list handle. The non-blocking operations queue a request and return its id,
// which the caller polls later. Operations that need the device's slave throw
// DeviceApiException_NoPhysicalSlaveConnected when none is bound.
//
// A request is its requester's until it ends (AsyncBusRequester): the operations by id reach
// the module's own requests, the PLC forms the PLC's alone.
class AsyncBusCommunicationIf {
public:
    virtual ~AsyncBusCommunicationIf() = default;

    virtual DeviceApiResult::Type readAsyncDataBlocking(unsigned int idn, BusParameterElement::Type element,
                                                        unsigned short* data, unsigned int length) const = 0;
    virtual DeviceApiResult::Type readAsyncDataBlocking(BusParameterListHandleType handle,
                                                        BusParameterElement::Type element, unsigned short* data,
                                                        unsigned int length) const = 0;
    virtual AsyncBusCommunicationResult readAsyncDataNonBlocking(unsigned int idn, BusParameterElement::Type element,
                                                                 unsigned short* data, unsigned int length) = 0;
    virtual AsyncBusCommunicationResult readAsyncDataNonBlocking(BusParameterListHandleType handle,
                                                                 BusParameterElement::Type element,
                                                                 unsigned short* data, unsigned int length) = 0;
    // RequestPending while the request runs, Success once it has succeeded, another code
    // when it has failed.
    virtual DeviceApiResult::Type readAsyncBusCommunicationResult(AsyncBusComHandle requestId) = 0;
    virtual DeviceApiResult::Type writeAsyncDataBlocking(unsigned int idn, BusParameterElement::Type element,
                                                         unsigned short* data, unsigned int length) = 0;
    virtual DeviceApiResult::Type writeAsyncDataBlocking(BusParameterListHandleType handle,
                                                         BusParameterElement::Type element, unsigned short* data,
                                                         unsigned int length) = 0;
    virtual AsyncBusCommunicationResult writeAsyncDataNonBlocking(unsigned int idn, BusParameterElement::Type element,
                                                                  unsigned short* data, unsigned int length) = 0;
    virtual AsyncBusCommunicationResult writeAsyncDataNonBlocking(BusParameterListHandleType handle,
                                                                  BusParameterElement::Type element,
                                                                  unsigned short* data, unsigned int length) = 0;
    virtual void throwExceptionIfWriteAsyncDataFailed(DeviceApiResult::Type result, unsigned int idn) = 0;
    virtual void throwExceptionIfWriteAsyncDataFailed(DeviceApiResult::Type result,
                                                      BusParameterListHandleType handle) = 0;
    virtual DeviceApiResult::Type executeAsyncFunctionBlocking(unsigned int idn,
                                                               Util::Timeout<unsigned int> timeout) = 0;
    virtual DeviceApiResult::Type executeAsyncFunctionBlocking(BusParameterListHandleType handle,
                                                               Util::Timeout<unsigned int> timeout) = 0;
    virtual AsyncBusCommunicationResult executeAsyncFunctionNonBlocking(unsigned int idn) = 0;
    virtual AsyncBusCommunicationResult executeAsyncFunctionNonBlocking(BusParameterListHandleType handle) = 0;
    // As executeAsyncFunctionNonBlocking(idn), for a requester that never fetches the status
    // by id (it polls getCurrentAsyncFunctionStatus): the function is let go as it ends, so
    // that it does not hold one of the bus device's few function slots for good.
    virtual AsyncBusCommunicationResult executeAsyncFunctionNonBlockingUnfetched(unsigned int idn) = 0;
    virtual void abortAsyncFunction(AsyncBusComHandle requestId) = 0;
    virtual DeviceApiResult::Type getAsyncFunctionStatus(AsyncBusComHandle requestId) = 0;
    // The requester gives up on its read or write: it ends with -301 and is freed as it ends
    // (at once if it has), fetched or not; a fetch answers -301 before that, -309 after.
    virtual void abortAsyncBusCommunicationRequestCauseOfTimeout(AsyncBusComHandle requestId) = 0;
    // For a requester that will never fetch the result of its read or write (an internal
    // one leaving, after an abort or not): an ended request is freed now, one still in work
    // runs to its end and is freed then, so that it does not hold one of the bus device's
    // few request slots for good. The id must be the caller's own.
    virtual void abandonAsyncBusCommunicationRequest(AsyncBusComHandle requestId) = 0;
    // As abandonAsyncBusCommunicationRequest, for a function started by
    // executeAsyncFunctionNonBlocking whose status is never fetched by id.
    virtual void abandonAsyncFunction(AsyncBusComHandle requestId) = 0;
    // The status of the procedure command at the head of the queue, Success when none.
    virtual DeviceApiResult::Type getCurrentAsyncFunctionStatus() = 0;

    // The PLC's forms, for its externals. A non-blocking read or write placed for the PLC as
    // readAsyncDataNonBlocking places it, the calling application's (through this device's
    // externals it is this device object's as well); the result of one of the PLC's requests,
    // or -309 for an id of none; the PLC's give-up (an id of none changes nothing).
    virtual AsyncBusCommunicationResult readAsyncDataNonBlockingForPlc(unsigned int idn,
                                                                       BusParameterElement::Type element,
                                                                       unsigned short* data, unsigned int length,
                                                                       PlcRequestRoute route,
                                                                       PlcApplicationId application) = 0;
    virtual AsyncBusCommunicationResult writeAsyncDataNonBlockingForPlc(unsigned int idn,
                                                                        BusParameterElement::Type element,
                                                                        unsigned short* data, unsigned int length,
                                                                        PlcRequestRoute route,
                                                                        PlcApplicationId application) = 0;
    virtual DeviceApiResult::Type readPlcAsyncBusCommunicationResult(AsyncBusComHandle requestId) = 0;
    virtual void abortPlcAsyncBusCommunicationRequest(AsyncBusComHandle requestId) = 0;
    // The PLC deleted this device: the requests placed through its externals are let go,
    // each freed as it ends, nothing written for the PLC. Never throws and allocates nothing:
    // the motion task calls it once no call holds the device any more. Without a bound
    // slave there is nothing to let go of (its slave and queue go as the bus next enters
    // CP2).
    virtual void letGoOfPlcRequests() noexcept = 0;
};

} // namespace DeviceAPI
