#pragma once

// What the PLC program tells whoever traces its axes (the host's trace): each axis it has
// made, each job it has started, and each axis it is about to delete. Called from the
// program's task, never from the motion task.

#include <cstdint>

namespace Host {

// The program's axes, in the order it makes them: D on the bus drive, then A and M.
inline constexpr const char* PlcProgramAxes[] = {"D", "A", "M"};

class PlcProgramWatch {
public:
    // The axis (by the name the program gives it, "A") can be traced from now on.
    virtual void axisCreated(const char* name, std::uint32_t handle) = 0;
    // The job was started on an axis; name says what it is ("gear").
    virtual void jobStarted(const char* name, std::uint32_t handle) = 0;
    // The axis goes next: when this returns, the trace no longer touches it.
    virtual void axisDeleting(std::uint32_t handle) = 0;

protected:
    PlcProgramWatch() = default;
    PlcProgramWatch(const PlcProgramWatch&) = default;
    PlcProgramWatch& operator=(const PlcProgramWatch&) = default;
    ~PlcProgramWatch() = default;
};

} // namespace Host
