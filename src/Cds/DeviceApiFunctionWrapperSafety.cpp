// The device wrapper's externals for a bus device's type plate and for the openSAFETY side
// of the bus: the safety logic controller, its firmware-version check and the safe nodes.

#include "Cds/DeviceApiFunctionWrapper.hpp"

#include "Cds/DeviceApiWrapperSupport.hpp"
#include "DeviceAPI/BusAspectIf.hpp"
#include "DeviceAPI/DeviceFacadeIf.hpp"
#include "DeviceAPI/OpenSafety/OpenSafetyAspectIf.hpp"
#include "DeviceAPI/OpenSafety/SafeLogicControllerIf.hpp"
#include "DeviceAPI/TypePlate.hpp"
#include "Sercos/ConnectionLength.hpp"
#include "Sercos/Master/PhysicalSlaveHold.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Sercos/SafetyParameters.hpp"
#include "Sercos/SercosDataTypeExceptions.hpp"

#include <cstring>

namespace Cds {

using namespace DeviceWrapping;
using DeviceAPI::DeviceApiException;

namespace {

constexpr std::int32_t NoSafeLogicController = -45;
// A length, not a result: the 32-bit constants of a wrapper are the codes its externals give.
constexpr std::uint16_t MaxConnectionLength = 1500;

template <typename R>
void nameError(R& r) noexcept
{
    copyText(r.name, "Error");
}

} // namespace

void DeviceApiFunctionWrapper::busdevicegettypeplate(tagfc_busdevicegettypeplate_struct* p) noexcept
{
    using R = tagfc_busdevicegettypeplate_struct;
    static constexpr P::Method<R> method{"busdevicegettypeplate", &R::result};
    static constexpr auto catches =
        P::catchTable(P::on<DeviceAPI::DeviceApiException_NoPhysicalSlaveConnected>(P::carried()),
                      P::onAnything(P::fixed(Generic)));
    P::run<P::NoScope>(InfoRule, devices_, method, p, catches, [this](R& r) {
        // Everything from the first text on, the gap included.
        auto* const first = reinterpret_cast<unsigned char*>(&r) + offsetof(R, firmwareVersion);
        std::memset(first, 0, offsetof(R, applicationType) + sizeof(r.applicationType) - offsetof(R, firmwareVersion));
        const std::uint32_t handle = r.deviceHandle;
        const auto aspect = present(devices_->getBusAspectByHandle(handle));
        // The type plate is the slave's: it is read while the slave list is held.
        const Sercos::Master::PhysicalSlaveHold hold(master_->getPhysicalSlaveContainer());
        const DeviceAPI::TypePlate* const plate = hold.isHeld() ? aspect->getTypePlate() : nullptr;
        if (plate == nullptr) {
            // No slave has given its type plate yet: the PLC must not read old fields as one.
            throw DeviceAPI::DeviceApiException_NoPhysicalSlaveConnected("No type plate of the slave");
        }
        copyText(r.firmwareVersion, plate->getFirmwareVersion());
        copyText(r.hardwareVersion, plate->getHardwareVersion());
        copyText(r.deviceSerialNumber, plate->getDeviceSerialNumber());
        copyText(r.deviceName, plate->getDeviceName());
        copyText(r.orderNumber, plate->getOrderNumber());
        copyText(r.firmwareLoaderRevision, plate->getFirmwareLoaderRevision());
        r.vendorCode = plate->getVendorCode();
        copyText(r.vendorDeviceId, plate->getVendorDeviceId());
        r.busSpecificAddress = plate->getBusSpecificDeviceAddress().getAsUint16();
        copyText(r.applicationType, plate->getApplicationType());
        return Ok;
    });
}

void DeviceApiFunctionWrapper::getsafenodetypeplate(tagfc_getsafenodetypeplate_struct* p) noexcept
{
    using R = tagfc_getsafenodetypeplate_struct;
    static constexpr P::Method<R> method{"getsafenodetypeplate", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        std::memset(r.firmwareVersion, 0, sizeof(r.firmwareVersion));
        std::memset(r.hardwareVersion, 0, sizeof(r.hardwareVersion));
        std::memset(r.vendorDeviceId, 0, sizeof(r.vendorDeviceId));
        if (master_->getActualPhase() <= Sercos::Master::PhaseNumerical::Cp1) {
            // The safe nodes are known from CP2 on.
            return Ok;
        }
        const std::uint32_t handle = r.safeLogicHandle;
        const auto controller = present(devices_->getSafeLogicDeviceByHandle(handle));
        const Sercos::SafetyAddress address(r.safetyAddress);
        // Copied under the controller's registry lock: the node belongs to its own device,
        // which this call does not hold, and which the motion task may sweep (the phase test
        // above does not keep the bus from going down meanwhile).
        const OpenSafety::SafeNodeIdentity identity = controller->getRegisteredSafeNodeIdentity(address.getValue());
        copyText(r.firmwareVersion, identity.firmwareVersion);
        copyText(r.hardwareVersion, identity.hardwareVersion);
        copyText(r.vendorDeviceId, identity.vendorDeviceId);
        return Ok;
    });
}

void DeviceApiFunctionWrapper::slavegetsafenodename(tagfc_slavegetsafenodename_struct* p) noexcept
{
    using R = tagfc_slavegetsafenodename_struct;
    static constexpr P::Method<R> method{"slavegetsafenodename", &R::result, &nameError<R>};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const auto aspect = present(devices_->getOpenSafetyAspectByTopologicalAddress(r.topologicalAddress));
        copyText(r.name, aspect->getSafeNodeName(r.safetyAddress));
        return Ok;
    });
}

void DeviceApiFunctionWrapper::addsafenodetoslave(tagfc_addsafenodetoslave_struct* p) noexcept
{
    using R = tagfc_addsafenodetoslave_struct;
    static constexpr P::Method<R> method{"addsafenodetoslave", &R::result};
    static constexpr auto catches =
        P::catchTable(P::on<DeviceApiException>(P::carried()), P::on<Sercos::DataTypeExceptionWithError>(P::carried()),
                      P::onAnything(P::fixed(Generic)));
    P::run<P::NoScope>(InfoRule, devices_, method, p, catches, [this](R& r) {
        const std::uint32_t handle = r.deviceHandle;
        const auto aspect = present(devices_->getOpenSafetyAspectByHandle(handle));
        // The domain number is checked before the address: as arguments of one call the two
        // checks could run in either order.
        const Sercos::SafetyDomainNumber domain(r.safetyDomainNumber);
        const Sercos::SafetyAddress address(r.safetyAddress);
        Sercos::SafetyParameters parameters(r.moduleIndex, domain, address);
        if (r.connectionInputLength > MaxConnectionLength) {
            throw Sercos::ConnectionInputLengthException(Sercos::ConnectionInputLengthException::outOfBoundsText);
        }
        if (r.connectionOutputLength > MaxConnectionLength) {
            throw Sercos::ConnectionOutputLengthException(Sercos::ConnectionOutputLengthException::outOfBoundsText);
        }
        Sercos::ConnectionLength length(r.connectionInputLength, r.connectionOutputLength);
        aspect->createSafeNode(*devices_, handle, r.controllerValue, parameters, length);
        return Ok;
    });
}

void DeviceApiFunctionWrapper::safelogicsercosslavecreate(tagfc_safelogicsercosslavecreate_struct* p) noexcept
{
    using R = tagfc_safelogicsercosslavecreate_struct;
    static constexpr P::Method<R> method{"safelogicsercosslavecreate", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        std::uint32_t& handle = *needed(r.safeLogicHandle);
        handle = devices_->createBusSafeLogicControllerAndReturnHandle();
        return Ok;
    });
}

void DeviceApiFunctionWrapper::safelogicsercosslavehandleget(tagfc_safelogicsercosslavehandleget_struct* p) noexcept
{
    using R = tagfc_safelogicsercosslavehandleget_struct;
    static constexpr P::Method<R> method{"safelogicsercosslavehandleget", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        std::uint32_t& handle = *needed(r.safeLogicHandle);
        handle = 0;
        const std::uint32_t found = devices_->getSafeLogicDeviceHandle();
        if (found == 0) {
            return NoSafeLogicController;
        }
        handle = found;
        return Ok;
    });
}

void DeviceApiFunctionWrapper::setfwversioncheck(tagfc_setfwversioncheck_struct* p) noexcept
{
    using R = tagfc_setfwversioncheck_struct;
    static constexpr P::Method<R, std::int16_t> method{"setfwversioncheck", &R::result};
    P::run<P::NoScope>(InfoRule, devices_, method, p, DeviceCatches, [this](R& r) {
        const std::uint32_t handle = r.safeLogicHandle;
        present(devices_->getSafeLogicDeviceByHandle(handle))->setFwVersionCheck(r.on != 0);
        return Ok;
    });
}

} // namespace Cds
