#pragma once

#include "Util/Handle.hpp"

namespace RefValueChain {

class AxisIf;

// What a coordinate axis does when the PLC application stops: an axis that is still
// executing a job raises its error, so that the drive is brought to a stop. The motion
// kernel calls it for every coordinate axis, with the axis's own handle for the log.
class PlcApplicationStopReactionIf {
public:
    // May throw; the kernel logs the failure and goes on with the next axis.
    virtual void reactOnPlcApplicationStop(Util::Handle<AxisIf> handle) = 0;

    virtual ~PlcApplicationStopReactionIf() = default;
};

} // namespace RefValueChain
