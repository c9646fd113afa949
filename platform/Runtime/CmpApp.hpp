#pragma once

// The application component's interface as components reach it: the state of a PLC
// application that one of its events names, and the number the runtime knows it by.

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
    // The application's number into *pId: the runtime knows an application by its name and
    // numbers its applications from 1 in the order it first meets them; an application keeps
    // its number through every download into it (a new program under the same name) and every
    // online change. 2 without application or number.
    virtual RTS_RESULT AppGetId(Runtime::PlcApplication* pApplication, std::uint32_t* pId) = 0;
};
