// The device wrapper's externals for devices and bus devices: life cycle, names, working
// modes, bus addresses, identification, IP settings, the master's cyclic data and the
// device control and status words.

#include "Cds/DeviceApiFunctionWrapper.hpp"

#include "Cds/DeviceApiWrapperSupport.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "DeviceAPI/DeviceIf.hpp"
#include "DeviceAPI/IpAddress.hpp"
#include "DeviceAPI/IpConfigMode.hpp"
#include "DeviceAPI/SercosAspects/Q519CompatibleBusAspectIf.hpp"
#include "DeviceAPI/WorkingMode.hpp"
#include "Sercos/ConnectionTelegramDataBuffer.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/IDNExceptions.hpp"
#include "Sercos/Master/ConnectionsException.hpp"
#include "Sercos/Master/PhysicalSlaveHold.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"

#include <algorithm>

namespace Cds {

using namespace DeviceWrapping;
using DeviceAPI::DeviceApiException;
using DeviceAPI::Q519CompatibleBusAspectIf;

namespace {

// Results for failures that bring no code of their own. The bodies and catch tables below hand
// these numbers to the PLC, so changing one changes what its program has to compare against.
constexpr std::int32_t TopologicalAddressRefused = -11;
constexpr std::int32_t IdnAlreadyMapped = -5;
constexpr std::int32_t IdnSetDataFull = -6;
constexpr std::int32_t IdnSetFull = -7;
constexpr std::int32_t ModificationLocked = -9;
// Stands for "no position" after a failed add. A value of its own is used instead of 0, which a
// caller could take for a position.
constexpr std::uint32_t NoDataPosition = 0xFFFFu;
// Reported until the device has answered. Being 4 and not 0, it keeps a failed query apart from a
// device whose state number is 0.
constexpr std::uint16_t CommunicationStateUnknown = 4;

// A DeviceApiException keeps the code it carries, anything else becomes Generic. Both entries
// trace a line that starts with "<<<", so the ">>>" line the body writes first has its counterpart
// when creation fails as well. The catch-all stands last, as in a C++ handler list, since it
// matches whatever reaches it.
constexpr auto CreateCatches =
    P::catchTable(P::on<DeviceApiException>(P::carried(), P::traceTextCodeAndMessage("<<<Create slave handle error ")),
                  P::onAnything(P::fixed(Generic), P::traceText("<<<Create slave handle generic error")));
// Shared by both deletion externals. The catch-all entry asks for no trace, so a failure that is
// not a DeviceApiException shows up in the result alone.
constexpr auto DeleteCatches =
    P::catchTable(P::on<DeviceApiException>(P::carried(), P::traceTextCodeAndMessage("Slave delete error ")),
                  P::onAnything(P::fixed(Generic)));
// Two layers can refuse a change: the IDN set and the connection manager, each with its own
// exception type. Both are turned into -9, so the caller needs a single test for "locked".
constexpr auto ModificationCatches =
    P::catchTable(P::on<DeviceApiException>(P::carried()),
                  P::on<Sercos::IDNSetModificationLocked>(P::fixed(ModificationLocked)),
                  P::on<Sercos::Master::ConnectionManagerException_ModificationIsNotAllowed>(P::fixed(ModificationLocked)),
                  P::onAnything(P::fixed(Generic)));

// Error hook given to the Method of getname, so that the PLC finds a readable text in the name
// field. It fits a parameter structure whose name member copyText accepts. Being noexcept, it must
// not let an exception out, because that would end the process.
template <typename R>
void nameError(R& r) noexcept
{
    copyText(r.name, "Error");
}

} // namespace

// Gives out one shared wrapper that is made without a facade, a master or a caller. The
// function-local static is built on the first call, once even if several threads arrive together,
// and each later call returns the same object.
DeviceApiFunctionWrapper& DeviceApiFunctionWrapper::detached() noexcept
{
    static DeviceApiFunctionWrapper wrapper;
    return wrapper;
}

// Keeps addresses and copies nothing, so the facade, the master and the caller object must outlive
// the use of this wrapper. devices_ and master_ are set together here, which the control and
// status word externals rely on: they use both.
DeviceApiFunctionWrapper::DeviceApiFunctionWrapper(DeviceAPI::DeviceFacadeIf& devices,
                                                   Sercos::Master::SercosMasterFacadeIf& master,
                                                   const PlcCallerIf& caller)
    : devices_(&devices), master_(&master), caller_(&caller)
{
}

// Asks the facade for a new bus device and passes its handle to the PLC. That handle is what the
// other externals of this wrapper take as deviceHandle to find the device again.
void DeviceApiFunctionWrapper::createbusdeviceandreturnhandle(tagfc_createbusdeviceandreturnhandle_struct* p) noexcept
{
    using R = tagfc_createbusdeviceandreturnhandle_struct;
    static constexpr P::Method<R> method{"createbusdeviceandreturnhandle", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, CreateCatches, [this](R& r) {
        ZV_TRACE_INFO(TraceInstance) << ">>>Create slave handle";
        const std::uint32_t handle = devices_->createBusDeviceAndReturnHandle();
        // The output is written after the facade call has returned, so a creation that throws
        // leaves deviceHandle as the caller passed it in.
        r.deviceHandle = handle;
        ZV_TRACE_INFO(TraceInstance) << "<<<Create slave handle " << handle;
        return Ok;
    });
}

// Looks the device up and marks it. The external itself removes nothing; what follows from the
// mark is up to the device layer.
void DeviceApiFunctionWrapper::markfordeletion(tagfc_markfordeletion_struct* p) noexcept
{
    using R = tagfc_markfordeletion_struct;
    static constexpr P::Method<R> method{"markfordeletion", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeleteCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        ZV_TRACE_INFO(TraceInstance) << "Delete slave handle " << handle;
        present(devices_->getDeviceByHandle(handle))->markForDeletion();
        return Ok;
    });
}

// Takes the same path as markfordeletion but calls prepareStaticDeviceForDelete on the device.
// Both externals write the same trace text, so the trace alone does not tell which of the two was
// called.
void DeviceApiFunctionWrapper::markstaticbusdrivefordeletion(tagfc_markstaticbusdrivefordeletion_struct* p) noexcept
{
    using R = tagfc_markstaticbusdrivefordeletion_struct;
    static constexpr P::Method<R> method{"markstaticbusdrivefordeletion", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeleteCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        ZV_TRACE_INFO(TraceInstance) << "Delete slave handle " << handle;
        present(devices_->getDeviceByHandle(handle))->prepareStaticDeviceForDelete();
        return Ok;
    });
}

// Copies the device's name into the caller's structure. This is the external that uses the
// nameError hook: its failure is meant to be visible in the text field as well as in the result.
void DeviceApiFunctionWrapper::getname(tagfc_getname_struct* p) noexcept
{
    using R = tagfc_getname_struct;
    static constexpr P::Method<R> method{"getname", &R::result, &nameError<R>};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        const auto device = present(devices_->getDeviceByHandle(handle));
        copyText(r.name, device->getName());
        return Ok;
    });
}

// Reads the name out of the caller's field through textOf, the counterpart of the copyText used by
// getname. The device is looked up before the text is converted, so a failing lookup is what gets
// reported first.
void DeviceApiFunctionWrapper::setname(tagfc_setname_struct* p) noexcept
{
    using R = tagfc_setname_struct;
    static constexpr P::Method<R> method{"setname", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        const auto device = present(devices_->getDeviceByHandle(handle));
        device->setName(textOf(r.name));
        return Ok;
    });
}

void DeviceApiFunctionWrapper::setdiagnosticcomponentid(tagfc_setdiagnosticcomponentid_struct* p) noexcept
{
    using R = tagfc_setdiagnosticcomponentid_struct;
    static constexpr P::Method<R> method{"setdiagnosticcomponentid", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        const std::uint32_t id = r.componentId;
        // Traced ahead of the lookup, so the line shows the requested id even when the handle
        // turns out to be wrong. It proves that the call arrived, not that the id was set.
        ZV_TRACE_INFO(TraceInstance) << "set slave diagnosticID = " << id;
        present(devices_->getDeviceByHandle(handle))->setDiagnosticComponentId(id);
        return Ok;
    });
}

void DeviceApiFunctionWrapper::setdesiredworkingmode(tagfc_setdesiredworkingmode_struct* p) noexcept
{
    using R = tagfc_setdesiredworkingmode_struct;
    static constexpr P::Method<R> method{"setdesiredworkingmode", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        const auto device = present(devices_->getDeviceByHandle(handle));
        // The PLC's number goes through WorkingMode::fromInt instead of a plain cast, which leaves
        // the decision about unknown numbers to that one converter.
        device->setDesiredWorkingMode(DeviceAPI::WorkingMode::fromInt(r.workingMode));
        return Ok;
    });
}

// Reads back the mode that setdesiredworkingmode asks for. It can differ from the one
// getcurrentworkingmode reports, because the two come from separate queries on the device.
void DeviceApiFunctionWrapper::getdesiredworkingmode(tagfc_getdesiredworkingmode_struct* p) noexcept
{
    using R = tagfc_getdesiredworkingmode_struct;
    static constexpr P::Method<R> method{"getdesiredworkingmode", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        // Cleared before the lookup, so that a call that fails later leaves 0 here and not a mode
        // from an earlier call. The other getters that preset their output do it for the same
        // reason, and the preset has to stay the first step.
        r.workingMode = 0;
        const std::uint32_t handle = r.deviceHandle;
        const auto device = present(devices_->getDeviceByHandle(handle));
        r.workingMode = static_cast<std::uint16_t>(device->getDesiredWorkingMode());
        return Ok;
    });
}

// Same sequence as getdesiredworkingmode, but it asks the device for the mode it is in now.
void DeviceApiFunctionWrapper::getcurrentworkingmode(tagfc_getcurrentworkingmode_struct* p) noexcept
{
    using R = tagfc_getcurrentworkingmode_struct;
    static constexpr P::Method<R> method{"getcurrentworkingmode", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        r.workingMode = 0;
        const std::uint32_t handle = r.deviceHandle;
        const auto device = present(devices_->getDeviceByHandle(handle));
        r.workingMode = static_cast<std::uint16_t>(device->getCurrentWorkingMode());
        return Ok;
    });
}

void DeviceApiFunctionWrapper::devicegetcommunicationstate(tagfc_devicegetcommunicationstate_struct* p) noexcept
{
    using R = tagfc_devicegetcommunicationstate_struct;
    static constexpr P::Method<R> method{"devicegetcommunicationstate", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        // The preset must come before the lookup: if the handle is wrong, the PLC then reads 4
        // next to the error result and not a state that looks real.
        r.communicationState = CommunicationStateUnknown;
        const std::uint32_t handle = r.deviceHandle;
        const auto device = present(devices_->getDeviceByHandle(handle));
        r.communicationState = static_cast<std::uint16_t>(device->getDeviceCommunicationState());
        return Ok;
    });
}

// Reads the address that was configured for the bus device. busdevicegettopologicaladdress asks
// for the actual one, so comparing both results shows whether a device sits where the
// configuration expects it.
void DeviceApiFunctionWrapper::busdevicegetconfiguredtopologicaladdress(
    tagfc_busdevicegetconfiguredtopologicaladdress_struct* p) noexcept
{
    using R = tagfc_busdevicegetconfiguredtopologicaladdress_struct;
    static constexpr P::Method<R> method{"busdevicegetconfiguredtopologicaladdress", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        r.topologicalAddress = 0;
        const std::uint32_t handle = r.deviceHandle;
        const auto aspect = present(devices_->getBusAspectByHandle(handle));
        r.topologicalAddress = aspect->getConfiguredTopologicalAddress().getAsUint32();
        return Ok;
    });
}

// Bus properties are reached through the bus aspect of a handle, not through the device object
// that the naming and working mode externals use.
void DeviceApiFunctionWrapper::busdevicegettopologicaladdress(tagfc_busdevicegettopologicaladdress_struct* p) noexcept
{
    using R = tagfc_busdevicegettopologicaladdress_struct;
    static constexpr P::Method<R> method{"busdevicegettopologicaladdress", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        r.topologicalAddress = 0;
        const std::uint32_t handle = r.deviceHandle;
        const auto aspect = present(devices_->getBusAspectByHandle(handle));
        r.topologicalAddress = aspect->getTopologicalAddress().getAsUint32();
        return Ok;
    });
}

void DeviceApiFunctionWrapper::busdevicesetconfiguredtopologicaladdress(
    tagfc_busdevicesetconfiguredtopologicaladdress_struct* p) noexcept
{
    using R = tagfc_busdevicesetconfiguredtopologicaladdress_struct;
    static constexpr P::Method<R> method{"busdevicesetconfiguredtopologicaladdress", &R::result};
    // This external has a table of its own because of the DataTypeException entry: an address
    // value that is refused with that exception gives -11, where it would otherwise end in the
    // Generic entry.
    static constexpr auto catches =
        P::catchTable(P::on<DeviceApiException>(P::carried()),
                      P::on<Util::DataTypeException>(P::fixed(TopologicalAddressRefused)),
                      P::onAnything(P::fixed(Generic)));
    P::run<P::NoScope>(InfoRule, devices_, method, p, catches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        // Built inside the body, so that an exception from the constructor reaches the catch
        // table. It also comes before the lookup: a refused address is reported even if the handle
        // is wrong as well, and the aspect is not touched.
        const DeviceAPI::TopologicalAddress address(r.topologicalAddress);
        ZV_TRACE_INFO(TraceInstance) << ">>>BusDevice set topological address: " << address.getAsUint32();
        present(devices_->getBusAspectByHandle(handle))->setConfiguredTopologicalAddress(address);
        ZV_TRACE_INFO(TraceInstance) << "<<<BusDevice topological address configured ";
        return Ok;
    });
}

// Variant for addresses that fit in 16 bits; the topological address above is passed as a 32-bit
// number.
void DeviceApiFunctionWrapper::busdevicegetconfiguredbusspecificdeviceaddress16bit(
    tagfc_busdevicegetconfiguredbusspecificdeviceaddress16bit_struct* p) noexcept
{
    using R = tagfc_busdevicegetconfiguredbusspecificdeviceaddress16bit_struct;
    static constexpr P::Method<R> method{"busdevicegetconfiguredbusspecificdeviceaddress16bit", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        r.busSpecificAddress = 0;
        const std::uint32_t handle = r.deviceHandle;
        const auto aspect = present(devices_->getBusAspectByHandle(handle));
        r.busSpecificAddress = aspect->getConfiguredBusSpecificDeviceAddress().getAsUint16();
        return Ok;
    });
}

// The counterpart of the configured address: it asks for the address in real use. Both getters
// clear their output first, so 0 together with an error result means "not read".
void DeviceApiFunctionWrapper::busdevicegetrealbusspecificdeviceaddress16bit(
    tagfc_busdevicegetrealbusspecificdeviceaddress16bit_struct* p) noexcept
{
    using R = tagfc_busdevicegetrealbusspecificdeviceaddress16bit_struct;
    static constexpr P::Method<R> method{"busdevicegetrealbusspecificdeviceaddress16bit", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        r.busSpecificAddress = 0;
        const std::uint32_t handle = r.deviceHandle;
        const auto aspect = present(devices_->getBusAspectByHandle(handle));
        r.busSpecificAddress = aspect->getRealBusSpecificDeviceAddress().getAsUint16();
        return Ok;
    });
}

void DeviceApiFunctionWrapper::busdevicesetconfiguredbusspecificdeviceaddress16bit(
    tagfc_busdevicesetconfiguredbusspecificdeviceaddress16bit_struct* p) noexcept
{
    using R = tagfc_busdevicesetconfiguredbusspecificdeviceaddress16bit_struct;
    static constexpr P::Method<R> method{"busdevicesetconfiguredbusspecificdeviceaddress16bit", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        const DeviceAPI::BusSpecificDeviceAddress address(r.busSpecificAddress);
        // Prints the value as the address object holds it, not the raw field, so the trace shows
        // what is about to be handed to the aspect. The "<<<" line below is missing from the trace
        // if the lookup or the setter throws.
        ZV_TRACE_INFO(TraceInstance) << ">>>BusDevice set bus specific address: " << address.getAsUint16();
        present(devices_->getBusAspectByHandle(handle))->setConfiguredBusSpecificDeviceAddress(address);
        ZV_TRACE_INFO(TraceInstance) << "<<<BusDevice bus specific address configured ";
        return Ok;
    });
}

// Chooses how the bus device is identified. The value passes through as a number in both
// directions, so busdevicegetidentificationmode gives back the same numbering.
void DeviceApiFunctionWrapper::busdevicesetidentificationmode(tagfc_busdevicesetidentificationmode_struct* p) noexcept
{
    using R = tagfc_busdevicesetidentificationmode_struct;
    static constexpr P::Method<R> method{"busdevicesetidentificationmode", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        const std::uint16_t mode = r.identificationMode;
        ZV_TRACE_INFO(TraceInstance) << ">>>BusDevice set identification mode: " << mode;
        // The PLC's 16-bit number is cast straight to the enumeration, without a converter such as
        // WorkingMode::fromInt. The numbers used in PLC programs must therefore stay equal to the
        // enumerator values, and renumbering the enumeration would change the meaning of existing
        // calls.
        present(devices_->getBusAspectByHandle(handle))
            ->setIdentificationMode(static_cast<DeviceAPI::AddressIdentification::Type>(mode));
        ZV_TRACE_INFO(TraceInstance) << "BusDevice identification mode set ";
        return Ok;
    });
}

void DeviceApiFunctionWrapper::busdevicegetidentificationmode(tagfc_busdevicegetidentificationmode_struct* p) noexcept
{
    using R = tagfc_busdevicegetidentificationmode_struct;
    static constexpr P::Method<R> method{"busdevicegetidentificationmode", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        r.identificationMode = 0;
        const std::uint32_t handle = r.deviceHandle;
        const auto aspect = present(devices_->getBusAspectByHandle(handle));
        r.identificationMode = static_cast<std::uint16_t>(aspect->getIdentificationMode());
        return Ok;
    });
}

void DeviceApiFunctionWrapper::busdeviceswitchbusdeviceidentificationled(
    tagfc_busdeviceswitchbusdeviceidentificationled_struct* p) noexcept
{
    using R = tagfc_busdeviceswitchbusdeviceidentificationled_struct;
    static constexpr P::Method<R> method{"busdeviceswitchbusdeviceidentificationled", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        // A nonzero value counts as on: 1 and 255 both switch the LED on, 0 switches it off.
        present(devices_->getBusAspectByHandle(handle))->switchBusDeviceIdentificationLed(r.on != 0);
        return Ok;
    });
}

// Nothing presets the output here. The body writes connectionState after the lookup and the query
// have both succeeded, so the field is meaningful together with an Ok result.
void DeviceApiFunctionWrapper::busdevicegetphysicalconnectionstate(
    tagfc_busdevicegetphysicalconnectionstate_struct* p) noexcept
{
    using R = tagfc_busdevicegetphysicalconnectionstate_struct;
    static constexpr P::Method<R> method{"busdevicegetphysicalconnectionstate", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        const auto aspect = present(devices_->getBusAspectByHandle(handle));
        r.connectionState = static_cast<std::uint16_t>(aspect->getPhysicalSlaveConnectionState());
        return Ok;
    });
}

// Has no output besides the result. An Ok says that the aspect accepted the reset; it does not say
// that the device has no diagnosis afterwards.
void DeviceApiFunctionWrapper::busdeviceresetbusdevicediagnosis(tagfc_busdeviceresetbusdevicediagnosis_struct* p) noexcept
{
    using R = tagfc_busdeviceresetbusdevicediagnosis_struct;
    static constexpr P::Method<R> method{"busdeviceresetbusdevicediagnosis", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        present(devices_->getBusAspectByHandle(handle))->resetBusDeviceDiagnosis();
        return Ok;
    });
}

// Queries the device for its address and returns address, netmask and gateway as three texts taken
// from one answer, so they belong together.
void DeviceApiFunctionWrapper::busdevicegetipaddress(tagfc_busdevicegetipaddress_struct* p) noexcept
{
    using R = tagfc_busdevicegetipaddress_struct;
    static constexpr P::Method<R> method{"busdevicegetipaddress", &R::result};
    // Narrower than the tables of the neighbours: the missing physical slave keeps its own code,
    // while other failures, further DeviceApiExceptions included, are reported as Generic. A
    // caller can thus tell "nothing connected" from the rest.
    static constexpr auto catches =
        P::catchTable(P::on<DeviceAPI::DeviceApiException_NoPhysicalSlaveConnected>(P::carried()),
                      P::onAnything(P::fixed(Generic)));
    P::run<P::NoScope>(InfoRule, devices_, method, p, catches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        const auto aspect = present(devices_->getBusAspectByHandle(handle));
        // The whole answer is fetched before the first field is written. If the query throws, none
        // of the three texts has been changed by this body.
        const DeviceAPI::IpAddress address = aspect->getIpAddressFromDevice();
        copyText(r.ipAddress, address.getIpAsString());
        copyText(r.netmask, address.getNetmaskAsString());
        copyText(r.gateway, address.getGatewayAsString());
        return Ok;
    });
}

// Returns the mode as a 32-bit number, in the numbering that busdevicesetipconfigmode passes to
// IpConfigMode::fromInt.
void DeviceApiFunctionWrapper::busdevicegetipconfigmode(tagfc_busdevicegetipconfigmode_struct* p) noexcept
{
    using R = tagfc_busdevicegetipconfigmode_struct;
    static constexpr P::Method<R> method{"busdevicegetipconfigmode", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        r.ipConfigMode = 0;
        const std::uint32_t handle = r.deviceHandle;
        const auto aspect = present(devices_->getBusAspectByHandle(handle));
        r.ipConfigMode = static_cast<std::uint32_t>(aspect->getIpConfigMode());
        return Ok;
    });
}

void DeviceApiFunctionWrapper::busdevicesetipconfigmode(tagfc_busdevicesetipconfigmode_struct* p) noexcept
{
    using R = tagfc_busdevicesetipconfigmode_struct;
    static constexpr P::Method<R> method{"busdevicesetipconfigmode", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        const auto aspect = present(devices_->getBusAspectByHandle(handle));
        // The conversion happens after the lookup, so with a wrong handle and a wrong mode in the
        // same call it is the handle that gets reported.
        aspect->setIpConfigMode(DeviceAPI::IpConfigMode::fromInt(r.ipConfigMode));
        return Ok;
    });
}

// Goes through the facade with the plain handle and looks up no aspect itself. A configuration
// that is locked at that moment comes back as -9, so the PLC can tell it from a Generic failure.
void DeviceApiFunctionWrapper::busdeviceclearmastercyclicconfiguration(
    tagfc_busdeviceclearmastercyclicconfiguration_struct* p) noexcept
{
    using R = tagfc_busdeviceclearmastercyclicconfiguration_struct;
    static constexpr P::Method<R> method{"busdeviceclearmastercyclicconfiguration", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, ModificationCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        // The connection type is checked before the facade is called, so an exception from the
        // check leaves the cyclic configuration as it was.
        const auto type = validateConnectionType(r.communicationType);
        devices_->clearMasterCyclicConfigurationWithShortIdleTime(handle, type);
        return Ok;
    });
}

// Adds an IDN to the master's cyclic data and tells the PLC at which position its data lies.
// Adding the same IDN twice gives a position too, with a result that says so.
void DeviceApiFunctionWrapper::configurecyclicdataaddidn(tagfc_configurecyclicdataaddidn_struct* p) noexcept
{
    using R = tagfc_configurecyclicdataaddidn_struct;
    static constexpr P::Method<R> method{"configurecyclicdataaddidn", &R::result};
    // Separates the reasons an add can be refused: -6 when the set has no room left for data, -7
    // when it takes no further IDN, -9 when it must not be changed now. IDNExists is absent
    // because the body deals with it itself.
    static constexpr auto catches =
        P::catchTable(P::on<DeviceApiException>(P::carried()), P::on<Sercos::IDNSetDataFull>(P::fixed(IdnSetDataFull)),
                      P::on<Sercos::IDNSetFull>(P::fixed(IdnSetFull)),
                      P::on<Sercos::IDNSetModificationLocked>(P::fixed(ModificationLocked)),
                      P::on<Sercos::Master::ConnectionManagerException_ModificationIsNotAllowed>(P::fixed(ModificationLocked)),
                      P::onAnything(P::fixed(Generic)));
    P::run<P::NoScope>(InfoRule, devices_, method, p, catches, [this](R& r) {
        // Stays in place on each path that throws before a position is known, so 0xFFFF goes with
        // those failures.
        r.dataPosition = NoDataPosition;
        const std::uint32_t handle = r.deviceHandle;
        const auto aspect = present(devices_->getBusAspectByHandle(handle));
        // q519 is a reference to the object behind aspect. The local aspect has to stay in scope
        // for as long as q519 is used.
        Q519CompatibleBusAspectIf& q519 = narrowed<Q519CompatibleBusAspectIf>(aspect);
        const auto type = validateConnectionType(r.communicationType);
        const std::uint32_t idn = r.idn;
        // The duplicate is caught here and not in the table, because the answer needs the
        // interface, the type and the IDN of this call. If an IDN already sits at position 8, a
        // second add gives -5 with dataPosition 8. The requested length plays no part on that
        // path.
        try {
            r.dataPosition = q519.mapIdn(type, idn, r.length);
        } catch (const Sercos::IDNExists&) {
            // Already mapped: the PLC gets where it is.
            r.dataPosition = q519.getMasterIDNDataPos(type, Sercos::IDN(idn));
            // The result differs from Ok although dataPosition is valid. A caller that only wants
            // the position may treat -5 like success.
            return IdnAlreadyMapped;
        }
        return Ok;
    });
}

// Lists the IDNs mapped for one connection type in the caller's fixed array. Places that are not
// filled stay 0, so the caller can recognise the unused rest.
void DeviceApiFunctionWrapper::configurecyclicdatagetall(tagfc_configurecyclicdatagetall_struct* p) noexcept
{
    using R = tagfc_configurecyclicdatagetall_struct;
    static constexpr P::Method<R> method{"configurecyclicdatagetall", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        const auto type = validateConnectionType(r.communicationType);
        // Runs before the lookup, so a wrong handle leaves an empty list. An exception from the
        // type check above comes earlier and leaves the array as it was.
        std::fill(std::begin(r.idns), std::end(r.idns), 0u);
        const auto aspect = present(devices_->getBusAspectByHandle(handle));
        Q519CompatibleBusAspectIf& q519 = narrowed<Q519CompatibleBusAspectIf>(aspect);
        try {
            // The size is given in bytes, not in entries. It is right because idns is an array
            // member; with a pointer in its place, sizeof would give the size of the pointer. The
            // handler clears the array again because the call may have written part of it before
            // throwing.
            q519.getMasterCyclicConfiguration(type, r.idns, sizeof(r.idns));
        } catch (const Sercos::Master::ConnectionManagerException_ModificationIsNotAllowed&) {
            // While the connections are being changed the configuration reads as empty.
            std::fill(std::begin(r.idns), std::end(r.idns), 0u);
        }
        return Ok;
    });
}

// Gives the PLC direct access data for a connection: the control reference of its buffer and the
// size that goes with it.
void DeviceApiFunctionWrapper::getconnectiondataaddress(tagfc_getconnectiondataaddress_struct* p) noexcept
{
    using R = tagfc_getconnectiondataaddress_struct;
    static constexpr P::Method<R> method{"getconnectiondataaddress", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        const auto type = validateConnectionType(r.communicationType);
        const auto aspect = present(devices_->getBusAspectByHandle(handle));
        Sercos::ConnectionTelegramDataBuffer* const buffer =
            narrowed<Q519CompatibleBusAspectIf>(aspect).getBufferToMasterCyclicData(type);
        // A connection without a buffer is turned into an exception, so that it takes the same way
        // through the catch table as other device errors and neither output is written.
        if (buffer == nullptr) {
            throw DeviceApiException(DeviceAPI::DeviceApiResult::ConnectionNotAvailable,
                                     "Connection not available, no buffer to return");
        }
        // Both outputs are read from the same buffer, so size and reference match. The size is in
        // bytes.
        r.connectionData = buffer->getConnectionControlRef();
        r.maxConnectionDataSize = buffer->getMaxConnectionDataSizeInByte();
        return Ok;
    });
}

// Reads the device control word while holding the master's container of physical slaves. The
// aspect is looked up before that, so a wrong handle is reported without taking the hold.
void DeviceApiFunctionWrapper::slavegetcontrolword(tagfc_slavegetcontrolword_struct* p) noexcept
{
    using R = tagfc_slavegetcontrolword_struct;
    static constexpr P::Method<R> method{"slavegetcontrolword", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        const auto aspect = present(devices_->getBusAspectByHandle(handle));
        // Must remain a named local: it then lasts until the body ends and covers the read below.
        // As a temporary it would be gone at the end of this statement.
        const Sercos::Master::PhysicalSlaveHold hold(master_->getPhysicalSlaveContainer());
        // Without the hold the word must not be read. The failure is reported as a missing
        // physical slave, with the name of the read that was refused as its text.
        if (!hold.isHeld()) {
            throw DeviceAPI::DeviceApiException_NoPhysicalSlaveConnected("getDeviceControlWord");
        }
        r.controlWord = narrowed<Q519CompatibleBusAspectIf>(aspect).getDeviceControlWord();
        return Ok;
    });
}

// Follows slavegetcontrolword step by step for the status word. The two words are fetched in
// separate calls under separate holds, so they need not belong to the same moment.
void DeviceApiFunctionWrapper::slavegetstatusword(tagfc_slavegetstatusword_struct* p) noexcept
{
    using R = tagfc_slavegetstatusword_struct;
    static constexpr P::Method<R> method{"slavegetstatusword", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        const auto aspect = present(devices_->getBusAspectByHandle(handle));
        // Taken before the read and kept until the body ends, for the same reason as in
        // slavegetcontrolword. run is given devices_ but not master_, so this line depends on the
        // constructor having set both.
        const Sercos::Master::PhysicalSlaveHold hold(master_->getPhysicalSlaveContainer());
        if (!hold.isHeld()) {
            throw DeviceAPI::DeviceApiException_NoPhysicalSlaveConnected("getDeviceStatusWord");
        }
        r.statusWord = narrowed<Q519CompatibleBusAspectIf>(aspect).getDeviceStatusWord();
        return Ok;
    });
}

} // namespace Cds
