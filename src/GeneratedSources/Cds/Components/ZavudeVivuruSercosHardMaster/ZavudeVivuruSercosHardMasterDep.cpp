// The Sercos hard-master component: the runtime component through which IEC programs lead
// the bus master, on the component frame. At CH_INIT2 it selects the Sercos state LED,
// hands the runtime's PLC interface to the motion cycle, publishes the bus's phase steps
// and motion-cycle stages as runtime events, starts the phase state machine and asks for
// NRT; CH_EXIT2 takes all of that back. From CH_INIT3 to CH_EXIT3 it follows the end of the
// PLC's program (its cold reset, a download that brings a new one), which lets go of the bus
// requests the program left pending: whichever other components are loaded with it.

#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuruSercosHardMaster/ZavudeVivuruSercosHardMasterTestHooks.hpp"

#include "Cds/CdsException.hpp"
#include "Cds/CoDeSysFacade.hpp"
#include "Cds/DeviceApiFunctionWrapper.hpp"
#include "Cds/DriveApiFunctionWrapper.hpp"
#include "Cds/PlcEventListener.hpp"
#include "Cds/SercosHardMasterExternalsTable.hpp"
#include "Cds/SercosHardMasterFunctionWrapper.hpp"
#include "GeneratedSources/Cds/Components/ModuleGraph.hpp"
#include "Os/OsFacadeIf.hpp"
#include "Performance/PerformanceMonitorFactory.hpp"
#include "Runtime/CmpLog.hpp"
#include "RTMotionProcess/FacadeController.hpp"
#include "RTMotionProcess/RealTimeMotionEventManager.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"
#include "Sercos/Master/SercosStateLed.hpp"
#include "Sercos/SercosEventManager.hpp"
#include "Util/Exceptions.hpp"
#include "Util/Trace.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace Cds::Components::ZavudeVivuruSercosHardMaster {

namespace {

using Cds::SercosHardMasterExternals::Rows;
using Wrappers = Cds::SercosHardMasterExternals::Wrappers;

constexpr int TraceInstance = 6;

// Built when the runtime loads the component, released when it unloads it. PLC tasks read
// s_wrappers in every external; a test may put its own three there, which the component
// then neither builds nor releases.
std::atomic<Wrappers*> s_wrappers{nullptr};
std::unique_ptr<Cds::DeviceApiFunctionWrapper> s_deviceApiFunctionWrapper;
std::unique_ptr<Cds::DriveApiFunctionWrapper> s_driveApiFunctionWrapper;
std::unique_ptr<Cds::SercosHardMasterFunctionWrapper> s_sercosHardMasterFunctionWrapper;
std::unique_ptr<Wrappers> s_ownWrappers;
std::unique_ptr<Wrappers> s_installedWrappers;

Wrappers* wrappersInstance() noexcept { return s_wrappers.load(std::memory_order_acquire); }

// What CH_INIT2 leads: the module's graph unless a test put its own parts in place.
std::atomic<const testing::Bus*> s_installedBus{nullptr};

testing::Bus moduleBus()
{
    if (const testing::Bus* const bus = s_installedBus.load(); bus != nullptr) {
        return *bus;
    }
    FacadeController& graph = moduleGraph();
    return {graph.getSercosMasterFacade(), graph.getSercosEventManager(), graph.getRealTimeMotionEventManager()};
}

// What answers while the module is not loaded.
Wrappers& detachedWrappers() noexcept
{
    static Wrappers wrappers{
        Cds::DeviceExternals::Wrappers{Cds::DeviceApiFunctionWrapper::detached(), Cds::DriveApiFunctionWrapper::detached()},
        Cds::SercosHardMasterFunctionWrapper::detached()};
    return wrappers;
}

// The stub of row I: the record to the module's wrapper of that row, nothing else. Before
// the module is loaded and after it is unloaded the detached wrappers answer.
template <std::size_t I>
void stub(void* record)
{
    Wrappers* const wrappers = wrappersInstance();
    Rows[I].stub(wrappers != nullptr ? *wrappers : detachedWrappers(), record);
}

template <std::size_t... I>
constexpr std::array<RtsExternalRow, sizeof...(I) + 1> makeTable(std::index_sequence<I...>)
{
    return {{{&stub<I>, Rows[I].name, Rows[I].signatureHash, 0}..., Runtime::ExternalsEnd}};
}

constexpr auto s_ExternalsTable = makeTable(std::make_index_sequence<Rows.size()>());

// One of the thirteen listeners as the component holds it. Retired, it posts nothing more;
// the dispatcher it hangs on is walked by a bus task (the phase state machine or the motion
// task) without a lock, so a retired listener takes itself off at its next event, in that
// task, and the component deletes it once it has.
class InstalledListenerIf {
public:
    virtual ~InstalledListenerIf() = default;
    virtual void retire() noexcept = 0;
    virtual bool detached() const noexcept = 0;
};

template <typename Event, unsigned int EventClass, unsigned short ParamId>
class InstalledListener final : public Cds::PlcEventListener<Event, EventClass, RuntimeEvent::Provider, ParamId>,
                                public InstalledListenerIf {
    using Base = Cds::PlcEventListener<Event, EventClass, RuntimeEvent::Provider, ParamId>;

public:
    InstalledListener(ICmpEventMgr* events, RTS_HANDLE handle, Util::EventDispatcher<Event>& dispatcher,
                      unsigned short priority)
        : Base(events, handle), priority_(priority)
    {
        dispatcher.registerForEvent(*this, priority_);
    }

    void onEvent(Event& event, Util::EventDispatcher<Event>& dispatcher) override
    {
        if (!retired_.load(std::memory_order_acquire)) {
            try {
                Base::onEvent(event, dispatcher);
            } catch (const Cds::CdsException_EventPostFailure&) {
                // The hook retires the listeners before it closes the events. A post that
                // failed because the event was closed after the check above met a listener
                // retired by then: there is nobody left to post to, and the bus task's walk
                // goes on undisturbed.
                if (!retired_.load(std::memory_order_acquire)) {
                    throw;
                }
            }
            return;
        }
        if (!detached_.load(std::memory_order_relaxed)) {
            // The dispatcher allows a listener to leave during its own walk.
            dispatcher.deregisterFromEvent(*this, priority_);
            detached_.store(true, std::memory_order_release);
        }
    }

    void retire() noexcept override { retired_.store(true, std::memory_order_release); }
    bool detached() const noexcept override { return detached_.load(std::memory_order_acquire); }

private:
    const unsigned short priority_;
    std::atomic<bool> retired_{false};
    std::atomic<bool> detached_{false};
};

// The hook's thread only.
std::vector<std::unique_ptr<InstalledListenerIf>> s_listeners;
// Retired listeners that have not yet left their dispatcher. Never destroyed: a dispatcher
// of the module's graph may still name them when the process ends.
std::vector<std::unique_ptr<InstalledListenerIf>>& retiredListeners()
{
    static auto* const retired = new std::vector<std::unique_ptr<InstalledListenerIf>>();
    return *retired;
}

RTS_HANDLE s_hEventPhaseUp = Runtime::invalidHandle();
RTS_HANDLE s_hEventMotionCycle = Runtime::invalidHandle();

// The PLC application's events the component follows.
RTS_HANDLE s_hEventPrepareColdReset = Runtime::invalidHandle();
RTS_HANDLE s_hEventDownloadDone = Runtime::invalidHandle();

template <typename Event, unsigned int EventClass, unsigned short ParamId>
void install(ICmpEventMgr* events, RTS_HANDLE handle, Util::EventDispatcher<Event>& dispatcher,
             unsigned short priority)
{
    s_listeners.push_back(
        std::make_unique<InstalledListener<Event, EventClass, ParamId>>(events, handle, dispatcher, priority));
}

void installPhaseListeners(ICmpEventMgr* events, RTS_HANDLE handle, Sercos::SercosEventManager& phases)
{
    constexpr unsigned int C = RuntimeEvent::PhaseUp;
    install<Sercos::Event_SercosInPhaseNrt, C, 1>(events, handle, phases.inPhaseNrt, 60);
    install<Sercos::Event_SercosBeforePhase0, C, 2>(events, handle, phases.beforePhase0, 40);
    install<Sercos::Event_SercosInPhase0, C, 3>(events, handle, phases.inPhase0, 60);
    install<Sercos::Event_SercosInPhase1, C, 4>(events, handle, phases.inPhase1, 60);
    install<Sercos::Event_SercosBeforConnect, C, 5>(events, handle, phases.beforConnect, 40);
    install<Sercos::Event_SercosInPhase2, C, 6>(events, handle, phases.inPhase2, 20);
    install<Sercos::Event_SercosInPhase2, C, 7>(events, handle, phases.inPhase2, 60);
    install<Sercos::Event_SercosInPhase3, C, 8>(events, handle, phases.inPhase3, 20);
    install<Sercos::Event_SercosInPhase3, C, 9>(events, handle, phases.inPhase3, 60);
    install<Sercos::Event_SercosInPhase4, C, 10>(events, handle, phases.inPhase4, 40);
}

void installMotionListeners(ICmpEventMgr* events, RTS_HANDLE handle, RTMotionProcess::RealTimeMotionEventManager& cycle)
{
    constexpr unsigned int C = RuntimeEvent::MotionCycle;
    install<RTMotionProcess::Event_RealTimeMotionCycleAfterRead, C, 1>(events, handle, cycle.afterRead, 20);
    install<RTMotionProcess::Event_RealTimeMotionCycleBeforeWrite, C, 2>(events, handle, cycle.beforeWrite, 20);
    install<RTMotionProcess::Event_RealTimeMotionCycleEnd, C, 3>(events, handle, cycle.end, 20);
}

// The runtime event of that class, or the invalid handle with the failure traced.
RTS_HANDLE createEvent(ICmpEventMgr& events, std::uint32_t eventClass, const char* name)
{
    RTS_RESULT result = Runtime::Result::Ok;
    const RTS_HANDLE handle = events.IEventCreate(eventClass, RuntimeEvent::Provider, &result);
    if (result != Runtime::Result::Ok) {
        ZV_TRACE_ERROR(TraceInstance) << "Creation of CoDeSys event(" << name
                                      << ", GC_UDICMPID_SERCOSHARDMASTER) failed [RTS_RESULT = " << result << "]";
        return Runtime::invalidHandle();
    }
    return handle;
}

// Deletes the retired listeners that have left their dispatchers.
void sweepRetired()
{
    auto& retired = retiredListeners();
    std::erase_if(retired, [](const std::unique_ptr<InstalledListenerIf>& listener) { return listener->detached(); });
}

// Whether this module made the performance monitor, and so deletes it when unloaded.
bool s_ownsPerformanceMonitor = false;

// The monitor that the shell's pm commands and the debug component's externals drive. The
// module runs on without it when it cannot be made.
void createPerformanceMonitor(Sercos::Master::SercosMasterFacadeIf* master) noexcept
{
    if (master == nullptr || Performance::PerformanceMonitorFactory::isInitialized()) {
        return;
    }
    ICmpSettings* const settings = Frame::pICmpSettings;
    std::int32_t entries = settings != nullptr ? settings->GetIntValue(SettingsSection, PerformanceMonitorEntriesKey,
                                                                       DefaultPerformanceMonitorEntries, 0)
                                               : DefaultPerformanceMonitorEntries;
    if (entries <= 0) {
        entries = DefaultPerformanceMonitorEntries;
    }
    try {
        if (entries > MaximumPerformanceMonitorEntries) {
            throw std::bad_alloc();
        }
        Performance::PerformanceMonitorFactory::createInstances(Os::OsFacade::getOsInterface(), *master,
                                                                static_cast<unsigned int>(entries));
        s_ownsPerformanceMonitor = true;
    } catch (...) {
        // What was made of it is of no use alone.
        Performance::PerformanceMonitorFactory::deleteInstances();
        if (ICmpLog* const log = Frame::pICmpLog; log != nullptr) {
            log->LogAdd(0, Traits::ComponentId, Runtime::LogClass::Error, 0, 0, "%s",
                        "Cannot initialize performance monitor!");
        }
    }
}

void deletePerformanceMonitor() noexcept
{
    if (s_ownsPerformanceMonitor) {
        Performance::PerformanceMonitorFactory::deleteInstances();
        s_ownsPerformanceMonitor = false;
    }
}

void initialise()
{
    sweepRetired();
    ICmpSettings* const settings = Frame::pICmpSettings;
    const std::int32_t led =
        settings != nullptr ? settings->GetIntValue(SettingsSection, LedSettingKey, -1, 0) : std::int32_t{-1};
    const testing::Bus bus = moduleBus();
    Sercos::Master::SercosMasterFacadeIf* const master = bus.master;
    if (master != nullptr) {
        if (SercosStateLed* const stateLed = master->getSercosStateLed(); stateLed != nullptr) {
            stateLed->setPlatform(led);
        }
    }

    createPerformanceMonitor(master);

    Frame::createDriverInstance(0);

    ICmpEventMgr* const events = Frame::pICmpEventMgr;
    if (events == nullptr) {
        ZV_TRACE_ERROR(TraceInstance) << "No CoDeSys event manager";
    } else if (s_listeners.empty()) {
        // A second CH_INIT2 keeps what the first installed.
        s_hEventPhaseUp = createEvent(*events, RuntimeEvent::PhaseUp, "ET_EVENTID_SERCOSHARDMASTER_PHASEUP");
        if (Runtime::isValidHandle(s_hEventPhaseUp) && bus.phases != nullptr) {
            installPhaseListeners(events, s_hEventPhaseUp, *bus.phases);
        }
        s_hEventMotionCycle = createEvent(*events, RuntimeEvent::MotionCycle, "ET_EVENTID_SERCOSHARDMASTER_RTMP");
        if (Runtime::isValidHandle(s_hEventMotionCycle) && bus.cycle != nullptr) {
            installMotionListeners(events, s_hEventMotionCycle, *bus.cycle);
        }
    }

    if (master != nullptr) {
        master->startStateMachineTask();
        master->setDesiredPhase(Sercos::Master::PhaseNumerical::Nrt);
    }
}

void closeEvent(ICmpEventMgr* events, RTS_HANDLE& handle)
{
    if (events != nullptr && Runtime::isValidHandle(handle)) {
        events->IEventClose(handle);
        events->IEventDelete(handle);
    }
    handle = Runtime::invalidHandle();
}

void shutDown()
{
    // From here on the motion cycle triggers no PLC task and no listener posts.
    Cds::CoDeSysFacade::plcComponentInterface.store(nullptr);
    for (auto& listener : s_listeners) {
        listener->retire();
    }
    ICmpEventMgr* const events = Frame::pICmpEventMgr;
    closeEvent(events, s_hEventPhaseUp);
    closeEvent(events, s_hEventMotionCycle);
    auto& retired = retiredListeners();
    for (auto& listener : s_listeners) {
        retired.push_back(std::move(listener));
    }
    s_listeners.clear();
    sweepRetired();
    Frame::releaseAll();
}

// The three wrappers from the module's graph; false when the graph could not be built or
// lacks a facade.
bool loadModule() noexcept
{
    try {
        if (s_wrappers.load() == nullptr) {
            FacadeController& graph = moduleGraph();
            DeviceAPI::DeviceFacadeIf* const devices = graph.getDeviceFacade();
            Sercos::Master::SercosMasterFacadeIf* const master = graph.getSercosMasterFacade();
            if (devices == nullptr || master == nullptr) {
                return false;
            }
            // The requests they place are the calling IEC task's application's.
            auto deviceWrapper = std::make_unique<Cds::DeviceApiFunctionWrapper>(*devices, *master, Frame::caller());
            auto driveWrapper = std::make_unique<Cds::DriveApiFunctionWrapper>(*devices, *master);
            auto sercosWrapper = std::make_unique<Cds::SercosHardMasterFunctionWrapper>(*master, Frame::caller());
            auto own = std::make_unique<Wrappers>(
                Wrappers{Cds::DeviceExternals::Wrappers{*deviceWrapper, *driveWrapper}, *sercosWrapper});
            s_wrappers.store(own.get(), std::memory_order_release);
            s_ownWrappers = std::move(own);
            s_deviceApiFunctionWrapper = std::move(deviceWrapper);
            s_driveApiFunctionWrapper = std::move(driveWrapper);
            s_sercosHardMasterFunctionWrapper = std::move(sercosWrapper);
        }
        return true;
    } catch (...) {
        return false;
    }
}

void unloadModule() noexcept
{
    Wrappers* own = s_ownWrappers.get();
    if (own != nullptr) {
        s_wrappers.compare_exchange_strong(own, nullptr);
    }
    s_ownWrappers.reset();
    s_sercosHardMasterFunctionWrapper.reset();
    s_driveApiFunctionWrapper.reset();
    s_deviceApiFunctionWrapper.reset();
}

} // namespace

const RtsExternalRow* const Traits::Externals = s_ExternalsTable.data();

std::span<const RtsExternalRow> externals() noexcept { return s_ExternalsTable; }

Cds::DeviceApiFunctionWrapper* deviceWrapper() noexcept
{
    Wrappers* const wrappers = wrappersInstance();
    return wrappers != nullptr ? &wrappers->deviceAndDrive.devices : nullptr;
}

Cds::DriveApiFunctionWrapper* driveWrapper() noexcept
{
    Wrappers* const wrappers = wrappersInstance();
    return wrappers != nullptr ? &wrappers->deviceAndDrive.drives : nullptr;
}

Cds::SercosHardMasterFunctionWrapper* sercosWrapper() noexcept
{
    Wrappers* const wrappers = wrappersInstance();
    return wrappers != nullptr ? &wrappers->sercos : nullptr;
}

RTS_HANDLE prepareColdResetEvent() noexcept { return s_hEventPrepareColdReset; }
RTS_HANDLE downloadDoneEvent() noexcept { return s_hEventDownloadDone; }
RTS_HANDLE phaseUpEvent() noexcept { return s_hEventPhaseUp; }
RTS_HANDLE motionCycleEvent() noexcept { return s_hEventMotionCycle; }
std::size_t installedListenerCount() noexcept { return s_listeners.size(); }

std::size_t testing::retiredListenerCount() noexcept
{
    const auto& retired = retiredListeners();
    return static_cast<std::size_t>(std::count_if(retired.begin(), retired.end(),
                                                  [](const auto& listener) { return !listener->detached(); }));
}

void testing::installWrappers(Cds::DeviceApiFunctionWrapper* devices, Cds::DriveApiFunctionWrapper* drives,
                              Cds::SercosHardMasterFunctionWrapper* sercos) noexcept
{
    std::unique_ptr<Wrappers> next;
    if (devices != nullptr && drives != nullptr && sercos != nullptr) {
        next.reset(new (std::nothrow) Wrappers{Cds::DeviceExternals::Wrappers{*devices, *drives}, *sercos});
    }
    s_wrappers.store(next.get(), std::memory_order_release);
    s_installedWrappers = std::move(next);
}

void testing::installBus(const Bus* bus) noexcept { s_installedBus.store(bus); }

void readParameterFromDeviceType(unsigned deviceType, unsigned parameterId, void* buffer, unsigned size)
{
    ICmpIoMgr* const io = Frame::pICmpIoMgr;
    tagIoConfigConnector* list = nullptr;
    int count = 0;
    if (io == nullptr || io->IoMgrGetConnectorList(&list, &count) != Runtime::Result::Ok || list == nullptr ||
        count <= 0) {
        throw Util::Exception("ConnectorList not found");
    }
    // A connector type is 16 bits wide: a wider value names none.
    tagIoConfigConnector* const connector =
        deviceType <= 0xFFFFu ? io->IoMgrConfigGetFirstConnector(list, count, static_cast<std::uint16_t>(deviceType))
                              : nullptr;
    if (connector == nullptr) {
        throw Util::Exception("Device handle not found");
    }
    tagIoConfigParameter* const parameter = io->IoMgrConfigGetParameter(connector, parameterId);
    if (parameter == nullptr) {
        throw Util::Exception("Parameter handle not found");
    }
    RTS_RESULT result = Runtime::Result::Failed;
    const void* const value = io->IoMgrConfigGetParameterValuePointer(parameter, &result);
    if (result != Runtime::Result::Ok || value == nullptr) {
        throw Util::Exception("Read parameter failed");
    }
    if (size == 0) {
        return;
    }
    if (buffer == nullptr) {
        throw Util::Exception("Buffer is null");
    }
    const std::size_t available = parameter->wSize / 8u;
    const std::size_t copied = std::min<std::size_t>(size, available);
    std::memcpy(buffer, value, copied);
    std::memset(static_cast<std::uint8_t*>(buffer) + copied, 0, size - copied);
}

void Traits::afterDriverInfo(Component<Traits>& /*self*/, DriverInfoBlock& /*block*/)
{
    Cds::CoDeSysFacade::plcComponentInterface.store(Frame::pICmpPlc);
}

RTS_RESULT Traits::hook(std::uint32_t hook, std::uint32_t /*param1*/, std::uint32_t /*param2*/)
{
    switch (hook) {
    case Runtime::Hook::CH_INIT2:
        initialise();
        break;
    case Runtime::Hook::CH_INIT3:
        // The requests a PLC places through this component's externals die with its program.
        Frame::followApplicationEvent(Runtime::AppEvent::PrepareResetCold, ZavudeVivuruSercosHardMasterEventCallback,
                                      s_hEventPrepareColdReset);
        Frame::followApplicationEvent(Runtime::AppEvent::DownloadDone, ZavudeVivuruSercosHardMasterEventCallback,
                                      s_hEventDownloadDone);
        break;
    case Runtime::Hook::CH_EXIT3:
        Frame::stopFollowing(ZavudeVivuruSercosHardMasterEventCallback, s_hEventPrepareColdReset);
        Frame::stopFollowing(ZavudeVivuruSercosHardMasterEventCallback, s_hEventDownloadDone);
        break;
    case Runtime::Hook::CH_EXIT2:
        shutDown();
        break;
    case Runtime::Hook::CH_EXIT_SYSTEM:
        deletePerformanceMonitor();
        unloadModule();
        break;
    default:
        break;
    }
    return Runtime::Result::Ok;
}

} // namespace Cds::Components::ZavudeVivuruSercosHardMaster

extern "C" {

RTS_RESULT ZavudeVivuruSercosHardMaster__Entry(tagINIT_STRUCT* pInitStruct)
{
    using namespace Cds::Components::ZavudeVivuruSercosHardMaster;
    if (!loadModule()) {
        return Runtime::Result::Failed;
    }
    return Frame::entry(pInitStruct);
}

void ZavudeVivuruSercosHardMasterEventCallback(EventParam* pEventParam)
{
    using namespace Cds::Components::ZavudeVivuruSercosHardMaster;
    Cds::SercosHardMasterFunctionWrapper* const wrapper = sercosWrapper();
    if (pEventParam == nullptr || wrapper == nullptr) {
        return;
    }
    Frame::reactOnProgramEvent(*pEventParam, *wrapper);
}

} // extern "C"
