// The device interface component: the runtime component through which IEC programs create
// and use bus devices, drives and encoders, on the component frame. Besides its externals
// it counts the cycles of the IEC tasks of every application the PLC downloads, and lets go
// of the bus requests a PLC's program left pending when the program ends (its cold reset, a
// download that brings a new one).

#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceComponent.hpp"
#include "GeneratedSources/Cds/Components/MotionDeviceInterface/MotionDeviceInterfaceTestHooks.hpp"

#include "Cds/DeviceApiFunctionWrapper.hpp"
#include "Cds/DeviceExternalsTable.hpp"
#include "Cds/DriveApiFunctionWrapper.hpp"
#include "GeneratedSources/Cds/Components/ModuleGraph.hpp"
#include "RTMotionProcess/FacadeController.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <new>
#include <utility>

namespace Cds::Components::MotionDeviceInterface {

namespace {

using Cds::DeviceExternals::MotionDeviceInterfaceRows;
using Wrappers = Cds::DeviceExternals::Wrappers;

// Built when the runtime loads the component (once the host has built its ring), released
// when it unloads it. PLC tasks read s_wrappers in every external; a test may put its own
// pair there, which the component then neither builds nor releases.
std::atomic<Wrappers*> s_wrappers{nullptr};
std::unique_ptr<Cds::DeviceApiFunctionWrapper> s_deviceApiFunctionWrapper;
std::unique_ptr<Cds::DriveApiFunctionWrapper> s_driveApiFunctionWrapper;
std::unique_ptr<Wrappers> s_ownWrappers;
std::unique_ptr<Wrappers> s_installedWrappers;

Wrappers* wrappersInstance() noexcept { return s_wrappers.load(std::memory_order_acquire); }

RTS_HANDLE s_hEventDownloadDone = Runtime::invalidHandle();
RTS_HANDLE s_hEventPrepareColdReset = Runtime::invalidHandle();

// Several IEC tasks run their cycle hooks at once.
std::atomic<std::uint32_t> cycle_count{0};

// What answers while the module is not loaded.
Wrappers& detachedWrappers() noexcept
{
    static Wrappers wrappers{Cds::DeviceApiFunctionWrapper::detached(), Cds::DriveApiFunctionWrapper::detached()};
    return wrappers;
}

// The stub of row I: the record to the module's wrapper of that row, nothing else. Before
// the module is loaded and after it is unloaded the detached wrappers answer.
template <std::size_t I>
void stub(void* record)
{
    Wrappers* const wrappers = wrappersInstance();
    MotionDeviceInterfaceRows[I].stub(wrappers != nullptr ? *wrappers : detachedWrappers(), record);
}

template <std::size_t... I>
constexpr std::array<RtsExternalRow, sizeof...(I) + 1> makeTable(std::index_sequence<I...>)
{
    return {{{&stub<I>, MotionDeviceInterfaceRows[I].name, MotionDeviceInterfaceRows[I].signatureHash, 0}...,
             Runtime::ExternalsEnd}};
}

constexpr auto s_ExternalsTable = makeTable(std::make_index_sequence<MotionDeviceInterfaceRows.size()>());

// The device wrapper, then the drive wrapper, from the module's graph; false when the graph
// could not be built or lacks a facade.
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
            // The requests it places are the calling IEC task's application's.
            auto deviceWrapper = std::make_unique<Cds::DeviceApiFunctionWrapper>(*devices, *master, Frame::caller());
            auto driveWrapper = std::make_unique<Cds::DriveApiFunctionWrapper>(*devices, *master);
            auto own = std::make_unique<Wrappers>(Wrappers{*deviceWrapper, *driveWrapper});
            s_wrappers.store(own.get(), std::memory_order_release);
            s_ownWrappers = std::move(own);
            s_deviceApiFunctionWrapper = std::move(deviceWrapper);
            s_driveApiFunctionWrapper = std::move(driveWrapper);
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
    s_driveApiFunctionWrapper.reset();
    s_deviceApiFunctionWrapper.reset();
}

} // namespace

const RtsExternalRow* const Traits::Externals = s_ExternalsTable.data();

std::span<const RtsExternalRow> externals() noexcept { return s_ExternalsTable; }

Cds::DeviceApiFunctionWrapper* deviceWrapper() noexcept
{
    Wrappers* const wrappers = wrappersInstance();
    return wrappers != nullptr ? &wrappers->devices : nullptr;
}

Cds::DriveApiFunctionWrapper* driveWrapper() noexcept
{
    Wrappers* const wrappers = wrappersInstance();
    return wrappers != nullptr ? &wrappers->drives : nullptr;
}

void testing::installWrappers(Cds::DeviceApiFunctionWrapper* devices, Cds::DriveApiFunctionWrapper* drives) noexcept
{
    std::unique_ptr<Wrappers> next;
    if (devices != nullptr && drives != nullptr) {
        next.reset(new (std::nothrow) Wrappers{*devices, *drives});
    }
    s_wrappers.store(next.get(), std::memory_order_release);
    s_installedWrappers = std::move(next);
}

RTS_HANDLE downloadDoneEvent() noexcept { return s_hEventDownloadDone; }
RTS_HANDLE prepareColdResetEvent() noexcept { return s_hEventPrepareColdReset; }

void BeforeTaskCycle(tagTask_Desc* /*pTask*/) noexcept { cycle_count.fetch_add(1, std::memory_order_relaxed); }

std::uint32_t cycleCount() noexcept { return cycle_count.load(std::memory_order_relaxed); }

RTS_RESULT Traits::hook(std::uint32_t hook, std::uint32_t /*param1*/, std::uint32_t /*param2*/)
{
    switch (hook) {
    case Runtime::Hook::CH_INIT2:
        Frame::createDriverInstance(0);
        Frame::createDriverInstance(1);
        break;
    case Runtime::Hook::CH_INIT3:
        // The runtime tells of every finished download, and of the cold reset that ends the
        // program: the requests a PLC places through this component's externals die with it.
        Frame::followApplicationEvent(Runtime::AppEvent::DownloadDone, MotionDeviceInterfaceEventCallback,
                                      s_hEventDownloadDone);
        Frame::followApplicationEvent(Runtime::AppEvent::PrepareResetCold, MotionDeviceInterfaceEventCallback,
                                      s_hEventPrepareColdReset);
        break;
    case Runtime::Hook::CH_EXIT3:
        Frame::stopFollowing(MotionDeviceInterfaceEventCallback, s_hEventDownloadDone);
        Frame::stopFollowing(MotionDeviceInterfaceEventCallback, s_hEventPrepareColdReset);
        break;
    case Runtime::Hook::CH_EXIT2:
        Frame::releaseAll();
        break;
    case Runtime::Hook::CH_EXIT_SYSTEM:
        unloadModule();
        break;
    default:
        break;
    }
    return Runtime::Result::Ok;
}

} // namespace Cds::Components::MotionDeviceInterface

extern "C" {

RTS_RESULT MotionDeviceInterface__Entry(tagINIT_STRUCT* pInitStruct)
{
    using namespace Cds::Components::MotionDeviceInterface;
    if (!loadModule()) {
        return Runtime::Result::Failed;
    }
    return Frame::entry(pInitStruct);
}

void MotionDeviceInterfaceEventCallback(EventParam* pEventParam)
{
    using namespace Cds::Components::MotionDeviceInterface;
    if (pEventParam == nullptr) {
        return;
    }
    Frame::hookBeforeCycleOnDownload(pEventParam, &BeforeTaskCycle);
    if (Cds::DeviceApiFunctionWrapper* const wrapper = deviceWrapper()) {
        Frame::reactOnProgramEvent(*pEventParam, *wrapper);
    }
}

} // extern "C"
