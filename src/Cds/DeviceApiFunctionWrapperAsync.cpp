// The device wrapper's externals for a bus device's parameters and procedure functions over
// its bus, each blocking or started and polled. The PLC owns the data buffers. A request the
// PLC starts here is its own, the calling application's and the device object's: the PLC
// polls and aborts its own alone, its deletion of the device lets the device's go, and the end
// of an application's program (a cold reset, a new program downloaded) lets that
// application's go.

#include "Cds/DeviceApiFunctionWrapper.hpp"

#include "Cds/DeviceApiWrapperSupport.hpp"
#include "DeviceAPI/AsyncBusCommunicationIf.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/BusParameterElement.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "Sercos/Master/ServiceChannelException.hpp"
#include "Util/Timeout.hpp"

namespace Cds {

using namespace DeviceWrapping;
using DeviceAPI::BusParameterElement;
using DeviceAPI::DeviceApiException_InvalidDeviceHandle;
using DeviceAPI::DeviceApiException_NoPhysicalSlaveConnected;

namespace {

// The abort external reports success as 1, unlike the 0 that stands for success elsewhere in this
// wrapper, so a PLC program that tests its result against 0 would take a completed abort for a
// failure.
constexpr std::int32_t AbortDone = 1;

// Used by the blocking procedure function alone, the one method here that builds a Util::Timeout
// and waits under it. A time-out value of 0 and a wait that ran out therefore give the PLC two
// different codes: TimeoutValueInvalid for the first, ServiceChannelTimedOut for the second. A bad
// handle or an unconnected slave keeps the code its exception carries, and anything else becomes
// the generic failure.
constexpr auto BlockingCatches = P::catchTable(
    P::on<Sercos::Master::ServiceChannelException_Timeout>(P::fixed(ServiceChannelTimedOut)),
    P::on<DeviceApiException_InvalidDeviceHandle>(P::carried()),
    P::on<DeviceApiException_NoPhysicalSlaveConnected>(P::carried()),
    P::on<Util::TimeoutException_InvalidTimeoutValue>(P::fixed(DeviceAPI::DeviceApiResult::TimeoutValueInvalid)),
    P::onAnything(P::fixed(Generic)));
// Shared by the start of a procedure function and by its status poll. Neither takes a time-out, so
// there are no entries for one; a time-out exception that did arrive would end as the generic
// failure.
constexpr auto NonBlockingCatches =
    P::catchTable(P::on<DeviceApiException_InvalidDeviceHandle>(P::carried()),
                  P::on<DeviceApiException_NoPhysicalSlaveConnected>(P::carried()), P::onAnything(P::fixed(Generic)));

// A buffer the device layer reads or fills: the PLC's words, checked before any call.
unsigned short* bufferOf(unsigned short* buffer, std::uint16_t length)
{
    // A length of 0 needs no memory, so its pointer goes through unchecked, even when null. With a
    // length of 4 a null pointer is refused here, before the device layer could touch it.
    return length > 0 ? needed(buffer) : buffer;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Life cycle

void DeviceApiFunctionWrapper::reactOnPlcResetCold(DeviceAPI::PlcApplicationId application) noexcept
{
    // A cold reset ends the program in every case, so there is no condition here as there is for a
    // download. The master goes over as a pointer because the detached wrapper has none.
    letGoOfTheEndedProgramsRequests(master_, application, "cold reset");
}

void DeviceApiFunctionWrapper::reactOnPlcDownload(bool applicationRuns, DeviceAPI::PlcApplicationId application) noexcept
{
    // After an online change the program still holds its request ids and goes on polling them.
    // Letting go of them here would leave it waiting for answers that are never written.
    if (!applicationRuns) {
        letGoOfTheEndedProgramsRequests(master_, application, "download");
    }
}

// ---------------------------------------------------------------------------------------
// Parameters and procedure functions

void DeviceApiFunctionWrapper::busdevicereadasyncdatablockwithbusspecificparamid(
    tagfc_busdevicereadasyncdatablockwithbusspecificparamid_struct* p) noexcept
{
    using R = tagfc_busdevicereadasyncdatablockwithbusspecificparamid_struct;
    // Ties the external's name to the record member that takes the result; the value the lambda
    // below returns ends up there.
    static constexpr P::Method<R> method{"busdevicereadasyncdatablockwithbusspecificparamid", &R::result};
    // The facade is handed over as a pointer because it is null in the detached wrapper. The
    // lambda uses devices_ without a check of its own and so relies on being entered only when
    // there is a facade.
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        // Checked ahead of the lookup, so a record with a missing buffer fails without claiming a
        // device.
        unsigned short* const buffer = bufferOf(r.buffer, r.length);
        // This local carries the claim on the device. It has to live until the read is over, so
        // don't reduce it to a raw pointer or move it into a narrower scope.
        const auto aspect = present(devices_->getAsyncBusCommunicationAspectByHandle(handle));
        // Converted only after the lookup: when both the handle and the element are bad, the
        // handle decides the result.
        const BusParameterElement::Type element = BusParameterElement::fromInt(r.element);
        return aspect->readAsyncDataBlocking(static_cast<unsigned int>(r.parameterId), element, buffer, r.length);
    });
}

// Same path as the read above, but the element is fixed to the operation data, so the record's
// caller has none to choose.
void DeviceApiFunctionWrapper::busdevicereadasyncopdatablockwithbusspecificparamid(
    tagfc_busdevicereadasyncopdatablockwithbusspecificparamid_struct* p) noexcept
{
    using R = tagfc_busdevicereadasyncopdatablockwithbusspecificparamid_struct;
    static constexpr P::Method<R> method{"busdevicereadasyncopdatablockwithbusspecificparamid", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        unsigned short* const buffer = bufferOf(r.buffer, r.length);
        const auto aspect = present(devices_->getAsyncBusCommunicationAspectByHandle(handle));
        return aspect->readAsyncDataBlocking(static_cast<unsigned int>(r.parameterId),
                                             BusParameterElement::OperationData, buffer, r.length);
    });
}

// Places the read and returns without waiting for its end. The data may arrive after this call, so
// the PLC has to keep the buffer in place until the request has ended. The request is marked with
// the calling application, which is how a cold reset or a download finds the requests to let go
// of.
void DeviceApiFunctionWrapper::busdevicereadasyncdatanoblockwithbusspecificparamid(
    tagfc_busdevicereadasyncdatanoblockwithbusspecificparamid_struct* p) noexcept
{
    using R = tagfc_busdevicereadasyncdatanoblockwithbusspecificparamid_struct;
    static constexpr P::Method<R> method{"busdevicereadasyncdatanoblockwithbusspecificparamid", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        unsigned short* const buffer = bufferOf(r.buffer, r.length);
        const auto aspect = present(devices_->getAsyncBusCommunicationAspectByHandle(handle));
        const BusParameterElement::Type element = BusParameterElement::fromInt(r.element);
        const DeviceAPI::AsyncBusCommunicationResult started =
            aspect->readAsyncDataNonBlockingForPlc(static_cast<unsigned int>(r.parameterId), element, buffer, r.length,
                                                   DeviceAPI::PlcRequestRoute::busDeviceExternals,
                                                   caller_->callingApplication());
        // The pair holds the device layer's result first and the request id second. The PLC needs
        // this id, together with the same device handle, to poll or abort the read.
        r.requestId = started.second;
        return started.first;
    });
}

// Writes operation data only; the non-blocking write below takes its element from the record
// instead.
void DeviceApiFunctionWrapper::busdevicewriteasyncdatablockwithbusspecificparamid(
    tagfc_busdevicewriteasyncdatablockwithbusspecificparamid_struct* p) noexcept
{
    using R = tagfc_busdevicewriteasyncdatablockwithbusspecificparamid_struct;
    static constexpr P::Method<R> method{"busdevicewriteasyncdatablockwithbusspecificparamid", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        unsigned short* const buffer = bufferOf(r.buffer, r.length);
        const auto aspect = present(devices_->getAsyncBusCommunicationAspectByHandle(handle));
        return aspect->writeAsyncDataBlocking(static_cast<unsigned int>(r.parameterId),
                                              BusParameterElement::OperationData, buffer, r.length);
    });
}

// Mirrors the non-blocking read: same route, same application mark, same id to poll with.
void DeviceApiFunctionWrapper::busdevicewriteasyncdatanoblockwithbusspecificparamid(
    tagfc_busdevicewriteasyncdatanoblockwithbusspecificparamid_struct* p) noexcept
{
    using R = tagfc_busdevicewriteasyncdatanoblockwithbusspecificparamid_struct;
    static constexpr P::Method<R> method{"busdevicewriteasyncdatanoblockwithbusspecificparamid", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        unsigned short* const buffer = bufferOf(r.buffer, r.length);
        const auto aspect = present(devices_->getAsyncBusCommunicationAspectByHandle(handle));
        const BusParameterElement::Type element = BusParameterElement::fromInt(r.element);
        const DeviceAPI::AsyncBusCommunicationResult started =
            aspect->writeAsyncDataNonBlockingForPlc(static_cast<unsigned int>(r.parameterId), element, buffer, r.length,
                                                    DeviceAPI::PlcRequestRoute::busDeviceExternals,
                                                    caller_->callingApplication());
        r.requestId = started.second;
        return started.first;
    });
}

void DeviceApiFunctionWrapper::busdevicereadasyncbuscommunicationresult(
    tagfc_busdevicereadasyncbuscommunicationresult_struct* p) noexcept
{
    using R = tagfc_busdevicereadasyncbuscommunicationresult_struct;
    static constexpr P::Method<R> method{"busdevicereadasyncbuscommunicationresult", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        const auto aspect = present(devices_->getAsyncBusCommunicationAspectByHandle(handle));
        // Serves reads and writes alike, since both are placed through the same route. The result
        // goes to the PLC untranslated.
        return aspect->readPlcAsyncBusCommunicationResult(r.requestId);
    });
}

void DeviceApiFunctionWrapper::busdeviceabortasyncbuscommunicationrequestcauseoftimeout(
    tagfc_busdeviceabortasyncbuscommunicationrequestcauseoftimeout_struct* p) noexcept
{
    using R = tagfc_busdeviceabortasyncbuscommunicationrequestcauseoftimeout_struct;
    static constexpr P::Method<R> method{"busdeviceabortasyncbuscommunicationrequestcauseoftimeout", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        const auto aspect = present(devices_->getAsyncBusCommunicationAspectByHandle(handle));
        aspect->abortPlcAsyncBusCommunicationRequest(r.requestId);
        // The abort itself returns nothing to pass on, so this says only that it came back without
        // an exception, not that the request was still pending.
        return AbortDone;
    });
}

// Keeps the calling IEC task waiting until the function ends or the time-out runs out. It goes
// through the bus aspect, not the asynchronous one the other methods here use.
void DeviceApiFunctionWrapper::busdeviceexecuteasyncfunctionblockwithbusspecificparamid(
    tagfc_busdeviceexecuteasyncfunctionblockwithbusspecificparamid_struct* p) noexcept
{
    using R = tagfc_busdeviceexecuteasyncfunctionblockwithbusspecificparamid_struct;
    static constexpr P::Method<R> method{"busdeviceexecuteasyncfunctionblockwithbusspecificparamid", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, BlockingCatches, [this](R& r) {
        // A time-out of 0 is refused before the device is looked at.
        const Util::Timeout<unsigned int> timeout(r.timeout);
        const std::uint32_t handle = r.deviceHandle;
        const auto aspect = present(devices_->getBusAspectByHandle(handle));
        // Unlike the parameter reads and writes, function results pass through a translation table
        // before the PLC sees them.
        return translated(BlockingTranslation,
                          aspect->executeAsyncFunctionBlocking(static_cast<unsigned int>(r.parameterId), timeout));
    });
}

void DeviceApiFunctionWrapper::busdeviceexecuteasyncfunctionnoblockwithbusspecificparamid(
    tagfc_busdeviceexecuteasyncfunctionnoblockwithbusspecificparamid_struct* p) noexcept
{
    using R = tagfc_busdeviceexecuteasyncfunctionnoblockwithbusspecificparamid_struct;
    static constexpr P::Method<R> method{"busdeviceexecuteasyncfunctionnoblockwithbusspecificparamid", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, NonBlockingCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        const auto aspect = present(devices_->getAsyncBusCommunicationAspectByHandle(handle));
        // The PLC polls the device's current function, never this id: the function is let go
        // as it ends.
        const DeviceAPI::AsyncBusCommunicationResult started =
            aspect->executeAsyncFunctionNonBlockingUnfetched(static_cast<unsigned int>(r.parameterId));
        // Written for the record only: the status poll below takes the device handle and no id.
        r.requestId = started.second;
        return translated(NonBlockingTranslation, started.first);
    });
}

// Tells the state of whatever function is current on the device. If a second function was started
// on the same device in the meantime, the answer no longer belongs to the first.
void DeviceApiFunctionWrapper::readprocedurecommandasyncstatusviahandle(
    tagfc_readprocedurecommandasyncstatusviahandle_struct* p) noexcept
{
    using R = tagfc_readprocedurecommandasyncstatusviahandle_struct;
    static constexpr P::Method<R> method{"readprocedurecommandasyncstatusviahandle", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, NonBlockingCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        const auto aspect = present(devices_->getAsyncBusCommunicationAspectByHandle(handle));
        // Uses the same table as the start, so a PLC program can read the start's result and the
        // poll's by the same codes.
        return translated(NonBlockingTranslation, aspect->getCurrentAsyncFunctionStatus());
    });
}

} // namespace Cds
