#pragma once

#include "Sercos/Master/StateAbstract.hpp"
#include "Sercos/SercosEvents.hpp"

namespace Sercos::Master {

class SercosInterruptIf;
class SercosMasterFacadeIf;
class ServiceChannelFacadeManagerIf;

// CP0, between NRT and the configuration phases. Every arrival, from below or from above,
// stops the service channels, drops the connections and the bindings of devices to
// slaves, and announces the phase.
class Phase0 : public StateAbstract {
public:
    Phase0(SercosMasterStateMachineInternalIf& stateMachine, CoSeMa::CoSeMaFacadeIf& coSeMa,
           SercosEventManager& eventManager, SercosMasterFacadeIf& sercosMasterFacade,
           ServiceChannelFacadeManagerIf& serviceChannelManager, SercosInterruptIf& sercosInterrupt,
           Diagnostic::DiagnosticLogger* logger);

    void phaseUp() override;
    void phaseDown() override;
    void enter() override;

private:
    void arrive();

    SercosMasterFacadeIf& sercosMasterFacade;
    ServiceChannelFacadeManagerIf& serviceChannelManager;
    Event_SercosBeforePhase0 beforePhase0Event;
    Event_SercosInPhase0 inPhase0Event;
    SercosInterruptIf& sercosInterrupt;
};

} // namespace Sercos::Master
