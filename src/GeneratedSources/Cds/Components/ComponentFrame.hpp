#pragma once

// The frame every runtime component of the module is built on. A component is described by
// its traits; its translation unit (<Name>Dep.cpp) instantiates Frame<Traits> and defines
// its entry as a plain call of Frame<Traits>::entry. Frame<Traits> holds the component's
// statics (the component manager's functions, the imported runtime interfaces, the
// IO-driver instances and their IO area), the six functions of the init record, and the
// class Component<Traits>, which is at once the component object and an IO driver.
//
// Traits (every member required unless marked optional):
//
//   struct MyTraits {
//       static constexpr const char* Name = "My";            // driver name, memory owner
//       static constexpr CMPID ComponentId = 0x00012599;      // = class id
//       static constexpr ITFID InterfaceId = 0x2599;          // own interface id
//       static constexpr std::uint32_t Version = 0x00001000;  // CmpGetVersion
//       static constexpr std::uint16_t DriverFlags = 0x8000;  // = the connector type served
//       static constexpr const char* VendorName = "Pelmadorn";
//       static constexpr const char* DeviceName = "MyCard";
//       static constexpr const char* FirmwareVersion = "Rev. 1.0.0.0";
//       static constexpr ClaimPolicy Claim = ClaimPolicy::VendorAndDevice;
//       static constexpr bool IoCopyAndDiagnosis = true;
//       static constexpr bool ImportsPlc = false;             // pICmpPlc after pISysPlcPlatformQ519
//       static constexpr const RtsExternalRow* Externals = s_ExternalsTable; // ends with ExternalsEnd
//       static RTS_RESULT hook(std::uint32_t hook, std::uint32_t param1, std::uint32_t param2);
//       // optional:
//       static void afterDriverInfo(Component<MyTraits>& self, DriverInfoBlock& block);
//       static void afterParameterWrite(Component<MyTraits>& self, tagIoConfigConnector* connector,
//                                       tagIoConfigParameter* parameter);
//       static RTS_RESULT claimConnector(Component<MyTraits>& self, tagIoConfigConnector* list, int count);
//                                                              // required with ClaimPolicy::Own
//   };
//
// Nothing thrown inside a hook, an IO-driver operation or a traits function leaves the
// frame: hooks answer 0, IO-driver operations 1.

#include "Cds/PlcCallerIf.hpp"
#include "DeviceAPI/AsyncBusRequester.hpp"
#include "Runtime/CmpApp.hpp"
#include "Runtime/CmpBareInterfaces.hpp"
#include "Runtime/CmpEventMgr.hpp"
#include "Runtime/CmpIecTask.hpp"
#include "Runtime/CmpIoDrv.hpp"
#include "Runtime/CmpIoMgr.hpp"
#include "Runtime/CmpItf.hpp"
#include "Runtime/CmpLog.hpp"
#include "Runtime/CmpPlc.hpp"
#include "Runtime/CmpSettings.hpp"
#include "Runtime/RtsTypes.hpp"
#include "Runtime/SysMem.hpp"
#include "Runtime/SysPlcPlatform.hpp"
#include "Runtime/SysTime.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace Cds::Components {

// How IIoDrvUpdateConfiguration claims a connector.
enum class ClaimPolicy {
    // The first unclaimed connector of the component's type whose vendor and device
    // parameters name the block's vendor and device; its IO parameters are mapped.
    VendorAndDevice,
    // The traits' claimConnector decides (the frame's claim helpers do the steps).
    Own,
    // None: the operation answers 0.
    None
};

// The parameters the frame reads of a connector.
namespace Parameter {
constexpr std::uint32_t VendorName = 0x60002;
constexpr std::uint32_t DeviceName = 0x60003;
constexpr std::uint32_t Diagnosis = 0x60005;
constexpr std::uint32_t FirstInput = 1000;
constexpr std::uint32_t LastInput = 1127;
constexpr std::uint32_t FirstOutput = 2000;
constexpr std::uint32_t LastOutput = 2127;
} // namespace Parameter

constexpr std::size_t InstanceAreaSize = 512;
constexpr int MaxDriverInstances = 2;
// A diagnosis update at the start of a bus cycle comes only after more than this.
constexpr std::uint32_t DiagnosisIntervalMs = 4000;

// The block IIoDrvCreate fills: who the driver is, and its description for the IO manager.
struct DriverInfoBlock {
    IBase* pIBase = nullptr;
    ICmpIoDrv* pIoDrv = nullptr;
    ICmpIoDrvParameter* pIoDrvParameter = nullptr;
    tagIoDrvInfo info{};
};

// The text widths of the description, as the IO manager expects them.
static_assert(sizeof(tagIoDrvInfo::szDriverName) == 32 && sizeof(tagIoDrvInfo::szVendorName) == 32 &&
              sizeof(tagIoDrvInfo::szDeviceName) == 32 && sizeof(tagIoDrvInfo::szFirmwareVersion) == 64);
static_assert(offsetof(tagIoDrvInfo, wId) == 0 && offsetof(tagIoDrvInfo, wIoDrvFlags) == 2);
static_assert(offsetof(tagIoDrvInfo, szVendorName) == offsetof(tagIoDrvInfo, szDriverName) + 32 &&
              offsetof(tagIoDrvInfo, szDeviceName) == offsetof(tagIoDrvInfo, szVendorName) + 32 &&
              offsetof(tagIoDrvInfo, szFirmwareVersion) == offsetof(tagIoDrvInfo, szDeviceName) + 32 &&
              offsetof(tagIoDrvInfo, dwVersion) == offsetof(tagIoDrvInfo, szFirmwareVersion) + 64);

// The component's own interface: every operation of the object, in the object's order.
template <class Traits>
class IComponent : public IBase {
public:
    virtual RTS_RESULT IIoDrvReadParameter(tagIoConfigConnector* pConnector, tagIoConfigParameter* pParameter,
                                           void* pData, std::uint32_t dwBitSize, std::uint32_t dwBitOffset) = 0;
    virtual RTS_RESULT IIoDrvWriteParameter(tagIoConfigConnector* pConnector, tagIoConfigParameter* pParameter,
                                            void* pData, std::uint32_t dwBitSize, std::uint32_t dwBitOffset) = 0;
    virtual RTS_HANDLE IIoDrvCreate(IBase* pBase, CLASSID classId, int iId, RTS_RESULT* pResult) = 0;
    virtual RTS_RESULT IIoDrvDelete(RTS_HANDLE hIoDrv) = 0;
    virtual RTS_RESULT IIoDrvGetInfo(tagIoDrvInfo** ppInfo) = 0;
    virtual RTS_RESULT IIoDrvGetModuleDiagnosis(tagIoConfigConnector* pConnector) = 0;
    virtual RTS_RESULT IIoDrvIdentify(tagIoConfigConnector* pConnector) = 0;
    virtual RTS_RESULT IIoDrvReadInputs(tagIoConfigConnectorMap* pConnectorMapList, int nCount) = 0;
    virtual RTS_RESULT IIoDrvScanModules(tagIoConfigConnector* pConnector, tagIoConfigConnector** ppConnectorList,
                                         int* pnCount) = 0;
    virtual RTS_RESULT IIoDrvStartBusCycle(tagIoConfigConnector* pConnector) = 0;
    virtual RTS_RESULT IIoDrvUpdateConfiguration(tagIoConfigConnector* pConnectorList, int nCount) = 0;
    virtual RTS_RESULT IIoDrvUpdateMapping(tagIoConfigTaskMap* pTaskMapList, int nCount) = 0;
    virtual RTS_RESULT IIoDrvWatchdogTrigger(tagIoConfigConnector* pConnector) = 0;
    virtual RTS_RESULT IIoDrvWriteOutputs(tagIoConfigConnectorMap* pConnectorMapList, int nCount) = 0;
};

template <class Traits>
class Component;

template <class Traits>
struct Frame {
    using Object = Component<Traits>;

    // The component manager's functions (init record words 7 to 13).
    static inline PF_CM_REGISTER_API s_pfCMRegisterAPI = nullptr;
    static inline PF_CM_GET_API s_pfCMGetAPI = nullptr;
    static inline PF_CM_CALL_HOOK s_pfCMCallHook = nullptr;
    static inline PF_CM_REGISTER_CLASS s_pfCMRegisterClass = nullptr;
    static inline PF_CM_CREATE_INSTANCE s_pfCMCreateInstance = nullptr;
    static inline PF_CM_REGISTER_API2 s_pfCMRegisterAPI2 = nullptr;
    static inline PF_CM_GET_API2 s_pfCMGetAPI2 = nullptr;

    // The imported runtime interfaces; null where the runtime had none.
    static inline ICmpLog* pICmpLog = nullptr;
    static inline ICMUtils* pICMUtils = nullptr;
    static inline ISysPlcPlatformQ519* pISysPlcPlatformQ519 = nullptr;
    static inline ICmpPlc* pICmpPlc = nullptr;
    static inline ISysPlcPlatform* pISysPlcPlatform = nullptr;
    static inline ISysTime* pISysTime = nullptr;
    static inline ISysCpuHandling* pISysCpuHandling = nullptr;
    static inline ICmpIecTask* pICmpIecTask = nullptr;
    static inline ICmpApp* pICmpApp = nullptr;
    static inline ICmpEventMgr* pICmpEventMgr = nullptr;
    static inline ICmpIoMgr* pICmpIoMgr = nullptr;
    static inline ICM* pICM = nullptr;
    static inline ICmpSettings* pICmpSettings = nullptr;
    static inline ISysMem* pISysMem = nullptr;

    // The IO-driver instances 0 and 1, and their IO areas.
    static inline IBase* s_pIBase = nullptr;
    static inline IBase* s_pIBase2 = nullptr;
    alignas(8) static inline std::array<std::uint8_t, InstanceAreaSize * MaxDriverInstances> s_abyIO{};
    // Written by the IO manager's threads, read by others.
    static inline std::atomic<std::uint32_t> s_ulLastDiagnosis{0};

    static inline const RtsExternalRow s_ItfTable[1] = {Runtime::ExternalsEnd};

    // One imported pointer: its name, the runtime class and interface it comes from.
    struct Import {
        const char* name;
        CLASSID classId;
        ITFID interfaceId;
        void (*store)(void* pInterface);
        void* (*load)();
    };
    // The imported pointers in import order (pICmpPlc only where the traits ask for it).
    static std::span<const Import> imports();

    // The init record's functions.
    static RTS_RESULT entry(tagINIT_STRUCT* pInitStruct);
    static RTS_RESULT exportFunctions();
    static RTS_RESULT importFunctions();
    static std::uint32_t getVersion();
    static IBase* createInstance(CLASSID classId, RTS_RESULT* pResult);
    static RTS_RESULT deleteInstance(IBase* pIBase);
    // The traits' hook, nothing thrown out; after CH_EXIT_SYSTEM the imports and the
    // component manager's functions are forgotten, so that a later load starts afresh.
    static RTS_RESULT hookFunction(std::uint32_t hook, std::uint32_t param1, std::uint32_t param2);

    // The IO-driver instance `n` (0 or 1): created through the component manager, its
    // driver info filled, kept in s_pIBase / s_pIBase2 and registered with the IO manager.
    // Null when it could not be created.
    static IBase* createDriverInstance(int n);
    // The instance unregistered and released; the object is deleted exactly once whatever
    // its reference count is made of. Nothing for an instance that does not exist.
    static void releaseDriverInstance(int n);
    // Instance 0, then 1.
    static void releaseAll();

    // The current millisecond time; 0 without a clock.
    static std::uint32_t nowMs();

    // Follows one of the PLC application's events with the callback and keeps its handle.
    // Nothing without an event manager, and nothing again while the handle is held; the
    // handle stays invalid when the event cannot be opened.
    static void followApplicationEvent(std::uint32_t eventId, PFEVENTCALLBACKFUNCTION callback, RTS_HANDLE& handle);
    // The callback taken off and the event closed; the handle is invalid afterwards.
    static void stopFollowing(PFEVENTCALLBACKFUNCTION callback, RTS_HANDLE& handle);
    // On the application's "download done" event (parameter 1, version 1, the application in
    // its first word) the hook runs before every IEC task cycle of that application. Any
    // other event, or no task interface, does nothing; nothing the runtime throws goes back
    // to the poster of the event.
    static void hookBeforeCycleOnDownload(const EventParam* event, PF_TASK_CYCLE_HOOK hook) noexcept;
    // On the application's "download done" event (as above): whether the application it
    // names runs, as the application component answers. A download into an application that
    // stands brought it a new program; one into an application that runs on changed the
    // program it goes on with. Where the runtime does not answer, the application is taken
    // to run on: its program keeps what it holds rather than lose it while it runs. Nullopt
    // for any other event.
    static std::optional<bool> downloadedApplicationRuns(const EventParam* event) noexcept;
    // The application one of the PLC application's events names (parameter 1, version 1, the
    // application in its first word), numbered as the runtime knows it; unknown for an event
    // that names none or where the runtime does not tell.
    static DeviceAPI::PlcApplicationId applicationOf(const EventParam& event) noexcept;
    // The application of the IEC task that runs in the calling thread, numbered as the
    // runtime knows it; unknown outside any IEC task or where the runtime does not tell.
    static DeviceAPI::PlcApplicationId callingApplication() noexcept;
    // callingApplication as the component's function wrappers ask for it.
    static const Cds::PlcCallerIf& caller() noexcept;
    // The PLC's cold reset or a finished download handed, with the application whose program
    // it is, to the wrapper that follows a program's end (reactOnPlcResetCold,
    // reactOnPlcDownload); any other event does nothing.
    template <class Wrapper>
    static void reactOnProgramEvent(const EventParam& event, Wrapper& wrapper) noexcept
    {
        if (event.EventId == Runtime::AppEvent::PrepareResetCold) {
            wrapper.reactOnPlcResetCold(applicationOf(event));
        } else if (const std::optional<bool> runs = downloadedApplicationRuns(&event)) {
            wrapper.reactOnPlcDownload(*runs, applicationOf(event));
        }
    }
    // Back to the state of a freshly loaded module (tests).
    static void resetStatics();

    // Objects of this component alive now (tests see leaks and double deletes).
    static inline std::atomic<int> s_liveObjects{0};
};

// The component object: the component's own interface, the IO driver and its parameter
// access, one object.
template <class Traits>
class Component final : public IComponent<Traits>, public ICmpIoDrv, public ICmpIoDrvParameter {
public:
    using FrameType = Frame<Traits>;

    Component() { ++FrameType::s_liveObjects; }
    ~Component() override;

    int AddRef(IBase* pBase) override;
    int Release(IBase* pBase) override;
    void* QueryInterface(IBase* pBase, ITFID iid, RTS_RESULT* pResult) override;

    RTS_RESULT IIoDrvReadParameter(tagIoConfigConnector* pConnector, tagIoConfigParameter* pParameter, void* pData,
                                   std::uint32_t dwBitSize, std::uint32_t dwBitOffset) override;
    RTS_RESULT IIoDrvWriteParameter(tagIoConfigConnector* pConnector, tagIoConfigParameter* pParameter, void* pData,
                                    std::uint32_t dwBitSize, std::uint32_t dwBitOffset) override;
    RTS_HANDLE IIoDrvCreate(IBase* pBase, CLASSID classId, int iId, RTS_RESULT* pResult) override;
    RTS_RESULT IIoDrvDelete(RTS_HANDLE hIoDrv) override;
    RTS_RESULT IIoDrvGetInfo(tagIoDrvInfo** ppInfo) override;
    RTS_RESULT IIoDrvGetModuleDiagnosis(tagIoConfigConnector* pConnector) override;
    RTS_RESULT IIoDrvIdentify(tagIoConfigConnector* pConnector) override;
    RTS_RESULT IIoDrvReadInputs(tagIoConfigConnectorMap* pConnectorMapList, int nCount) override;
    RTS_RESULT IIoDrvScanModules(tagIoConfigConnector* pConnector, tagIoConfigConnector** ppConnectorList,
                                 int* pnCount) override;
    RTS_RESULT IIoDrvStartBusCycle(tagIoConfigConnector* pConnector) override;
    RTS_RESULT IIoDrvUpdateConfiguration(tagIoConfigConnector* pConnectorList, int nCount) override;
    RTS_RESULT IIoDrvUpdateMapping(tagIoConfigTaskMap* pTaskMapList, int nCount) override;
    RTS_RESULT IIoDrvWatchdogTrigger(tagIoConfigConnector* pConnector) override;
    RTS_RESULT IIoDrvWriteOutputs(tagIoConfigConnectorMap* pConnectorMapList, int nCount) override;

    // The driver-info block, null when there is none.
    DriverInfoBlock* infoBlock() const { return hasInfo() ? info_ : nullptr; }
    int referenceCount() const { return references_; }
    IBase* asBase() { return static_cast<ICmpIoDrv*>(this); }

    // Steps of a claim, for the traits' own claimConnector: the connector (and, with
    // withParent, a parent of type 0x100) gets this driver; the block records it; the
    // diagnosis time is now; properties 0x41; flags 0xF0 on the connector and its parent.
    void claim(tagIoConfigConnector* connector, bool withParent);
    // The diagnosis flag 0x200 after the connector's parameter 0x60005; the time noted.
    void updateDiagnosis(tagIoConfigConnector* connector);
    // Whether a text parameter of the connector names `text` exactly, read no further than
    // the parameter's size.
    static bool parameterNames(tagIoConfigConnector* connector, std::uint32_t parameterId, const char* text);

private:
    static DriverInfoBlock* noInfo()
    {
        return reinterpret_cast<DriverInfoBlock*>(static_cast<std::uintptr_t>(0xFFFFFFFFu));
    }
    bool hasInfo() const { return info_ != nullptr && info_ != noInfo(); }
    void freeInfo();
    RTS_RESULT claimByVendorAndDevice(tagIoConfigConnector* list, int count);
    void mapParameters(tagIoConfigConnector* connector);

    DriverInfoBlock* info_ = noInfo();
    int references_ = 0;
};

} // namespace Cds::Components

#include "GeneratedSources/Cds/Components/ComponentFrame.ipp"
