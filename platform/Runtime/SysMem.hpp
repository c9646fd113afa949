#pragma once

// The runtime's memory as components see it: blocks allocated and freed under the name of
// the component that owns them.

#include "Runtime/RtsTypes.hpp"

#include <cstddef>

class ISysMem {
public:
    virtual ~ISysMem() = default;

    // A zeroed block of that size, or null (the result receives the failure).
    virtual void* SysMemAllocData(const char* pszComponentName, std::size_t size, RTS_RESULT* pResult) = 0;
    // 0; 2 for a block that this memory did not give that component.
    virtual RTS_RESULT SysMemFreeData(const char* pszComponentName, void* pData) = 0;
};
