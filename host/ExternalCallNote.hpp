#pragma once

// The external the PLC program's task called last, so that a step's result code can be
// read as the component of that external defines it. Each call notes itself; the task's
// own thread only.

namespace Host {

inline thread_local const char* lastExternalCalled = nullptr;

} // namespace Host
