// The motion kernel component: the runtime component through which IEC programs reach the
// motion kernel, on the component frame.

#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruComponent.hpp"
#include "GeneratedSources/Cds/Components/ZavudeVivuru/ZavudeVivuruTestHooks.hpp"

#include "Boot/FWBuildInfo.hpp"
#include "Cds/CdsEventManager.hpp"
#include "Cds/CdsLogger.hpp"
#include "Cds/ZavudeVivuruFunctionWrapper.hpp"
#include "Cds/ZavudeVivuruAxisExternals.hpp"
#include "Cds/ZavudeVivuruGroupHomingAndCamExternals.hpp"
#include "Cds/ZavudeVivuruJobAndMonitorExternals.hpp"
#include "GeneratedSources/Cds/Components/ModuleGraph.hpp"
#include "RTMotionProcess/FacadeController.hpp"
#include "Runtime/CmpLog.hpp"
#include "SercosHw/SercosHWMgrBuildInfo.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <iostream>
#include <memory>
#include <utility>

namespace Cds::Components::ZavudeVivuru {

namespace {

using W = Cds::ZavudeVivuruFunctionWrapper;

// Built when the runtime loads the component (once the host has built its ring), released
// when it unloads it. PLC tasks read s_wrapper in every external; a test may put its own
// wrapper there, which the component then neither builds nor releases.
std::atomic<W*> s_wrapper{nullptr};
std::unique_ptr<W> s_ownWrapper;

W* wrapperInstance() noexcept { return s_wrapper.load(std::memory_order_acquire); }

RTS_HANDLE s_hEventPrepareStop = Runtime::invalidHandle();
RTS_HANDLE s_hEventPrepareColdReset = Runtime::invalidHandle();

constexpr std::uint32_t EventPrepareStop = Runtime::AppEvent::PrepareStop;
constexpr std::uint32_t EventPrepareColdReset = Runtime::AppEvent::PrepareResetCold;

// Every external of the wrapper, in the runtime's order (descending byte order of the
// names, the row number of each).
constexpr auto s_externals = [] {
    std::array<Cds::ZavudeVivuruWrapperExternal,
               std::size(Cds::ZavudeVivuruAxisExternals) + std::size(Cds::ZavudeVivuruJobAndMonitorExternals) +
                   std::size(Cds::ZavudeVivuruGroupHomingAndCamExternals)>
        all{};
    std::size_t next = 0;
    for (const auto& e : Cds::ZavudeVivuruAxisExternals) {
        all[next++] = e;
    }
    for (const auto& e : Cds::ZavudeVivuruJobAndMonitorExternals) {
        all[next++] = e;
    }
    for (const auto& e : Cds::ZavudeVivuruGroupHomingAndCamExternals) {
        all[next++] = e;
    }
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.row < b.row; });
    return all;
}();

// The stub of row I: the record to the module's wrapper, nothing else. Before the module
// is loaded and after it is unloaded the detached wrapper answers.
template <std::size_t I>
void stub(void* record)
{
    W* const wrapper = wrapperInstance();
    s_externals[I].call(wrapper != nullptr ? *wrapper : W::detached(), record);
}

template <std::size_t... I>
constexpr std::array<RtsExternalRow, sizeof...(I) + 1> makeTable(std::index_sequence<I...>)
{
    return {{{&stub<I>, s_externals[I].name, s_externals[I].signatureHash, 0}..., Runtime::ExternalsEnd}};
}

constexpr auto s_ExternalsTable = makeTable(std::make_index_sequence<s_externals.size()>());

// The wrapper from the module's graph; false when the graph could not be built.
bool loadModule() noexcept
{
    try {
        if (s_wrapper.load() == nullptr) {
            FacadeController& graph = moduleGraph();
            s_ownWrapper = std::make_unique<W>(*graph.getRefValueChainFacade(), *graph.getDeviceFacade(),
                                               *graph.getSercosMasterFacade());
            s_wrapper.store(s_ownWrapper.get(), std::memory_order_release);
        }
        return true;
    } catch (...) {
        return false;
    }
}

void unloadModule() noexcept
{
    W* own = s_ownWrapper.get();
    s_wrapper.compare_exchange_strong(own, nullptr);
    s_ownWrapper.reset();
}

void printBannersAndCheckBuild()
{
    const Boot::FWBuildInfo& module = Boot::FWBuildInfo::getInst();
    const Boot::SercosHWMgrBuildInfo& hardware = Boot::SercosHWMgrBuildInfo::getInst();
    module.printBootSplashScreen();
    hardware.printBootSplashScreen();
    if (static_cast<long long>(module.getBuildType()) != static_cast<long long>(hardware.getBuildType())) {
        std::cout << " WARNING: Inconsistent Build Type - FW might behave not as expected" << std::endl;
    }
    if (static_cast<long long>(module.getBuildNumber()) != static_cast<long long>(hardware.getBuildNumber())) {
        std::cout << " WARNING: Inconsistent Build Number - FW might behave not as expected" << std::endl;
    }
}

void initDriversAndEventManager()
{
    Frame::createDriverInstance(0);
    if (Frame::pICmpEventMgr != nullptr) {
        Cds::CdsEventManager::cmpEventManager.store(Frame::pICmpEventMgr);
    } else if (Frame::pICmpLog != nullptr) {
        Frame::pICmpLog->LogAdd(0, Traits::ComponentId, Runtime::LogClass::Info, 0, 0, "%s",
                                "No CoDeSys event manager\n");
    }
    Frame::createDriverInstance(1);
}

} // namespace

const RtsExternalRow* const Traits::Externals = s_ExternalsTable.data();

std::span<const RtsExternalRow> externals() noexcept { return s_ExternalsTable; }

Cds::ZavudeVivuruFunctionWrapper* wrapper() noexcept { return wrapperInstance(); }

W* testing::installWrapper(W* wrapper) noexcept { return s_wrapper.exchange(wrapper); }

RTS_HANDLE prepareStopEvent() noexcept { return s_hEventPrepareStop; }
RTS_HANDLE prepareColdResetEvent() noexcept { return s_hEventPrepareColdReset; }

RTS_RESULT Traits::hook(std::uint32_t hook, std::uint32_t /*param1*/, std::uint32_t /*param2*/)
{
    switch (hook) {
    case Runtime::Hook::CH_INIT_SYSTEM:
        printBannersAndCheckBuild();
        break;
    case Runtime::Hook::CH_INIT2:
        initDriversAndEventManager();
        break;
    case Runtime::Hook::CH_INIT3:
        // The PLC application's stop and cold reset reach the kernel.
        Frame::followApplicationEvent(EventPrepareStop, ZavudeVivuruEventCallback, s_hEventPrepareStop);
        Frame::followApplicationEvent(EventPrepareColdReset, ZavudeVivuruEventCallback, s_hEventPrepareColdReset);
        break;
    case Runtime::Hook::CH_EXIT3:
        Frame::stopFollowing(ZavudeVivuruEventCallback, s_hEventPrepareStop);
        Frame::stopFollowing(ZavudeVivuruEventCallback, s_hEventPrepareColdReset);
        break;
    case Runtime::Hook::CH_EXIT2:
        Frame::releaseAll();
        break;
    case Runtime::Hook::CH_EXIT_SYSTEM: {
        // The runtime's event manager is gone with the runtime: the bridge must not keep it.
        ICmpEventMgr* ours = Frame::pICmpEventMgr;
        Cds::CdsEventManager::cmpEventManager.compare_exchange_strong(ours, nullptr);
        unloadModule();
        break;
    }
    default:
        break;
    }
    return Runtime::Result::Ok;
}

void Traits::afterDriverInfo(Component<Traits>& /*self*/, DriverInfoBlock& /*block*/)
{
    Cds::CdsLogger::getInst()->setLogger(Frame::pICmpLog);
}

} // namespace Cds::Components::ZavudeVivuru

extern "C" {

RTS_RESULT ZavudeVivuru__Entry(tagINIT_STRUCT* pInitStruct)
{
    using namespace Cds::Components::ZavudeVivuru;
    if (!loadModule()) {
        return Runtime::Result::Failed;
    }
    return Frame::entry(pInitStruct);
}

void ZavudeVivuruEventCallback(EventParam* pEventParam)
{
    Cds::ZavudeVivuruFunctionWrapper* const wrapper = Cds::Components::ZavudeVivuru::wrapper();
    if (pEventParam == nullptr || wrapper == nullptr) {
        return;
    }
    switch (pEventParam->EventId) {
    case Runtime::AppEvent::PrepareResetCold:
        wrapper->reactOnPlcResetCold(Cds::Components::ZavudeVivuru::Frame::applicationOf(*pEventParam));
        break;
    case Runtime::AppEvent::PrepareStop:
        wrapper->reactOnPlcApplicationStop();
        break;
    default:
        break;
    }
}

} // extern "C"
