// The frame's definitions; included by ComponentFrame.hpp only.

#include "Support/SecureMemory.hpp"
#include "Util/Trace.hpp"

#include <cstring>
#include <exception>

namespace Cds::Components {

namespace FrameDetail {

// The developer trace of the frame's caught failures.
constexpr int TraceInstance = 6;

template <class F>
RTS_RESULT guarded(const char* where, const char* component, RTS_RESULT onFailure, F&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        try {
            ZV_TRACE_ERROR(TraceInstance) << component << ": " << where << " failed: " << e.what();
        } catch (...) {
        }
    } catch (...) {
        try {
            ZV_TRACE_ERROR(TraceInstance) << component << ": " << where << " failed";
        } catch (...) {
        }
    }
    return onFailure;
}

inline void answer(RTS_RESULT* pResult, RTS_RESULT result) noexcept
{
    if (pResult != nullptr && !Runtime::isNoReference(pResult)) {
        *pResult = result;
    }
}

template <class T>
concept HasAfterDriverInfo = requires(Component<T>& self, DriverInfoBlock& block) { T::afterDriverInfo(self, block); };
template <class T>
concept HasAfterParameterWrite = requires(Component<T>& self, tagIoConfigConnector* c, tagIoConfigParameter* p) {
    T::afterParameterWrite(self, c, p);
};
template <class T>
concept HasClaimConnector = requires(Component<T>& self, tagIoConfigConnector* list, int count) {
    { T::claimConnector(self, list, count) } -> std::convertible_to<RTS_RESULT>;
};

} // namespace FrameDetail

// ---- Frame ----------------------------------------------------------------------------

template <class Traits>
std::span<const typename Frame<Traits>::Import> Frame<Traits>::imports()
{
#define ZV_FRAME_IMPORT(pointer, classId, interfaceId)                                                              \
    Import                                                                                                           \
    {                                                                                                                \
        #pointer, classId, interfaceId,                                                                              \
            [](void* p) { pointer = static_cast<std::remove_reference_t<decltype(*pointer)>*>(p); },                \
            []() -> void* { return pointer; }                                                                        \
    }
    static const Import withPlc[] = {
        ZV_FRAME_IMPORT(pICmpLog, Runtime::ClassId::CmpLog, Runtime::InterfaceId::CmpLog),
        ZV_FRAME_IMPORT(pICMUtils, Runtime::ClassId::CmpMgr, Runtime::InterfaceId::CMUtils),
        ZV_FRAME_IMPORT(pISysPlcPlatformQ519, Runtime::ClassId::SysPlcPlatformQ519,
                        Runtime::InterfaceId::SysPlcPlatformQ519),
        ZV_FRAME_IMPORT(pICmpPlc, Runtime::ClassId::CmpPlc, Runtime::InterfaceId::CmpPlc),
        ZV_FRAME_IMPORT(pISysPlcPlatform, Runtime::ClassId::SysPlcPlatform, Runtime::InterfaceId::SysPlcPlatform),
        ZV_FRAME_IMPORT(pISysTime, Runtime::ClassId::SysTime, Runtime::InterfaceId::SysTime),
        ZV_FRAME_IMPORT(pISysCpuHandling, Runtime::ClassId::SysCpuHandling, Runtime::InterfaceId::SysCpuHandling),
        ZV_FRAME_IMPORT(pICmpIecTask, Runtime::ClassId::CmpIecTask, Runtime::InterfaceId::CmpIecTask),
        ZV_FRAME_IMPORT(pICmpApp, Runtime::ClassId::CmpApp, Runtime::InterfaceId::CmpApp),
        ZV_FRAME_IMPORT(pICmpEventMgr, Runtime::ClassId::CmpEventMgr, Runtime::InterfaceId::CmpEventMgr),
        ZV_FRAME_IMPORT(pICmpIoMgr, Runtime::ClassId::CmpIoMgr, Runtime::InterfaceId::CmpIoMgr),
        ZV_FRAME_IMPORT(pICM, Runtime::ClassId::CmpMgr, Runtime::InterfaceId::CM),
        ZV_FRAME_IMPORT(pICmpSettings, Runtime::ClassId::CmpSettings, Runtime::InterfaceId::CmpSettings),
        ZV_FRAME_IMPORT(pISysMem, Runtime::ClassId::SysMem, Runtime::InterfaceId::SysMem),
    };
#undef ZV_FRAME_IMPORT
    static const auto withoutPlc = [] {
        std::array<Import, 13> list{};
        std::size_t out = 0;
        for (const Import& import : withPlc) {
            if (import.classId != Runtime::ClassId::CmpPlc) {
                list[out++] = import;
            }
        }
        return list;
    }();
    if constexpr (Traits::ImportsPlc) {
        return std::span<const Import>(withPlc);
    } else {
        return std::span<const Import>(withoutPlc);
    }
}

template <class Traits>
RTS_RESULT Frame<Traits>::entry(tagINIT_STRUCT* pInitStruct)
{
    if (pInitStruct == nullptr) {
        return Runtime::Result::Parameter;
    }
    pInitStruct->CmpId = Traits::ComponentId;
    pInitStruct->pfExportFunctions = &Frame::exportFunctions;
    pInitStruct->pfImportFunctions = &Frame::importFunctions;
    pInitStruct->pfGetVersion = &Frame::getVersion;
    pInitStruct->pfCreateInstance = &Frame::createInstance;
    pInitStruct->pfDeleteInstance = &Frame::deleteInstance;
    pInitStruct->pfHookFunction = &Frame::hookFunction;
    s_pfCMRegisterAPI = pInitStruct->pfCMRegisterAPI;
    s_pfCMGetAPI = pInitStruct->pfCMGetAPI;
    s_pfCMCallHook = pInitStruct->pfCMCallHook;
    s_pfCMRegisterClass = pInitStruct->pfCMRegisterClass;
    s_pfCMCreateInstance = pInitStruct->pfCMCreateInstance;
    s_pfCMRegisterAPI2 = pInitStruct->pfCMRegisterAPI2;
    s_pfCMGetAPI2 = pInitStruct->pfCMGetAPI2;
    if (s_pfCMRegisterClass != nullptr &&
        s_pfCMRegisterClass(Traits::ComponentId, Traits::ComponentId) == 0xFFFFFFFFu) {
        return Runtime::Result::Failed;
    }
    return Runtime::Result::Ok;
}

template <class Traits>
RTS_RESULT Frame<Traits>::exportFunctions()
{
    if (s_pfCMRegisterAPI == nullptr) {
        return Runtime::Result::NotImplemented;
    }
    const RTS_RESULT result = s_pfCMRegisterAPI(Traits::Externals, 0, 1, Traits::ComponentId);
    if (result != Runtime::Result::Ok) {
        return result;
    }
    return s_pfCMRegisterAPI(s_ItfTable, 0, 0, Traits::ComponentId);
}

template <class Traits>
RTS_RESULT Frame<Traits>::importFunctions()
{
    for (const Import& import : imports()) {
        if (import.load() != nullptr || s_pfCMCreateInstance == nullptr) {
            continue;
        }
        IBase* object = s_pfCMCreateInstance(import.classId, nullptr);
        if (object == nullptr) {
            continue;
        }
        RTS_RESULT result = Runtime::Result::Ok;
        import.store(object->QueryInterface(object, import.interfaceId, &result));
        object->Release(object);
    }
    return Runtime::Result::Ok;
}

template <class Traits>
std::uint32_t Frame<Traits>::getVersion()
{
    return Traits::Version;
}

template <class Traits>
IBase* Frame<Traits>::createInstance(CLASSID classId, RTS_RESULT* pResult)
{
    if (classId != Traits::ComponentId) {
        return nullptr;
    }
    Object* object = new (std::nothrow) Object;
    if (object == nullptr) {
        FrameDetail::answer(pResult, Runtime::Result::NoMemory);
        return nullptr;
    }
    if (!Runtime::isNoReference(pResult)) {
        object->AddRef(nullptr);
        FrameDetail::answer(pResult, Runtime::Result::Ok);
    }
    return object->asBase();
}

template <class Traits>
RTS_RESULT Frame<Traits>::deleteInstance(IBase* pIBase)
{
    if (pIBase == nullptr) {
        return Runtime::Result::Parameter;
    }
    pIBase->Release(pIBase);
    return Runtime::Result::Ok;
}

template <class Traits>
RTS_RESULT Frame<Traits>::hookFunction(std::uint32_t hook, std::uint32_t param1, std::uint32_t param2)
{
    const RTS_RESULT result = FrameDetail::guarded("HookFunction", Traits::Name, Runtime::Result::Ok,
                                                   [&] { return Traits::hook(hook, param1, param2); });
    if (hook == Runtime::Hook::CH_EXIT_SYSTEM) {
        for (const Import& import : imports()) {
            import.store(nullptr);
        }
    }
    return result;
}

template <class Traits>
IBase* Frame<Traits>::createDriverInstance(int n)
{
    if (n < 0 || n >= MaxDriverInstances || s_pfCMCreateInstance == nullptr) {
        return nullptr;
    }
    IBase*& slot = n == 0 ? s_pIBase : s_pIBase2;
    if (slot != nullptr) {
        return slot;
    }
    IBase* object = s_pfCMCreateInstance(Traits::ComponentId, nullptr);
    if (object == nullptr) {
        return nullptr;
    }
    auto* driver = static_cast<ICmpIoDrv*>(object->QueryInterface(object, Runtime::InterfaceId::CmpIoDrv,
                                                                   Runtime::noReference()));
    if (driver != nullptr) {
        RTS_RESULT result = Runtime::Result::Ok;
        driver->IIoDrvCreate(object, Traits::ComponentId, n, &result);
    }
    slot = object;
    if (pICmpIoMgr != nullptr) {
        pICmpIoMgr->IoMgrRegisterInstance(object, 0);
    }
    return object;
}

template <class Traits>
void Frame<Traits>::releaseDriverInstance(int n)
{
    if (n < 0 || n >= MaxDriverInstances) {
        return;
    }
    IBase*& slot = n == 0 ? s_pIBase : s_pIBase2;
    IBase* object = slot;
    if (object == nullptr) {
        return;
    }
    slot = nullptr;
    if (pICmpIoMgr != nullptr) {
        pICmpIoMgr->IoMgrUnregisterInstance(object);
    }
    auto* driver = static_cast<ICmpIoDrv*>(object->QueryInterface(object, Runtime::InterfaceId::CmpIoDrv, nullptr));
    object->Release(object);
    if (driver != nullptr && driver != reinterpret_cast<ICmpIoDrv*>(static_cast<std::uintptr_t>(0xFFFFFFFFu))) {
        // Gives back the component's own reference: the object is gone after it.
        driver->IIoDrvDelete(driver);
        return;
    }
    object->Release(object);
}

template <class Traits>
void Frame<Traits>::releaseAll()
{
    releaseDriverInstance(0);
    releaseDriverInstance(1);
}

template <class Traits>
void Frame<Traits>::followApplicationEvent(std::uint32_t eventId, PFEVENTCALLBACKFUNCTION callback,
                                           RTS_HANDLE& handle)
{
    ICmpEventMgr* const events = pICmpEventMgr;
    if (events == nullptr || Runtime::isValidHandle(handle)) {
        return;
    }
    RTS_HANDLE const event = events->IEventOpen(eventId, Runtime::CmpIdApplication, nullptr);
    if (!Runtime::isValidHandle(event)) {
        return;
    }
    handle = event;
    events->IEventRegisterCallbackFunction(handle, callback, nullptr);
}

namespace FrameDetail {

// The application an event of the PLC application component names (parameter 1, version 1,
// the application in its first word); null for another parameter.
inline Runtime::PlcApplication* namedApplication(const EventParam* event) noexcept
{
    constexpr std::uint16_t ApplicationParamId = 1;
    constexpr std::uint16_t ApplicationParamVersion = 1;
    if (event == nullptr || event->usParamId != ApplicationParamId || event->usVersion != ApplicationParamVersion ||
        event->pParameter == nullptr) {
        return nullptr;
    }
    return *static_cast<Runtime::PlcApplication* const*>(event->pParameter);
}

// The application a "download done" event names; null for any other event.
inline Runtime::PlcApplication* downloadedApplication(const EventParam* event) noexcept
{
    if (event == nullptr || event->EventId != Runtime::AppEvent::DownloadDone) {
        return nullptr;
    }
    return namedApplication(event);
}

} // namespace FrameDetail

template <class Traits>
void Frame<Traits>::hookBeforeCycleOnDownload(const EventParam* event, PF_TASK_CYCLE_HOOK hook) noexcept
{
    Runtime::PlcApplication* const application = FrameDetail::downloadedApplication(event);
    ICmpIecTask* const tasks = pICmpIecTask;
    if (application == nullptr || tasks == nullptr) {
        return;
    }
    // The answer does not matter to the component.
    try {
        tasks->IecTaskAddCycleHook(application, Runtime::CycleHookBeforeCycle, hook, 0);
    } catch (...) {
    }
}

template <class Traits>
std::optional<bool> Frame<Traits>::downloadedApplicationRuns(const EventParam* event) noexcept
{
    Runtime::PlcApplication* const application = FrameDetail::downloadedApplication(event);
    if (application == nullptr) {
        return std::nullopt;
    }
    ICmpApp* const applications = pICmpApp;
    std::uint32_t state = Runtime::AppState::Run;
    try {
        if (applications == nullptr || applications->AppGetState(application, &state) != Runtime::Result::Ok) {
            return true;
        }
    } catch (...) {
        return true;
    }
    return state != Runtime::AppState::Stop;
}

namespace FrameDetail {

// The number the runtime's application component gives the application; unknown for none,
// or where it does not answer.
inline DeviceAPI::PlcApplicationId numberOf(ICmpApp* applications, Runtime::PlcApplication* application) noexcept
{
    if (applications == nullptr || application == nullptr) {
        return DeviceAPI::UnknownPlcApplication;
    }
    std::uint32_t number = DeviceAPI::UnknownPlcApplication;
    try {
        if (applications->AppGetId(application, &number) != Runtime::Result::Ok) {
            return DeviceAPI::UnknownPlcApplication;
        }
    } catch (...) {
        return DeviceAPI::UnknownPlcApplication;
    }
    return number;
}

template <class Traits>
class FrameCaller final : public Cds::PlcCallerIf {
public:
    DeviceAPI::PlcApplicationId callingApplication() const noexcept override
    {
        return Frame<Traits>::callingApplication();
    }
};

} // namespace FrameDetail

template <class Traits>
DeviceAPI::PlcApplicationId Frame<Traits>::applicationOf(const EventParam& event) noexcept
{
    return FrameDetail::numberOf(pICmpApp, FrameDetail::namedApplication(&event));
}

template <class Traits>
DeviceAPI::PlcApplicationId Frame<Traits>::callingApplication() noexcept
{
    ICmpIecTask* const tasks = pICmpIecTask;
    if (tasks == nullptr) {
        return DeviceAPI::UnknownPlcApplication;
    }
    tagTask_Desc* task = nullptr;
    try {
        RTS_RESULT result = Runtime::Result::Ok;
        task = tasks->IecTaskGetCurrent(&result);
        if (result != Runtime::Result::Ok) {
            return DeviceAPI::UnknownPlcApplication;
        }
    } catch (...) {
        return DeviceAPI::UnknownPlcApplication;
    }
    return task != nullptr ? FrameDetail::numberOf(pICmpApp, task->pApplication) : DeviceAPI::UnknownPlcApplication;
}

template <class Traits>
const Cds::PlcCallerIf& Frame<Traits>::caller() noexcept
{
    static const FrameDetail::FrameCaller<Traits> frameCaller;
    return frameCaller;
}

template <class Traits>
void Frame<Traits>::stopFollowing(PFEVENTCALLBACKFUNCTION callback, RTS_HANDLE& handle)
{
    ICmpEventMgr* const events = pICmpEventMgr;
    if (events != nullptr && Runtime::isValidHandle(handle)) {
        events->IEventUnregisterCallbackFunction(handle, callback);
        events->IEventClose(handle);
    }
    handle = Runtime::invalidHandle();
}

template <class Traits>
std::uint32_t Frame<Traits>::nowMs()
{
    return pISysTime != nullptr ? pISysTime->SysTimeGetMs() : 0u;
}

template <class Traits>
void Frame<Traits>::resetStatics()
{
    s_pfCMRegisterAPI = nullptr;
    s_pfCMGetAPI = nullptr;
    s_pfCMCallHook = nullptr;
    s_pfCMRegisterClass = nullptr;
    s_pfCMCreateInstance = nullptr;
    s_pfCMRegisterAPI2 = nullptr;
    s_pfCMGetAPI2 = nullptr;
    for (const Import& import : imports()) {
        import.store(nullptr);
    }
    pICmpPlc = nullptr;
    s_pIBase = nullptr;
    s_pIBase2 = nullptr;
    s_abyIO.fill(0);
    s_ulLastDiagnosis.store(0);
}

// ---- Component ------------------------------------------------------------------------

template <class Traits>
Component<Traits>::~Component()
{
    freeInfo();
    --FrameType::s_liveObjects;
}

template <class Traits>
void Component<Traits>::freeInfo()
{
    if (hasInfo()) {
        if (FrameType::pISysMem != nullptr) {
            FrameType::pISysMem->SysMemFreeData(Traits::Name, info_);
        }
    }
    info_ = noInfo();
}

template <class Traits>
int Component<Traits>::AddRef(IBase*)
{
    return ++references_;
}

template <class Traits>
int Component<Traits>::Release(IBase*)
{
    const int count = --references_;
    if (count == 0) {
        delete this;
    }
    return count;
}

template <class Traits>
void* Component<Traits>::QueryInterface(IBase*, ITFID iid, RTS_RESULT* pResult)
{
    void* answer = nullptr;
    if (iid == Runtime::InterfaceId::Base || iid == Traits::InterfaceId) {
        answer = static_cast<IComponent<Traits>*>(this);
    } else if (iid == Runtime::InterfaceId::CmpIoDrv) {
        answer = static_cast<ICmpIoDrv*>(this);
    } else if (iid == Runtime::InterfaceId::CmpIoDrvParameter) {
        answer = static_cast<ICmpIoDrvParameter*>(this);
    }
    if (answer == nullptr) {
        FrameDetail::answer(pResult, Runtime::Result::NoObject);
        return nullptr;
    }
    if (!Runtime::isNoReference(pResult)) {
        AddRef(nullptr);
        FrameDetail::answer(pResult, Runtime::Result::Ok);
    }
    return answer;
}

template <class Traits>
RTS_HANDLE Component<Traits>::IIoDrvCreate(IBase* pBase, CLASSID, int iId, RTS_RESULT* pResult)
{
    FrameDetail::answer(pResult, Runtime::Result::Ok);
    const RTS_RESULT result = FrameDetail::guarded("IIoDrvCreate", Traits::Name, Runtime::Result::Failed, [&] {
        // A second create replaces the block rather than losing it.
        freeInfo();
        if (iId < 0 || iId >= MaxDriverInstances) {
            return Runtime::Result::OutOfLimits;
        }
        if (FrameType::pISysMem == nullptr) {
            return Runtime::Result::NotImplemented;
        }
        RTS_RESULT allocation = Runtime::Result::Ok;
        void* memory = FrameType::pISysMem->SysMemAllocData(Traits::Name, sizeof(DriverInfoBlock), &allocation);
        if (memory == nullptr) {
            return allocation != Runtime::Result::Ok ? allocation : Runtime::Result::NoMemory;
        }
        auto* block = new (memory) DriverInfoBlock{};
        block->pIBase = pBase;
        if (pBase != nullptr) {
            block->pIoDrv = static_cast<ICmpIoDrv*>(
                pBase->QueryInterface(pBase, Runtime::InterfaceId::CmpIoDrv, Runtime::noReference()));
            block->pIoDrvParameter = static_cast<ICmpIoDrvParameter*>(
                pBase->QueryInterface(pBase, Runtime::InterfaceId::CmpIoDrvParameter, Runtime::noReference()));
        }
        tagIoDrvInfo& info = block->info;
        info.wId = static_cast<std::uint16_t>(iId);
        info.wIoDrvFlags = Traits::DriverFlags;
        info.pIoArea = FrameType::s_abyIO.data() + static_cast<std::size_t>(iId) * InstanceAreaSize;
        stringCopySecure(info.szDriverName, Traits::Name, sizeof info.szDriverName);
        stringCopySecure(info.szVendorName, Traits::VendorName, sizeof info.szVendorName);
        stringCopySecure(info.szDeviceName, Traits::DeviceName, sizeof info.szDeviceName);
        stringCopySecure(info.szFirmwareVersion, Traits::FirmwareVersion, sizeof info.szFirmwareVersion);
        info.dwVersion = Traits::Version;
        info.pConnector = nullptr;
        info_ = block;
        if constexpr (FrameDetail::HasAfterDriverInfo<Traits>) {
            Traits::afterDriverInfo(*this, *block);
        }
        return Runtime::Result::Ok;
    });
    FrameDetail::answer(pResult, result);
    return static_cast<ICmpIoDrv*>(this);
}

template <class Traits>
RTS_RESULT Component<Traits>::IIoDrvDelete(RTS_HANDLE)
{
    freeInfo();
    Release(nullptr);
    return Runtime::Result::Ok;
}

template <class Traits>
RTS_RESULT Component<Traits>::IIoDrvGetInfo(tagIoDrvInfo** ppInfo)
{
    if (ppInfo == nullptr || !hasInfo()) {
        return Runtime::Result::Parameter;
    }
    *ppInfo = &info_->info;
    return Runtime::Result::Ok;
}

template <class Traits>
bool Component<Traits>::parameterNames(tagIoConfigConnector* connector, std::uint32_t parameterId, const char* text)
{
    ICmpIoMgr* io = FrameType::pICmpIoMgr;
    if (io == nullptr || text == nullptr) {
        return false;
    }
    tagIoConfigParameter* parameter = io->IoMgrConfigGetParameter(connector, parameterId);
    if (parameter == nullptr) {
        return false;
    }
    std::uint32_t bound = 0;
    RTS_RESULT result = Runtime::Result::Ok;
    const char* value = io->IoMgrConfigGetParameterValueString(parameter, &bound, &result);
    if (value == nullptr || result != Runtime::Result::Ok) {
        return false;
    }
    const std::size_t length = strnlenSecure(value, bound);
    return length == std::strlen(text) && std::memcmp(value, text, length) == 0;
}

template <class Traits>
void Component<Traits>::updateDiagnosis(tagIoConfigConnector* connector)
{
    ICmpIoMgr* io = FrameType::pICmpIoMgr;
    if (io != nullptr) {
        if (tagIoConfigParameter* parameter = io->IoMgrConfigGetParameter(connector, Parameter::Diagnosis)) {
            RTS_RESULT result = Runtime::Result::Ok;
            const void* value = io->IoMgrConfigGetParameterValuePointer(parameter, &result);
            if (value != nullptr && result == Runtime::Result::Ok) {
                std::uint16_t diagnosis = 0;
                memCopySecure(&diagnosis, sizeof diagnosis, value, std::min<std::size_t>(2, parameter->wSize / 8u));
                if (diagnosis != 0) {
                    io->IoMgrConfigSetDiagnosis(connector, Runtime::DiagnosisAvailable);
                } else {
                    io->IoMgrConfigResetDiagnosis(connector, Runtime::DiagnosisAvailable);
                }
            }
        }
    }
    FrameType::s_ulLastDiagnosis.store(FrameType::nowMs());
}

template <class Traits>
RTS_RESULT Component<Traits>::IIoDrvGetModuleDiagnosis(tagIoConfigConnector* pConnector)
{
    if constexpr (!Traits::IoCopyAndDiagnosis) {
        return Runtime::Result::Ok;
    } else {
        return FrameDetail::guarded("IIoDrvGetModuleDiagnosis", Traits::Name, Runtime::Result::Failed, [&] {
            tagIoConfigConnector* connector = pConnector;
            if (connector == nullptr && hasInfo()) {
                connector = info_->info.pConnector;
            }
            if (connector == nullptr) {
                return Runtime::Result::Parameter;
            }
            updateDiagnosis(connector);
            return Runtime::Result::Ok;
        });
    }
}

template <class Traits>
RTS_RESULT Component<Traits>::IIoDrvStartBusCycle(tagIoConfigConnector* pConnector)
{
    if constexpr (!Traits::IoCopyAndDiagnosis) {
        return Runtime::Result::Ok;
    } else {
        return FrameDetail::guarded("IIoDrvStartBusCycle", Traits::Name, Runtime::Result::Failed, [&] {
            if (pConnector != nullptr && pConnector->wType == Traits::DriverFlags &&
                FrameType::nowMs() - FrameType::s_ulLastDiagnosis.load() > DiagnosisIntervalMs) {
                updateDiagnosis(pConnector);
            }
            return Runtime::Result::Ok;
        });
    }
}

template <class Traits>
void Component<Traits>::claim(tagIoConfigConnector* connector, bool withParent)
{
    ICmpIoMgr* io = FrameType::pICmpIoMgr;
    if (connector == nullptr || io == nullptr || !hasInfo()) {
        return;
    }
    IBase* driver = info_->pIBase;
    io->IoMgrConfigSetDriverHandle(connector, driver);
    info_->info.pConnector = connector;
    tagIoConfigConnector* parent = io->IoMgrConfigGetParentConnector(connector);
    if (withParent && parent != nullptr && parent->wType == Runtime::ConnectorTypeParentBus) {
        io->IoMgrConfigSetDriverHandle(parent, driver);
    }
    FrameType::s_ulLastDiagnosis.store(FrameType::nowMs());
    io->IoMgrSetDriverProperties(driver, Runtime::DriverPropertiesClaimed);
    io->IoMgrConfigSetDiagnosis(connector, Runtime::DiagnosisConnectorFlags);
    if (parent != nullptr) {
        io->IoMgrConfigSetDiagnosis(parent, Runtime::DiagnosisConnectorFlags);
    }
}

template <class Traits>
void Component<Traits>::mapParameters(tagIoConfigConnector* connector)
{
    ICmpIoMgr* io = FrameType::pICmpIoMgr;
    auto* area = static_cast<std::uint8_t*>(info_->info.pIoArea);
    const std::uint32_t firsts[] = {Parameter::FirstInput, Parameter::FirstOutput};
    for (const std::uint32_t first : firsts) {
        for (std::uint32_t index = 0; index <= Parameter::LastInput - Parameter::FirstInput; ++index) {
            tagIoConfigParameter* parameter = io->IoMgrConfigGetParameter(connector, first + index);
            if (parameter == nullptr) {
                break;
            }
            parameter->pValue = area + 4u * index;
            // The word in the area is the value's room.
            if (parameter->wSize > 32) {
                parameter->wSize = 32;
            }
        }
    }
}

template <class Traits>
RTS_RESULT Component<Traits>::claimByVendorAndDevice(tagIoConfigConnector* list, int count)
{
    ICmpIoMgr* io = FrameType::pICmpIoMgr;
    if (io == nullptr || !hasInfo()) {
        return Runtime::Result::Ok;
    }
    for (tagIoConfigConnector* connector = io->IoMgrConfigGetFirstConnector(list, count, Traits::DriverFlags);
         connector != nullptr;
         connector = io->IoMgrConfigGetNextConnector(list, count, connector, Traits::DriverFlags)) {
        if (connector->hIoDrv != nullptr) {
            continue;
        }
        if (!parameterNames(connector, Parameter::VendorName, info_->info.szVendorName) ||
            !parameterNames(connector, Parameter::DeviceName, info_->info.szDeviceName)) {
            continue;
        }
        claim(connector, true);
        mapParameters(connector);
        return Runtime::Result::Ok;
    }
    return Runtime::Result::Ok;
}

template <class Traits>
RTS_RESULT Component<Traits>::IIoDrvUpdateConfiguration(tagIoConfigConnector* pConnectorList, int nCount)
{
    if constexpr (Traits::Claim == ClaimPolicy::None) {
        return Runtime::Result::Ok;
    } else {
        return FrameDetail::guarded("IIoDrvUpdateConfiguration", Traits::Name, Runtime::Result::Failed, [&] {
            if (pConnectorList == nullptr) {
                if (hasInfo()) {
                    info_->info.pConnector = nullptr;
                }
                return Runtime::Result::Ok;
            }
            if constexpr (Traits::Claim == ClaimPolicy::VendorAndDevice) {
                return claimByVendorAndDevice(pConnectorList, nCount);
            } else {
                static_assert(FrameDetail::HasClaimConnector<Traits>, "ClaimPolicy::Own needs claimConnector");
                return static_cast<RTS_RESULT>(Traits::claimConnector(*this, pConnectorList, nCount));
            }
        });
    }
}

template <class Traits>
RTS_RESULT Component<Traits>::IIoDrvReadInputs(tagIoConfigConnectorMap* pConnectorMapList, int nCount)
{
    if constexpr (!Traits::IoCopyAndDiagnosis) {
        return Runtime::Result::Ok;
    } else {
        if (pConnectorMapList == nullptr) {
            return Runtime::Result::Parameter;
        }
        ICmpIoMgr* io = FrameType::pICmpIoMgr;
        if (io == nullptr) {
            return Runtime::Result::NotImplemented;
        }
        for (int map = 0; map < nCount; ++map) {
            tagIoConfigConnectorMap& connectorMap = pConnectorMapList[map];
            for (int channel = 0; channel < connectorMap.nNumOfChannels && connectorMap.pChannelMapList != nullptr;
                 ++channel) {
                tagIoConfigChannelMap& channelMap = connectorMap.pChannelMapList[channel];
                if (channelMap.pParameter != nullptr) {
                    io->IoMgrCopyInput(&channelMap, channelMap.pParameter->pValue);
                }
            }
        }
        return Runtime::Result::Ok;
    }
}

template <class Traits>
RTS_RESULT Component<Traits>::IIoDrvWriteOutputs(tagIoConfigConnectorMap* pConnectorMapList, int nCount)
{
    if constexpr (!Traits::IoCopyAndDiagnosis) {
        return Runtime::Result::Ok;
    } else {
        if (pConnectorMapList == nullptr) {
            return Runtime::Result::Parameter;
        }
        ICmpIoMgr* io = FrameType::pICmpIoMgr;
        if (io == nullptr) {
            return Runtime::Result::NotImplemented;
        }
        for (int map = 0; map < nCount; ++map) {
            tagIoConfigConnectorMap& connectorMap = pConnectorMapList[map];
            for (int channel = 0; channel < connectorMap.nNumOfChannels && connectorMap.pChannelMapList != nullptr;
                 ++channel) {
                tagIoConfigChannelMap& channelMap = connectorMap.pChannelMapList[channel];
                if (channelMap.pParameter != nullptr) {
                    io->IoMgrCopyOutput(&channelMap, channelMap.pParameter->pValue);
                }
            }
        }
        return Runtime::Result::Ok;
    }
}

template <class Traits>
RTS_RESULT Component<Traits>::IIoDrvReadParameter(tagIoConfigConnector*, tagIoConfigParameter* pParameter,
                                                  void* pData, std::uint32_t dwBitSize, std::uint32_t)
{
    if (pParameter == nullptr || pData == nullptr || pParameter->pValue == nullptr) {
        return Runtime::Result::Parameter;
    }
    memCopySecure(pData, dwBitSize / 8u, pParameter->pValue,
                  std::min<std::size_t>(pParameter->wSize / 8u, dwBitSize / 8u));
    return Runtime::Result::Ok;
}

template <class Traits>
RTS_RESULT Component<Traits>::IIoDrvWriteParameter(tagIoConfigConnector* pConnector,
                                                   tagIoConfigParameter* pParameter, void* pData,
                                                   std::uint32_t dwBitSize, std::uint32_t)
{
    if (pParameter == nullptr || pData == nullptr || pParameter->pValue == nullptr) {
        return Runtime::Result::Parameter;
    }
    memCopySecure(pParameter->pValue, pParameter->wSize / 8u, pData,
                  std::min<std::size_t>(pParameter->wSize / 8u, dwBitSize / 8u));
    if constexpr (FrameDetail::HasAfterParameterWrite<Traits>) {
        return FrameDetail::guarded("IIoDrvWriteParameter", Traits::Name, Runtime::Result::Failed, [&] {
            Traits::afterParameterWrite(*this, pConnector, pParameter);
            return Runtime::Result::Ok;
        });
    } else {
        (void)pConnector;
        return Runtime::Result::Ok;
    }
}

template <class Traits>
RTS_RESULT Component<Traits>::IIoDrvIdentify(tagIoConfigConnector*)
{
    return Runtime::Result::Ok;
}

template <class Traits>
RTS_RESULT Component<Traits>::IIoDrvScanModules(tagIoConfigConnector*, tagIoConfigConnector**, int*)
{
    return Runtime::Result::Ok;
}

template <class Traits>
RTS_RESULT Component<Traits>::IIoDrvUpdateMapping(tagIoConfigTaskMap*, int)
{
    return Runtime::Result::Ok;
}

template <class Traits>
RTS_RESULT Component<Traits>::IIoDrvWatchdogTrigger(tagIoConfigConnector*)
{
    return Runtime::Result::Ok;
}

} // namespace Cds::Components
