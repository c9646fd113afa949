#pragma once

// The time the kernel moved its axes by in the cycle that just ran: its cycle time, twice
// that when the motion task's wait for the end of the cycle timed out, as the kernel then
// calculates the cycle it missed with this one. A trace that counted only the cycle time
// would show such a cycle's travel in half the time it took.

#include "RTMotionProcess/FacadeController.hpp"
#include "RTMotionProcess/MotionTask.hpp"
#include "RefValueChain/RefValueChainFacadeIf.hpp"
#include "Sercos/Master/SercosMasterFacadeIf.hpp"

namespace Host {

inline double kernelTimeStepOfThisCycle(FacadeController& module)
{
    const double cycleTime = module.getRefValueChainFacade()->getCurrentCycleTime();
    const auto* const task =
        dynamic_cast<const RTMotionProcess::MotionTask*>(module.getSercosMasterFacade()->getMotionTaskUserApi());
    return task != nullptr && !task->getLastWaitResult() ? 2.0 * cycleTime : cycleTime;
}

} // namespace Host
