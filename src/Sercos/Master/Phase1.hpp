#pragma once

#include "Sercos/Master/StateAbstract.hpp"
#include "Sercos/SercosEvents.hpp"

namespace Sercos::Master {

// CP1, the step between CP0 and the configuration in CP2: it announces the phase and
// leads up without hardware work of its own (CP2's arrival switches the hardware).
class Phase1 : public StateAbstract {
public:
    Phase1(SercosMasterStateMachineInternalIf& stateMachine, CoSeMa::CoSeMaFacadeIf& coSeMa,
           SercosEventManager& eventManager, Diagnostic::DiagnosticLogger* logger);

    void phaseUp() override;
    void phaseDown() override;
    void enter() override;

private:
    void arrive();

    Event_SercosPreparePhaseUp preparePhaseUpEvent;
    Event_SercosInPhase1 inPhase1Event;
};

} // namespace Sercos::Master
