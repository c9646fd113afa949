#pragma once

namespace RTMotionProcess {

// The work of one real-time motion cycle, as the motion kernel sees it.
class MotionCycleIf {
public:
    virtual ~MotionCycleIf() = default;

    // The current motion cycle time in nanoseconds.
    virtual unsigned int getMotionCycleTime() = 0;
};

} // namespace RTMotionProcess
