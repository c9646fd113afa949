/*
 * Stands in for a device's service channel: the interface's methods become gMock methods that
 * answer as the test has told them. Requests addressed by number and by list handle are separate
 * overloads, so an expectation has to say which one it means. Blocking calls return their result
 * directly, non-blocking ones a result together with a request id. No state links the calls: a
 * started request leaves nothing behind that a later result, status or abort call would look up.
 */
#pragma once

#include "DeviceAPI/AsyncBusCommunicationIf.hpp"

#include <gmock/gmock.h>

namespace Fakes {

// A device's service channel. By default every operation succeeds at once: results are
// Success and request ids 0.
class FakeAsyncBusCommunication : public DeviceAPI::AsyncBusCommunicationIf {
public:
    FakeAsyncBusCommunication();
    ~FakeAsyncBusCommunication() override;

    using Handle = DeviceAPI::BusParameterListHandleType;
    using Element = DeviceAPI::BusParameterElement::Type;
    using Result = DeviceAPI::DeviceApiResult::Type;
    using AsyncResult = DeviceAPI::AsyncBusCommunicationResult;

    // The constructor sets no action for the blocking reads, so gMock returns a value-initialized
    // Result and leaves the buffer untouched. A test that needs data writes it through the pointer
    // in its own action.
    MOCK_METHOD(Result, readAsyncDataBlocking, (unsigned int, Element, unsigned short*, unsigned int),
                (const, override));
    MOCK_METHOD(Result, readAsyncDataBlocking, (Handle, Element, unsigned short*, unsigned int), (const, override));
    // The default action hands back the result alone: after a Success the caller's buffer still
    // holds what it held before the call.
    MOCK_METHOD(AsyncResult, readAsyncDataNonBlocking, (unsigned int, Element, unsigned short*, unsigned int),
                (override));
    MOCK_METHOD(AsyncResult, readAsyncDataNonBlocking, (Handle, Element, unsigned short*, unsigned int), (override));
    // The handle is not checked against earlier requests. Unless a test matches on its value, id 7
    // gets the same answer as id 0.
    MOCK_METHOD(Result, readAsyncBusCommunicationResult, (DeviceAPI::AsyncBusComHandle), (override));
    MOCK_METHOD(Result, writeAsyncDataBlocking, (unsigned int, Element, unsigned short*, unsigned int), (override));
    MOCK_METHOD(Result, writeAsyncDataBlocking, (Handle, Element, unsigned short*, unsigned int), (override));
    MOCK_METHOD(AsyncResult, writeAsyncDataNonBlocking, (unsigned int, Element, unsigned short*, unsigned int),
                (override));
    MOCK_METHOD(AsyncResult, writeAsyncDataNonBlocking, (Handle, Element, unsigned short*, unsigned int),
                (override));
    // Does nothing by default, whatever Result it is given; a test of the failure path supplies an
    // action that throws.
    MOCK_METHOD(void, throwExceptionIfWriteAsyncDataFailed, (Result, unsigned int), (override));
    MOCK_METHOD(void, throwExceptionIfWriteAsyncDataFailed, (Result, Handle), (override));
    MOCK_METHOD(Result, executeAsyncFunctionBlocking, (unsigned int, Util::Timeout<unsigned int>), (override));
    MOCK_METHOD(Result, executeAsyncFunctionBlocking, (Handle, Util::Timeout<unsigned int>), (override));
    MOCK_METHOD(AsyncResult, executeAsyncFunctionNonBlocking, (unsigned int), (override));
    MOCK_METHOD(AsyncResult, executeAsyncFunctionNonBlocking, (Handle), (override));
    MOCK_METHOD(AsyncResult, executeAsyncFunctionNonBlockingUnfetched, (unsigned int), (override));
    MOCK_METHOD(void, abortAsyncFunction, (DeviceAPI::AsyncBusComHandle), (override));
    MOCK_METHOD(Result, getAsyncFunctionStatus, (DeviceAPI::AsyncBusComHandle), (override));
    MOCK_METHOD(void, abortAsyncBusCommunicationRequestCauseOfTimeout, (DeviceAPI::AsyncBusComHandle), (override));
    MOCK_METHOD(void, abandonAsyncBusCommunicationRequest, (DeviceAPI::AsyncBusComHandle), (override));
    MOCK_METHOD(void, abandonAsyncFunction, (DeviceAPI::AsyncBusComHandle), (override));
    MOCK_METHOD(Result, getCurrentAsyncFunctionStatus, (), (override));
    MOCK_METHOD(AsyncResult, readAsyncDataNonBlockingForPlc,
                (unsigned int, Element, unsigned short*, unsigned int, DeviceAPI::PlcRequestRoute,
                 DeviceAPI::PlcApplicationId),
                (override));
    MOCK_METHOD(AsyncResult, writeAsyncDataNonBlockingForPlc,
                (unsigned int, Element, unsigned short*, unsigned int, DeviceAPI::PlcRequestRoute,
                 DeviceAPI::PlcApplicationId),
                (override));
    MOCK_METHOD(Result, readPlcAsyncBusCommunicationResult, (DeviceAPI::AsyncBusComHandle), (override));
    MOCK_METHOD(void, abortPlcAsyncBusCommunicationRequest, (DeviceAPI::AsyncBusComHandle), (override));
    // An override may not drop the interface's noexcept, so it is repeated here. An action that
    // throws from this method ends the program.
    MOCK_METHOD(void, letGoOfPlcRequests, (), (noexcept, override));
};

} // namespace Fakes
