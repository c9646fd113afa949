#pragma once

#include "Sercos/Master/StateAbstract.hpp"
#include "Sercos/SercosEvents.hpp"

namespace Sercos::Master {

// The bus without real-time communication. Up leads to CP0; a phase below NRT cannot be
// reached by stepping down: asking for one sends the bus to Error (-99).
class PhaseNrt : public StateAbstract {
public:
    PhaseNrt(SercosMasterStateMachineInternalIf& stateMachine, CoSeMa::CoSeMaFacadeIf& coSeMa,
             SercosEventManager& eventManager, Diagnostic::DiagnosticLogger* logger);

    void phaseUp() override;
    void phaseDown() override;
    void enter() override;

private:
    Event_SercosInPhaseNrt inPhaseNrtEvent;
};

} // namespace Sercos::Master
