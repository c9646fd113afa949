#include "RTMotionProcess/FacadeController.hpp"

#include "Cds/CdsEventManager.hpp"
#include "Cds/CoDeSysFacade.hpp"
#include "DeviceAPI/BusParameterList.hpp"
#include "DeviceAPI/DeviceApiException.hpp"
#include "DeviceAPI/DeviceFacade.hpp"
#include "DeviceAPI/DeviceFactory.hpp"
#include "DeviceAPI/DeviceManager.hpp"
#include "DeviceAPI/DeviceShellCommands.hpp"
#include "DeviceAPI/SercosAspectFactory.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Performance/CountSources.hpp"
#include "RTMotionProcess/MotionTask.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "RefValueChain/KernelShellCommands.hpp"
#include "RefValueChain/RefValueChainFacade.hpp"
#include "Sercos/Master/ConnectionManagerIf.hpp"
#include "Sercos/Master/SercosMasterFacade.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "Util/IdDistributor.hpp"

#include <new>

namespace {

constexpr unsigned int FirstEventId = 1;
constexpr unsigned int EventIdCount = 1000;

template <typename T>
void deleteAndClear(T*& member) noexcept
{
    delete member;
    member = nullptr;
}

// A step of the unload on the master, if there is one: a failure cannot be answered on
// the way out.
template <typename Step>
void onMasterOnTheWayOut(Sercos::Master::SercosMasterFacadeIf* master, Step step) noexcept
{
    if (master == nullptr) {
        return;
    }
    try {
        step(*master);
    } catch (...) {
    }
}

} // namespace

FacadeController::Builders FacadeController::defaultBuilders()
{
    Builders builders;
    builders.busAspectFactory = [](Sercos::Master::SercosMasterFacadeIf& master, Os::OsFacadeIf& os) {
        return new DeviceAPI::SercosAspectFactory(master, os);
    };
    return builders;
}

FacadeController& FacadeController::getInst()
{
    // Built by the first caller under the static-initialisation guard; a constructor that
    // throws leaves the guard open for the next call.
    static FacadeController instance(defaultBuilders());
    return instance;
}

FacadeController::FacadeController(const Builders& builders)
{
    try {
        build(builders);
    } catch (...) {
        release();
        throw;
    }
    publish();
}

FacadeController::~FacadeController() { release(); }

void FacadeController::build(const Builders& builders)
{
    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    sercosEventManager_ = new Sercos::SercosEventManager();
    realTimeMotionEventManager_ = new RTMotionProcess::RealTimeMotionEventManager();
    coDeSysFacade_ = new Cds::CoDeSysFacade();
    eventIdDistributor_ = new (std::nothrow) Util::IdDistributor(os, FirstEventId, EventIdCount);
    if (eventIdDistributor_ == nullptr) {
        throw DeviceAPI::DeviceApiException_FatalException("Generation of eventIdDistributor resulted in NULL-pointer");
    }
    cdsEventManager_ = new Cds::CdsEventManager();
    createDependFacades();

    busAspectFactory_ = builders.busAspectFactory ? builders.busAspectFactory(*sercosMasterFacade_, os) : nullptr;
    if (busAspectFactory_ == nullptr) {
        throw DeviceAPI::DeviceApiException_FatalException("BusAspectFactory resulted in NULL-pointer!");
    }
    deviceFactory_ = new (std::nothrow)
        DeviceAPI::DeviceFactory(os, *cdsEventManager_, *eventIdDistributor_, *busAspectFactory_);
    if (deviceFactory_ == nullptr) {
        throw DeviceAPI::DeviceApiException_FatalException("DeviceFactory resulted in NULL-pointer!");
    }
    deviceManager_ = new (std::nothrow) DeviceAPI::DeviceManager(*deviceFactory_, os);
    if (deviceManager_ == nullptr) {
        throw DeviceAPI::DeviceApiException_FatalException("DeviceManager resulted in NULL-pointer!");
    }
    busParameterList_ = new DeviceAPI::BusParameterList(os);
    reservePredefinedBusParameters(*busParameterList_);
    busAspectFactory_->initBusParameterList(busParameterList_);
    deviceFacade_ = new DeviceAPI::DeviceFacade(*sercosMasterFacade_, os, deviceManager_,
                                                sercosMasterFacade_->getDiagLogger(), busParameterList_);
    sercosMasterFacade_->setDeviceFacade(deviceFacade_);
    sercosMasterFacade_->createStateMachineTask();
}

void FacadeController::createDependFacades()
{
    Os::OsFacadeIf& os = Os::OsFacade::getOsInterface();
    refValueChainFacade_ =
        RefValueChain::RefValueChainFacade::createInstance(os, *cdsEventManager_, *eventIdDistributor_);
    sercosMasterFacade_ = new Sercos::Master::SercosMasterFacade(*refValueChainFacade_, *sercosEventManager_,
                                                                 *realTimeMotionEventManager_, *coDeSysFacade_);
    refValueChainFacade_->initStep2(sercosMasterFacade_->getMotionBus(), &controllerInternalBus_);
}

void FacadeController::reservePredefinedBusParameters(DeviceAPI::BusParameterList& list)
{
    for (unsigned int index = 0; index < PredefinedBusParameters; ++index) {
        if (static_cast<unsigned int>(list.createEntryInBusParameterList()) != index) {
            throw DeviceAPI::DeviceApiException_InvalidHandle(
                "List entry that is required for predefined parameters is already in use");
        }
    }
}

// The shell commands and the performance monitor sit below the assembly and are handed
// what they look at.
void FacadeController::publish() noexcept
{
    RefValueChain::KernelShell::setRefValueChainFacade(refValueChainFacade_);
    DeviceAPI::DeviceShell::setDeviceFacade(deviceFacade_);
    Performance::CountSources::setAxisCountSource(&axisCount_);
    Performance::CountSources::setDeviceCountSource(&deviceCount_);
}

void FacadeController::release() noexcept
{
    // Only what this graph handed out is taken back.
    if (RefValueChain::KernelShell::getRefValueChainFacade() == refValueChainFacade_) {
        RefValueChain::KernelShell::setRefValueChainFacade(nullptr);
    }
    if (DeviceAPI::DeviceShell::getDeviceFacade() == deviceFacade_) {
        DeviceAPI::DeviceShell::setDeviceFacade(nullptr);
    }
    if (Performance::CountSources::getAxisCountSource() == &axisCount_) {
        Performance::CountSources::setAxisCountSource(nullptr);
    }
    if (Performance::CountSources::getDeviceCountSource() == &deviceCount_) {
        Performance::CountSources::setDeviceCountSource(nullptr);
    }
    stopPhaseControl();
    stopMotionTask();
    detachDevices();
    allowConnectionChanges();
    deleteAndClear(deviceFacade_);
    deleteAndClear(deviceManager_);
    deleteAndClear(deviceFactory_);
    deleteAndClear(busAspectFactory_);
    deleteAndClear(refValueChainFacade_);
    deleteAndClear(sercosMasterFacade_);
    deleteAndClear(cdsEventManager_);
    deleteAndClear(realTimeMotionEventManager_);
    deleteAndClear(sercosEventManager_);
    deleteAndClear(eventIdDistributor_);
    deleteAndClear(coDeSysFacade_);
    deleteAndClear(busParameterList_);
}

// A device takes its connection ends with it. Unloaded with the bus still up (CP2 to CP4,
// or its error phase entered from there) the connection manager would refuse that, and the
// master's ends, which go later, would be left pointing at the devices' destroyed ones. As
// for the master's own ends, leaving the bus active does not stop them from going.
void FacadeController::allowConnectionChanges() noexcept
{
    onMasterOnTheWayOut(sercosMasterFacade_, [](Sercos::Master::SercosMasterFacadeIf& master) {
        if (Sercos::Master::ConnectionManagerIf* connections = master.getConnectionManager()) {
            connections->allowModification();
        }
    });
}

// The module may go in the middle of a phase-up. The phase control works on the devices,
// the kernel and the master's parts until its step is done, and its error path as well:
// it is stopped, its step finished, before any of them goes.
void FacadeController::stopPhaseControl() noexcept
{
    onMasterOnTheWayOut(sercosMasterFacade_,
                        [](Sercos::Master::SercosMasterFacadeIf& master) { master.stopStateMachineTask(); });
}

// The master outlives the devices: it must not hand out the ones that are going.
void FacadeController::detachDevices() noexcept
{
    onMasterOnTheWayOut(sercosMasterFacade_,
                        [](Sercos::Master::SercosMasterFacadeIf& master) { master.setDeviceFacade(nullptr); });
}

void FacadeController::stopMotionTask() noexcept
{
    if (sercosMasterFacade_ == nullptr) {
        return;
    }
    if (auto* task = dynamic_cast<RTMotionProcess::MotionTask*>(sercosMasterFacade_->getMotionTaskUserApi())) {
        task->stopAndWait();
    }
}

std::uint32_t FacadeController::AxisCount::getCount() const
{
    const auto* kernel = dynamic_cast<const RefValueChain::RefValueChainFacade*>(owner_.getRefValueChainFacade());
    const std::int32_t count = kernel != nullptr ? kernel->getNumberOfAxes() : 0;
    return count > 0 ? static_cast<std::uint32_t>(count) : 0u;
}

std::uint32_t FacadeController::DeviceCount::getCount() const
{
    const DeviceAPI::DeviceFacadeIf* devices = owner_.getDeviceFacade();
    return devices != nullptr ? devices->getNumberOfAllAvailableDevices() : 0u;
}
