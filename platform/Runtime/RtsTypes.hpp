#pragma once

// The runtime's basic types as its components see them: results, handles and the
// numbers that every runtime interface shares.

#include <cstdint>

using RTS_RESULT = std::uint32_t;
// An opaque handle of a runtime object (an event, a task, a connector's driver). The
// stand-in's handles are small numbers that fit 32 bits and are never 0 or all ones.
using RTS_HANDLE = void*;

namespace Runtime {

// The value that stands for "no object" wherever the runtime hands out a handle.
inline RTS_HANDLE invalidHandle() noexcept
{
    return reinterpret_cast<RTS_HANDLE>(static_cast<std::uintptr_t>(0xFFFFFFFFu));
}

inline bool isValidHandle(RTS_HANDLE handle) noexcept
{
    return handle != nullptr && handle != invalidHandle();
}

// Result codes the components and the stand-in give; 0 is success.
namespace Result {
constexpr RTS_RESULT Ok = 0;
constexpr RTS_RESULT Failed = 1;
// A missing argument, or a handle the runtime does not know.
constexpr RTS_RESULT Parameter = 2;
// A function that is not there (no registration function, no such entry).
constexpr RTS_RESULT NotImplemented = 3;
// A table or pool is full.
constexpr RTS_RESULT NoMemory = 5;
// An object does not offer the interface that was asked for.
constexpr RTS_RESULT NoObject = 12;
// A number outside the range the object has room for.
constexpr RTS_RESULT OutOfLimits = 17;
} // namespace Result

} // namespace Runtime
