#pragma once

// The application component's interface as components reach it: the state of a PLC
// application that one of its events names.

#include "Runtime/RtsTypes.hpp"

#include <cstdint>

namespace Runtime {
class PlcApplication;

// An application's states as AppGetState answers them.
namespace AppState {
constexpr std::uint32_t Stop = 0;
constexpr std::uint32_t Run = 1;
} // namespace AppState
} // namespace Runtime

class ICmpApp {
public:
    virtual ~ICmpApp() = default;

    // Whether the application runs its tasks now (Runtime::AppState) into *pState; 2
    // without application or state.
    virtual RTS_RESULT AppGetState(Runtime::PlcApplication* pApplication, std::uint32_t* pState) = 0;
};
