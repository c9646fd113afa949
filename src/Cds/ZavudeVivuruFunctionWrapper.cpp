/*
 * Carries out the axis calls of the PLC boundary on the motion kernel and passes on the PLC's stop
 * and cold reset. An axis method describes itself with a name, the result field and sometimes a
 * default output, then hands its work to the shared runner as a lambda together with a catch
 * table. Inside the lambda the handle from the record is turned into an axis, the kernel is called
 * and the outputs are written; the returned number becomes the result, and exceptions are turned
 * into codes by the table. The methods share only the kernel, device and master pointers set at
 * construction. The two life-cycle methods take the kernel's lock and catch exceptions themselves.
 */
#include "Cds/ZavudeVivuruFunctionWrapper.hpp"

#include "Cds/FunctionWrapperPattern.hpp"
#include "Cds/MotionInterfaceResults.hpp"
#include "DeviceAPI/AxisSpecificDeviceIf.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "RTMotionProcess/FacadeController.hpp"
#include "RefValueChain/AxisException.hpp"
#include "RefValueChain/Axis/Axes.hpp"
#include "RefValueChain/Axis/AxisIf.hpp"
#include "RefValueChain/RefValueChainFacadeIf.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Util/Trace.hpp"

#include <new>

namespace Cds {

namespace {

namespace P = Pattern;
using RefValueChain::AxisIf;
using Kernel = RefValueChain::RefValueChainFacadeIf;
using Lock = Kernel::PlcCall;

constexpr int TraceInstance = 6;
using Results = MotionInterfaceResults;
constexpr std::int32_t Failed = Results::Failed;
constexpr std::int32_t Ok = Results::NoError;

// Shared by the axis methods below: the generic failure code, and the instance and severity their
// traces go out under.
constexpr P::ResultRule Rule{Failed, TraceInstance, Util::Trace::Severity::error};

// The common tables: the method's kernel family with the code it carries, then any other
// module failure and anything else as 1.
constexpr auto AxisCatches =
    P::catchTable(P::on<RefValueChain::AxisException>(P::carried()),
                  P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                  P::onAnything(P::fixed(Failed), P::traceUnexpected()));
// As AxisCatches, the last line being the trace name alone.
constexpr auto AxisCatchesNamed =
    P::catchTable(P::on<RefValueChain::AxisException>(P::carried()),
                  P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                  P::onAnything(P::fixed(Failed), P::traceName()));

// Turns the number the PLC passed into an axis. An unknown handle raises a plain Util::Exception,
// which carries no axis code, so the tables here answer it with the generic 1. Call it inside a
// runner lambda: that is where the exception is caught and where the kernel's lock protects the
// axis from being deleted by another task while the reference is in use.
AxisIf& axisOf(const Kernel& kernel, std::uint32_t handle)
{
    AxisIf* const axis = kernel.getAxisByHandle(Util::Handle<AxisIf>(handle));
    if (axis == nullptr) {
        throw Util::Exception("no axis for the handle");
    }
    return *axis;
}

// Serves the readers of a single double as their default output, so the field to be zeroed is
// picked by a member pointer and each record type can use the same code.
template <typename Record>
void zeroValue(Record& record, double Record::*value) noexcept
{
    record.*value = 0.0;
}

} // namespace

// One object serves all callers. It comes from the private default constructor, so all three
// pointers stay null and it has nothing to reach; as a function-local static it is built on first
// use, also when several tasks arrive at once.
ZavudeVivuruFunctionWrapper& ZavudeVivuruFunctionWrapper::detached() noexcept
{
    static ZavudeVivuruFunctionWrapper wrapper;
    return wrapper;
}

// Leaves master_ null. Axis reads then report that no values are available, and a cold reset skips
// the bus requests; everything else works as with a master.
ZavudeVivuruFunctionWrapper::ZavudeVivuruFunctionWrapper(RefValueChain::RefValueChainFacadeIf& kernel,
                                                         DeviceAPI::DeviceFacadeIf& devices)
    : kernel_(&kernel), devices_(&devices)
{
}

ZavudeVivuruFunctionWrapper::ZavudeVivuruFunctionWrapper(RefValueChain::RefValueChainFacadeIf& kernel,
                                                         DeviceAPI::DeviceFacadeIf& devices,
                                                         Sercos::Master::SercosMasterFacadeIf& master)
    : kernel_(&kernel), devices_(&devices), master_(&master)
{
}

// ---------------------------------------------------------------------------------------
// Life cycle

void ZavudeVivuruFunctionWrapper::reactOnPlcApplicationStop() noexcept
{
    // True for the detached wrapper, which has no kernel to lock or to tell.
    if (kernel_ == nullptr) {
        return;
    }
    // Lock and call both sit inside the try because the method is noexcept: an exception that got
    // out would end the process. The lock is released while the stack unwinds, so the handlers
    // trace without holding it.
    try {
        ZV_TRACE_INFO(TraceInstance) << "React on plc application stop";
        const Lock lock(*kernel_);
        kernel_->reactOnPlcApplicationStop();
    } catch (const Util::Exception& e) {
        ZV_TRACE_ERROR(TraceInstance) << "reactOnPlcApplicationStop: " << e;
    } catch (...) {
        ZV_TRACE_ERROR(TraceInstance) << "reactOnPlcApplicationStop unexpected exception";
    }
}

// Works in a fixed order: bus requests, devices, kernel. One try covers all three, so a step that
// throws also skips those after it. Only the bus step is told which application was reset; the
// device and kernel resets take no application.
void ZavudeVivuruFunctionWrapper::reactOnPlcResetCold(DeviceAPI::PlcApplicationId application) noexcept
{
    if (kernel_ == nullptr || devices_ == nullptr) {
        return;
    }
    try {
        ZV_TRACE_INFO(TraceInstance) << "React on plc  reset cold";
        // The program's request ids are gone with it: whatever it left pending on the bus
        // would hold its place in the slaves' queues for good. Another application's
        // program goes on with its own.
        if (master_ != nullptr) {
            master_->letGoOfThePlcsRequests(application);
        }
        // The device layer keeps its own locks, and is reset outside the kernel's.
        devices_->reactOnPlcResetCold();
        // Taken only now, so that the device reset above has finished with its own locks before
        // the kernel's is held.
        const Lock lock(*kernel_);
        kernel_->reactOnPlcResetCold();
    } catch (const Util::Exception& e) {
        ZV_TRACE_ERROR(TraceInstance) << "reactOnPlcResetCold: " << e;
    } catch (...) {
        ZV_TRACE_ERROR(TraceInstance) << "reactOnPlcResetCold unexpected exception";
    }
}

// Cp1 itself does not count, as the comparison is strict: CP1 gives false, CP2 gives true. The
// null test must stay first, since it keeps a missing master from being dereferenced.
bool ZavudeVivuruFunctionWrapper::isReadAxisPropertyValid() const
{
    // Without a master there is no bus to give the axes values: as for an axis nobody knows.
    return master_ != nullptr && master_->getActualPhase() > Sercos::Master::PhaseNumerical::Cp1;
}

// Asks the bus before the axis: with no master or a phase up to CP1 the answer is fixed and
// hasPosition is not consulted. The position, velocity and acceleration reads all end here, so
// they agree on when a value counts.
MotionInterfaceResults::Type ZavudeVivuruFunctionWrapper::resultOfReadingValuesOf(const RefValueChain::AxisIf& axis) const
{
    if (!isReadAxisPropertyValid()) {
        return Results::NoAxisValuesBelowCp2;
    }
    return axis.hasPosition() ? Results::NoError : Results::AxisHasNoPosition;
}

// ---------------------------------------------------------------------------------------
// Axis externals

void ZavudeVivuruFunctionWrapper::connectdevice(tagfc_connectdevice_struct* p) noexcept
{
    using R = tagfc_connectdevice_struct;
    // The name given here is axisconnect, not the external's connectdevice; keep that in mind when
    // searching the trace.
    static constexpr P::Method<R> method{"axisconnect", &R::result};
    // An invalid device handle gets a code of its own, and a refused drive connection keeps the
    // code it carries. Other axis exceptions are not listed, so they end as the generic failure.
    static constexpr auto catches =
        P::catchTable(P::on<DeviceAPI::DeviceApiException_InvalidDeviceHandle>(P::fixed(Results::InvalidDeviceHandle)),
                      P::on<RefValueChain::AxisException_ConnectDriveException>(P::carried()),
                      P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                      P::onAnything(P::fixed(Failed), P::traceUnexpected()));
    ZV_TRACE_INFO(TraceInstance) << "call of axis connect";
    // The runner is given kernel_ alone, yet devices_ is used below as well. That holds because
    // the public constructors set both and the detached wrapper has neither.
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        // The axis is looked up before the device, so with both handles wrong the result is the
        // generic 1 and not InvalidDeviceHandle.
        AxisIf& axis = axisOf(*kernel_, r.axisHandle);
        const std::uint32_t deviceHandle = r.deviceHandle;
        const auto device = devices_->getAxisSpecificDeviceByHandle(deviceHandle);
        // The axis receives the bare pointer together with the handle number; the local device
        // object stays alive until the call has returned.
        axis.connectDevice(device.get(), deviceHandle);
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::axisswitchtocontrollerinternalbus(
    tagfc_axisswitchtocontrollerinternalbus_struct* p) noexcept
{
    using R = tagfc_axisswitchtocontrollerinternalbus_struct;
    static constexpr P::Method<R> method{"axisswitchtocontrollerinternalbus", &R::result};
    // Only the invalid-bus refusal passes its own code to the PLC; any other failure, an unknown
    // handle included, reads 1.
    static constexpr auto catches =
        P::catchTable(P::on<RefValueChain::AxisException_InvalidBus>(P::carried()),
                      P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                      P::onAnything(P::fixed(Failed), P::traceUnexpected()));
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        kernel_->switchAxisToControllerInternalBus(&axisOf(*kernel_, r.axisHandle));
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::axisseterrorstopramp(tagfc_axisseterrorstopramp_struct* p) noexcept
{
    using R = tagfc_axisseterrorstopramp_struct;
    static constexpr P::Method<R> method{"axisseterrorstopramp", &R::result};
    // Deceleration and jerk go to the axis as the PLC gave them, with no range check here. If the
    // axis refuses them with an AxisException, the PLC gets the code it carries.
    P::run<Lock>(Rule, kernel_, method, p, AxisCatches, [this](R& r) {
        axisOf(*kernel_, r.axisHandle).setErrorStopRamp(r.deceleration, r.jerk);
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::axiscreate(tagfc_axiscreate_struct* p) noexcept
{
    using R = tagfc_axiscreate_struct;
    static constexpr P::Method<R> method{"axiscreate", &R::result};
    // Running out of memory is told apart from other failures. There is no row for AxisException,
    // so a code carried by one would not reach the PLC; the result would be 1.
    static constexpr auto catches = P::catchTable(P::on<std::bad_alloc>(P::fixed(Results::OutOfMemory)),
                                                  P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                                                  P::onAnything(P::fixed(Failed), P::traceUnexpected()));
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        // The type is converted and the PLC's output location obtained before the axis is created,
        // so a failure in either leaves no axis behind.
        const RefValueChain::Axes::Type type = RefValueChain::Axes::fromInt(r.axisType);
        std::uint32_t& handle = P::outputBehind(r.axisHandle);
        AxisIf* const axis = kernel_->createAxis(type);
        try {
            handle = kernel_->getHandleOfAxis(axis).getValue();
        } catch (...) {
            // An axis whose handle the PLC never gets could never be deleted.
            kernel_->deleteAxis(axis);
            // Rethrows the same exception, so the catch table still picks the code by its type: a
            // bad_alloc raised while getting the handle is reported as OutOfMemory.
            throw;
        }
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::axisdeletebyhandle(tagfc_axisdeletebyhandle_struct* p) noexcept
{
    using R = tagfc_axisdeletebyhandle_struct;
    static constexpr P::Method<R> method{"axisdeletebyhandle", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, AxisCatches, [this](R& r) {
        // The reference from axisOf is dead once this returns, so nothing may touch the axis
        // afterwards.
        kernel_->deleteAxis(&axisOf(*kernel_, r.axisHandle));
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::axisgeterrorstopdec(tagfc_axisgeterrorstopdec_struct* p) noexcept
{
    using R = tagfc_axisgeterrorstopdec_struct;
    // The third entry names the output's default, a deceleration of 0.0, for calls that cannot
    // read one.
    static constexpr P::Method<R> method{"axisgeterrorstopdec", &R::result,
                                         [](R& r) noexcept { zeroValue(r, &R::deceleration); }};
    P::run<Lock>(Rule, kernel_, method, p, AxisCatches, [this](R& r) {
        r.deceleration = axisOf(*kernel_, r.axisHandle).getErrorStopDeceleration();
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::axisgeterrorstopjerk(tagfc_axisgeterrorstopjerk_struct* p) noexcept
{
    using R = tagfc_axisgeterrorstopjerk_struct;
    static constexpr P::Method<R> method{"axisgeterrorstopjerk", &R::result,
                                         [](R& r) noexcept { zeroValue(r, &R::jerk); }};
    P::run<Lock>(Rule, kernel_, method, p, AxisCatches, [this](R& r) {
        r.jerk = axisOf(*kernel_, r.axisHandle).getErrorStopJerk();
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::getmotioninterfacetype(tagfc_getmotioninterfacetype_struct* p) noexcept
{
    using R = tagfc_getmotioninterfacetype_struct;
    // No default output is named here, so the type in the record has a meaning only when the
    // result is 0.
    static constexpr P::Method<R> method{"getmotioninterfacetype", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, AxisCatches, [this](R& r) {
        r.motionInterfaceType = static_cast<std::int32_t>(axisOf(*kernel_, r.axisHandle).getMotionInterfaceType());
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::axisgetposition(tagfc_axisgetposition_struct* p) noexcept
{
    using R = tagfc_axisgetposition_struct;
    static constexpr P::Method<R> method{"axisgetposition", &R::result,
                                         [](R& r) noexcept { zeroValue(r, &R::position); }};
    P::run<Lock>(Rule, kernel_, method, p, AxisCatches, [this](R& r) {
        const RefValueChain::AxisIf& axis = axisOf(*kernel_, r.axisHandle);
        // Written before validity is judged, so the PLC gets the number even with a non-zero
        // result. At CP1 an axis reporting 12.5 leaves 12.5 in the record and 22 as the result,
        // and the caller must check the result before using it.
        r.position = axis.getCurrentPosition();
        return resultOfReadingValuesOf(axis);
    });
}

void ZavudeVivuruFunctionWrapper::axisgetvelocity(tagfc_axisgetvelocity_struct* p) noexcept
{
    using R = tagfc_axisgetvelocity_struct;
    static constexpr P::Method<R> method{"axisgetvelocity", &R::result,
                                         [](R& r) noexcept { zeroValue(r, &R::velocity); }};
    P::run<Lock>(Rule, kernel_, method, p, AxisCatches, [this](R& r) {
        const RefValueChain::AxisIf& axis = axisOf(*kernel_, r.axisHandle);
        r.velocity = axis.getCurrentVelocity();
        // Also depends on hasPosition: an axis still without a position reports its velocity as
        // not valid, even in CP4.
        return resultOfReadingValuesOf(axis);
    });
}

void ZavudeVivuruFunctionWrapper::axisgetacceleration(tagfc_axisgetacceleration_struct* p) noexcept
{
    using R = tagfc_axisgetacceleration_struct;
    static constexpr P::Method<R> method{"axisgetacceleration", &R::result,
                                         [](R& r) noexcept { zeroValue(r, &R::acceleration); }};
    P::run<Lock>(Rule, kernel_, method, p, AxisCatches, [this](R& r) {
        const RefValueChain::AxisIf& axis = axisOf(*kernel_, r.axisHandle);
        r.acceleration = axis.getCurrentAcceleration();
        // The value and its verdict are obtained in one lambda under the same lock, so no other
        // call that takes the kernel's lock comes between them.
        return resultOfReadingValuesOf(axis);
    });
}

void ZavudeVivuruFunctionWrapper::addmovementlock(tagfc_addmovementlock_struct* p) noexcept
{
    using R = tagfc_addmovementlock_struct;
    static constexpr P::Method<R> method{"addmovementlock", &R::result};
    // Uses the table whose last row traces the name alone; the result codes are the same as with
    // AxisCatches. The wrapper does no bookkeeping of locks, it only forwards to the axis.
    P::run<Lock>(Rule, kernel_, method, p, AxisCatchesNamed, [this](R& r) {
        axisOf(*kernel_, r.axisHandle).addMovementLock();
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::removemovementlock(tagfc_removemovementlock_struct* p) noexcept
{
    using R = tagfc_removemovementlock_struct;
    static constexpr P::Method<R> method{"removemovementlock", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, AxisCatchesNamed, [this](R& r) {
        axisOf(*kernel_, r.axisHandle).removeMovementLock();
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::setPosition(tagfc_setposition_struct* p) noexcept
{
    using R = tagfc_setposition_struct;
    static constexpr P::Method<R> method{"setPosition", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, AxisCatchesNamed, [this](R& r) {
        AxisIf& axis = axisOf(*kernel_, r.axisHandle);
        // One external serves two operations. With position 5.0, a relative flag of 1 calls
        // setRelativePosition(5.0), while 0 calls setHomed(5.0), which takes the value as the
        // homed position. Any non-zero flag counts as relative.
        if (r.relative != 0) {
            axis.setRelativePosition(r.position);
        } else {
            axis.setHomed(r.position);
        }
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::setaxispowerstate(tagfc_setaxispowerstate_struct* p) noexcept
{
    using R = tagfc_setaxispowerstate_struct;
    static constexpr P::Method<R> method{"setaxispowerstate", &R::result};
    P::run<Lock>(Rule, kernel_, method, p, AxisCatchesNamed, [this](R& r) {
        // Any non-zero powerOn means on. A result of 0 says only that the axis accepted the call
        // without throwing; the status itself is read through getaxispowerstate.
        axisOf(*kernel_, r.axisHandle).setPowerState(r.powerOn != 0);
        return Ok;
    });
}

void ZavudeVivuruFunctionWrapper::getaxispowerstate(tagfc_getaxispowerstate_struct* p) noexcept
{
    using R = tagfc_getaxispowerstate_struct;
    static constexpr P::Method<R> method{"getaxispowerstate", &R::result, [](R& r) noexcept { r.powerStatus = 0; }};
    // AxisException has no row of its own here, so a failed call reads 1 whatever code the
    // exception carries.
    static constexpr auto catches = P::catchTable(P::on<Util::Exception>(P::fixed(Failed), P::traceShown()),
                                                  P::onAnything(P::fixed(Failed), P::traceName()));
    P::run<Lock>(Rule, kernel_, method, p, catches, [this](R& r) {
        AxisIf& axis = axisOf(*kernel_, r.axisHandle);
        // The status is written whatever the power error is, so a non-zero result does not by
        // itself mean that the call failed. An unpowered axis with power error 7 gives status 0
        // and result 7.
        r.powerStatus = axis.getPowerStatus() ? 1 : 0;
        return static_cast<std::int64_t>(axis.getPowerError());
    });
}

} // namespace Cds
