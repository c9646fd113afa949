#include "Sercos/Master/InitState.hpp"

#include "Os/TaskAbstract.hpp"
#include "Sercos/Master/PhaseNrt.hpp"
#include "Sercos/Master/SercosMasterStateMachineInternalIf.hpp"
#include "SercosHw/CoSeMaException.hpp"
#include "SercosHw/CoSeMaFacadeIf.hpp"
#include "Util/Trace.hpp"

namespace Sercos::Master {

InitState::InitState(SercosMasterStateMachineInternalIf& stateMachine, CoSeMa::CoSeMaFacadeIf& coSeMa,
                     SercosEventManager& eventManager, Os::TaskAbstract* motionTask,
                     Diagnostic::DiagnosticLogger* logger)
    : StateAbstract(stateMachine, coSeMa, eventManager, PhaseNumerical::Init, logger), motionTask(motionTask)
{
}

void InitState::initialiseHardwareAndStartMotionTask()
{
    if (coSeMa.initializeHardware() == 0) {
        ZV_TRACE_INFO(TraceInstance) << "Initialise hardware not necessary again!";
    }
    // A motion task that runs already (started by whoever built the master) is left alone:
    // a second start would run a second cycle loop.
    if (motionTask != nullptr && !motionTask->isRunning()) {
        motionTask->start();
    }
    initialised.store(true);
}

void InitState::phaseUp()
{
    try {
        initialiseHardwareAndStartMotionTask();
        stateMachine.setActualState(stateMachine.getPhaseNrtState());
    } catch (const CoSeMa::CoSeMaException& e) {
        stateMachine.setStateError(e.getErrorNumber());
    }
}

} // namespace Sercos::Master
