#pragma once

// The runtime's IEC tasks as components see them: a function installed for an
// application runs in each of its tasks before each cycle; a call made from a task (an
// external, say) can ask which task it runs in.

#include "Runtime/RtsTypes.hpp"

#include <cstdint>

namespace Runtime {
class PlcApplication;
}

// The descriptor of an IEC task, as a cycle hook receives it.
struct tagTask_Desc {
    const char* pszName = nullptr;
    Runtime::PlcApplication* pApplication = nullptr;
    std::uint32_t ulPriority = 0;
    std::uint32_t ulIntervalMs = 0; // 0 for an event task
    std::uint64_t ulCycleCount = 0;
};

using PF_TASK_CYCLE_HOOK = void (*)(tagTask_Desc* pTask);

namespace Runtime {
// The hook kind for "before each cycle".
constexpr std::uint32_t CycleHookBeforeCycle = 10000;
} // namespace Runtime

class ICmpIecTask {
public:
    virtual ~ICmpIecTask() = default;

    // Installs pfHook of that kind for every task of the application (also tasks added
    // later); installed twice, it runs twice. 2 without application or function, 17 for a
    // kind other than before-cycle or a full hook table.
    virtual RTS_RESULT IecTaskAddCycleHook(Runtime::PlcApplication* pApplication, std::uint32_t ulKind,
                                           PF_TASK_CYCLE_HOOK pfHook, std::uintptr_t reserved) = 0;
    // The descriptor of the IEC task whose cycle (its hooks, its program) runs in the calling
    // thread, 0 in *pResult; null, and 12 (no object), outside any task's cycle. pResult may
    // be null.
    virtual tagTask_Desc* IecTaskGetCurrent(RTS_RESULT* pResult) = 0;
};
