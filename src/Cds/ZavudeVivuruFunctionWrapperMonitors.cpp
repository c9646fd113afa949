// Axis movement monitors, whose handles the kernel takes as plain numbers, and the device
// an axis drives.

#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "Cds/ZavudeVivuruWrapperInternals.hpp"

#include "DeviceAPI/DeviceApiException.hpp"
#include "RefValueChain/AxisException.hpp"

#include <cmath>

namespace Cds {

using namespace WrapperInternals;
using RefValueChain::AxisException;

namespace {

// The creation's closing line goes out on trace instance 7, while Rule names instance 6 for the
// wrapper's failures, so the two can be told apart.
constexpr int MonitorCreationTraceInstance = 7;

// Creation, deletion and the connection: any failure is 1.
constexpr auto ChangeCatches = P::catchTable(P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                                             P::onAnything(P::fixed(Failed), P::traceUnexpected()));
// The reads and the set-position: an unknown handle is 28.
constexpr auto ReadCatches = P::catchTable(P::on<AxisException>(P::carried()),
                                           P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                                           P::onAnything(P::fixed(Failed), P::traceUnexpected()));

} // namespace

// Creates a monitor in two kernel calls, one for the object and one for its handle, and leaves the
// handle in the PLC's own variable, which the record points to. The other monitor methods take
// that number back in their records.
void ZavudeVivuruFunctionWrapper::axismovementmonitorcreate(tagfc_axismovementmonitorcreate_struct* p) noexcept
{
    using R = tagfc_axismovementmonitorcreate_struct;
    // The trace name begins with totalmovementmonitor where the method and its record say
    // axismovementmonitor; the other monitor methods do the same, so search the traces for this
    // spelling.
    static constexpr P::Method<R, std::uint32_t> method{"totalmovementmonitorcreate", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, ChangeCatches, [this](R& r) {
        // The output is resolved before the kernel is asked for anything: if this step throws, no
        // monitor has been created whose handle the PLC would lack.
        std::uint32_t& handle = P::outputBehind(r.monitorHandle);
        RefValueChain::AxisMovementMonitor* const monitor = kernel_->axisMovementMonitorCreate();
        handle = kernel_->axisMovementMonitorGetHandle(monitor).getValue();
        return Ok;
    });
    // The trace below reads the record again, outside P::run, so a null record has to leave here.
    if (p == nullptr) {
        return;
    }
    // The method is noexcept, so an exception that escaped from tracing would end the process; it
    // is swallowed, and the result already in the record stands. A null handle pointer is printed
    // as id 0. The line has error severity after a success too, so judge by the printed result.
    try {
        // The PLC's handle variable as it now stands, whether the creation succeeded or not.
        ZV_TRACE(MonitorCreationTraceInstance, Util::Trace::Severity::error)
            << "Finished totalmovementmonitorcreate " << p->result << ", id = "
            << (p->monitorHandle != nullptr ? *p->monitorHandle : 0u);
    } catch (...) {
    }
}

// Passes the plain number straight to the kernel. With ChangeCatches an unknown handle is answered
// with 1, not with the 28 that the reads give.
void ZavudeVivuruFunctionWrapper::axismovementmonitordeletebyhandle(
    tagfc_axismovementmonitordeletebyhandle_struct* p) noexcept
{
    using R = tagfc_axismovementmonitordeletebyhandle_struct;
    static constexpr P::Method<R, std::uint32_t> method{"totalmovementmonitordeletebyhandle", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, ChangeCatches, [this](R& r) {
        kernel_->axisMovementMonitorDeleteByHandle(r.monitorHandle);
        return Ok;
    });
}

// Neither handle is looked up here, not even the axis by axisOf: the kernel gets both numbers and
// resolves them itself. A failure therefore reads the same in the result whichever of the two was
// wrong; the trace has to tell.
void ZavudeVivuruFunctionWrapper::axismovementmonitorconnect(tagfc_axismovementmonitorconnect_struct* p) noexcept
{
    using R = tagfc_axismovementmonitorconnect_struct;
    static constexpr P::Method<R, std::uint32_t> method{"totalmovementmonitorconnect", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, ChangeCatches, [this](R& r) {
        kernel_->axisMovementMonitorConnectToMaster(r.monitorHandle, r.masterAxisHandle);
        return Ok;
    });
}

// The monitor's handle is enough here, as the record names no master axis. The monitor is not
// deleted by this call; that takes axismovementmonitordeletebyhandle.
void ZavudeVivuruFunctionWrapper::axismovementmonitordisconnect(tagfc_axismovementmonitordisconnect_struct* p) noexcept
{
    using R = tagfc_axismovementmonitordisconnect_struct;
    static constexpr P::Method<R, std::uint32_t> method{"totalmovementmonitordisconnect", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, ChangeCatches, [this](R& r) {
        kernel_->axisMovementMonitorDisconnectFromMaster(r.monitorHandle);
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::axismovementmonitorgetposition(tagfc_axismovementmonitorgetposition_struct* p) noexcept
{
    using R = tagfc_axismovementmonitorgetposition_struct;
    // The lambda gives the method a way to put the position at 0.0 without the kernel. As 0.0 is
    // also a possible position, the PLC must look at the result before it uses the value.
    static constexpr P::Method<R, std::uint32_t> method{"totalmovementmonitorgetposition", &R::result,
                                                        [](R& r) noexcept { r.position = 0.0; }};
    P::run<Lock>(Rule, kernel_, method, p, ReadCatches, [this](R& r) {
        r.position = kernel_->axisMovementMonitorGetPosition(r.monitorHandle);
        return Ok;
    });
}

// Works as the position read does, with ReadCatches passing on the code an AxisException carries,
// so the PLC can tell an unknown handle from other failures.
void ZavudeVivuruFunctionWrapper::axismovementmonitorgetvelocity(tagfc_axismovementmonitorgetvelocity_struct* p) noexcept
{
    using R = tagfc_axismovementmonitorgetvelocity_struct;
    static constexpr P::Method<R, std::uint32_t> method{"totalmovementmonitorgetvelocity", &R::result,
                                                        [](R& r) noexcept { r.velocity = 0.0; }};
    P::run<Lock>(Rule, kernel_, method, p, ReadCatches, [this](R& r) {
        r.velocity = kernel_->axisMovementMonitorGetVelocity(r.monitorHandle);
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::axismovementmonitorgetacceleration(
    tagfc_axismovementmonitorgetacceleration_struct* p) noexcept
{
    using R = tagfc_axismovementmonitorgetacceleration_struct;
    static constexpr P::Method<R, std::uint32_t> method{"totalmovementmonitorgetacceleration", &R::result,
                                                        [](R& r) noexcept { r.acceleration = 0.0; }};
    // The assignment happens after the kernel has returned, so a call that throws leaves no
    // half-made value from this body.
    P::run<Lock>(Rule, kernel_, method, p, ReadCatches, [this](R& r) {
        r.acceleration = kernel_->axisMovementMonitorGetAcceleration(r.monitorHandle);
        return Ok;
    });
}

// Keeps two answers apart: result says whether the monitor could be asked, error whether the
// monitor has one. Result Ok with error 1 is thus a successful read of a faulty monitor.
void ZavudeVivuruFunctionWrapper::axismovementmonitorgeterror(tagfc_axismovementmonitorgeterror_struct* p) noexcept
{
    using R = tagfc_axismovementmonitorgeterror_struct;
    static constexpr P::Method<R, std::uint32_t> method{"totalmovementmonitorgeterror", &R::result,
                                                        [](R& r) noexcept { r.error = 0; }};
    P::run<Lock>(Rule, kernel_, method, p, ReadCatches, [this](R& r) {
        r.error = kernel_->axisMovementMonitorGetError(r.monitorHandle) ? 1 : 0;
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::axismovementmonitorisconnected(tagfc_axismovementmonitorisconnected_struct* p) noexcept
{
    using R = tagfc_axismovementmonitorisconnected_struct;
    // The operation's own trace name: these lines say which call failed.
    static constexpr P::Method<R, std::uint32_t> method{"totalmovementmonitorisconnected", &R::result,
                                                        [](R& r) noexcept { r.connected = 0; }};
    P::run<Lock>(Rule, kernel_, method, p, ReadCatches, [this](R& r) {
        // The kernel's yes or no is written as exactly 1 or 0. A monitor without a connection is
        // an ordinary answer, 0 with result Ok, and no failure.
        r.connected = kernel_->axisMovementMonitorIsConnected(r.monitorHandle) ? 1 : 0;
        return Ok;
    });
}

// Here the kernel's own result for the monitor becomes the answer in place of Ok. A value other
// than Ok may thus come from a call that went well, and no separate field tells it from a failed
// one.
void ZavudeVivuruFunctionWrapper::axismovementmonitorgetresult(tagfc_axismovementmonitorgetresult_struct* p) noexcept
{
    using R = tagfc_axismovementmonitorgetresult_struct;
    static constexpr P::Method<R, std::uint32_t> method{"totalmovementmonitorgetresult", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, ReadCatches, [this](R& r) {
        // Sixty-four bits hold any 32-bit code unchanged, signed or not: 0xFFFFFFFF stays
        // 4294967295, where a 32-bit signed value would turn it into -1.
        return static_cast<std::int64_t>(kernel_->axisMovementMonitorGetResult(r.monitorHandle));
    });
}

void ZavudeVivuruFunctionWrapper::axismovementmonitorsetposition(tagfc_axismovementmonitorsetposition_struct* p) noexcept
{
    using R = tagfc_axismovementmonitorsetposition_struct;
    static constexpr P::Method<R, std::uint32_t> method{"totalmovementmonitorsetposition", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, ReadCatches, [this](R& r) {
        // A position that is no number would become every position the monitor reports.
        if (!std::isfinite(r.value)) {
            // ReadCatches turns this into Failed. It is thrown before the kernel call, so the
            // monitor keeps the position it had. Infinities are refused along with NaN, for
            // relative values as well as absolute ones.
            throw Util::Exception("The monitor's position is no finite number");
        }
        // Any value of relative but 0 asks for a relative change, so 2 counts as 1 does.
        kernel_->axisMovementMonitorSetPosition(r.monitorHandle, r.relative != 0, r.value);
        return Ok;
    });
}

// Asks the axis itself, so the handle here is an axis handle and not a monitor's. A lookup that
// yields no axis makes axisOf throw Util::Exception, which is answered with Failed; a missing
// device is connected 0 with result Ok.
void ZavudeVivuruFunctionWrapper::isdeviceconnected(tagfc_isdeviceconnected_struct* p) noexcept
{
    using R = tagfc_isdeviceconnected_struct;
    static constexpr P::Method<R, std::uint32_t> method{"is device connected", &R::result,
                                                        [](R& r) noexcept { r.connected = 0; }};
    P::run<Lock>(Rule, kernel_, method, p, ReadCatches, [this](R& r) {
        r.connected = axisOf(*kernel_, r.axisHandle).isAxisDeviceConnected() ? 1 : 0;
        return Ok;
    });
}

// Has its own catch table because the two invalid handles are answered with fixed codes of their
// own, not with the code an exception carries. The null axis that axisOf reports as a
// Util::Exception matches neither and ends as Failed.
void ZavudeVivuruFunctionWrapper::getconnecteddevice(tagfc_getconnecteddevice_struct* p) noexcept
{
    using R = tagfc_getconnecteddevice_struct;
    static constexpr P::Method<R, std::uint32_t> method{"getconnecteddevice", &R::result};
    // The device handle is read from the axis, not looked up: the device handler stays for a
    // lookup that may come.
    static constexpr auto catches = P::catchTable(
        P::on<RefValueChain::AxisException_InvalidAxisHandle>(
            P::fixed(Results::InvalidAxisHandle), P::traceTextAndMessage("AxisException_InvalidAxisHandle")),
        P::on<DeviceAPI::DeviceApiException_InvalidDeviceHandle>(
            P::fixed(Results::UnknownConnectedDevice),
            P::traceTextAndMessage("DeviceApiException_InvalidDeviceHandle: ")),
        P::onAnything(P::fixed(Failed)));
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        // Both steps can throw, and deviceHandle is assigned after both have returned. Use it when
        // the result is Ok.
        r.deviceHandle = axisOf(*kernel_, r.axisHandle).getConnectedDeviceHandle();
        return Ok;
    });
}

} // namespace Cds
