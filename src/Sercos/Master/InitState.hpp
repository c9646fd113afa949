#pragma once

#include "Sercos/Master/StateAbstract.hpp"

#include <atomic>

namespace Os {
class TaskAbstract;
}

namespace Sercos::Master {

// Where the machine starts. Its one step initialises the Sercos hardware, starts the
// motion task and reaches NRT; a hardware manager failure sends the machine to Error.
class InitState : public StateAbstract {
public:
    // motionTask may be null (a master without motion task).
    InitState(SercosMasterStateMachineInternalIf& stateMachine, CoSeMa::CoSeMaFacadeIf& coSeMa,
              SercosEventManager& eventManager, Os::TaskAbstract* motionTask, Diagnostic::DiagnosticLogger* logger);

    void phaseUp() override;

    // The work of the step without the change of state: the hardware initialised (an
    // answer of 0, already done, is traced) and the motion task started unless it runs.
    // Throws the hardware manager's CoSeMaException.
    void initialiseHardwareAndStartMotionTask();
    // Whether that work was done once.
    bool hasInitialised() const { return initialised.load(); }

private:
    Os::TaskAbstract* motionTask;
    std::atomic<bool> initialised{false};
};

} // namespace Sercos::Master
