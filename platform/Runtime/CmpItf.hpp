#pragma once

// What every runtime component and the component manager share: the counted object base
// of runtime objects, the init record through which the component manager and a component
// meet, the row of an externals table and the hook numbers.

#include "Runtime/RtsTypes.hpp"

#include <cstdint>

using CLASSID = std::uint32_t;
using ITFID = std::uint32_t;
using CMPID = std::uint32_t;

// Every runtime object (a runtime class's instance, a component object) counts its
// references. A result pointer whose value is 1 (Runtime::noReference()) asks for an
// object without a reference added and without a result written.
class IBase {
public:
    virtual int AddRef(IBase* pBase) = 0;
    // At 0 the object deletes itself; returns the new count.
    virtual int Release(IBase* pBase) = 0;
    // The object's interface of that id as a pointer of that interface's type, or null.
    virtual void* QueryInterface(IBase* pBase, ITFID iid, RTS_RESULT* pResult) = 0;
    virtual ~IBase() = default;
};

// An external function of the IEC runtime: one argument, the PLC's parameter record.
using PFEXTERNAL = void (*)(void* pParameterRecord);

// One row of a component's externals (or interface) table. A table ends with
// Runtime::ExternalsEnd.
struct RtsExternalRow {
    PFEXTERNAL pfFunction;
    const char* pszName;
    std::uint32_t ulSignature;
    std::uint32_t ulVersion;
};

namespace Runtime {

inline constexpr RtsExternalRow ExternalsEnd{nullptr, "", 0, 0};

inline bool isExternalsEnd(const RtsExternalRow& row) noexcept
{
    return row.pfFunction == nullptr && (row.pszName == nullptr || row.pszName[0] == '\0');
}

inline RTS_RESULT* noReference() noexcept
{
    return reinterpret_cast<RTS_RESULT*>(static_cast<std::uintptr_t>(1));
}

inline bool isNoReference(const RTS_RESULT* pResult) noexcept { return pResult == noReference(); }

// Hook numbers, in the order the component manager calls them.
namespace Hook {
constexpr std::uint32_t CH_INIT_SYSTEM = 1;
constexpr std::uint32_t CH_INIT2 = 3;
constexpr std::uint32_t CH_INIT3 = 4;
constexpr std::uint32_t CH_INIT_TASKS = 5;
constexpr std::uint32_t CH_INIT_COMM = 6;
constexpr std::uint32_t CH_EXIT_COMM = 10;
constexpr std::uint32_t CH_EXIT_TASKS = 11;
constexpr std::uint32_t CH_EXIT3 = 12;
constexpr std::uint32_t CH_EXIT2 = 13;
constexpr std::uint32_t CH_EXIT = 14;
constexpr std::uint32_t CH_EXIT_SYSTEM = 15;

inline constexpr std::uint32_t InitHooks[] = {CH_INIT_SYSTEM, CH_INIT2, CH_INIT3, CH_INIT_TASKS, CH_INIT_COMM};
inline constexpr std::uint32_t ExitHooks[] = {CH_EXIT_COMM, CH_EXIT_TASKS, CH_EXIT3, CH_EXIT2, CH_EXIT, CH_EXIT_SYSTEM};
} // namespace Hook

// The runtime classes that components import, and the interface each answers.
namespace ClassId {
constexpr CLASSID CmpMgr = 1;         // interfaces CMUtils (42) and CM (1)
constexpr CLASSID CmpApp = 2;
constexpr CLASSID CmpIecTask = 18;
constexpr CLASSID CmpIoMgr = 19;
constexpr CLASSID CmpLog = 21;
constexpr CLASSID CmpSettings = 28;
constexpr CLASSID CmpEventMgr = 45;
constexpr CLASSID SysCpuHandling = 0x101;
constexpr CLASSID SysMem = 0x108;
constexpr CLASSID SysTime = 0x115;
constexpr CLASSID CmpPlc = 0x2003;
constexpr CLASSID SysPlcPlatformQ519 = 0x2100;
constexpr CLASSID SysPlcPlatform = 0x2190;
} // namespace ClassId

namespace InterfaceId {
constexpr ITFID Base = 0;
constexpr ITFID CM = 1;
constexpr ITFID CmpApp = 4;
constexpr ITFID CmpIecTask = 6;
constexpr ITFID CmpSettings = 8;
constexpr ITFID CmpLog = 10;
constexpr ITFID CmpIoMgr = 15;
constexpr ITFID CmpIoDrv = 0x10;
constexpr ITFID CmpIoDrvParameter = 0x23;
constexpr ITFID CmpEventMgr = 36;
constexpr ITFID CMUtils = 42;
constexpr ITFID SysCpuHandling = 0x101;
constexpr ITFID SysMem = 0x108;
constexpr ITFID SysTime = 0x115;
constexpr ITFID CmpPlc = 0x2003;
constexpr ITFID SysPlcPlatformQ519 = 0x2100;
constexpr ITFID SysPlcPlatform = 0x2190;
} // namespace InterfaceId

// The component id of the runtime's application component, the provider of the PLC
// application's events.
constexpr CMPID CmpIdApplication = 2;

namespace AppEvent {
constexpr std::uint32_t PrepareStop = 0x00010003;
constexpr std::uint32_t PrepareResetCold = 0x00010005;
constexpr std::uint32_t OnlineChangeDone = 0x00010008;
constexpr std::uint32_t DownloadDone = 0x0001000A;
} // namespace AppEvent

} // namespace Runtime

// The component manager's side of the init record (words 7 to 13).
using PF_CM_REGISTER_API = RTS_RESULT (*)(const RtsExternalRow* pTable, std::uintptr_t reserved, int bExternals,
                                          CMPID cmpId);
using PF_CM_GET_API = RTS_RESULT (*)(const char* pszName, PFEXTERNAL* ppfFunction, std::uint32_t signature);
using PF_CM_CALL_HOOK = RTS_RESULT (*)(std::uint32_t hook, std::uint32_t param1, std::uint32_t param2);
using PF_CM_REGISTER_CLASS = RTS_RESULT (*)(CMPID cmpId, CLASSID classId);
using PF_CM_CREATE_INSTANCE = IBase* (*)(CLASSID classId, RTS_RESULT* pResult);
using PF_CM_REGISTER_API2 = RTS_RESULT (*)(const char* pszName, PFEXTERNAL pfFunction, int bExternal,
                                           std::uint32_t signature, std::uint32_t version);
using PF_CM_GET_API2 = RTS_RESULT (*)(const char* pszName, PFEXTERNAL* ppfFunction, int bExternal,
                                      std::uint32_t signature, std::uint32_t version);

// The component's side (words 1 to 6).
using PF_EXPORT_FUNCTIONS = RTS_RESULT (*)();
using PF_IMPORT_FUNCTIONS = RTS_RESULT (*)();
using PF_GET_VERSION = std::uint32_t (*)();
using PF_CREATE_INSTANCE = IBase* (*)(CLASSID classId, RTS_RESULT* pResult);
using PF_DELETE_INSTANCE = RTS_RESULT (*)(IBase* pIBase);
using PF_HOOK_FUNCTION = RTS_RESULT (*)(std::uint32_t hook, std::uint32_t param1, std::uint32_t param2);

// The init record. The component manager fills words 7 to 13 before it calls a
// component's entry; the entry fills words 0 to 6.
struct tagINIT_STRUCT {
    CMPID CmpId;
    PF_EXPORT_FUNCTIONS pfExportFunctions;
    PF_IMPORT_FUNCTIONS pfImportFunctions;
    PF_GET_VERSION pfGetVersion;
    PF_CREATE_INSTANCE pfCreateInstance;
    PF_DELETE_INSTANCE pfDeleteInstance;
    PF_HOOK_FUNCTION pfHookFunction;
    PF_CM_REGISTER_API pfCMRegisterAPI;
    PF_CM_GET_API pfCMGetAPI;
    PF_CM_CALL_HOOK pfCMCallHook;
    PF_CM_REGISTER_CLASS pfCMRegisterClass;
    PF_CM_CREATE_INSTANCE pfCMCreateInstance;
    PF_CM_REGISTER_API2 pfCMRegisterAPI2;
    PF_CM_GET_API2 pfCMGetAPI2;
};

// A component's entry, found by its name "<Name>__Entry".
using PF_COMPONENT_ENTRY = RTS_RESULT (*)(tagINIT_STRUCT* pInitStruct);
