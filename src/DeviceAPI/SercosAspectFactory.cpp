/*
 * Creates the Sercos flavour of the device, drive and safe logical bus aspects and fills a
 * parameter list with the IDNs behind the predefined handles. The three create methods share one
 * template, which builds an aspect together with its cyclic communication and its connection
 * establisher and hands the finished object to the caller as a raw pointer. The list given to
 * initBusParameterList is remembered and passed to the aspects created afterwards, so that call
 * belongs before the first creation. The handle table is fixed at compile time, and its order is
 * checked there too.
 */
#include "DeviceAPI/SercosAspectFactory.hpp"

#include "DeviceAPI/BusParameterList.hpp"
#include "DeviceAPI/BusParameterListHandleType.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceBuses.hpp"
#include "DeviceAPI/DeviceSercosAspect.hpp"
#include "DeviceAPI/Drives/DriveSercosAspect.hpp"
#include "DeviceAPI/OpenSafety/SafeLogicalSercosAspect.hpp"
#include "Sercos/IDN.hpp"
#include "Sercos/Master/ConnectionEstablisher.hpp"
#include "Sercos/Master/MasterCyclicCommunication.hpp"
#include "Sercos/Master/PhaseNumerical.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"

#include <array>
#include <memory>
#include <new>
#include <utility>

namespace DeviceAPI {

namespace {

// One table row: the bus-independent handle and the IDN whose number is registered for it.
struct PredefinedParameter {
    BusParameterListHandleType handle;
    Sercos::IDN idn;
};

// Each predefined handle bears the name of the standard IDN it stands for.
#define ZV_PREDEFINED(name) PredefinedParameter{BusParameterListHandleType::name, Sercos::IDN::name}

// In handle order: entry i is handle i.
constexpr std::array<PredefinedParameter, SercosAspectFactory::PredefinedBusParameters> PredefinedParameters = {
    ZV_PREDEFINED(SercosAddressParameter),
    ZV_PREDEFINED(DiagnosticMessage),
    ZV_PREDEFINED(ResetClass1Diagnostic),
    ZV_PREDEFINED(DiagnosticNumber),
    ZV_PREDEFINED(DiagnosticTrace),
    ZV_PREDEFINED(DiagnosticTraceConfiguration),
    ZV_PREDEFINED(DiagnosticTraceControl),
    ZV_PREDEFINED(DiagnosticTraceState),
    ZV_PREDEFINED(DiagnosticTraceBufferNo1),
    ZV_PREDEFINED(DiagnosticTraceBufferNo2),
    ZV_PREDEFINED(DiagnosticTraceBufferNo3),
    ZV_PREDEFINED(IDNListOfAllBackupOperationData),
    ZV_PREDEFINED(LoadDefaultsProcedureCommand),
    ZV_PREDEFINED(LoadWorkingMemoryProcedureCommand),
    ZV_PREDEFINED(BackupWorkingMemoryProcedureCommand),
    ZV_PREDEFINED(StorageMode),
    ZV_PREDEFINED(IDNListOfSelectedBackupOperationData),
    ZV_PREDEFINED(SelectivelyBackupWorkingMemoryProcedureCommand),
    ZV_PREDEFINED(ParameterChecksum),
    ZV_PREDEFINED(IDNListOfChecksumParameter),
    ZV_PREDEFINED(ChecksumForBackupOperationData),
    ZV_PREDEFINED(IDNListOfOperationDataChangedFromDefault),
    ZV_PREDEFINED(IDNListOfAllOperationData),
    ZV_PREDEFINED(IDNListOfAllProcedureCommands),
    ZV_PREDEFINED(LanguageSelection),
    ZV_PREDEFINED(ListOfAvailableLanguages),
    ZV_PREDEFINED(Password),
    ZV_PREDEFINED(IDNListOfPasswordProtectedData),
    ZV_PREDEFINED(ElectronicLabel),
    ZV_PREDEFINED(DeviceComponentName),
    ZV_PREDEFINED(VendorName),
    ZV_PREDEFINED(VendorCode),
    ZV_PREDEFINED(DeviceName),
    ZV_PREDEFINED(VendorDeviceID),
    ZV_PREDEFINED(ConnectedToSubDevice),
    ZV_PREDEFINED(FunctionRevision),
    ZV_PREDEFINED(HardwareRevision),
    ZV_PREDEFINED(SoftwareRevision),
    ZV_PREDEFINED(FirmwareLoaderRevision),
    ZV_PREDEFINED(OrderNumber),
    ZV_PREDEFINED(SerialNumber),
    ZV_PREDEFINED(ManufacturingDate),
    ZV_PREDEFINED(QADate),
    ZV_PREDEFINED(OperationalHours),
    ZV_PREDEFINED(ServiceDate),
    ZV_PREDEFINED(CalibrationDate),
    ZV_PREDEFINED(CalibrationDueDate),
    ZV_PREDEFINED(ListOfGDPClassesAndVersion),
    ZV_PREDEFINED(ResourceStructuresOfSubDevice),
    ZV_PREDEFINED(FSPTypeAndVersion),
    ZV_PREDEFINED(FunctionGroups),
    ZV_PREDEFINED(ApplicationType),
    ZV_PREDEFINED(UcTransmissionTime),
    ZV_PREDEFINED(MacAddress),
    ZV_PREDEFINED(IDNIpAddress),
    ZV_PREDEFINED(CurrentIpAddress),
    ZV_PREDEFINED(SubnetMask),
    ZV_PREDEFINED(CurrentSubnetMask),
    ZV_PREDEFINED(Gateway),
    ZV_PREDEFINED(CurrentGateway),
    ZV_PREDEFINED(RequestedMtu),
    ZV_PREDEFINED(EffectiveMtu),
    ZV_PREDEFINED(Hostname),
    ZV_PREDEFINED(CurrentHostname),
    ZV_PREDEFINED(ActivateNetworkSettings),
    ZV_PREDEFINED(DriveControl),
    ZV_PREDEFINED(DriveStatus),
    ZV_PREDEFINED(SetPos),
    ZV_PREDEFINED(ActPos),
    ZV_PREDEFINED(SetVel),
    ZV_PREDEFINED(ActVel),
    ZV_PREDEFINED(HomingStart),
    ZV_PREDEFINED(ActTorque),
    ZV_PREDEFINED(ContinuousStallCurrent),
    ZV_PREDEFINED(CtrlIMax),
    ZV_PREDEFINED(PositionDiffLoad),
    ZV_PREDEFINED(Vt64SHomingSetPosition),
};

#undef ZV_PREDEFINED

// Evaluated by the compiler through the assertion below, so a misplaced row stops the build. If
// the rows of DiagnosticMessage (handle 1) and ResetClass1Diagnostic (handle 2) were swapped,
// entry 1 would hold handle 2 and the result would be false at i = 1. A new handle therefore needs
// its row at the index equal to its value, and the array size has to grow with it.
constexpr bool inHandleOrder()
{
    for (std::size_t i = 0; i < PredefinedParameters.size(); ++i) {
        if (static_cast<std::size_t>(PredefinedParameters[i].handle) != i) {
            return false;
        }
    }
    return true;
}
static_assert(inHandleOrder(), "the predefined parameters must be listed in handle order");

} // namespace

SercosAspectFactory::SercosAspectFactory(Sercos::Master::SercosMasterFacadeIf& masterFacade, Os::OsFacadeIf& os)
    : masterFacade_(masterFacade), os_(os)
{
}

// The caller owns the returned aspect and has to delete it. When any step throws, the parts built
// so far are freed and the exception reaches the caller.
template <typename Aspect>
Aspect* SercosAspectFactory::createAspect()
{
    // The aspect takes over the cyclic communication object as its construction begins,
    // also when the construction fails, and the establisher once it is set; until then a
    // failure frees them here. So the aspect's memory is taken first, on its own.
    auto cyclic = std::make_unique<Sercos::Master::MasterCyclicCommunication>(masterFacade_);
    // Global operator new gives only the default alignment, so an Aspect with a stricter one would
    // need the aligned form here and in the matching delete.
    void* const memory = ::operator new(sizeof(Aspect));
    Aspect* built = nullptr;
    try {
        // The aspect gets the list pointer as it stands now; a later initBusParameterList does not
        // pass a new one to aspects that already exist.
        built = ::new (memory) Aspect(masterFacade_, cyclic.release(), os_, busParameterList_);
    } catch (...) {
        ::operator delete(memory);
        // The language has already destroyed the bases and members that were complete, so only the
        // raw memory was left to free and no destructor of Aspect may run here.
        throw;
    }
    std::unique_ptr<Aspect> aspect(built);
    // Declared after the aspect, so if setting it throws, the establisher is destroyed before the
    // aspect it was built on.
    auto establisher =
        std::make_unique<Sercos::Master::ConnectionEstablisher>(static_cast<BusAspectIf&>(*aspect));
    aspect->setConnectionEstablisher(establisher.get());
    // Gives up ownership only after the setter has returned; without this the establisher would be
    // deleted twice.
    establisher.release();
    return aspect.release();
}

DeviceBusAspectIf* SercosAspectFactory::createDeviceBusAspect() { return createAspect<DeviceSercosAspect>(); }

Drives::DriveBusAspectIf* SercosAspectFactory::createDriveBusAspect()
{
    return createAspect<Drives::DriveSercosAspect>();
}

OpenSafety::SafeLogicalBusAspectIf* SercosAspectFactory::createSafeLogicalBusAspect()
{
    // Checked before anything is allocated: phases below Cp2 pass, Cp2 itself and higher ones are
    // refused.
    if (masterFacade_.getActualPhase() >= Sercos::Master::PhaseNumerical::Cp2) {
        throw DeviceApiException(DeviceApiResult::SafeLogicalBusAspectRefused, "createSafeLogicalBusAspect");
    }
    return createAspect<OpenSafety::SafeLogicalSercosAspect>();
}

void SercosAspectFactory::initBusParameterList(BusParameterList* list)
{
    busParameterList_ = list;
    initListWithBusSpecificParameterIds(list);
}

// Can be called by itself to fill a list without making it the one that new aspects receive.
void SercosAspectFactory::initListWithBusSpecificParameterIds(BusParameterList* list)
{
    // Tested ahead of the loop, which dereferences the list for each row.
    if (list == nullptr) {
        throw DeviceApiException_InvalidParameter("initListWithBusSpecificParameterIds: no bus parameter list");
    }
    for (const PredefinedParameter& parameter : PredefinedParameters) {
        list->registerBusSpecificParameterId(parameter.handle, DeviceBuses::Sercos, parameter.idn.getIdnNumber());
    }
}

} // namespace DeviceAPI
